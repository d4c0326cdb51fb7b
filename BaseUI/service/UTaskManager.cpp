#include "UTaskManager.h"

#include "BaseUI.h"
#include "Log.h"

#include <algorithm>
#include <atomic>
#include <chrono>

namespace {

std::atomic<UTaskManager*> g_manager {nullptr};
// Guards the making and the shutdown of the global manager.
std::mutex g_managerLifetime;

const UString askBoxName("askBox");
const UString errBoxName("errBox");
const UString msgBoxName("msgBox");
const UString textName("text");

// Answers its request with the default when the last holder lets go of it
// unanswered: a relay the UI thread dropped, a box that was replaced or closed
// with its window, a box that was never shown. So a body never waits on a box
// that nobody can answer any more.
class PendingAnswer {
public:
    explicit PendingAnswer(std::shared_ptr<UTaskManager::TASKDATA> request)
        : m_request(std::move(request))
    {
    }
    ~PendingAnswer()
    {
        std::lock_guard lock(m_request->lock);
        if (m_armed && m_request->answer == 0)
            m_request->answer = UTaskManager::defaultAnswer(m_request->request);
        m_request->handled = true;
        m_request->condition.notify_all();
    }
    PendingAnswer(const PendingAnswer&) = delete;
    PendingAnswer& operator=(const PendingAnswer&) = delete;

    const std::shared_ptr<UTaskManager::TASKDATA>& request() const { return m_request; }
    // Someone else answers from now on.
    void disarm() { m_armed = false; }

private:
    std::shared_ptr<UTaskManager::TASKDATA> m_request;
    bool m_armed = true;
};

bool isAnswered(const std::shared_ptr<UTaskManager::TASKDATA>& request)
{
    std::lock_guard lock(request->lock);
    return request->answer != 0;
}

} // namespace

UTaskManager* UTaskManager::getInstance()
{
    return g_manager.load(std::memory_order_acquire);
}

UTaskManager* UTaskManager::createInstance()
{
    std::lock_guard lock(g_managerLifetime);
    if (!g_manager.load())
        g_manager.store(new UTaskManager);
    return g_manager.load();
}

void UTaskManager::shutdown()
{
    std::lock_guard lock(g_managerLifetime);
    UTaskManager* manager = g_manager.load();
    if (!manager)
        return;
    // Shut down before the pointer is cleared, so that what a cancelled body
    // still posts through the global manager meets one that is stopping.
    manager->shutdownSelf();
    g_manager.store(nullptr);
    delete manager;
}

UTaskManager::UTaskManager(int64_t idleIntervalMs)
    : m_idleIntervalMs(idleIntervalMs)
{
}

UTaskManager::~UTaskManager()
{
    shutdownSelf();
}

int UTaskManager::defaultAnswer(const UString& request)
{
    if (request == askBoxName)
        return 8;
    if (request == msgBoxName || request == errBoxName)
        return 1;
    return -1;
}

int32_t UTaskManager::addTask(uptr<UTask>&& task)
{
    return addTask(task);
}

int32_t UTaskManager::addTask(uptr<UTask>& task)
{
    if (!task)
        return 0;
    {
        std::lock_guard lock(m_queueLock);
        if (m_stopping)
            return 0;
    }
    std::lock_guard lock(m_managerLock);
    if (!m_worker.joinable())
        m_worker = std::thread([this]() { workerLoop(); });
    const int32_t id = m_nextId++;
    if (m_tasks.count(id))
        return 0;
    UTask* added = task.get();
    added->m_manager.store(this);
    added->m_id.store(id);
    m_tasks[id] = std::move(task);
    added->start();
    return id;
}

size_t UTaskManager::getTaskCount()
{
    std::lock_guard lock(m_managerLock);
    return m_tasks.size();
}

size_t UTaskManager::getRunningCount()
{
    std::lock_guard lock(m_managerLock);
    size_t running = 0;
    for (const auto& entry : m_tasks)
        running += entry.second->hasReturned() ? 0 : 1;
    return running;
}

UTask* UTaskManager::findTask(int32_t id)
{
    std::lock_guard lock(m_managerLock);
    const auto it = m_tasks.find(id);
    return it != m_tasks.end() ? it->second.get() : nullptr;
}

int UTaskManager::request(UTask* task, const UString& name, std::map<UString, UValue> data)
{
    auto request = std::make_shared<TASKDATA>();
    request->request = name;
    request->task = task;
    request->data = std::move(data);
    request->handler = task ? task->getRequestHandler() : UTask::RequestHandler();
    // A body run on the UI thread itself cannot wait for it: the box shows at
    // once, and a question still open then counts as its default.
    if (BaseUI::current() && BaseUI::isUIThread()) {
        handleOnUIThread(request);
        answer(request, defaultAnswer(name));
        return request->answer;
    }
    {
        std::lock_guard lock(m_queueLock);
        if (m_stopping)
            return defaultAnswer(name);
        std::erase_if(m_open, [](const std::shared_ptr<TASKDATA>& open) { return isAnswered(open); });
        m_open.push_back(request);
        m_queue.push_back(request);
    }
    m_queueCondition.notify_all();
    std::unique_lock lock(request->lock);
    request->condition.wait(lock, [&]() { return request->answer != 0; });
    return request->answer;
}

void UTaskManager::releaseRequests(UTask* task)
{
    std::vector<std::shared_ptr<TASKDATA>> released;
    {
        std::lock_guard lock(m_queueLock);
        for (const std::shared_ptr<TASKDATA>& open : m_open)
            if (open->task == task)
                released.push_back(open);
    }
    for (const std::shared_ptr<TASKDATA>& request : released)
        answer(request, defaultAnswer(request->request));
}

