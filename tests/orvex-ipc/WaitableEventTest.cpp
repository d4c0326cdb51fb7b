/*
 * Exercises base::WaitableEvent through its waits, its reset and its pollable descriptor, then the
 * message loop of a base::Thread through delayed and immediate tasks posted from outside it.
 * Helper threads signal or post while the test thread waits. Long limits only bound a failing run;
 * a passing one ends as soon as the awaited signal or task comes.
 */
#include "base/MessageLoop.h"
#include "base/Thread.h"
#include "base/WaitableEvent.h"

#include <gtest/gtest.h>

#include <poll.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(WaitableEvent, ASignalFromAnotherThreadEndsTheWait)
{
    base::WaitableEvent event;
    // The delay lets the main thread normally be blocked in TimedWait before the signal comes.
    std::thread signaller([&] {
        std::this_thread::sleep_for(20ms);
        event.Signal();
    });
    EXPECT_TRUE(event.TimedWait(30000));
    signaller.join();
    // Manual reset: it stays signalled for every later wait.
    EXPECT_TRUE(event.IsSignaled());
    EXPECT_TRUE(event.TimedWait(0));
    event.Reset();
    EXPECT_FALSE(event.IsSignaled());
}

TEST(WaitableEvent, AWaitWithoutASignalEndsAtItsTimeOut)
{
    base::WaitableEvent event;
    const auto start = Clock::now();
    EXPECT_FALSE(event.TimedWait(50));
    EXPECT_GE(Clock::now() - start, 50ms);
    EXPECT_FALSE(event.TimedWait(0));
}

TEST(WaitableEvent, WaitManyAnswersTheLowestSignalledEvent)
{
    base::WaitableEvent first, second, third(true);
    base::WaitableEvent* events[] = {&first, &second, &third};
    // Only third starts signalled, so the answer is index 2; once second is signalled too, the
    // lower index 1 wins.
    EXPECT_EQ(base::WaitableEvent::WaitMany(events, 3), 2u);
    second.Signal();
    EXPECT_EQ(base::WaitableEvent::WaitMany(events, 3), 1u);
    second.Reset();
    third.Reset();
    std::thread signaller([&] {
        std::this_thread::sleep_for(20ms);
        first.Signal();
    });
    // With second and third reset, this call has nothing to answer until the other thread signals
    // first.
    EXPECT_EQ(base::WaitableEvent::WaitMany(events, 3), 0u);
    signaller.join();
}

TEST(WaitableEvent, ItsDescriptorIsReadableExactlyWhileItIsSignalled)
{
    const auto readable = [](const base::WaitableEvent& event) {
        // A zero timeout makes poll answer at once: 1 when the descriptor is readable, 0 when it
        // is not.
        pollfd entry {event.handle(), POLLIN, 0};
        return ::poll(&entry, 1, 0) == 1;
    };
    base::WaitableEvent signalledFirst(true);
    EXPECT_TRUE(readable(signalledFirst));
    base::WaitableEvent event;
    EXPECT_FALSE(readable(event));
    event.Signal();
    EXPECT_TRUE(readable(event));
    event.Reset();
    EXPECT_FALSE(readable(event));
}

TEST(MessageLoop, AnEarlierTimerPostedWhileTheLoopWaitsForALaterOneRunsOnTime)
{
    base::Thread thread("loop-test");
    ASSERT_TRUE(thread.Start());
    auto runner = thread.task_runner();
    std::atomic<bool> late{false}, early{false};
    ASSERT_TRUE(runner->PostDelayedTask([&] { late = true; }, 60000));
    // Let the loop go to sleep until the late timer.
    std::this_thread::sleep_for(20ms);
    const auto start = Clock::now();
    ASSERT_TRUE(runner->PostDelayedTask([&] { early = true; }, 50));
    // The 20 s limit lies between the two timers, 50 ms and 60 s, so a loop that slept on until
    // the late one would fail here.
    while (!early && Clock::now() - start < 20s)
        std::this_thread::sleep_for(1ms);
    EXPECT_TRUE(early.load());
    EXPECT_LT(Clock::now() - start, 20s);
    EXPECT_FALSE(late.load());
    thread.Stop();
}

TEST(MessageLoop, PostsFromManyThreadsAllRun)
{
    base::Thread thread("loop-test");
    ASSERT_TRUE(thread.Start());
    auto runner = thread.task_runner();
    std::atomic<int> ran{0};
    std::vector<std::thread> posters;
    for (int p = 0; p < 4; ++p)
        posters.emplace_back([&] {
            for (int i = 0; i < 5000; ++i)
                runner->PostTask([&] { ++ran; });
        });
    for (auto& poster : posters)
        poster.join();
    const auto start = Clock::now();
    // Joining the posters proves only that all 4 * 5000 = 20000 posts were made; the tasks run on
    // the loop's thread and may still be queued.
    while (ran.load() < 20000 && Clock::now() - start < 20s)
        std::this_thread::sleep_for(1ms);
    EXPECT_EQ(ran.load(), 20000);
    thread.Stop();
}
