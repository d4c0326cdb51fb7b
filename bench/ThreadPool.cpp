// Worker pool throughput against a minimal pool, and post-to-start latency.
//
// Tiny tasks go through the worker pool from 1, 4 and 8 posting threads; in the
// same run, the same tasks go through a minimal pool (one mutex, one condition,
// one queue of std::function) with as many workers as the worker pool had. Each
// figure is the median of several paired runs with its spread; every run checks
// that each task ran exactly once. The last line is the worst of the three
// paired ratios (ours over the minimal pool's rate):
//
//   build/bench/bench_ThreadPool [rounds] [tasks per run]
#include "BenchFigures.h"
#include "ThreadPool.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

using Clock = std::chrono::steady_clock;

namespace {

// The anchor: the least a pool of fixed size does.
class MinimalPool {
public:
    explicit MinimalPool(int workers)
    {
        for (int i = 0; i < workers; ++i)
            m_threads.emplace_back([this] { run(); });
    }
    ~MinimalPool()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_condition.notify_all();
        for (auto& thread : m_threads)
            thread.join();
    }
    void post(std::function<void()> task)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_queue.push_back(std::move(task));
        }
        m_condition.notify_one();
    }

private:
    void run()
    {
        for (;;) {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_condition.wait(lock, [this] { return m_stop || !m_queue.empty(); });
            if (m_queue.empty())
                return;
            std::function<void()> task = std::move(m_queue.front());
            m_queue.pop_front();
            lock.unlock();
            task();
        }
    }

    std::mutex m_mutex; // guards m_queue and m_stop
    std::condition_variable m_condition;
    std::deque<std::function<void()>> m_queue;
    bool m_stop = false;
    std::vector<std::thread> m_threads;
};

// Posts `total` tiny tasks from `posters` threads released together, and answers
// tasks per second from the release until the last task ran. Exits when a task
// ran twice or never.
template <class Post>
double tinyTasksPerSecond(int posters, int total, Post post)
{
    std::atomic<int> done{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    const int each = total / posters;
    for (int p = 0; p < posters; ++p)
        threads.emplace_back([&] {
            while (!go.load())
                std::this_thread::yield();
            for (int i = 0; i < each; ++i)
                post([&done] { done.fetch_add(1, std::memory_order_relaxed); });
        });
    const auto start = Clock::now();
    go = true;
    for (auto& t : threads)
        t.join();
    const int expected = each * posters;
    const auto limit = Clock::now() + std::chrono::seconds(60);
    while (done.load() < expected && Clock::now() < limit)
        std::this_thread::yield();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (done.load() != expected) {
        std::fprintf(stderr, "%d of %d tasks ran\n", done.load(), expected);
        std::exit(1);
    }
    return expected / seconds;
}

// Posts one task at a time to an idle pool and measures post-to-start.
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

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
    const int total = argc > 2 ? std::atoi(argv[2]) : 200000;
    std::printf("worker pool against a minimal pool of the same size, %d tiny tasks per run, %d runs\n", total,
                rounds);
    double worst = 1e9;
    for (int posters : {1, 4, 8}) {
        ThreadPool pool;
        // One run to let the pool grow to what this load makes of it.
        tinyTasksPerSecond(posters, total, [&pool](auto task) { pool.post(std::move(task)); });
        std::vector<double> ours, minimal, workers;
        for (int round = 0; round < rounds; ++round) {
            ours.push_back(tinyTasksPerSecond(posters, total, [&pool](auto task) { pool.post(std::move(task)); }));
            const int size = pool.workerCount();
            workers.push_back(size);
            MinimalPool anchor(size);
            minimal.push_back(tinyTasksPerSecond(posters, total, [&anchor](auto task) { anchor.post(std::move(task)); }));
        }
        const Figure ratio = pairedRatio(ours, minimal);
        std::printf("  %d posting thread%s: pool %s tasks/s, minimal pool %s tasks/s (%s workers), ratio %s\n",
                    posters, posters == 1 ? " " : "s", figureOf(ours).text("%.0f").c_str(),
                    figureOf(minimal).text("%.0f").c_str(), figureOf(workers).text("%.0f").c_str(),
                    ratio.text("%.2f").c_str());
        worst = std::min(worst, ratio.median);
    }
    const std::vector<double> latency = postToStartMicros(5000);
    const auto at = [&](double q) { return latency[static_cast<size_t>(q * (latency.size() - 1))]; };
    std::printf("  post to start: median %.1f us, p90 %.1f us, p99 %.1f us, max %.1f us\n", at(0.5), at(0.9),
                at(0.99), latency.back());
    std::printf("ratio: %.2f\n", worst);
    return 0;
}
