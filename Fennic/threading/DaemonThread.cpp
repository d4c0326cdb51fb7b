/*
 * Watches a started program from a detached thread and reports its end through a callback.
 * startDaemon copies the program's handle into the shared state, resets the done event, sets the
 * status to 1 and launches doWork, which waits in slices, runs the callback, then sets the status
 * to 0 and signals the event. stopDaemon raises the stop flag and waits for that event through
 * join. Separate mutexes guard the process pointer, the event with its handle, and the status; the
 * callback runs with none of them held.
 */
#include "DaemonThread.h"

#include "Log.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <thread>

namespace {

std::atomic<int> g_daemonCounter{0};

// A hash of the thread id, good only for telling threads apart in the log.
long threadNumber()
{
    return static_cast<long>(std::hash<std::thread::id>()(std::this_thread::get_id()));
}

} // namespace

// Everything the watchdog thread touches. It holds its own reference, so the DaemonThread
// may be destroyed (even from inside the callback) while the thread finishes.
struct DaemonThread::Shared {
    explicit Shared(Callback callback)
        : number(++g_daemonCounter)
        , callback(std::move(callback))
    {
    }

    void updateStatus(int value)
    {
        std::lock_guard<std::mutex> lock(statusMutex);
        status = value;
        ULOG_DEBUG("DaemonThread(%d)::update_status %d", number, value);
    }

    int getStatus()
    {
        std::lock_guard<std::mutex> lock(statusMutex);
        ULOG_DEBUG("DaemonThread(%d)::get_status %d", number, status);
        return status;
    }

    // Hands out a copy of the pointer, so the long wait on the handle runs without eventMutex.
    UProcessHandlePtr watched()
    {
        std::lock_guard<std::mutex> lock(eventMutex);
        return handle;
    }

    void setEvent(bool value)
    {
        {
            std::lock_guard<std::mutex> lock(eventMutex);
            signalled = value;
        }
        // Notified after the lock is released, so a woken join does not block on the mutex at
        // once. The event stays set, so later joins pass too.
        if (value)
            eventChanged.notify_all();
    }

    const int number;
    std::atomic<bool> stop{false};

    // The done event (manual reset) and the watched program.
    std::mutex eventMutex;
    std::condition_variable eventChanged;
    // Starts signalled: a join before any startDaemon returns at once.
    bool signalled = true;
    bool hasEvent = false;
    UProcessHandlePtr handle;

    std::mutex statusMutex;
    int status = 0; // 0 idle, 1 watching

    // The default id, which equals that of no running thread, means that no watchdog is running.
    std::atomic<std::thread::id> thread{};
    const Callback callback;
};

DaemonThread::DaemonThread(UProcess* process, Callback callback)
    : m_shared(std::make_shared<Shared>(std::move(callback)))
    , m_process(process)
{
    if (m_process)
        m_process->addWatcher(this);
}

DaemonThread::~DaemonThread()
{
    ULOG_DEBUG("DaemonThread(%d)::~DaemonThread start", m_shared->number);
    // Comes before the detaching below because stopDaemon still uses m_process to call setDaemon.
    stopDaemon();
    {
        std::lock_guard<std::mutex> lock(m_shared->eventMutex);
        m_shared->hasEvent = false;
    }
    // An idle watchdog is still attached: the process must not keep a pointer to it.
    {
        std::lock_guard<std::mutex> lock(m_processMutex);
        if (m_process)
            m_process->removeWatcher(this);
        m_process = nullptr;
    }
    ULOG_DEBUG("DaemonThread(%d)::~DaemonThread end", m_shared->number);
}

int DaemonThread::number() const
{
    return m_shared->number;
}

// The comparison leaves the pointer alone when a different process object reports its end.
void DaemonThread::forgetProcess(UProcess* process)
{
    std::lock_guard<std::mutex> lock(m_processMutex);
    if (m_process == process)
        m_process = nullptr;
}

