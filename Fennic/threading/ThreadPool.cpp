#include "ThreadPool.h"

#include "Log.h"
#include "UtilSystem.h"

#include <algorithm>
#include <exception>
#include <limits>

namespace {

constexpr int64_t kNever = std::numeric_limits<int64_t>::max();
constexpr auto kLongestTimerWait = std::chrono::milliseconds(86400000);

bool heapLater(const std::unique_ptr<TimedTask>& a, const std::unique_ptr<TimedTask>& b)
{
    return a->dueTime() > b->dueTime();
}

} // namespace

ThreadPool::ThreadPool()
    : ThreadPool(Config())
{
}

ThreadPool::ThreadPool(const Config& config)
    : m_config(config)
    , m_lastIdle(0)
{
    m_lastIdle = now();
    start();
}

int64_t ThreadPool::now() const
{
    return Util::steadyTimeMillis();
}

void ThreadPool::start()
{
    // Each service thread signals that it runs before the constructor returns.
    std::atomic<bool> managerRuns{false}, timerRuns{false};
    try {
        m_managerThread = std::thread([this, &managerRuns] {
            managerRuns = true;
            managerLoop();
        });
        m_timerThread = std::thread([this, &timerRuns] {
            timerRuns = true;
            timerLoop();
        });
    } catch (const std::exception& error) {
        // Without its service threads the pool cannot work: it refuses every post instead.
        ULOG_FATAL("worker pool cannot start its threads: %s", error.what());
        m_stop = true;
        m_managerCondition.notify_all();
        m_timerCondition.notify_all();
        if (m_managerThread.joinable())
            m_managerThread.join();
        return;
    }
    while (!managerRuns.load() || !timerRuns.load())
        std::this_thread::yield();
}

ThreadPool::~ThreadPool()
{
    stop();
}

void ThreadPool::stop()
{
    {
        // The manager mutex orders the flag before the manager's next wait; the queue
        // mutex makes every post either queue before the flag or see it.
        std::lock_guard<std::mutex> lock(m_managerMutex);
        std::lock_guard<std::mutex> queueLock(m_queueMutex);
        m_stop = true;
    }
    m_managerCondition.notify_all();
    {
        // Taking the timer mutex orders the flag before the timer thread's next wait.
        std::lock_guard<std::mutex> lock(m_timerMutex);
    }
    m_timerCondition.notify_all();
    if (m_timerThread.joinable())
        m_timerThread.join();
    if (m_managerThread.joinable())
        m_managerThread.join();
    // Other threads may still add tasks (addTask queues also after the stop request)
    // or try a timed post: what is freed here is taken under its own lock.
    std::deque<Task> dropped;
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        dropped.swap(m_queue);
        m_pending = 0;
    }
    std::vector<std::unique_ptr<TimedTask>> timers;
    {
        std::lock_guard<std::mutex> lock(m_timerMutex);
        timers.swap(m_timers);
    }
    {
        std::lock_guard<std::mutex> lock(m_retiredMutex);
        m_retired.clear();
    }
    m_workerThreads.clear();
}

bool ThreadPool::workersNeeded() const
{
    const int workers = m_workers.load();
    return (workers < m_config.maximumWorkers && workers < m_busy.load() + m_pending.load())
        || (m_config.minimumWorkers != 0 && workers == 0);
}

bool ThreadPool::shouldRetire() const
{
    const int64_t idle = m_config.idleIntervalMs;
    if (idle == 0 || idle == -1)
        return false;
    const int64_t last = m_lastIdle.load();
    return m_pending.load() == 0 && m_workers.load() > m_config.minimumWorkers && last != kNever
        && now() > last + idle;
}

void ThreadPool::wakeManager()
{
    {
        // An empty critical section: the manager cannot be between its test and its wait.
        std::lock_guard<std::mutex> lock(m_managerMutex);
    }
    m_managerCondition.notify_one();
}

