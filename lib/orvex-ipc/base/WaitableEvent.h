#pragma once

#include <cstddef>
#include <mutex>

namespace base {

// A manual-reset event: once signalled it stays signalled until Reset. Threads
// wait for one or several events; a message loop can watch it through its
// descriptor (WaitableEventWatcher).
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

    // Readable while the event is signalled.
    int handle() const { return fd_; }

private:
    int fd_ = -1;
    mutable std::mutex lock_; // guards signaled_ and the descriptor's counter
    bool signaled_ = false;
};

} // namespace base
