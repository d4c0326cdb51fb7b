// Worker pool throughput and latency: empty tasks per second through the pool, and the
// time from a post to the start of its task, printed as one report.
#include "ThreadPool.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

using Clock = std::chrono::steady_clock;

namespace {

double emptyTasksPerSecond(int posters, int tasksPerPoster)
{
    ThreadPool pool;
    std::atomic<int> done{0};
    const int total = posters * tasksPerPoster;
    const auto start = Clock::now();
    std::vector<std::thread> threads;
    for (int p = 0; p < posters; ++p)
        threads.emplace_back([&] {
            for (int i = 0; i < tasksPerPoster; ++i)
                pool.post([&done] { done.fetch_add(1, std::memory_order_relaxed); });
        });
    for (auto& t : threads)
        t.join();
    while (done.load() < total)
        std::this_thread::yield();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return total / seconds;
}

// Posts one task at a time from an idle pool and measures post-to-start.
std::vector<double> postToStartMicros(int samples)
{
    ThreadPool pool;
    std::this_thread::sleep_for(std::chrono::milliseconds(50)); // let the first workers start
    std::vector<double> latencies;
    latencies.reserve(samples);
    std::mutex mutex;
    std::condition_variable condition;
    for (int i = 0; i < samples; ++i) {
        bool started = false;
        Clock::time_point begin;
        const auto posted = Clock::now();
        pool.post([&] {
            const auto now = Clock::now();
            std::lock_guard<std::mutex> lock(mutex);
            begin = now;
            started = true;
            condition.notify_one();
        });
        std::unique_lock<std::mutex> lock(mutex);
        condition.wait(lock, [&] { return started; });
        latencies.push_back(std::chrono::duration<double, std::micro>(begin - posted).count());
    }
    std::sort(latencies.begin(), latencies.end());
    return latencies;
}

} // namespace

int main()
{
    std::printf("worker pool benchmark (6 to 32 workers)\n");
    for (int posters : {1, 4, 8}) {
        const double rate = emptyTasksPerSecond(posters, 400000 / posters);
        std::printf("  empty tasks, %d posting thread%s: %.0f tasks/s\n", posters, posters == 1 ? "" : "s", rate);
    }
    const std::vector<double> latency = postToStartMicros(5000);
    const auto at = [&](double q) { return latency[static_cast<size_t>(q * (latency.size() - 1))]; };
    std::printf("  post to start: median %.1f us, p90 %.1f us, p99 %.1f us, max %.1f us\n", at(0.5), at(0.9),
                at(0.99), latency.back());
    return 0;
}
