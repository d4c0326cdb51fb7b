#pragma once

// The process-wide pool of worker threads for background work. It keeps at least 6
// workers, grows to at most 32 while tasks wait, lets surplus workers retire once the
// queue has been empty for 5 s, and has a timer thread that queues timed tasks when due.
// Destroying the pool runs every task queued before it and drops timed tasks not yet due.

#include "TimedTask.h"
#include "UTimer.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

class ThreadPool {
public:
    // A task gets true while the pool runs, and the run-pending-on-shutdown flag (true) when
    // a worker takes it after the stop request.
    using Task = std::function<void(bool)>;

    struct Config {
        int minimumWorkers = 6;
        int maximumWorkers = 32;
        int64_t idleIntervalMs = 5000;
        int64_t managerWakeMs = 300000;
        bool runPendingOnShutdown = true;
    };

    ThreadPool();
    // A pool with other limits and intervals, for tests and measurements.
    explicit ThreadPool(const Config& config);
    ~ThreadPool();

    // Stops the pool: from now on every post is refused; the tasks queued before run,
    // the workers end, and timed tasks not yet due are dropped. Returns once the
    // workers have ended. Made once, by the owner; the destructor stops a pool that
    // was not stopped.
    void stop();

    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    // Queues a copy of the task and wakes a worker; also after the stop request.
    void addTask(const Task& task);
    void addTask(Task&& task);

    // Queues the function with its arguments; false (nothing queued) once the pool stops.
    // An exception the function lets escape is caught and logged; the worker goes on.
    // A post that answers true has its task run, also when the stop request follows at once.
    template <class Function, class... Args>
    bool post(Function&& function, Args&&... args)
    {
        if (m_stop.load())
            return false;
        // One task object binds the function and its arguments: a small function
        // runs from the task's own storage, with no allocation.
        return queueTask(Task([function = std::forward<Function>(function),
                               arguments = std::make_tuple(std::forward<Args>(args)...)](bool run) mutable {
                             if (run)
                                 std::apply(function, arguments);
                         }),
                         true);
    }

    // Queues `function` when the timer is due, and again at each next occurrence of the timer.
    // False once the pool stops (the timer is freed).
    bool postTimed(std::unique_ptr<UTimer> timer, std::function<void()> function);

    bool isStopping() const { return m_stop.load(); }
    int workerCount() const { return m_workers.load(); }
    int busyCount() const { return m_busy.load(); }
    int pendingCount() const { return m_pending.load(); }

private:
    void start();
    // Queues the task and wakes a worker; with `refuseWhenStopping`, a pool that stops
    // refuses it (false). The stop flag is read under the queue mutex, which the stop
    // request also takes: a task queued so is in the queue before the workers drain it.
    bool queueTask(Task&& task, bool refuseWhenStopping);
    void workerLoop(uint64_t number);
    // Manager thread only: starts one more worker; false (logged) when no thread can be made.
    bool startWorker();
    void managerLoop();
    void timerLoop();
    bool shouldRetire() const;
    bool workersNeeded() const;
    void wakeManager();
    // Under m_queueMutex: whether a sleeping worker is to be woken for queued work.
    bool takeWorkerWake();
    void runTask(Task& task, bool flag);
    int64_t now() const;

    const Config m_config;

    // Guarded by m_queueMutex (workers wait on m_workerCondition with it). A worker is
    // woken only when one sleeps and no wake-up is already on its way; the woken worker
    // passes the wake on while tasks are left, so that a burst of posts costs the posting
    // threads no system call per task.
    std::mutex m_queueMutex;
    std::condition_variable m_workerCondition;
    std::deque<Task> m_queue;
    int m_sleeping = 0;     // workers waiting on m_workerCondition
    int m_wakesPending = 0; // notifications sent that no worker has taken yet

    std::atomic<int> m_pending{0};
    std::atomic<int> m_busy{0};
    std::atomic<int> m_workers{0};
    std::atomic<int64_t> m_lastIdle;
    // Set under both m_managerMutex and m_queueMutex.
    std::atomic<bool> m_stop{false};

    // Guarded by m_managerMutex; the worker map is only touched by the manager thread.
    std::mutex m_managerMutex;
    std::condition_variable m_managerCondition;
    // Set by the thread that wakes the manager, cleared by the manager before it looks
    // at the counts: posts in between need not wake it again.
    std::atomic<bool> m_managerWakePending{false};
    std::map<uint64_t, std::thread> m_workerThreads;
    std::atomic<uint64_t> m_nextWorker{0};

    // Guarded by m_retiredMutex: workers that left and wait to be joined.
    std::mutex m_retiredMutex;
    std::vector<uint64_t> m_retired;

    // Guarded by m_timerMutex: a heap of timed tasks, earliest due on top.
    std::mutex m_timerMutex;
    std::condition_variable m_timerCondition;
    std::vector<std::unique_ptr<TimedTask>> m_timers;

    std::thread m_managerThread;
    std::thread m_timerThread;
};
