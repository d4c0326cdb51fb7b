#include "UTask.h"

#include "UTaskManager.h"

U_IMPLEMENT_CLASS(UTask, UObject)

namespace {

const UString titleName("Title");
const UString textName("text");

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

void UTask::start()
{
    if (getStatus() != Waiting || m_started.load())
        return;
    m_started.store(true);
    // Always on a thread of its own: a deferred start would never run the body.
    std::future<TaskStatus> future = std::async(std::launch::async, [this]() {
        m_bodyThread.store(std::this_thread::get_id());
        int32_t expected = Waiting;
        // A task cancelled before its body began never runs it.
        if (!m_status.compare_exchange_strong(expected, Running))
            return static_cast<TaskStatus>(m_status.load());
        const TaskStatus result = run();
        m_status.store(result);
        return result;
    });
    std::lock_guard lock(m_lock);
    m_pending = future.share();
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
