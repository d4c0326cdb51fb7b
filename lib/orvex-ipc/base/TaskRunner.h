#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace base {

class MessageLoop;

using Task = std::function<void()>;

// A handle on a thread's message loop that may outlive the loop: once the loop
// has ended, posting is refused (false) and the task is dropped.
class TaskRunner {
public:
    bool PostTask(Task task) { return PostDelayedTask(std::move(task), 0); }
    // Runs the task on the loop's thread after at least delayMs milliseconds.
    bool PostDelayedTask(Task task, int delayMs);
    bool RunsTasksOnCurrentThread() const;
    std::thread::id threadId() const { return thread_; }

private:
    friend class MessageLoop;
    TaskRunner(MessageLoop* loop, std::thread::id thread) : loop_(loop), thread_(thread) {}

    mutable std::mutex lock_; // guards loop_
    MessageLoop* loop_;
    const std::thread::id thread_;
};

} // namespace base
