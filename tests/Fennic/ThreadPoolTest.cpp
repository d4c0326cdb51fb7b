#include "LogTestSupport.h"

#include "ILogger.h"
#include "LoggerManager.h"
#include "ThreadPool.h"
#include "UOnceTimer.h"
#include "UPeriodTimer.h"

#include "Eventually.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

// Holds tasks until it is opened.
class Gate {
public:
    void wait()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        ++m_waiting;
        m_condition.wait(lock, [this] { return m_open; });
    }
    void open()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_open = true;
        }
        m_condition.notify_all();
    }
    int waiting()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_waiting;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_condition;
    bool m_open = false;
    int m_waiting = 0;
};

// A timer that counts its deletions, to see the pool free timers through the interface.
class CountedTimer : public UOnceTimer {
public:
    CountedTimer(int64_t delay, std::atomic<int>& deleted)
        : UOnceTimer(delay)
        , m_deleted(deleted)
    {
    }
    ~CountedTimer() override { ++m_deleted; }

private:
    std::atomic<int>& m_deleted;
};

} // namespace

TEST(ThreadPool, StartsWithSixWorkers)
{
    ThreadPool pool;
    EXPECT_TRUE(eventually([&] { return pool.workerCount() == 6; }));
}

TEST(ThreadPool, GrowsToThirtyTwoWorkersAndNoFurther)
{
    ThreadPool pool;
    Gate gate;
    for (int i = 0; i < 40; ++i)
        ASSERT_TRUE(pool.post([&gate] { gate.wait(); }));
    EXPECT_TRUE(eventually([&] { return gate.waiting() == 32; }));
    EXPECT_EQ(pool.workerCount(), 32);
    EXPECT_EQ(pool.pendingCount(), 8);
    gate.open();
    EXPECT_TRUE(eventually([&] { return pool.pendingCount() == 0 && pool.busyCount() == 0; }));
    EXPECT_LE(pool.workerCount(), 32);
}

TEST(ThreadPool, FallsBackToTheMinimumOnceIdle)
{
    ThreadPool::Config config;
    config.idleIntervalMs = 100;
    config.managerWakeMs = 200;
    ThreadPool pool(config);
    Gate gate;
    for (int i = 0; i < 20; ++i)
        pool.post([&gate] { gate.wait(); });
    ASSERT_TRUE(eventually([&] { return gate.waiting() == 20; }));
    // The counts are read without the queue lock, so a transient may start a worker or two more.
    EXPECT_GE(pool.workerCount(), 20);
    gate.open();
    EXPECT_TRUE(eventually([&] { return pool.workerCount() == 6; }));
    // Retired workers are joined; the pool still serves work afterwards.
    std::atomic<bool> ran{false};
    pool.post([&ran] { ran = true; });
    EXPECT_TRUE(eventually([&] { return ran.load(); }));
}

TEST(ThreadPool, ABurstPostedWhileAllWorkersSleepStartsOnEveryWorker)
{
    ThreadPool::Config config;
    config.minimumWorkers = 8;
    config.maximumWorkers = 8;
    ThreadPool pool(config);
    ASSERT_TRUE(eventually([&] { return pool.workerCount() == 8; }));
    std::this_thread::sleep_for(20ms); // the workers go to sleep; the test holds without it too
    Gate gate;
    for (int i = 0; i < 8; ++i)
        pool.post([&gate] { gate.wait(); });
    EXPECT_TRUE(eventually([&] { return gate.waiting() == 8; }));
    gate.open();
}

