// What one log line costs the thread that logs it, through the main logger and
// through spdlog's asynchronous logger in the same run, from 1 and from 8
// threads: bursts of 8000 lines in all, each of which fits either queue (a run
// is 10 bursts, each after the writer has emptied the queue), and a flood that
// outruns either writer (callers then wait for room). spdlog writes the same line layout (time,
// level, process, thread, text, source file and line) to a file through its
// default queue of 8192 messages with the blocking policy.
//
// Each figure is the median of several runs with its spread; runs of ours and
// of spdlog alternate, and every run counts the lines in the files it made. The
// last line is the worst paired ratio of the caller cost, ours over spdlog's.
//
//   build/bench/bench_logger [rounds] [flood lines per thread]
#include "BenchFigures.h"
#include "ILogger.h"
#include "Log.h"
#include "LogPlatform.h"
#include "LoggerManager.h"

#include <spdlog/async.h>
#include <spdlog/async_logger.h>
#include <spdlog/details/thread_pool.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/basic_file_sink.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Run {
    double callerNsPerLine; // time spent in the logging calls, per line
    double linesPerSecond;  // lines in the files per second, writer included
};

// Starts `threads` threads together; each runs log(thread) and times it. The
// caller's cost is the sum of those times over all lines.
template <class Log>
double callerNanoseconds(int threads, Log log)
{
    std::atomic<int64_t> nanoseconds{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            while (!go.load())
                std::this_thread::yield();
            const auto begin = Clock::now();
            log(t);
            nanoseconds += std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - begin).count();
        });
    }
    go = true;
    for (auto& worker : workers)
        worker.join();
    return static_cast<double>(nanoseconds.load());
}

// Lines of every file in the folder.
uint64_t linesIn(const std::string& folder)
{
    uint64_t lines = 0;
    std::vector<char> buffer(1 << 20);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file())
            continue;
        std::ifstream in(entry.path(), std::ios::binary);
        while (in.read(buffer.data(), std::streamsize(buffer.size())) || in.gcount() > 0)
            lines += std::count(buffer.data(), buffer.data() + in.gcount(), '\n');
    }
    return lines;
}

void checkLines(const std::string& folder, uint64_t expected, const char* who)
{
    const uint64_t found = linesIn(folder);
    if (found != expected) {
        std::fprintf(stderr, "%s: %llu of %llu lines in the files\n", who, static_cast<unsigned long long>(found),
                     static_cast<unsigned long long>(expected));
        std::exit(1);
    }
}

Run ours(int threads, int linesPerThread, int bursts, const std::string& folder)
{
    std::filesystem::create_directories(folder);
    LoggerManager* manager = LoggerManager::instance();
    manager->startWriter();
    ILogger* main = manager->getLogger("main");
    main->setPath(folder.c_str());
    const auto start = Clock::now();
    double nanoseconds = 0;
    for (int burst = 0; burst < bursts; ++burst) {
        nanoseconds += callerNanoseconds(threads, [linesPerThread](int t) {
            for (int i = 0; i < linesPerThread; ++i)
                ULOG_DEBUG("benchmark line %d from thread %d with a little text", i, t);
        });
        if (burst + 1 < bursts) {
            // The writer would wait for its next pass; stopping it writes the queue now.
            manager->stopWriter();
            manager->startWriter();
        }
    }
    // Stopping the writer drains the queue: every line is in the file afterwards.
    LoggerManager::instance()->stopWriter();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const uint64_t lines = uint64_t(threads) * uint64_t(linesPerThread) * uint64_t(bursts);
    checkLines(folder, lines, "ours");
    return {nanoseconds / double(lines), double(lines) / seconds};
}

