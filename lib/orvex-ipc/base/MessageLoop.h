#pragma once

#include "base/TaskRunner.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <queue>
#include <vector>

namespace base {

// The IO message loop of one thread: runs posted tasks in order, delayed tasks
// when they are due, and handlers of the descriptors it watches when they are
// ready. Everything runs on the thread that called Run.
class MessageLoop {
public:
    // readable / writable as reported by the system (an error or hang-up counts
    // as both, so that the handler's next read or write sees it).
    using IOHandler = std::function<void(bool readable, bool writable)>;

    MessageLoop();
    ~MessageLoop();
    MessageLoop(const MessageLoop&) = delete;
    MessageLoop& operator=(const MessageLoop&) = delete;

    // The loop of the calling thread, or null.
    static MessageLoop* current();
    std::shared_ptr<TaskRunner> task_runner() const { return runner_; }

    // Runs until QuitWhenIdle was asked and no posted task is left to run.
    void Run();
    void QuitWhenIdle();
    // Refuses further posts, then runs what was posted; delayed tasks are dropped.
    void Shutdown();

    // Loop thread only. Watching a descriptor again replaces its handler.
    void WatchFileDescriptor(int fd, bool read, bool write, IOHandler handler);
    void StopWatchingFileDescriptor(int fd);

private:
    friend class TaskRunner;
    struct DelayedTask {
        std::int64_t due; // steady clock, ms
        std::uint64_t sequence;
        Task task;
        bool operator<(const DelayedTask& other) const
        {
            return due != other.due ? due > other.due : sequence > other.sequence;
        }
    };
    struct Watch {
        bool read;
        bool write;
        std::uint64_t generation;
        IOHandler handler;
    };

    bool post(Task task, int delayMs);
    bool runReadyTasks();
    void wakeUp();

    std::shared_ptr<TaskRunner> runner_;
    int wakeFd_ = -1;

    std::mutex lock_; // guards incoming_, delayed_, sequence_, accepting_
    std::deque<Task> incoming_;
    std::priority_queue<DelayedTask> delayed_;
    std::uint64_t sequence_ = 0;
    bool accepting_ = true;
    // While the loop waits in poll: when it wakes by itself (ms, INT64_MAX: never);
    // INT64_MIN while it runs, since it looks at the delayed tasks before it waits.
    // Set under lock_ together with the look at the delayed tasks.
    std::atomic<std::int64_t> sleepsUntil_;
    // A wake-up has been written and the loop has not taken it yet: posts in
    // between need not write another.
    std::atomic<bool> wakePending_ {false};

    std::map<int, Watch> watches_; // loop thread only
    std::uint64_t watchGeneration_ = 0;
    bool quit_ = false;
};

} // namespace base
