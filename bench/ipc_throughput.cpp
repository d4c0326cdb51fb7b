// Synchronous round trips between two processes against a bare Unix-socket
// ping-pong, and the throughput of 64 KB notices each way.
//
// The anchor is a pair of processes forked at start, apart from ours so that
// nothing of this process's threads touches them: one sends requests of the
// size of ours, the other answers each with a reply of the size of ours, over
// a socket pair, with blocking reads and writes, and the first times its round
// trips itself. Rounds of ours and of the anchor alternate; each round checks
// every answer. Context switches per round trip count every thread of both
// processes of a side (from /proc). The last line is the paired ratio of the
// time of one round trip, ours over the anchor's.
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

// The anchor's near end: for every count read from control, makes that many
// round trips with a forked echo process and answers the time (ns) and the
// context switches of both processes; a count of 0 ends it.
[[noreturn]] void anchorProcess(int control, const std::string& request, const std::string& reply)
{
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
        _exit(1);
    const pid_t echo = fork();
    if (echo == 0) {
        close(control);
        close(pair[0]);
        echoProcess(pair[1], request.size(), reply);
    }
    close(pair[1]);
    std::string answer(reply.size(), '\0');
    std::int64_t count = 0;
    while (readExactly(control, reinterpret_cast<char*>(&count), sizeof count) && count > 0) {
        const long before = contextSwitches(getpid()) + contextSwitches(echo);
        const auto start = Clock::now();
        bool ok = true;
        for (std::int64_t i = 0; i < count && ok; ++i)
            ok = writeExactly(pair[0], request.data(), request.size())
                && readExactly(pair[0], answer.data(), answer.size()) && answer == reply;
        const std::int64_t result[2] = {
            ok ? std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count() : -1,
            contextSwitches(getpid()) + contextSwitches(echo) - before};
        if (!writeExactly(control, reinterpret_cast<const char*>(result), sizeof result))
            break;
    }
    close(pair[0]);
    waitpid(echo, nullptr, 0);
    _exit(0);
}

} // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 21;
    const int roundTrips = argc > 2 ? std::atoi(argv[2]) : 2000;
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
    int control[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, control) != 0)
        return 1;
    const pid_t anchorPid = fork();
    if (anchorPid == 0) {
        close(control[0]);
        anchorProcess(control[1], requestBytes, replyBytes);
    }
    close(control[1]);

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
            if (!connection->sendSync("ping", reply, 10000) || reply != "echo:ping") {
                std::fprintf(stderr, "round trip %d failed\n", i);
                std::exit(1);
            }
        }
    };
    long anchorSwitchCount = 0;
    const auto anchor = [&] {
        const std::int64_t count = roundTrips;
        std::int64_t result[2] = {-1, 0};
        if (!writeExactly(control[0], reinterpret_cast<const char*>(&count), sizeof count)
            || !readExactly(control[0], reinterpret_cast<char*>(result), sizeof result) || result[0] < 0) {
            std::fprintf(stderr, "the bare round trips failed\n");
            std::exit(1);
        }
        anchorSwitchCount = long(result[1]);
        return double(result[0]) / 1000.0 / roundTrips;
    };
    ours(); // warm-up of both sides
    anchor();
    std::vector<double> oursMicros, anchorMicros, oursSwitches, anchorSwitches;
    for (int round = 0; round < rounds; ++round) {
        for (int side = 0; side < 2; ++side) {
            // Alternate which side goes first.
            if ((side == 0) == (round % 2 == 0)) {
                const long before = contextSwitches(getpid()) + contextSwitches(peer);
                const auto start = Clock::now();
                ours();
                oursMicros.push_back(seconds(Clock::now() - start) * 1e6 / roundTrips);
                oursSwitches.push_back(double(contextSwitches(getpid()) + contextSwitches(peer) - before) / roundTrips);
            } else {
                anchorMicros.push_back(anchor());
                anchorSwitches.push_back(double(anchorSwitchCount) / roundTrips);
            }
        }
    }
    const Figure ratio = pairedRatio(oursMicros, anchorMicros);
    std::printf("sync round trips (%d runs of %d):\n", rounds, roundTrips);
    std::printf("  IPC sendSync:         %s us each, %s context switches each\n", figureOf(oursMicros).text().c_str(),
                figureOf(oursSwitches).text().c_str());
    std::printf("  bare socket ping-pong: %s us each, %s context switches each\n",
                figureOf(anchorMicros).text().c_str(), figureOf(anchorSwitches).text().c_str());
    std::printf("  ratio IPC/bare: %s\n", ratio.text("%.2f").c_str());
    const std::int64_t stop = 0;
    writeExactly(control[0], reinterpret_cast<const char*>(&stop), sizeof stop);
    close(control[0]);
    waitpid(anchorPid, nullptr, 0);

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