TEST(ThreadPool, BurstsFromSeveralThreadsAfterIdlePausesAllRunOnce)
{
    // A post that finds a wake-up already on its way wakes nobody: each burst must
    // still run to its end, whatever the workers were doing when it came.
    ThreadPool pool;
    std::atomic<int> ran{0};
    int expected = 0;
    for (int burst = 0; burst < 60; ++burst) {
        const int posters = 1 + burst % 4;
        const int each = 1 + (burst * 37) % 200;
        std::vector<std::thread> threads;
        for (int p = 0; p < posters; ++p)
            threads.emplace_back([&] {
                for (int i = 0; i < each; ++i)
                    pool.post([&ran] { ran.fetch_add(1); });
            });
        for (auto& thread : threads)
            thread.join();
        expected += posters * each;
        ASSERT_TRUE(eventually([&] { return ran.load() == expected; })) << "burst " << burst;
        if (burst % 10 == 0)
            std::this_thread::sleep_for(5ms); // let every worker fall asleep
    }
    EXPECT_EQ(ran.load(), expected);
}

TEST(ThreadPool, PassesTheArgumentsOfAPost)
{
    ThreadPool pool;
    std::atomic<int> sum{0};
    pool.post([&sum](int a, int b) { sum = a + b; }, 40, 2);
    EXPECT_TRUE(eventually([&] { return sum.load() == 42; }));
}

TEST(ThreadPool, ATaskThatThrowsLeavesItsWorkerRunning)
{
    const std::string folder = uniqueTestFolder();
    LoggerManager::destroyInstance();
    LoggerManager::instance()->getLogger("main")->setPath(folder.c_str());
    ThreadPool::Config config;
    config.minimumWorkers = 1;
    config.maximumWorkers = 1;
    ThreadPool pool(config);
    pool.post([] { throw std::runtime_error("task failure"); });
    pool.post([] { throw 42; });
    std::atomic<bool> ran{false};
    pool.post([&ran] { ran = true; });
    EXPECT_TRUE(eventually([&] { return ran.load(); }));
    EXPECT_EQ(pool.workerCount(), 1);
    LoggerManager::destroyInstance();
    const std::string log = readWhole(folder + "main.log");
    EXPECT_NE(log.find("worker pool task failed: task failure"), std::string::npos) << log;
    EXPECT_NE(log.find("worker pool task failed with an unknown exception"), std::string::npos) << log;
}

TEST(ThreadPool, DestructionRunsEveryQueuedTask)
{
    ThreadPool::Config config;
    config.minimumWorkers = 1;
    config.maximumWorkers = 1;
    auto pool = std::make_unique<ThreadPool>(config);
    Gate gate;
    pool->post([&gate] { gate.wait(); });
    ASSERT_TRUE(eventually([&] { return gate.waiting() == 1; }));
    std::atomic<int> ran{0};
    for (int i = 0; i < 10; ++i)
        pool->post([&ran] { ++ran; });
    // The stop request comes while all ten still wait behind the held task.
    ThreadPool* stopping = pool.get();
    std::thread opener([&gate, stopping] {
        eventually([stopping] { return stopping->isStopping(); });
        gate.open();
    });
    pool.reset();
    opener.join();
    EXPECT_EQ(ran.load(), 10);
}

TEST(ThreadPool, PostAfterTheStopRequestIsRefused)
{
    std::atomic<int> answer{-1};
    {
        ThreadPool pool;
        pool.post([&pool, &answer] {
            while (!pool.isStopping())
                std::this_thread::sleep_for(1ms);
            answer = pool.post([] {}) ? 1 : 0;
        });
    }
    EXPECT_EQ(answer.load(), 0);
}

TEST(ThreadPool, EveryPostAcceptedWhileThePoolStopsRuns)
{
    // Posters race the stop request: a post that answered true must have its task run
    // before stop returns, however close to the request it came. More posters than
    // cores, so that some are preempted between the pool's stop check and the queueing.
    const int posters = std::max(8, static_cast<int>(std::thread::hardware_concurrency()) * 2);
    for (int round = 0; round < 60; ++round) {
        SCOPED_TRACE(round);
        ThreadPool::Config config;
        config.minimumWorkers = 2;
        config.maximumWorkers = 4;
        ThreadPool pool(config);
        std::atomic<int> accepted{0}, ran{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < posters; ++t)
            threads.emplace_back([&] {
                while (pool.post([&ran] { ++ran; }))
                    ++accepted;
            });
        while (accepted.load() < 2000)
            std::this_thread::yield();
        pool.stop();
        const int ranAtStop = ran.load();
        for (std::thread& thread : threads)
            thread.join();
        EXPECT_EQ(ranAtStop, accepted.load());
        EXPECT_EQ(ran.load(), accepted.load());
    }
}