void UTaskManager::answer(const std::shared_ptr<TASKDATA>& request, int value)
{
    std::lock_guard lock(request->lock);
    if (request->answer == 0)
        request->answer = value;
    request->condition.notify_all();
}

void UTaskManager::markHandled(const std::shared_ptr<TASKDATA>& request)
{
    std::lock_guard lock(request->lock);
    request->handled = true;
    request->condition.notify_all();
}

void UTaskManager::workerLoop()
{
    std::unique_lock lock(m_queueLock);
    while (!m_stopping) {
        m_queueCondition.wait_for(lock, std::chrono::milliseconds(m_idleIntervalMs),
                                  [this]() { return !m_queue.empty() || m_stopping; });
        if (!m_queue.empty() && !m_stopping) {
            std::shared_ptr<TASKDATA> request = m_queue.front();
            m_queue.pop_front();
            lock.unlock();
            relay(request);
            lock.lock();
        } else {
            lock.unlock();
            reapFinished();
            lock.lock();
        }
    }
}

void UTaskManager::relay(const std::shared_ptr<TASKDATA>& request)
{
    // A request answered meanwhile (its task was cancelled) needs no box.
    if (isAnswered(request))
        return;
    {
        std::lock_guard lock(m_queueLock);
        if (m_stopping)
            return;
        m_relaying = request;
    }
    auto pending = std::make_shared<PendingAnswer>(request);
    // Posted rather than sent: the worker then waits below for the UI thread,
    // and a shutdown (which runs on the UI thread) releases that wait, so the
    // two never wait for each other.
    const bool posted = BaseUI::post(
        [pending]() {
            // The handler answers, or leaves the answer to the box it shows.
            pending->disarm();
            handleOnUIThread(pending->request());
            markHandled(pending->request());
        },
        false);
    if (!posted) {
        // No main window (or no UI service): nobody can show the box.
        answer(request, defaultAnswer(request->request));
        markHandled(request);
    }
    pending.reset();
    {
        std::unique_lock requestLock(request->lock);
        request->condition.wait(requestLock, [&]() { return request->handled; });
    }
    std::lock_guard lock(m_queueLock);
    m_relaying.reset();
}

void UTaskManager::handleOnUIThread(const std::shared_ptr<TASKDATA>& request)
{
    if (isAnswered(request))
        return;
    if (request->handler) {
        const int result = request->handler(request->request, request->data);
        if (result != 0) {
            answer(request, result);
            return;
        }
    }
    int kind;
    if (request->request == msgBoxName)
        kind = 0;
    else if (request->request == errBoxName)
        kind = 2;
    else if (request->request == askBoxName)
        kind = 3;
    else {
        answer(request, -1);
        return;
    }
    BaseUI* service = BaseUI::getInstance();
    if (!service) {
        answer(request, defaultAnswer(request->request));
        return;
    }
    const auto it = request->data.find(textName);
    const UString text = it != request->data.end() ? it->second.toString() : UString();
    // The box keeps this holder while it shows; when it goes unanswered the
    // request gets its default.
    auto holder = std::make_shared<PendingAnswer>(request);
    service->showBox(
        text, kind, [holder](int result) { answer(holder->request(), result == 0 ? -1 : result); }, nullptr);
    // An information or error box in a window has no button that answers:
    // the body goes on once the box is shown.
    if (kind != 3 && !isAnswered(request))
        answer(request, 1);
}

void UTaskManager::reapFinished()
{
    std::vector<uptr<UTask>> finished;
    {
        std::lock_guard lock(m_managerLock);
        for (auto it = m_tasks.begin(); it != m_tasks.end();) {
            // Only tasks whose bodies have returned: deleting one waits for its
            // body, and a cancelled body may still be running.
            if (it->second->isFinal() && it->second->hasReturned()) {
                finished.push_back(std::move(it->second));
                it = m_tasks.erase(it);
            } else {
                ++it;
            }
        }
    }
    // Deleted outside the lock: a task's destructor may take locks of its own.
    finished.clear();
}

void UTaskManager::shutdownSelf()
{
    std::vector<std::shared_ptr<TASKDATA>> open;
    std::shared_ptr<TASKDATA> relaying;
    {
        std::lock_guard lock(m_queueLock);
        m_stopping = true;
        m_queue.clear();
        open.swap(m_open);
        relaying = m_relaying;
    }
    m_queueCondition.notify_all();
    // From here every request is answered at once, so no body stays waiting,
    // and the worker stops waiting for the UI thread.
    for (const std::shared_ptr<TASKDATA>& request : open)
        answer(request, defaultAnswer(request->request));
    if (relaying) {
        answer(relaying, defaultAnswer(relaying->request));
        markHandled(relaying);
    }

    std::map<int32_t, uptr<UTask>> tasks;
    std::thread worker;
    {
        std::lock_guard lock(m_managerLock);
        tasks.swap(m_tasks);
        worker = std::move(m_worker);
    }
    for (auto& entry : tasks)
        entry.second->cancel();
    tasks.clear();
    if (worker.joinable())
        worker.join();
}

void runInBackground(std::function<UValue()> work, std::function<void(const UValue&)> completion)
{
    UTaskManager* manager = UTaskManager::getInstance();
    if (!manager || !work) {
        ULOG_WARN("runInBackground: %s", !work ? "no work given" : "no task manager");
        return;
    }
    auto task = std::make_unique<UTask>([work = std::move(work), completion = std::move(completion)](UTask*) {
        const UValue result = work();
        if (completion)
            BaseUI::post([completion, result]() { completion(result); }, false);
        return result.toBool() ? UTask::Finished : UTask::Failed;
    });
    manager->addTask(task);
    // A refused task is deleted with the holder.
}
