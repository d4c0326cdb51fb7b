// Sequential service calls per second against the service stand-in, beside
// curl fetching the same address in a loop over one kept-alive connection (one
// curl process given the address once per fetch), measured in the same run.
// Prints both rates and "ratio: X" (our rate over curl's).
// Run by hand: build/bench/bench_service_calls [calls]
#include "PeerProcess.h"
#include "ServerInvoker.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point since)
{
    return std::chrono::duration<double>(Clock::now() - since).count();
}

class BenchInvoker : public ServerInvoker {
};

} // namespace

int main(int argc, char** argv)
{
    const int calls = argc > 1 ? std::atoi(argv[1]) : 5000;
    PeerProcess peer;
    if (!peer.start({std::string(ORVEX_PEER_DIR) + "/orvex_service_peer", "--fixtures",
                     std::string(ORVEX_SOURCE_DIR) + "/tests/peers/servicepeer/fixtures"})
        || peer.port("primary") == 0) {
        std::fprintf(stderr, "the service stand-in did not start\n");
        return 1;
    }
    const std::string base = "http://127.0.0.1:" + std::to_string(peer.port("primary"));
    BenchInvoker invoker;
    invoker.setCloudUrl(UString(base));

    // Warm-up: the connection is open before the clock starts, for both sides.
    UString address;
    if (invoker.getPushServer(address) != 0 || address.empty()) {
        std::fprintf(stderr, "the push server call failed\n");
        return 1;
    }
    auto start = Clock::now();
    int failures = 0;
    for (int i = 0; i < calls; ++i) {
        UString out;
        if (invoker.getPushServer(out) != 0 || out.empty())
            ++failures;
    }
    const double oursSeconds = seconds(start);

    // curl: the same GET with the same content type, `calls` times in one process.
    const std::filesystem::path config = std::filesystem::temp_directory_path() / "orvex-bench-service-curl.cfg";
    {
        std::ofstream out(config);
        out << "silent\nheader = \"Content-Type: application/json;charset=UTF-8\"\n";
        for (int i = 0; i < calls + 1; ++i)
            out << "url = \"" << base << "/api/user/pushserver.rest\"\noutput = \"/dev/null\"\n";
    }
    start = Clock::now();
    const int curlExit = std::system(("curl -K " + config.string()).c_str());
    const double curlSeconds = seconds(start);
    std::filesystem::remove(config);

    const double oursRate = calls / oursSeconds;
    const double curlRate = (calls + 1) / curlSeconds;
    std::printf("service calls (getPushServer, GET, kept-alive loopback): %d in %.3f s, %.0f calls/s, %d failed\n",
                calls, oursSeconds, oursRate, failures);
    std::printf("curl, the same address %d times in one process: %.3f s, %.0f fetches/s (exit %d)\n", calls + 1,
                curlSeconds, curlRate, curlExit);
    std::printf("ratio: %.2f\n", oursRate / curlRate);
    return failures == 0 && curlExit == 0 ? 0 : 1;
}