TEST(ThreadPool, TasksQueuedBeforeAnyWorkerStartedStillRunAtShutdown)
{
    // A pool destroyed at once may stop before its manager made a single pass, so before
    // any worker exists; what was queued must run all the same.
    std::atomic<int> ran{0};
    constexpr int kPools = 300;
    for (int i = 0; i < kPools; ++i) {
        ThreadPool pool;
        pool.post([&ran] { ++ran; });
    }
    EXPECT_EQ(ran.load(), kPools);
}

TEST(ThreadPool, OnceTimerRunsOnceAfterItsDelay)
{
    ThreadPool pool;
    std::atomic<int> runs{0};
    const auto start = std::chrono::steady_clock::now();
    std::atomic<int64_t> elapsed{0};
    ASSERT_TRUE(pool.postTimed(std::make_unique<UOnceTimer>(100), [&] {
        elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
        ++runs;
    }));
    EXPECT_TRUE(eventually([&] { return runs.load() == 1; }));
    EXPECT_GE(elapsed.load(), 100);
    // A second run would come right after the first; give it the chance to show.
    std::atomic<bool> later{false};
    pool.postTimed(std::make_unique<UOnceTimer>(150), [&] { later = true; });
    EXPECT_TRUE(eventually([&] { return later.load(); }));
    EXPECT_EQ(runs.load(), 1);
}

TEST(ThreadPool, PeriodTimerRunsAtEveryInterval)
{
    ThreadPool pool;
    std::mutex mutex;
    std::vector<std::chrono::steady_clock::time_point> runs;
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(pool.postTimed(std::make_unique<UPeriodTimer>(50), [&] {
        std::lock_guard<std::mutex> lock(mutex);
        runs.push_back(std::chrono::steady_clock::now());
    }));
    ASSERT_TRUE(eventually([&] {
        std::lock_guard<std::mutex> lock(mutex);
        return runs.size() >= 5;
    }));
    std::lock_guard<std::mutex> lock(mutex);
    // The k-th run is due k intervals after the start, never earlier, whatever run before took.
    for (size_t k = 0; k < runs.size(); ++k)
        EXPECT_GE(runs[k] - start, std::chrono::milliseconds(50 * (k + 1))) << k;
}

TEST(ThreadPool, PeriodTimerIsDueOneIntervalAfterItsOwnDueTime)
{
    UPeriodTimer timer(50);
    std::unique_ptr<UTimer> second = timer.next();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->dueTime() - timer.dueTime(), std::chrono::milliseconds(50));
    EXPECT_EQ(second->next()->dueTime() - timer.dueTime(), std::chrono::milliseconds(100));
    EXPECT_EQ(UOnceTimer(10).next(), nullptr);
}

TEST(ThreadPool, TimedTasksNotYetDueAreDroppedWithTheirTimers)
{
    std::atomic<bool> ran{false};
    std::atomic<int> deleted{0};
    {
        ThreadPool pool;
        ASSERT_TRUE(pool.postTimed(std::make_unique<CountedTimer>(3600 * 1000, deleted), [&ran] { ran = true; }));
    }
    EXPECT_FALSE(ran.load());
    EXPECT_EQ(deleted.load(), 1);
}

TEST(ThreadPool, AFinishedOnceTimerIsFreed)
{
    std::atomic<int> deleted{0};
    std::atomic<bool> ran{false};
    ThreadPool pool;
    pool.postTimed(std::make_unique<CountedTimer>(1, deleted), [&ran] { ran = true; });
    EXPECT_TRUE(eventually([&] { return ran.load() && deleted.load() == 1; }));
}
