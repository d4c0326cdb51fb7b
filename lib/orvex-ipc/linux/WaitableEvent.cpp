/*
 * Keeps a flag that stays set until it is reset; threads wait for it on a futex and loops watch it
 * through an eventfd. Each round of a wait registers a fresh Waiter, sleeps on it, takes it out
 * again and then reads the flag, since being fired does not prove that the flag is still set.
 * Flag, eventfd counter and waiter list change under lock_, so a waiter is either refused because
 * the flag is set or stands in the list that Signal takes.
 */
#include "base/WaitableEvent.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <ctime>

#include <linux/futex.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace base {

// One waiting thread: woken by whichever of its events fires first. A plain
// futex word: firing costs a system call only when the thread really sleeps.
struct WaitableEvent::Waiter {
    enum : std::uint32_t { Waiting = 0, Fired = 1, Sleeping = 2 };
    std::atomic<std::uint32_t> state {Waiting};

    void fire()
    {
        if (state.exchange(Fired, std::memory_order_release) == Sleeping)
            syscall(SYS_futex, &state, FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
    }

    bool fired() const { return state.load(std::memory_order_acquire) == Fired; }

    // Sleeps until fired or until the deadline (none: no limit); answers fired().
    bool sleep(const std::chrono::steady_clock::time_point* deadline)
    {
        for (;;) {
            std::uint32_t expected = Waiting;
            // After a wake without a fire the state is still Sleeping: the exchange fails,
            // expected is not Fired, and the thread sleeps again.
            if (!state.compare_exchange_strong(expected, Sleeping, std::memory_order_acquire)
                && expected == Fired)
                return true;
            timespec relative {};
            if (deadline) {
                const auto left = *deadline - std::chrono::steady_clock::now();
                if (left <= std::chrono::steady_clock::duration::zero()) {
                    // Takes the sleep back; if a fire came first, the exchange fails and the late
                    // signal still counts.
                    expected = Sleeping;
                    state.compare_exchange_strong(expected, Waiting, std::memory_order_acquire);
                    return fired();
                }
                // The futex wants the time left, worked out anew each round so that early wakes do
                // not stretch the limit: 1500 ms gives 1 s and 500000000 ns.
                const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
                relative.tv_sec = time_t(ns / 1000000000);
                relative.tv_nsec = long(ns % 1000000000);
            }
            // The kernel sleeps only while the word still reads Sleeping, so a fire just before
            // this call is not missed.
            syscall(SYS_futex, &state, FUTEX_WAIT_PRIVATE, std::uint32_t(Sleeping), deadline ? &relative : nullptr,
                    nullptr, 0);
            if (fired())
                return true;
        }
    }
};

WaitableEvent::WaitableEvent(bool signaled) : signaled_(signaled) {}

WaitableEvent::~WaitableEvent()
{
    if (fd_ >= 0)
        ::close(fd_);
}

int WaitableEvent::handle() const
{
    std::lock_guard<std::mutex> guard(lock_);
    if (fd_ < 0) {
        // Starts from the flag's present value, so a signal given before the first call still
        // shows on the descriptor.
        fd_ = eventfd(signaled_.load() ? 1 : 0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (fd_ < 0)
            std::abort(); // an event that cannot be watched would hang its watchers
    }
    return fd_;
}

void WaitableEvent::Signal()
{
    std::vector<std::shared_ptr<Waiter>> woken;
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (signaled_)
            return;
        signaled_ = true;
        if (fd_ >= 0) {
            const std::uint64_t one = 1;
            [[maybe_unused]] ssize_t n = ::write(fd_, &one, sizeof one);
        }
        // A waiter waits for one signal only: it leaves the list with it.
        woken.swap(waiters_);
    }
    // Fired outside the lock, which the woken threads need for dequeue; the shared pointers keep a
    // Waiter alive whose thread has timed out meanwhile.
    for (const auto& waiter : woken)
        waiter->fire();
}

void WaitableEvent::Reset()
{
    std::lock_guard<std::mutex> guard(lock_);
    if (!signaled_)
        return;
    signaled_ = false;
    if (fd_ >= 0) {
        std::uint64_t value;
        // One read sets the eventfd counter back to 0, so the descriptor stops being readable.
        [[maybe_unused]] ssize_t n = ::read(fd_, &value, sizeof value);
    }
}

bool WaitableEvent::IsSignaled() const
{
    return signaled_.load(std::memory_order_acquire);
}

bool WaitableEvent::enqueue(const std::shared_ptr<Waiter>& waiter)
{
    std::lock_guard<std::mutex> guard(lock_);
    if (signaled_)
        return false;
    waiters_.push_back(waiter);
    return true;
}

void WaitableEvent::dequeue(const std::shared_ptr<Waiter>& waiter)
{
    std::lock_guard<std::mutex> guard(lock_);
    waiters_.erase(std::remove(waiters_.begin(), waiters_.end(), waiter), waiters_.end());
}

void WaitableEvent::Wait()
{
    TimedWait(-1);
}

bool WaitableEvent::TimedWait(int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    for (;;) {
        const auto waiter = std::make_shared<Waiter>();
        if (!enqueue(waiter))
            return true;
        waiter->sleep(timeoutMs < 0 ? nullptr : &deadline);
        dequeue(waiter);
        if (IsSignaled())
            return true;
        // Fired and reset again before this thread looked: wait on, within the limit.
        if (timeoutMs >= 0 && std::chrono::steady_clock::now() >= deadline)
            return false;
    }
}

std::size_t WaitableEvent::WaitMany(WaitableEvent** events, std::size_t count)
{
    for (;;) {
        const auto waiter = std::make_shared<Waiter>();
        std::size_t enqueued = 0;
        // The same waiter joins each event's list, so the first signal wakes it. An event that is
        // already set ends the loop and skips the sleep; a count of 0 would sleep forever.
        for (; enqueued < count; ++enqueued) {
            if (!events[enqueued]->enqueue(waiter))
                break;
        }
        if (enqueued == count)
            waiter->sleep(nullptr);
        for (std::size_t i = 0; i < enqueued; ++i)
            events[i]->dequeue(waiter);
        // The lowest set index wins: with events 1 and 2 set, the answer is 1.
        for (std::size_t i = 0; i < count; ++i)
            if (events[i]->IsSignaled())
                return i;
        // A reset between the signal and the check above only means waiting again.
    }
}

} // namespace base
