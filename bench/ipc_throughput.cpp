// Round trips per second of a synchronous request between two processes, and
// the throughput of 64 KB notices each way. Starts the stand-in peer program.
//
//   build/bench/bench_ipc_throughput [round trips] [notices]
#include "IPCEventHandler.h"
#include "ipc_connect_Imp.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <random>
#include <string>
#include <thread>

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

} // namespace

int main(int argc, char** argv)
{
    const int roundTrips = argc > 1 ? std::atoi(argv[1]) : 20000;
    const int notices = argc > 2 ? std::atoi(argv[2]) : 2000;
    const std::size_t noticeSize = 64 * 1024;
    const std::string name = "bench-" + std::to_string(std::random_device()());

    CountingHandler handler;
    auto connection = std::make_shared<orvex::ipc_connect_Imp>(name);
    connection->handler = &handler;
    if (!connection->start(false)) {
        std::fprintf(stderr, "cannot start the channel\n");
        return 1;
    }
    const std::string command = std::string(ORVEX_PEER_DIR) + "/orvex_ipc_peer " + name;
    std::thread peer([command] { [[maybe_unused]] int status = std::system(command.c_str()); });
    handler.wait([&] { return handler.connected; });

    // Synchronous round trips.
    std::string reply;
    auto start = Clock::now();
    for (int i = 0; i < roundTrips; ++i) {
        if (!connection->sendSync("ping", reply, 10000)) {
            std::fprintf(stderr, "round trip %d failed\n", i);
            return 1;
        }
    }
    double elapsed = seconds(Clock::now() - start);
    std::printf("sync round trips:        %d in %.3f s = %.0f per second (%.1f us each)\n", roundTrips, elapsed,
                roundTrips / elapsed, elapsed * 1e6 / roundTrips);

    // Peer to server: the receiving side splits the stream into messages.
    start = Clock::now();
    connection->send("flood:" + std::to_string(notices) + ":" + std::to_string(noticeSize));
    handler.wait([&] { return handler.floodDone; });
    elapsed = seconds(Clock::now() - start);
    std::printf("64 KB notices received:  %d in %.3f s = %.0f per second, %.1f MB/s\n", notices, elapsed,
                notices / elapsed, double(handler.bytes) / elapsed / 1e6);

    // Server to peer; a synchronous request after them tells when all arrived.
    const std::string payload(noticeSize, 's');
    start = Clock::now();
    for (int i = 0; i < notices; ++i)
        connection->send(payload);
    connection->sendSync("barrier", reply, -1);
    elapsed = seconds(Clock::now() - start);
    std::printf("64 KB notices sent:      %d in %.3f s = %.0f per second, %.1f MB/s\n", notices, elapsed,
                notices / elapsed, double(notices) * double(noticeSize) / elapsed / 1e6);

    connection->send("exit");
    peer.join();
    connection->close();
    return 0;
}
