#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

namespace base {

// A manual-reset event: once signalled it stays signalled until Reset. Threads
// wait for one or several events; a message loop can watch it through its
// descriptor (WaitableEventWatcher). Waiting threads sleep on a wait object of
// their own that a signal wakes: an event that no loop watches costs no
// descriptor and no system call to make, signal or wait for.
class WaitableEvent {
public:
    explicit WaitableEvent(bool signaled = false);
    ~WaitableEvent();
    WaitableEvent(const WaitableEvent&) = delete;
    WaitableEvent& operator=(const WaitableEvent&) = delete;

    void Signal();
    void Reset();
    bool IsSignaled() const;
    void Wait();
    // True when signalled within timeoutMs (-1: no limit).
    bool TimedWait(int timeoutMs);
    // Waits until one of the events is signalled and answers the lowest index of
    // those that are.
    static std::size_t WaitMany(WaitableEvent** events, std::size_t count);

    // Readable while the event is signalled; made on first request.
    int handle() const;

    struct Waiter;

private:
    // False (nothing added) when the event is already signalled.
    bool enqueue(const std::shared_ptr<Waiter>& waiter);
    void dequeue(const std::shared_ptr<Waiter>& waiter);

    mutable std::mutex lock_; // guards everything below; signaled_ is also read without it
    std::atomic<bool> signaled_ {false};
    mutable int fd_ = -1;
    // Shared with the waiting threads: a signal wakes them after it has let go of
    // the lock, so that a woken thread never runs into it.
    std::vector<std::shared_ptr<Waiter>> waiters_;
};

} // namespace base
