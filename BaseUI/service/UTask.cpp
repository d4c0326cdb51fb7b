#include "UTask.h"

#include "UTaskManager.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

U_IMPLEMENT_CLASS(UTask, UObject)

namespace {

const UString titleName("Title");
const UString textName("text");

// The threads the task bodies run on, a pool as the platform's runtime keeps
// one for its asynchronous tasks: a body takes a thread that waits idle, else
// a new one is started, so that no body ever waits for another; a thread left
// idle for half a minute ends. Every body of a service call thus runs on a
// warm thread instead of one made for it. (The worker pool has a ceiling of
// threads: a body there could wait behind others.) Made once and never
// destroyed: an idle thread may still wait on it while the process ends.
class BodyThreads {
public:
    static BodyThreads& instance()
    {
        static BodyThreads* threads = new BodyThreads;
        return *threads;
    }

    size_t idle()
    {
        std::lock_guard lock(m_lock);
        return m_idle;
    }

    void run(std::function<void()> body)
    {
        std::lock_guard lock(m_lock);
        m_queue.push_back(std::move(body));
        // Each waiting body needs an idle thread of its own.
        if (m_queue.size() > m_idle) {
            std::thread([this] { work(); }).detach();
            return;
        }
        m_wake.notify_one();
    }

private:
    void work()
    {
        std::unique_lock lock(m_lock);
        for (;;) {
            ++m_idle;
            const bool given = m_wake.wait_for(lock, std::chrono::seconds(30), [this] { return !m_queue.empty(); });
            --m_idle;
            if (!given)
                return;
            std::function<void()> body = std::move(m_queue.front());
            m_queue.pop_front();
            lock.unlock();
            body();
            // What the body held goes before the thread waits again.
            body = nullptr;
            lock.lock();
        }
    }

    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_queue;
    size_t m_idle = 0;
};

} // namespace

UTask::UTask(Body body)
    : m_body(std::move(body))
{
}

UTask::~UTask()
{
    // Never freed under a running body: also after cancel has waited once.
    waitForBody();
}

bool UTask::setTitle(const UString& title)
{
    bool changed = false;
    {
        std::lock_guard lock(m_lock);
        if (m_title != title) {
            m_title = title;
            changed = true;
        }
    }
    if (changed)
        onPropertyEvent(titleName);
    return true;
}

UString UTask::getTitle()
{
    std::lock_guard lock(m_lock);
    return m_title;
}

int UTask::askBox(const UString& text)
{
    return request(UString("askBox"), text);
}

int UTask::errBox(const UString& text)
{
    return request(UString("errBox"), text);
}

int UTask::msgBox(const UString& text)
{
    return request(UString("msgBox"), text);
}

int UTask::request(const UString& name, const UString& text)
{
    UTaskManager* manager = m_manager.load();
    if (!manager || getStatus() == Cancelled)
        return UTaskManager::defaultAnswer(name);
    std::map<UString, UValue> data;
    data[textName] = UValue(text);
    return manager->request(this, name, std::move(data));
}

bool UTask::cancel()
{
    m_status.store(Cancelled);
    if (UTaskManager* manager = m_manager.load())
        manager->releaseRequests(this);
    if (m_bodyThread.load() != std::this_thread::get_id())
        waitForBody();
    return true;
}

UTask::TaskStatus UTask::run()
{
    if (!m_body)
        return Failed;
    return m_body(this);
}

void UTask::setRequestHandler(RequestHandler handler)
{
    std::lock_guard lock(m_lock);
    m_requestHandler = std::move(handler);
}

UTask::RequestHandler UTask::getRequestHandler()
{
    std::lock_guard lock(m_lock);
    return m_requestHandler;
}

size_t UTask::idleBodyThreads()
{
    return BodyThreads::instance().idle();
}

void UTask::start()
{
    if (getStatus() != Waiting || m_started.load())
        return;
    m_started.store(true);
    // On a thread of the pool at once, never deferred; the task's destructor
    // waits for this body's result.
    auto job = std::make_shared<std::packaged_task<TaskStatus()>>([this]() {
        m_bodyThread.store(std::this_thread::get_id());
        int32_t expected = Waiting;
        // A task cancelled before its body began never runs it.
        if (!m_status.compare_exchange_strong(expected, Running))
            return static_cast<TaskStatus>(m_status.load());
        const TaskStatus result = run();
        m_status.store(result);
        return result;
    });
    {
        std::lock_guard lock(m_lock);
        m_pending = job->get_future().share();
    }
    BodyThreads::instance().run([job] { (*job)(); });
}

bool UTask::hasReturned()
{
    std::shared_future<TaskStatus> pending;
    {
        std::lock_guard lock(m_lock);
        pending = m_pending;
    }
    return !pending.valid() || pending.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

void UTask::waitForBody()
{
    std::shared_future<TaskStatus> pending;
    {
        std::lock_guard lock(m_lock);
        pending = m_pending;
    }
    if (pending.valid())
        pending.wait();
}
