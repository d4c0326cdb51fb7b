// Lines per second through the main logger from 1 and from 8 threads, and what one line
// costs the thread that logs it. Records are written to a log folder under the system's
// temporary folder, which is removed afterwards.
#include "ILogger.h"
#include "Log.h"
#include "LogPlatform.h"
#include "LoggerManager.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Figures {
    double callerNsPerLine;     // time spent in the logging calls, per line
    double linesPerSecond;      // lines that reached the file per second, writer included
};

Figures run(int threads, int linesPerThread, const std::string& folder)
{
    // One manager for every run, warmed up once.
    LoggerManager::instance()->startWriter();
    ILogger* main = LoggerManager::instance()->getLogger("main");
    main->setPath(folder.c_str());
    const uint64_t before = LoggerManager::instance()->getWriteCount();

    std::atomic<int64_t> callerNanoseconds{0};
    const auto start = Clock::now();
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            const auto begin = Clock::now();
            for (int i = 0; i < linesPerThread; ++i)
                ULOG_DEBUG("benchmark line %d from thread %d with a little text", i, t);
            callerNanoseconds += std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - begin).count();
        });
    }
    for (auto& worker : workers)
        worker.join();
    // Stopping the writer drains the queue: every line is in the file afterwards.
    LoggerManager::instance()->stopWriter();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const uint64_t written = LoggerManager::instance()->getWriteCount() - before;

    const double lines = static_cast<double>(threads) * linesPerThread;
    if (written != static_cast<uint64_t>(lines))
        std::printf("warning: %llu of %.0f lines written\n", static_cast<unsigned long long>(written), lines);
    return {static_cast<double>(callerNanoseconds) / lines, static_cast<double>(written) / seconds};
}

} // namespace

int main(int argc, char** argv)
{
    const int floodLines = argc > 1 ? std::atoi(argv[1]) : 200000;
    const std::string folder = (std::filesystem::temp_directory_path() / ("orvex-bench-logger-" + std::to_string(LogPlatform::processId())) / "").string();
    // A short burst, then a flood that outruns the writer so that the queue grows.
    std::printf("%-8s %14s %14s %18s\n", "threads", "lines/thread", "lines/s", "caller ns/line");
    run(1, 4096, folder);   // warm-up: the writer thread, the log file and the heap
    for (int linesPerThread : {2000, floodLines}) {
        for (int threads : {1, 8}) {
            const Figures figures = run(threads, linesPerThread, folder);
            std::printf("%-8d %14d %14.0f %18.1f\n", threads, linesPerThread, figures.linesPerSecond,
                        figures.callerNsPerLine);
        }
    }
    LoggerManager::destroyInstance();
    std::filesystem::remove_all(std::filesystem::path(folder).parent_path());
    return 0;
}
