#include "UMessageManager.h"

#include "AppContext.h"
#include "BaseUI.h"
#include "Log.h"
#include "MessageStore.h"
#include "ServerInvoker.h"
#include "ServiceAnswer.h"
#include "ThreadPool.h"
#include "UJsonDocument.h"
#include "UOnceTimer.h"

#include <chrono>
#include <mutex>

namespace {

ThreadPool* workerPool()
{
    AppContext* context = AppContext::getInstance(true);
    return context ? context->getThreadPool() : nullptr;
}

// The body runs on a worker with the pool it runs in; nothing is queued while the
// pool stops.
void post(std::function<void(ThreadPool*)> body)
{
    ThreadPool* pool = workerPool();
    if (pool)
        pool->post([pool, body = std::move(body)]() { body(pool); });
}

void postTimed(std::unique_ptr<UTimer> timer, std::function<void(ThreadPool*)> body)
{
    ThreadPool* pool = workerPool();
    if (pool)
        pool->postTimed(std::move(timer), [pool, body = std::move(body)]() { body(pool); });
}

// The task's store: the account's as the task begins, for the task's length.
struct TaskStore {
    TaskStore()
        : account(ServerInvoker::getInstance()->getAccount())
        , store(MessageStore::openForAccount(account))
    {
    }
    UString account;
    uptr<MessageStore> store;
};

// Runs the callback with the task's results on the UI thread and returns once it
// has, or once the results were dropped: the task's own objects stay valid meanwhile.
// The UI service is never made here: the thread that makes it becomes the UI thread.
template <class Callback, class... Results>
void deliver(const Callback& callback, Results&... results)
{
    if (callback)
        BaseUI::post([&]() { callback(results...); }, true);
}

// Asks the service for the messages after the latest stored time and stores the new
// ones; the service's code, with the number stored.
int fetchAndStore(TaskStore& task, int& stored)
{
    const UString latest = task.store ? task.store->getLatestMessageTime() : UString();
    ULOG_DEBUG("asyncFetchMessages latestMessageTime = %s", latest.c_str());
    std::vector<Message> received;
    const int code = ServerInvoker::getInstance()->fetchMessages(UString(), latest, received);
    stored = code == 0 && !received.empty() ? UMessageManager::saveNewMessages(task.account, received) : 0;
    return code;
}

int unreadCount(TaskStore& task)
{
    return task.store ? task.store->getUnreadCount() : 0;
}

// Whether the notice carries one message object in its "message" text, which may
// come wrapped in double quotes.
bool holdsReadableMessage(const UString& notice)
{
    uptr<UJsonDocument> document = UJsonDocument::create();
    if (!document->parse(notice))
        return false;
    UJsonObject* root = document->getRootObject(false);
    if (!root)
        return false;
    UString text = ServiceAnswer::textOf(root, "message");
    if (text.empty())
        return false;
    if (text.startsWith("\"") && text.endsWith("\""))
        text = text.trim("\"");
    uptr<UJsonDocument> message = UJsonDocument::create();
    return message->parse(text) && message->getRootObject(false) != nullptr;
}

// The fetches that push notices ask for. A flood of notices must not become a flood
// of fetches: a notice that comes while a fetch waits joins it, and one that comes
// while a fetch runs makes one fetch wait behind it (the running one may have asked
// before its message was there). So one fetch runs and one waits at most. A notice
// that finds no fetch running or waiting is fetched at once; a fetch that waited
// behind another begins kSpacing after that one began, so that a flood costs the
// service about a fetch a second, however many notices it brings.
class NoticeFetches {
public:
    static constexpr std::chrono::milliseconds kSpacing {1000};

    // Never destroyed: a queued fetch the pool drops at the very end still finds it.
    static NoticeFetches& instance()
    {
        static NoticeFetches* fetches = new NoticeFetches;
        return *fetches;
    }

    // The fetch answers the callback of the last notice that joined it.
    void add(ThreadPool* pool, UMessageManager::CountCallback callback)
    {
        {
            std::lock_guard<std::mutex> hold(m_lock);
            m_callback = std::move(callback);
            if (m_waiting)
                return;
            m_waiting = true;
            // A running or queued fetch takes this one on when it is done.
            if (m_active)
                return;
            m_active = true;
        }
        queue(pool, std::chrono::milliseconds(0));
    }

private:
    // Forgets a queued fetch that the pool dropped or never ran: the next notice
    // starts afresh.
    struct Ticket {
        bool ran = false;
        ~Ticket()
        {
            if (!ran)
                instance().reset();
        }
    };

    // With m_lock held: how long the fetch that waited waits still to keep its distance.
    std::chrono::milliseconds delayLocked() const
    {
        const auto since = std::chrono::steady_clock::now() - m_lastStart;
        if (since >= kSpacing)
            return std::chrono::milliseconds(0);
        return std::chrono::ceil<std::chrono::milliseconds>(kSpacing - since);
    }

