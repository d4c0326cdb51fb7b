#include "base/WaitableEvent.h"

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace base {

WaitableEvent::WaitableEvent(bool signaled)
{
    fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (fd_ < 0)
        std::abort(); // an event that cannot be waited for would hang its waiters
    if (signaled)
        Signal();
}

WaitableEvent::~WaitableEvent()
{
    ::close(fd_);
}

void WaitableEvent::Signal()
{
    std::lock_guard<std::mutex> guard(lock_);
    if (signaled_)
        return;
    signaled_ = true;
    const std::uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(fd_, &one, sizeof one);
}

void WaitableEvent::Reset()
{
    std::lock_guard<std::mutex> guard(lock_);
    if (!signaled_)
        return;
    signaled_ = false;
    std::uint64_t value;
    [[maybe_unused]] ssize_t n = ::read(fd_, &value, sizeof value);
}

bool WaitableEvent::IsSignaled() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return signaled_;
}

void WaitableEvent::Wait()
{
    TimedWait(-1);
}

bool WaitableEvent::TimedWait(int timeoutMs)
{
    pollfd entry {fd_, POLLIN, 0};
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        if (IsSignaled())
            return true;
        int wait = timeoutMs;
        if (timeoutMs >= 0) {
            const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now() - start)
                                   .count();
            if (spent >= timeoutMs)
                return false;
            wait = int(timeoutMs - spent);
        }
        if (::poll(&entry, 1, wait) < 0 && errno != EINTR)
            return IsSignaled();
    }
}

std::size_t WaitableEvent::WaitMany(WaitableEvent** events, std::size_t count)
{
    std::vector<pollfd> fds(count);
    for (std::size_t i = 0; i < count; ++i)
        fds[i] = {events[i]->fd_, POLLIN, 0};
    for (;;) {
        for (std::size_t i = 0; i < count; ++i)
            if (events[i]->IsSignaled())
                return i;
        // A reset between poll and the check above only means polling again.
        if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR)
            std::abort();
    }
}

} // namespace base