bool ThreadPool::takeWorkerWake()
{
    if (m_queue.empty() || m_sleeping == 0 || m_wakesPending != 0)
        return false;
    ++m_wakesPending;
    return true;
}

void ThreadPool::addTask(const Task& task)
{
    addTask(Task(task));
}

void ThreadPool::addTask(Task&& task)
{
    queueTask(std::move(task), false);
}

bool ThreadPool::queueTask(Task&& task, bool refuseWhenStopping)
{
    bool wakeWorker;
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        if (refuseWhenStopping && m_stop.load())
            return false;
        m_queue.push_back(std::move(task));
        m_lastIdle = kNever;
        ++m_pending;
        wakeWorker = takeWorkerWake();
    }
    if (wakeWorker)
        m_workerCondition.notify_one();
    if (m_stop.load())
        return true;
    if (workersNeeded() && !m_managerWakePending.exchange(true))
        wakeManager();
    return true;
}

bool ThreadPool::postTimed(std::unique_ptr<UTimer> timer, std::function<void()> function)
{
    if (m_stop.load() || !timer)
        return false;
    auto entry = std::make_unique<TimedTask>(std::move(timer), [function = std::move(function)](bool run) {
        if (run && function)
            function();
    });
    {
        // Read again under the timer mutex: the stop request sets the flag before it takes
        // this mutex, so a timed task pushed here is met by the timer thread's stop.
        std::lock_guard<std::mutex> lock(m_timerMutex);
        if (m_stop.load())
            return false;
        m_timers.push_back(std::move(entry));
        std::push_heap(m_timers.begin(), m_timers.end(), heapLater);
    }
    m_timerCondition.notify_all();
    return true;
}

void ThreadPool::runTask(Task& task, bool flag)
{
    // A task that throws must not take its worker, or the whole process, with it.
    try {
        if (task)
            task(flag);
    } catch (const std::exception& error) {
        ULOG_ERROR("worker pool task failed: %s", error.what());
    } catch (...) {
        ULOG_ERROR("worker pool task failed with an unknown exception");
    }
}

void ThreadPool::workerLoop(uint64_t number)
{
    for (;;) {
        Task task;
        bool taken = false;
        bool stopping = false;
        bool passWake = false;
        {
            std::unique_lock<std::mutex> lock(m_queueMutex);
            while (!m_stop.load() && m_queue.empty() && !shouldRetire()) {
                ++m_sleeping;
                m_workerCondition.wait(lock);
                --m_sleeping;
                // Any return from the wait takes one wake-up off the count: a spurious
                // one at worst lets the next post wake a worker more than needed.
                if (m_wakesPending > 0)
                    --m_wakesPending;
            }
            stopping = m_stop.load();
            if (stopping && m_queue.empty()) {
                --m_workers;
                return;
            }
            ++m_busy;
            if (m_pending.load() != 0 && !m_queue.empty()) {
                task = std::move(m_queue.front());
                m_queue.pop_front();
                if (--m_pending == 0)
                    m_lastIdle = now();
                taken = true;
            }
            passWake = takeWorkerWake();
        }
        if (passWake)
            m_workerCondition.notify_one();
        if (taken)
            runTask(task, stopping ? m_config.runPendingOnShutdown : true);
        task = nullptr; // the task's captures die here, before the worker is counted idle
        --m_busy;

        if (shouldRetire()) {
            bool retired = false;
            {
                std::lock_guard<std::mutex> lock(m_retiredMutex);
                if (shouldRetire()) {
                    --m_workers;
                    m_retired.push_back(number);
                    retired = true;
                }
            }
            if (retired) {
                wakeManager();
                return;
            }
        }
    }
}

bool ThreadPool::startWorker()
{
    const uint64_t number = ++m_nextWorker;
    ++m_workers;
    try {
        m_workerThreads.emplace(number, std::thread([this, number] { workerLoop(number); }));
        return true;
    } catch (const std::exception& error) {
        --m_workers;
        ULOG_ERROR("worker pool cannot start a worker: %s", error.what());
        return false;
    }
}

