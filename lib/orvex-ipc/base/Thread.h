#pragma once

#include "base/TaskRunner.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace base {

class MessageLoop;

// A thread that runs an IO message loop. Init runs on the new thread before the
// loop, CleanUp after it; Stop lets the loop finish what was posted and joins.
class Thread {
public:
    explicit Thread(std::string name);
    virtual ~Thread();
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    struct Options {
        std::size_t stack_size = 0; // 0: the system's default
    };
    bool StartWithOptions(const Options& options);
    bool Start() { return StartWithOptions(Options()); }
    // Asks the loop to end and waits for the thread; on the thread itself it
    // only asks.
    void Stop();
    // Asks the loop to end without waiting for it.
    void StopSoon();
    bool IsRunning() const;

    const std::string& thread_name() const { return name_; }
    std::thread::id thread_id() const { return id_; }
    // Null before the start and after the loop has ended.
    std::shared_ptr<TaskRunner> task_runner() const;

protected:
    virtual void Init() {}
    virtual void CleanUp() {}

private:
    void ThreadMain();

    const std::string name_;
    std::thread thread_;
    std::thread::id id_;
    mutable std::mutex lock_; // guards runner_ and started_
    std::condition_variable startedCondition_;
    bool started_ = false;
    std::shared_ptr<TaskRunner> runner_;
};

} // namespace base
