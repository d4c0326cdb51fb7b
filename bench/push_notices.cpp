// Push notices from the service stand-in to the listener call, one at a time:
// the time from the command that makes the stand-in send a notice to the moment
// the listener has it, through the push side's WebSocket, our event-bus client,
// its dispatch and the manager's listener wrapper. The anchor is a bare
// websocketpp echo round trip on loopback (a client and an echoing server, each
// on its own thread) of the same frame text, measured in the same run.
//
// Rounds of ours and of the anchor alternate; each notice and each echo is
// checked. Prints the median and the 99th percentile of each side and ends with
// "ratio: X", the median of the paired ratios of the round medians (ours over
// the anchor's).
//
//   build/bench/bench_push_notices [rounds] [notices per round]
#include "BenchFigures.h"
#include "PeerProcess.h"
#include "PushMessageListenerManager.h"
#include "WebSocketEcho.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double microseconds(Clock::duration d)
{
    return std::chrono::duration<double, std::micro>(d).count();
}

double percentile(std::vector<double> values, double share)
{
    std::sort(values.begin(), values.end());
    const size_t at = std::min(values.size() - 1, static_cast<size_t>(share * static_cast<double>(values.size())));
    return values[at];
}

// The text a notice's body becomes once it has reached the listener.
struct Arrivals {
    std::mutex lock; // guards the members below
    std::condition_variable changed;
    std::string last;
    int count = 0;
};

std::string body(int n)
{
    return "{\"category\":0,\"id\":\"" + std::to_string(n) + "\",\"title\":\"Notice " + std::to_string(n) + "\"}";
}

bool registered(PeerProcess& peer)
{
    for (int i = 0; i < 2000; ++i) {
        peer.writeLine("pushlog");
        std::string line;
        bool found = false;
        while (peer.readLine(line) && line != ".")
            found = found || line.find("\"address\": \"qxpush.bench\"") != std::string::npos;
        if (found)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
    const int notices = argc > 2 ? std::atoi(argv[2]) : 1000;

    PeerProcess peer;
    if (!peer.start({std::string(ORVEX_PEER_DIR) + "/orvex_service_peer"}) || peer.port("push") == 0) {
        std::fprintf(stderr, "the service stand-in did not start\n");
        return 1;
    }
    Arrivals arrivals;
    PushMessageListenerManager manager;
    manager.setServerUrl(UString("ws://127.0.0.1:" + std::to_string(peer.port("push"))));
    manager.addListener("bench", [&arrivals](int, const UString& text) {
        std::lock_guard<std::mutex> hold(arrivals.lock);
        arrivals.last = text.str();
        ++arrivals.count;
        arrivals.changed.notify_all();
    });
    manager.start();
    if (!registered(peer)) {
        std::fprintf(stderr, "the listener was not registered\n");
        return 1;
    }
    WebSocketEcho echo;
    if (!echo.ok()) {
        std::fprintf(stderr, "the echo anchor did not connect\n");
        return 1;
    }

    std::vector<double> ours, anchor, oursMedians, anchorMedians;
    int mismatches = 0;
    int serial = 0;
    for (int round = 0; round < rounds; ++round) {
        std::vector<double> oursRound, anchorRound;
        for (int i = 0; i < notices; ++i) {
            const int n = ++serial;
            int before = 0;
            {
                std::lock_guard<std::mutex> hold(arrivals.lock);
                before = arrivals.count;
            }
            const auto start = Clock::now();
            peer.writeLine("push qxpush.bench " + body(n));
            std::unique_lock<std::mutex> hold(arrivals.lock);
            const bool arrived = arrivals.changed.wait_for(hold, std::chrono::seconds(10),
                                                           [&] { return arrivals.count > before; });
            const auto took = Clock::now() - start;
            const bool same = arrived && arrivals.last.find("\"id\" : \"" + std::to_string(n) + "\"") != std::string::npos;
            hold.unlock();
            std::string reply;
            while (peer.readLine(reply) && reply != ".") {
            }
            mismatches += same ? 0 : 1;
            oursRound.push_back(microseconds(took));
        }
        for (int i = 0; i < notices; ++i) {
            // The frame the stand-in sends for a notice, with its body.
            const std::string frame = "{\"address\":\"qxpush.bench\",\"body\":" + body(++serial) + ",\"type\":\"rec\"}";
            const auto start = Clock::now();
            const std::string back = echo.roundTrip(frame);
            const auto took = Clock::now() - start;
            mismatches += back == frame ? 0 : 1;
            anchorRound.push_back(microseconds(took));
        }
        oursMedians.push_back(figureOf(oursRound).median);
        anchorMedians.push_back(figureOf(anchorRound).median);
        ours.insert(ours.end(), oursRound.begin(), oursRound.end());
        anchor.insert(anchor.end(), anchorRound.begin(), anchorRound.end());
    }

    std::printf("push notices, %d rounds of %d each way, ours and the anchor in turns (paired medians)\n", rounds,
                notices);
    std::printf("ours (stand-in command to listener call): median %.1f us, p99 %.1f us; round medians %s us\n",
                figureOf(ours).median, percentile(ours, 0.99), figureOf(oursMedians).text().c_str());
    std::printf("anchor (bare websocketpp echo round trip): median %.1f us, p99 %.1f us; round medians %s us\n",
                figureOf(anchor).median, percentile(anchor, 0.99), figureOf(anchorMedians).text().c_str());
    std::printf("%d notices or echoes did not arrive as sent\n", mismatches);
    std::printf("ratio: %.2f\n", pairedRatio(oursMedians, anchorMedians).median);
    return mismatches == 0 ? 0 : 1;
}
