#include "UMessageManager.h"

#include "AppContext.h"
#include "BaseUI.h"
#include "Log.h"
#include "MessageStore.h"
#include "ServerInvoker.h"
#include "ServiceAnswer.h"
#include "ThreadPool.h"
#include "UJsonDocument.h"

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
    post([callback = std::move(callback), notice](ThreadPool* pool) {
        if (!holdsReadableMessage(notice) || pool->isStopping())
            return;
        // Anyone who can put a notice on a channel could put any message into the
        // inbox: the notice only says that there is something new, and what is
        // stored is what the service itself answers.
        TaskStore task;
        int stored = 0;
        fetchAndStore(task, stored);
        int code = 0;
        int unread = unreadCount(task);
        deliver(callback, code, unread, stored);
    });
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