void ThreadPool::managerLoop()
{
    std::unique_lock<std::mutex> lock(m_managerMutex);
    const auto wakeInterval = std::chrono::milliseconds(m_config.managerWakeMs);
    for (;;) {
        std::vector<uint64_t> retired;
        const auto takeRetired = [&] {
            std::unique_lock<std::mutex> retiredLock(m_retiredMutex, std::try_to_lock);
            if (retiredLock.owns_lock() && !m_retired.empty()) {
                retired.insert(retired.end(), m_retired.begin(), m_retired.end());
                m_retired.clear();
            }
        };
        const auto ready = [&] {
            m_managerWakePending = false;
            takeRetired();
            return m_stop.load() || workersNeeded() || !retired.empty() || shouldRetire();
        };
        // A wait that times out still makes a pass, so that idle workers are told to retire.
        if (!ready())
            m_managerCondition.wait_for(lock, wakeInterval, ready);
        lock.unlock();

        if (m_stop.load()) {
            bool pending = false;
            {
                std::lock_guard<std::mutex> queueLock(m_queueMutex);
                pending = !m_queue.empty();
            }
            // Queued tasks still run at shutdown: a pool stopped before its first pass has no
            // worker yet to run them, so one is started for them.
            if (pending && m_workers.load() == 0)
                startWorker();
            m_workerCondition.notify_all();
            for (auto& [number, thread] : m_workerThreads)
                if (thread.joinable())
                    thread.join();
            m_workerThreads.clear();
            m_workers = 0;
            return;
        }

        const int workers = m_workers.load();
        int toStart = 0;
        if (workers < m_config.minimumWorkers)
            toStart = m_config.minimumWorkers - workers;
        else if (workers < m_config.maximumWorkers && workers < m_busy.load() + m_pending.load())
            toStart = 1;
        else if (m_pending.load() == 0 && workers > m_config.minimumWorkers && shouldRetire()) {
            {
                std::lock_guard<std::mutex> queueLock(m_queueMutex);
            }
            m_workerCondition.notify_all();
        }

        for (int i = 0; i < toStart; ++i)
            if (!startWorker())
                break;

        for (uint64_t number : retired) {
            const auto it = m_workerThreads.find(number);
            if (it == m_workerThreads.end())
                continue;
            if (it->second.joinable())
                it->second.join();
            m_workerThreads.erase(it);
        }
        lock.lock();
    }
}

void ThreadPool::timerLoop()
{
    for (;;) {
        if (m_stop.load())
            return;
        std::unique_lock<std::mutex> lock(m_timerMutex);
        m_timerCondition.wait(lock, [this] { return m_stop.load() || !m_timers.empty(); });
        if (m_stop.load()) {
            m_timers.clear(); // timed tasks not yet due never run
            return;
        }
        const auto due = m_timers.front()->dueTime();
        if (due > UTimer::Clock::now()) {
            const auto until = std::min(due, UTimer::Clock::now() + kLongestTimerWait);
            // Woken early by an earlier new task or by the stop request; the loop looks again.
            m_timerCondition.wait_until(lock, until);
            if (m_stop.load()) {
                m_timers.clear();
                return;
            }
        }
        if (!m_timers.empty() && m_timers.front()->dueTime() < UTimer::Clock::now()) {
            std::pop_heap(m_timers.begin(), m_timers.end(), heapLater);
            std::unique_ptr<TimedTask> entry = std::move(m_timers.back());
            m_timers.pop_back();
            addTask(entry->task());
            if (!m_stop.load()) {
                if (std::unique_ptr<TimedTask> following = entry->next()) {
                    m_timers.push_back(std::move(following));
                    std::push_heap(m_timers.begin(), m_timers.end(), heapLater);
                }
            }
        }
    }
}
