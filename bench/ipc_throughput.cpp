// Synchronous round trips between two processes against a bare Unix-socket
// ping-pong, and the throughput of 64 KB notices each way.
//
// The anchor is a process forked at start that answers each request of the
// size of ours with a reply of the size of ours, over a socket pair, with
// blocking reads and writes. Rounds of ours and of the anchor alternate; each
// round checks every answer. Context switches per round trip count every
// thread of both processes of a side (from /proc). The last line is the paired
// ratio of the time of one round trip, ours over the anchor's.
//
//   build/bench/bench_ipc_throughput [rounds] [round trips per round] [notices]
#include "BenchFigures.h"
#include "IPCEventHandler.h"
#include "OxIpcMessages.h"
#include "ipc_connect_Imp.h"

#include <dirent.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

class CountingHandler : public IPCEventHandler {
public:
    void onConnected() override
    {
        std::lock_guard<std::mutex> guard(lock);
        connected = true;
        changed.notify_all();
    }
    void onMessage(const std::string& data, std::string&, bool) override
    {
        std::lock_guard<std::mutex> guard(lock);
        if (data == "flood-done")
            floodDone = true;
        else
            bytes += data.size();
        changed.notify_all();
    }
    template <class Done>
    void wait(Done done)
    {
        std::unique_lock<std::mutex> guard(lock);
        changed.wait(guard, done);
    }

    std::mutex lock; // guards the fields below
    std::condition_variable changed;
    bool connected = false;
    bool floodDone = false;
    std::size_t bytes = 0;
};

double seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

// Voluntary and forced context switches of every thread of a process so far.
long contextSwitches(pid_t pid)
{
    long total = 0;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* folder = opendir(tasks.c_str());
    if (!folder)
        return 0;
    while (dirent* entry = readdir(folder)) {
        if (entry->d_name[0] == '.')
            continue;
        std::ifstream status(tasks + "/" + entry->d_name + "/status");
        std::string line;
        while (std::getline(status, line))
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0 || line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
                total += std::atol(line.c_str() + line.find(':') + 1);
    }
    closedir(folder);
    return total;
}

bool readExactly(int fd, char* buffer, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = read(fd, buffer, size);
        if (n <= 0)
            return false;
        buffer += n;
        size -= std::size_t(n);
    }
    return true;
}

bool writeExactly(int fd, const char* buffer, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = write(fd, buffer, size);
        if (n <= 0)
            return false;
        buffer += n;
        size -= std::size_t(n);
    }
    return true;
}