    void reset()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_active = false;
        m_waiting = false;
        m_callback = nullptr;
    }

    void queue(ThreadPool* pool, std::chrono::milliseconds delay)
    {
        auto ticket = std::make_shared<Ticket>();
        auto body = [this, pool, ticket]() {
            ticket->ran = true;
            run(pool);
        };
        // A body the pool refuses (it stops) goes at once, and its ticket resets.
        if (delay.count() == 0)
            pool->post(std::move(body));
        else
            pool->postTimed(std::make_unique<UOnceTimer>(delay.count()), std::move(body));
    }

    void run(ThreadPool* pool)
    {
        UMessageManager::CountCallback callback;
        {
            std::lock_guard<std::mutex> hold(m_lock);
            if (!m_waiting || pool->isStopping()) {
                m_active = false;
                m_waiting = false;
                m_callback = nullptr;
                return;
            }
            m_waiting = false;
            callback = std::move(m_callback);
            m_callback = nullptr;
            m_lastStart = std::chrono::steady_clock::now();
        }
        {
            // Anyone who can put a notice on a channel could put any message into
            // the inbox: a notice only says that there is something new, and what is
            // stored is what the service itself answers.
            TaskStore task;
            int stored = 0;
            fetchAndStore(task, stored);
            int code = 0;
            int unread = unreadCount(task);
            deliver(callback, code, unread, stored);
        }
        std::chrono::milliseconds delay {0};
        {
            std::lock_guard<std::mutex> hold(m_lock);
            if (!m_waiting) {
                m_active = false;
                return;
            }
            delay = delayLocked();
        }
        queue(pool, delay);
    }

    std::mutex m_lock; // guards the members below
    bool m_active = false;  // a fetch runs, or is queued to run
    bool m_waiting = false; // notices wait for a fetch that has not begun
    UMessageManager::CountCallback m_callback;
    std::chrono::steady_clock::time_point m_lastStart; // of the fetch that ran last
};

} // namespace

void UMessageManager::asyncLoadMessages(LoadCallback callback)
{
    post([callback = std::move(callback)](ThreadPool*) {
        TaskStore task;
        std::vector<Message> messages;
        if (task.store)
            task.store->getMessages(messages);
        int code = 0;
        deliver(callback, code, messages);
    });
}

void UMessageManager::asyncFetchMessages(std::unique_ptr<UTimer> timer, CountCallback callback)
{
    postTimed(std::move(timer), [callback = std::move(callback)](ThreadPool* pool) {
        // Due while the program ends: nobody would see the result.
        if (pool->isStopping())
            return;
        TaskStore task;
        int stored = 0;
        int code = fetchAndStore(task, stored);
        int unread = unreadCount(task);
        deliver(callback, code, unread, stored);
    });
}

void UMessageManager::asyncSyncMessageStates(std::unique_ptr<UTimer> timer)
{
    postTimed(std::move(timer), [](ThreadPool* pool) {
        // The marks stay for the report of the next run.
        if (pool->isStopping())
            return;
        TaskStore task;
        if (!task.store)
            return;
        std::vector<Message> read, deleted;
        task.store->getUnsyncedReadMessages(read);
        task.store->getDeletedMessages(deleted);
        ServerInvoker* invoker = ServerInvoker::getInstance();
        // Only what was reported is settled: a mark made while the report was on
        // its way goes with the next one.
        if (!read.empty() && invoker->changeMessageStatus(read) == 0)
            task.store->markReadSynced(read);
        if (!deleted.empty() && invoker->deleteMessages(deleted) == 0)
            task.store->purgeDeletedMessages(deleted);
    });
}

void UMessageManager::asyncHandlePushMessage(CountCallback callback, const UString& notice)
{
    ThreadPool* pool = workerPool();
    if (!pool || pool->isStopping() || !holdsReadableMessage(notice))
        return;
    NoticeFetches::instance().add(pool, std::move(callback));
}

void UMessageManager::asyncDeleteMessage(DeleteCallback callback, const UString& id)
{
    post([callback = std::move(callback), id](ThreadPool*) {
        TaskStore task;
        int code = task.store && task.store->setReadState(id, StateDeletePending) ? 0 : 1;
        deliver(callback, code);
    });
}

void UMessageManager::asyncMarkMessageRead(ReadCallback callback, const UString& id)
{
    post([callback = std::move(callback), id](ThreadPool*) {
        TaskStore task;
        Message before, after;
        if (task.store) {
            task.store->getMessage(id, before);
            task.store->setReadState(id, StateReadPending);
            task.store->getMessage(id, after);
        }
        int code = 0;
        int stateBefore = before.hasRead;
        deliver(callback, code, stateBefore, after);
    });
}

int UMessageManager::saveNewMessages(const UString& account, const std::vector<Message>& messages)
{
    uptr<MessageStore> store = MessageStore::openForAccount(account);
    return store ? store->saveNewMessages(messages) : 0;
}