Run spdlogs(int threads, int linesPerThread, int bursts, const std::string& folder)
{
    std::filesystem::create_directories(folder);
    const auto start = Clock::now();
    double nanoseconds = 0;
    {
        auto pool = std::make_shared<spdlog::details::thread_pool>(spdlog::details::default_async_q_size, 1);
        auto sink = std::make_shared<spdlog::sinks::basic_file_sink_mt>(folder + "main.log");
        auto logger = std::make_shared<spdlog::async_logger>("bench", sink, pool, spdlog::async_overflow_policy::block);
        logger->set_formatter(std::make_unique<spdlog::pattern_formatter>(
            "%Y-%m-%d %H:%M:%S.%e %-5!l %P %t %v (%s):%# ", spdlog::pattern_time_type::local, std::string("\r\n")));
        logger->set_level(spdlog::level::debug);
        for (int burst = 0; burst < bursts; ++burst) {
            nanoseconds += callerNanoseconds(threads, [&logger, linesPerThread](int t) {
                for (int i = 0; i < linesPerThread; ++i)
                    logger->log(spdlog::source_loc{__FILE__, __LINE__, SPDLOG_FUNCTION}, spdlog::level::debug,
                                "benchmark line {} from thread {} with a little text", i, t);
            });
            while (burst + 1 < bursts && pool->queue_size() != 0)
                std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        logger.reset();
        pool.reset(); // drains the queue and joins the writer
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const uint64_t lines = uint64_t(threads) * uint64_t(linesPerThread) * uint64_t(bursts);
    checkLines(folder, lines, "spdlog");
    return {nanoseconds / double(lines), double(lines) / seconds};
}

} // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
    const int floodLines = argc > 2 ? std::atoi(argv[2]) : 50000;
    const std::filesystem::path top =
        std::filesystem::temp_directory_path() / ("orvex-bench-logger-" + std::to_string(LogPlatform::processId()));
    int folderNumber = 0;
    const auto freshFolder = [&] {
        const std::filesystem::path folder = top / std::to_string(++folderNumber);
        return folder.string() + "/";
    };
    // Warm-up: the writer threads, the files and the heap.
    ours(1, 4096, 1, freshFolder());
    spdlogs(1, 4096, 1, freshFolder());

    std::printf("caller ns per line (median of %d runs, spread) and lines per second through the files\n", rounds);
    std::printf("%-6s %-7s %-34s %-34s %-24s %s\n", "load", "threads", "ours ns/line", "spdlog async ns/line",
                "ratio ours/spdlog", "lines/s ours, spdlog");
    double worst = 0;
    for (const bool flood : {false, true}) {
        for (const int threads : {1, 8}) {
            const int linesPerThread = flood ? floodLines : 8000 / threads;
            const int bursts = flood ? 1 : 10;
            std::vector<double> oursNs, spdlogNs, oursRate, spdlogRate;
            for (int round = 0; round < rounds; ++round) {
                Run mine, theirs;
                if (round % 2 == 0) {
                    mine = ours(threads, linesPerThread, bursts, freshFolder());
                    theirs = spdlogs(threads, linesPerThread, bursts, freshFolder());
                } else {
                    theirs = spdlogs(threads, linesPerThread, bursts, freshFolder());
                    mine = ours(threads, linesPerThread, bursts, freshFolder());
                }
                oursNs.push_back(mine.callerNsPerLine);
                spdlogNs.push_back(theirs.callerNsPerLine);
                oursRate.push_back(mine.linesPerSecond);
                spdlogRate.push_back(theirs.linesPerSecond);
                std::filesystem::remove_all(top);
            }
            const Figure ratio = pairedRatio(oursNs, spdlogNs);
            worst = std::max(worst, ratio.median);
            std::printf("%-6s %-7d %-34s %-34s %-24s %.0f, %.0f\n", flood ? "flood" : "burst",
                        threads, figureOf(oursNs).text().c_str(), figureOf(spdlogNs).text().c_str(),
                        ratio.text("%.2f").c_str(), figureOf(oursRate).median, figureOf(spdlogRate).median);
        }
    }
    LoggerManager::destroyInstance();
    std::filesystem::remove_all(top);
    std::printf("ratio: %.2f\n", worst);
    return 0;
}
