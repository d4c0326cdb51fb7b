#include "base/MessageLoop.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace base {

namespace {

thread_local MessageLoop* currentLoop = nullptr;

std::int64_t nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

bool TaskRunner::PostDelayedTask(Task task, int delayMs)
{
    std::lock_guard<std::mutex> guard(lock_);
    return loop_ && loop_->post(std::move(task), delayMs);
}

bool TaskRunner::RunsTasksOnCurrentThread() const
{
    return std::this_thread::get_id() == thread_;
}

MessageLoop::MessageLoop()
    : runner_(new TaskRunner(this, std::this_thread::get_id())), sleepsUntil_(INT64_MIN)
{
    wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd_ < 0)
        std::abort(); // a loop that cannot be woken would hang its thread
    currentLoop = this;
}

MessageLoop::~MessageLoop()
{
    {
        std::lock_guard<std::mutex> guard(runner_->lock_);
        runner_->loop_ = nullptr;
    }
    // Tasks hold references; they go now, on the loop's own thread.
    std::deque<Task> incoming;
    std::priority_queue<DelayedTask> delayed;
    {
        std::lock_guard<std::mutex> guard(lock_);
        incoming.swap(incoming_);
        delayed.swap(delayed_);
    }
    incoming.clear();
    while (!delayed.empty())
        delayed.pop();
    watches_.clear();
    ::close(wakeFd_);
    if (currentLoop == this)
        currentLoop = nullptr;
}

MessageLoop* MessageLoop::current()
{
    return currentLoop;
}

bool MessageLoop::post(Task task, int delayMs)
{
    bool wake;
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (!accepting_)
            return false;
        if (delayMs <= 0) {
            incoming_.push_back(std::move(task));
            wake = true;
        } else {
            const std::int64_t due = nowMs() + delayMs;
            delayed_.push(DelayedTask {due, ++sequence_, std::move(task)});
            // A task due after the loop wakes by itself needs no wake-up.
            wake = due < sleepsUntil_;
        }
    }
    // The loop's own thread looks at its queues again before it waits.
    if (wake && !runner_->RunsTasksOnCurrentThread())
        wakeUp();
    return true;
}

void MessageLoop::wakeUp()
{
    if (wakePending_.exchange(true))
        return;
    const std::uint64_t one = 1;
    // A full counter already means "wake up"; nothing more to do then.
    [[maybe_unused]] ssize_t n = ::write(wakeFd_, &one, sizeof one);
}

void MessageLoop::QuitWhenIdle()
{
    quit_ = true;
    wakeUp();
}

// Runs the due delayed tasks and everything posted so far; answers whether
// more immediate work is waiting.
bool MessageLoop::runReadyTasks()
{
    std::deque<Task> batch;
    {
        std::lock_guard<std::mutex> guard(lock_);
        const std::int64_t now = nowMs();
        while (!delayed_.empty() && delayed_.top().due <= now) {
            batch.push_back(std::move(const_cast<DelayedTask&>(delayed_.top()).task));
            delayed_.pop();
        }
        for (auto& task : incoming_)
            batch.push_back(std::move(task));
        incoming_.clear();
    }
    for (auto& task : batch) {
        task();
        task = nullptr; // release what the task holds before the next one runs
    }
    std::lock_guard<std::mutex> guard(lock_);
    return !incoming_.empty();
}

void MessageLoop::Run()
{
    std::vector<pollfd> fds;
    std::vector<std::uint64_t> generations;
    for (;;) {
        const bool more = runReadyTasks();
        if (quit_ && !more)
            break;

        int timeout = -1;
        if (more) {
            timeout = 0;
        } else {
            std::lock_guard<std::mutex> guard(lock_);
            const std::int64_t now = nowMs();
            sleepsUntil_ = INT64_MAX;
            if (!delayed_.empty()) {
                const std::int64_t wait = delayed_.top().due - now;
                timeout = wait <= 0 ? 0 : int(std::min<std::int64_t>(wait, 60000));
                sleepsUntil_ = now + timeout;
            }
        }

        fds.clear();
        generations.clear();
        fds.push_back({wakeFd_, POLLIN, 0});
        generations.push_back(0);
        for (const auto& [fd, watch] : watches_) {
            short events = 0;
            if (watch.read)
                events |= POLLIN;
            if (watch.write)
                events |= POLLOUT;
            fds.push_back({fd, events, 0});
            generations.push_back(watch.generation);
        }
        const int n = ::poll(fds.data(), fds.size(), timeout);
        // Without the lock: a post that still reads the old time only wakes the loop in vain.
        sleepsUntil_ = INT64_MIN;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            std::abort(); // poll only fails on programming errors (bad array)
        }
        if (fds[0].revents) {
            std::uint64_t value;
            [[maybe_unused]] ssize_t r = ::read(wakeFd_, &value, sizeof value);
            // Taken before the queues are looked at: a post from now on writes again.
            wakePending_ = false;
        }
        for (std::size_t i = 1; i < fds.size(); ++i) {
            const short revents = fds[i].revents;
            if (!revents)
                continue;
            // A handler run before may have stopped or replaced this watch.
            auto it = watches_.find(fds[i].fd);
            if (it == watches_.end() || it->second.generation != generations[i])
                continue;
            const bool failed = revents & (POLLERR | POLLHUP | POLLNVAL);
            const bool readable = (revents & POLLIN) || failed;
            const bool writable = (revents & POLLOUT) || failed;
            IOHandler handler = it->second.handler;
            handler(readable && it->second.read, writable && it->second.write);
        }
    }
    quit_ = false;
}

void MessageLoop::Shutdown()
{
    // Run what is posted until nothing is left, then refuse more in the same
    // step: a refused post then means no task of this loop will ever run again.
    for (;;) {
        std::deque<Task> batch;
        {
            std::lock_guard<std::mutex> guard(lock_);
            if (incoming_.empty()) {
                accepting_ = false;
                return;
            }
            batch.swap(incoming_);
        }
        for (auto& task : batch) {
            task();
            task = nullptr;
        }
    }
}

void MessageLoop::WatchFileDescriptor(int fd, bool read, bool write, IOHandler handler)
{
    watches_[fd] = Watch {read, write, ++watchGeneration_, std::move(handler)};
}

void MessageLoop::StopWatchingFileDescriptor(int fd)
{
    watches_.erase(fd);
}

} // namespace base