void DaemonThread::startDaemon()
{
    ULOG_DEBUG("DaemonThread(%d)::startDaemon", m_shared->number);
    // Once copied, the handle serves the rest of the start without m_process, which forgetProcess
    // may clear meanwhile.
    UProcessHandlePtr handle;
    {
        std::lock_guard<std::mutex> lock(m_processMutex);
        if (m_process)
            handle = m_process->getHandle();
    }
    if (!handle)
        return;
    // A second thread on the same event would signal it early.
    if (get_status() == 1)
        return;
    {
        std::lock_guard<std::mutex> lock(m_shared->eventMutex);
        m_shared->handle = handle;
        m_shared->hasEvent = true;
        // Reset before the thread starts, so that a join right after the start waits.
        m_shared->signalled = false;
    }
    ULOG_DEBUG("DaemonThread(%d)::CreateEvent %ld, %ld", m_shared->number,
               static_cast<long>(reinterpret_cast<intptr_t>(m_shared.get())), 0L);
    // Watching from now on, so that a stopDaemon before the thread runs still waits for it.
    m_shared->updateStatus(1);
    // The thread gets its own copy of the shared pointer, which keeps the state alive after this
    // object is gone.
    std::thread(&DaemonThread::doWork, m_shared).detach();
}

void DaemonThread::doWork(std::shared_ptr<Shared> shared)
{
    // Stored before the callback can run, so that a stopDaemon made inside it recognises its own
    // thread.
    shared->thread = std::this_thread::get_id();
    ULOG_DEBUG("DaemonThread(%d)::doWork start: %ld", shared->number, threadNumber());
    shared->updateStatus(1);
    shared->setEvent(false);
    ULOG_DEBUG("DaemonThread(%d)::ResetEvent %d , %ld, %ld", shared->number, 1, 0L,
               static_cast<long>(reinterpret_cast<intptr_t>(shared.get())));

    UProcessHandlePtr handle;
    int result = UProcess::kWaitTimeout;
    // Waiting in slices lets the stop flag be seen: raised 200 ms into a slice, it ends the loop
    // about 300 ms later. A program that ends within that last slice still counts as ended.
    do {
        handle = shared->watched();
        if (!handle)
            break;
        result = handle->wait(500);
    } while (!shared->stop && result == UProcess::kWaitTimeout);

    const unsigned exitCode = handle ? handle->exitCode() : 0;
    ULOG_DEBUG("DaemonThread(%d)::OnDaemoned  %ld  %ld", shared->number,
               static_cast<long>(exitCode), static_cast<long>(result));
    // Any result but kWaitTimeout is reported as ended; a missing handle leaves the timeout value
    // and so gives false.
    if (shared->callback)
        shared->callback(handle, exitCode, result != UProcess::kWaitTimeout);

    // Status first, event last: whoever returns from join finds the callback finished and the
    // status already 0.
    shared->updateStatus(0);
    shared->thread = std::thread::id();
    shared->setEvent(true);
    ULOG_DEBUG("DaemonThread(%d)::doWork end", shared->number);
}

void DaemonThread::stopDaemon()
{
    if (get_status() != 1)
        return;
    ULOG_DEBUG("DaemonThread(%d)::stopDaemon start: %ld", m_shared->number, threadNumber());
    m_shared->stop = true;
    // From inside the callback the thread cannot be waited for: it is this thread.
    if (m_shared->thread.load() != std::this_thread::get_id())
        join(-1);
    {
        std::lock_guard<std::mutex> lock(m_shared->eventMutex);
        m_shared->hasEvent = false;
    }
    // The pointer is copied out so that setDaemon runs without m_processMutex, which is not
    // recursive and would block a call back into forgetProcess.
    UProcess* process = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_processMutex);
        process = m_process;
    }
    if (process)
        process->setDaemon(nullptr);
    ULOG_DEBUG("DaemonThread(%d)::stopDaemon end", m_shared->number);
}

int DaemonThread::join(int milliseconds)
{
    ULOG_DEBUG("DaemonThread(%d)::join start", m_shared->number);
    std::unique_lock<std::mutex> lock(m_shared->eventMutex);
    bool signalled = true;
    // The predicate is tested before waiting and after each wake-up, so an event already set
    // returns at once and a spurious wake-up does not end the wait. With 0 milliseconds this only
    // tests the event.
    if (milliseconds < 0)
        m_shared->eventChanged.wait(lock, [this] { return m_shared->signalled; });
    else
        signalled = m_shared->eventChanged.wait_for(lock, std::chrono::milliseconds(milliseconds),
                                                    [this] { return m_shared->signalled; });
    lock.unlock();
    ULOG_DEBUG("DaemonThread(%d)::join end", m_shared->number);
    return signalled ? UProcess::kWaitSignalled : UProcess::kWaitTimeout;
}

void DaemonThread::update_status(int status)
{
    m_shared->updateStatus(status);
}

int DaemonThread::get_status()
{
    return m_shared->getStatus();
}
