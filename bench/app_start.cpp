// Starting an installed app by its id: AppManager::asyncStartApp of a native app whose
// program is the test peer "orvex-process-peer", timed from the call until the start's
// last record says the program runs (the worker pool, the app's lookup, its launch
// command, the process start and the check that it did not end at once). The anchor,
// timed in the same run, starts the same program with the same arguments through
// UProcess and checks that it runs as the app's start checks it, still running half a
// millisecond after the start: the process start and that wait on both sides. Both
// sides' programs are checked to run with the same arguments, and each is stopped
// outside the timing. The usage records the starts queue go to the service stand-in,
// which accepts them, as a reachable service would.
//
// Starts are timed in pairs of batches, ours and the anchor's one after the other, so
// that a change of the machine's load moves both sides of a pair alike: each batch
// counts with the median of its starts, and the figures are medians over the pairs.
// Prints both times per start and "ratio: X" (ours over the anchor's).
// Run by hand: build/bench/bench_app_start [starts] [batch]
#include "App.h"
#include "AppContext.h"
#include "AppManager.h"
#include "BenchFigures.h"
#include "PeerProcess.h"
#include "ServerInvoker.h"
#include "ThreadPool.h"
#include "UProcess.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

const char kArguments[] = "--sleep 600000";

std::string program()
{
    return std::string(ORVEX_PEER_DIR) + "/orvex-process-peer";
}

// The arguments of a running process, program included.
std::vector<std::string> commandLineOf(unsigned pid)
{
    std::vector<std::string> arguments;
    for (int attempt = 0; attempt < 2000 && arguments.empty(); ++attempt) {
        std::ifstream file("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
        std::string argument;
        while (std::getline(file, argument, '\0'))
            arguments.push_back(argument);
        if (arguments.empty())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return arguments;
}

// Waits for the start's record of stage 1.
class Arrival {
public:
    AppEventCallback callback()
    {
        return [this](UBag& record) {
            if (record.get(UString("stage")).toInt() != 1)
                return;
            std::lock_guard lock(mutex);
            code = record.get(UString("code")).toInt();
            arrived = true;
            changed.notify_all();
        };
    }
    int wait()
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [this] { return arrived; });
        arrived = false;
        return code;
    }

private:
    std::mutex mutex;    // guards arrived and code
    std::condition_variable changed;
    bool arrived = false;
    int code = 0;
};

// The process id of the app's running program; 0 when none. Read while no start or
// stop of the app runs.
unsigned runningPid(App* app)
{
    AppProcess* record = app->findRunningProcess(false, UString("exe"));
    std::shared_ptr<UProcess> process = record ? record->process.get() : nullptr;
    return process ? process->getProcessId() : 0;
}

} // namespace

int main(int argc, char** argv)
{
    const int starts = argc > 1 ? std::atoi(argv[1]) : 200;
    const int batch = argc > 2 ? std::atoi(argv[2]) : 10;

    PeerProcess service;
    if (!service.start({std::string(ORVEX_PEER_DIR) + "/orvex_service_peer", "--fixtures",
                        std::string(ORVEX_SOURCE_DIR) + "/tests/peers/servicepeer/fixtures"})
        || service.port("primary") == 0) {
        std::fprintf(stderr, "the service stand-in did not start\n");
        return 1;
    }
    service.writeLine(R"(answer * statistics/statisticsinfo.rest {"flag":true,"errCode":0,"errMsg":"","extinfo":true})");
    std::string reply;
    while (service.readLine(reply) && reply != ".") {
    }
    ServerInvoker::getInstance()->setCloudUrl(UString("http://127.0.0.1:" + std::to_string(service.port("primary"))));

    const std::filesystem::path root = std::filesystem::temp_directory_path() / "orvex-bench-app-start";
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root);
    AppContext* context = AppContext::getInstance(true);
    context->setWorkPath(UString((root / "work").string()));
    AppManager* manager = AppManager::instance();
    uptr<App> made = manager->createAppFromXml(UString(
        "<app><id>peer</id><name>peer</name><openMode>disembed</openMode><start><profile><exe main=\"" + program()
        + "\" commandline=\"" + kArguments + "\"/></profile></start></app>"));
    if (!made) {
        std::fprintf(stderr, "the app could not be made\n");
        return 1;
    }
    App* app = made.get();
    manager->addApp(made, false);
    // The program runs in the app's folder.
    const std::filesystem::path folder = app->getInstallDir().str();
    std::filesystem::create_directories(folder);
    Arrival arrival;
    // The pool's workers are there before the first timing, as in a running program.
    ThreadPool* pool = context->getThreadPool();
    pool->post([] {});

    std::vector<double> ours, anchor;
    std::vector<std::string> ourLine, anchorLine;
    for (int done = 0; done < starts; done += batch) {
        const int n = std::min(batch, starts - done);

        std::vector<double> times;
        for (int i = 0; i < n; ++i) {
            const Clock::time_point begin = Clock::now();
            manager->asyncStartApp(UString("peer"), UString(), 0, UString(), 0, arrival.callback());
            const int code = arrival.wait();
            times.push_back(std::chrono::duration<double, std::micro>(Clock::now() - begin).count());
            if (code != 1) {
                std::fprintf(stderr, "a start answered %d\n", code);
                return 1;
            }
            if (ourLine.empty())
                ourLine = commandLineOf(runningPid(app));
            app->terminate();
        }
        ours.push_back(figureOf(times).median);

        times.clear();
        for (int i = 0; i < n; ++i) {
            const Clock::time_point begin = Clock::now();
            uptr<UProcess> process = UProcess::create();
            process->setFile(UString(program()));
            process->setArguments(UString(kArguments));
            process->setWorkDir(UString(folder.string()));
            const bool started = process->shellRun(UProcess::kNoWait);
            // "It runs" as the app's start tells it: still running half a millisecond later.
            std::this_thread::sleep_for(std::chrono::microseconds(500));
            UProcessHandlePtr handle = process->getHandle();
            const bool runs = started && handle && handle->exitCode() == UProcess::kStillActive;
            times.push_back(std::chrono::duration<double, std::micro>(Clock::now() - begin).count());
            if (!runs) {
                std::fprintf(stderr, "an anchor start failed\n");
                return 1;
            }
            if (anchorLine.empty())
                anchorLine = commandLineOf(handle->processId());
            process->terminate();
            handle->wait(5000);
        }
        anchor.push_back(figureOf(times).median);
    }
    if (ourLine.empty() || ourLine != anchorLine) {
        std::fprintf(stderr, "the two sides started different programs\n");
        return 1;
    }

    const Figure ourFigure = figureOf(ours);
    const Figure anchorFigure = figureOf(anchor);
    const Figure ratio = pairedRatio(ours, anchor);
    std::printf("%d starts of %s each side, in pairs of batches of %d; medians of the batches' medians over "
                "%zu pairs\n",
                starts, program().c_str(), batch, ours.size());
    std::printf("asyncStartApp until it runs: %s us per start\n", ourFigure.text().c_str());
    std::printf("UProcess start until it runs: %s us per start\n", anchorFigure.text().c_str());
    std::printf("paired ratio: %s\n", ratio.text("%.2f").c_str());
    std::printf("ratio: %.2f\n", ratio.median);
    AppManager::release();
    context->stopThreadPool();
    std::filesystem::remove_all(root);
    return 0;
}