// The anchor's far end: answers every request of requestSize bytes with the
// reply bytes, until the socket closes.
[[noreturn]] void echoProcess(int fd, std::size_t requestSize, const std::string& reply)
{
    std::vector<char> request(requestSize);
    while (readExactly(fd, request.data(), requestSize) && writeExactly(fd, reply.data(), reply.size())) {
    }
    _exit(0);
}

} // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 7;
    const int roundTrips = argc > 2 ? std::atoi(argv[2]) : 5000;
    const int notices = argc > 3 ? std::atoi(argv[3]) : 2000;
    const std::size_t noticeSize = 64 * 1024;

    // The bytes of one of our requests and of its reply, so that the anchor
    // moves exactly as much.
    OX_IPC_MESSAGE_PARAM requestParam;
    requestParam.id = 2;
    requestParam.data = "ping";
    OX_IPC_MESSAGE_PARAM ignored;
    const OX_IPC_MESSAGE_SYNC request(requestParam, &ignored);
    auto replyMessage = IPC::SyncMessage::GenerateReply(request);
    OX_IPC_MESSAGE_PARAM replyParam;
    replyParam.reply = "echo:ping";
    OX_IPC_MESSAGE_SYNC::WriteReplyParams(replyMessage.get(), replyParam);
    const std::string requestBytes(static_cast<const char*>(request.data()), request.size());
    const std::string replyBytes(static_cast<const char*>(replyMessage->data()), replyMessage->size());

    // Forked before any thread exists.
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
        return 1;
    const pid_t echo = fork();
    if (echo == 0) {
        close(pair[0]);
        echoProcess(pair[1], requestBytes.size(), replyBytes);
    }
    close(pair[1]);
    const int bare = pair[0];

    const std::string name = "bench-" + std::to_string(std::random_device()());
    CountingHandler handler;
    auto connection = std::make_shared<orvex::ipc_connect_Imp>(name);
    connection->handler = &handler;
    if (!connection->start(false)) {
        std::fprintf(stderr, "cannot start the channel\n");
        return 1;
    }
    std::string program = std::string(ORVEX_PEER_DIR) + "/orvex_ipc_peer";
    char* peerArgv[] = {program.data(), const_cast<char*>(name.c_str()), nullptr};
    pid_t peer = -1;
    if (posix_spawn(&peer, program.c_str(), nullptr, nullptr, peerArgv, environ) != 0) {
        std::fprintf(stderr, "cannot start %s\n", program.c_str());
        return 1;
    }
    handler.wait([&] { return handler.connected; });

    std::string reply;
    const auto ours = [&] {
        for (int i = 0; i < roundTrips; ++i) {
            if (!connection->sendSync("ping", reply, std::getenv("BENCH_NO_TIMEOUT") ? -1 : 10000) || reply != "echo:ping") {
                std::fprintf(stderr, "round trip %d failed\n", i);
                std::exit(1);
            }
        }
    };
    std::string answer(replyBytes.size(), '\0');
    const auto anchor = [&] {
        for (int i = 0; i < roundTrips; ++i) {
            if (!writeExactly(bare, requestBytes.data(), requestBytes.size())
                || !readExactly(bare, answer.data(), answer.size()) || answer != replyBytes) {
                std::fprintf(stderr, "bare round trip %d failed\n", i);
                std::exit(1);
            }
        }
    };
    ours();   // warm-up of both sides
    anchor();
    if (std::getenv("BENCH_IPC_THREADS")) {
        const auto perTask = [](pid_t pid) {
            std::vector<std::pair<std::string, long>> out;
            const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
            DIR* folder = opendir(tasks.c_str());
            while (dirent* entry = readdir(folder)) {
                if (entry->d_name[0] == '.') continue;
                std::ifstream status(tasks + "/" + entry->d_name + "/status");
                std::string line, name; long n = 0;
                while (std::getline(status, line)) {
                    if (line.rfind("Name:", 0) == 0) name = line.substr(6);
                    if (line.find("ctxt_switches:") != std::string::npos) n += std::atol(line.c_str() + line.find(':') + 1);
                }
                out.push_back({name + "/" + entry->d_name, n});
            }
            closedir(folder);
            return out;
        };
        auto a = perTask(getpid()); auto b = perTask(peer);
        ours();
        auto a2 = perTask(getpid()); auto b2 = perTask(peer);
        for (size_t i = 0; i < a.size() && i < a2.size(); ++i) std::printf("%s %.2f\n", a[i].first.c_str(), double(a2[i].second - a[i].second) / roundTrips);
        for (size_t i = 0; i < b.size() && i < b2.size(); ++i) std::printf("peer %s %.2f\n", b[i].first.c_str(), double(b2[i].second - b[i].second) / roundTrips);
    }

    std::vector<double> oursMicros, anchorMicros, oursSwitches, anchorSwitches;
    for (int round = 0; round < rounds; ++round) {
        for (int side = 0; side < 2; ++side) {
            // Alternate which side goes first.
            const bool mine = (side == 0) == (round % 2 == 0);
            const pid_t other = mine ? peer : echo;
            const long before = contextSwitches(getpid()) + contextSwitches(other);
            const auto start = Clock::now();
            if (mine)
                ours();
            else
                anchor();
            const double micros = seconds(Clock::now() - start) * 1e6 / roundTrips;
            const double switches = double(contextSwitches(getpid()) + contextSwitches(other) - before) / roundTrips;
            (mine ? oursMicros : anchorMicros).push_back(micros);
            (mine ? oursSwitches : anchorSwitches).push_back(switches);
        }
    }
    const Figure ratio = pairedRatio(oursMicros, anchorMicros);
    std::printf("sync round trips (%d runs of %d):\n", rounds, roundTrips);
    std::printf("  IPC sendSync:         %s us each, %s context switches each\n", figureOf(oursMicros).text().c_str(),
                figureOf(oursSwitches).text().c_str());
    std::printf("  bare socket ping-pong: %s us each, %s context switches each\n",
                figureOf(anchorMicros).text().c_str(), figureOf(anchorSwitches).text().c_str());
    std::printf("  ratio IPC/bare: %s\n", ratio.text("%.2f").c_str());
    close(bare);
    waitpid(echo, nullptr, 0);

    // Peer to server: the receiving side splits the stream into messages.
    auto start = Clock::now();
    connection->send("flood:" + std::to_string(notices) + ":" + std::to_string(noticeSize));
    handler.wait([&] { return handler.floodDone; });
    double elapsed = seconds(Clock::now() - start);
    std::printf("64 KB notices received:  %d in %.3f s = %.0f per second, %.1f MB/s%s\n", notices, elapsed,
                notices / elapsed, double(handler.bytes) / elapsed / 1e6,
                handler.bytes == notices * noticeSize ? "" : " (BYTES MISSING)");

    // Server to peer; a synchronous request after them tells when all arrived.
    const std::string payload(noticeSize, 's');
    start = Clock::now();
    for (int i = 0; i < notices; ++i)
        connection->send(payload);
    connection->sendSync("barrier", reply, -1);
    elapsed = seconds(Clock::now() - start);
    std::printf("64 KB notices sent:      %d in %.3f s = %.0f per second, %.1f MB/s%s\n", notices, elapsed,
                notices / elapsed, double(notices) * double(noticeSize) / elapsed / 1e6,
                reply == "echo:barrier" ? "" : " (NO ANSWER)");

    connection->send("exit");
    waitpid(peer, nullptr, 0);
    connection->close();
    std::printf("ratio: %.2f\n", ratio.median);
    return 0;
}
