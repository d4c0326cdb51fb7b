/*
 * Lets a thread send a message and block until its reply is read, while it goes on handling
 * unblocking messages. SendWithTimeout pushes a pending record, posts the message and waits on two
 * events; the IO thread reads the reply through the record's deserializer and signals done_event,
 * and Pop removes the record. Contexts made on one thread share a ReceivedSyncMsgQueue, whose
 * dispatch event wakes a waiting sender. Pending sends form a stack: a reply is matched against
 * the innermost only, and one for an outer send is kept until a Pop has the kept replies looked at
 * again.
 */
#include "SyncChannel.h"

#include "SpinPause.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "SyncMessage.h"
#include "base/Logging.h"
#include "base/MessageLoop.h"
#include "base/WaitableEvent.h"

namespace IPC {

namespace {
// A sending thread waits awake for a reply that usually comes within this long
// (for twice the usual time at most), and only with another processor to run
// the peer and the IO thread meanwhile.
constexpr std::int64_t kLongestAwakeWaitNs = 100000;
const bool kOtherProcessors = std::thread::hardware_concurrency() > 1;

// The queue of the thread that makes synchronous contexts.
thread_local std::weak_ptr<SyncChannel::ReceivedSyncMsgQueue> threadQueue;
}

// ---- ReceivedSyncMsgQueue ----

SyncChannel::ReceivedSyncMsgQueue::ReceivedSyncMsgQueue()
    : dispatch_event_(std::make_unique<base::WaitableEvent>())
{
    base::MessageLoop* loop = base::MessageLoop::current();
    if (loop)
        listener_task_runner_ = loop->task_runner();
}

SyncChannel::ReceivedSyncMsgQueue::~ReceivedSyncMsgQueue() = default;

std::shared_ptr<SyncChannel::ReceivedSyncMsgQueue> SyncChannel::ReceivedSyncMsgQueue::AddContext()
{
    // The thread holds the queue weakly: it goes with its last owner, and the next context on this
    // thread then gets a new one.
    std::shared_ptr<ReceivedSyncMsgQueue> queue = threadQueue.lock();
    if (!queue) {
        queue = std::make_shared<ReceivedSyncMsgQueue>();
        threadQueue = queue;
    }
    std::lock_guard<std::mutex> guard(queue->message_lock_);
    ++queue->listener_count_;
    return queue;
}

void SyncChannel::ReceivedSyncMsgQueue::RemoveContext(SyncContext* context)
{
    std::list<QueuedMessage> removed; // released outside the lock
    std::lock_guard<std::mutex> guard(message_lock_);
    for (auto it = message_queue_.begin(); it != message_queue_.end();) {
        if (it->context.get() == context) {
            removed.splice(removed.end(), message_queue_, it++);
            ++message_queue_version_;
        } else {
            ++it;
        }
    }
    --listener_count_;
}

// Wakes the receiver in two ways: the event reaches a thread blocked in WaitForReply, the task
// reaches one that is running its loop. One posted task covers all messages queued until it
// starts. The holder keeps the context alive until its message is handled.
void SyncChannel::ReceivedSyncMsgQueue::QueueMessage(const Message& message, SyncContext* context)
{
    bool wasTaskPending;
    auto holder = std::static_pointer_cast<SyncContext>(context->shared_from_this());
    {
        std::lock_guard<std::mutex> guard(message_lock_);
        wasTaskPending = task_pending_;
        task_pending_ = true;
        message_queue_.push_back({std::make_unique<Message>(message), holder});
        ++message_queue_version_;
    }
    dispatch_event_->Signal();
    if (!wasTaskPending && listener_task_runner_) {
        auto self = shared_from_this();
        listener_task_runner_->PostTask([self, holder] { self->DispatchMessagesTask(holder.get()); });
    }
}

void SyncChannel::ReceivedSyncMsgQueue::DispatchMessagesTask(SyncContext* context)
{
    {
        std::lock_guard<std::mutex> guard(message_lock_);
        // Cleared before dispatching, so a message queued meanwhile posts a new task instead of
        // relying on this one.
        task_pending_ = false;
    }
    context->DispatchMessages();
}

void SyncChannel::ReceivedSyncMsgQueue::DispatchMessages(SyncContext* dispatchingContext)
{
    bool firstTime = true;
    std::uint32_t expectedVersion = 0;
    std::list<QueuedMessage>::iterator it;
    for (;;) {
        QueuedMessage taken;
        {
            std::lock_guard<std::mutex> guard(message_lock_);
            // The lock is free while a handler runs, so the list may change under the saved
            // position. Taking a message at version 7 sets both numbers to 8; a message queued
            // meanwhile makes the version 9, and the scan starts again from the front. Nothing is
            // handled twice, because a taken message has left the list.
            if (firstTime || message_queue_version_ != expectedVersion) {
                it = message_queue_.begin();
                firstTime = false;
            }
            for (; it != message_queue_.end(); ++it) {
                const int group = it->context->restrict_dispatch_group();
                if (group == 0 || group == dispatchingContext->restrict_dispatch_group()) {
                    taken = std::move(*it);
                    it = message_queue_.erase(it);
                    expectedVersion = ++message_queue_version_;
                    break;
                }
            }
        }
        if (!taken.message)
            break;
        // Called without the lock: the handler may send a synchronous message itself, which comes
        // back into DispatchMessages on this thread.
        taken.context->OnDispatchMessage(*taken.message);
    }
}

void SyncChannel::ReceivedSyncMsgQueue::QueueReply(const Message& message, SyncContext* context)
{
    received_replies_.push_back(
        {std::make_unique<Message>(message), std::static_pointer_cast<SyncContext>(context->shared_from_this())});
}

// Suppose send 4 is outer and send 5 inner. Reply 4 arrives first and is kept; reply 5 ends send
// 5, whose Pop posts this task, and now reply 4 matches the innermost send. A run hands over at
// most one reply: the next can fit only after that send is popped, and its Pop posts the task
// again.
void SyncChannel::ReceivedSyncMsgQueue::DispatchReplies()
{
    for (std::size_t i = 0; i < received_replies_.size();) {
        QueuedMessage& kept = received_replies_[i];
        // A reply whose send has ended (timed out, cancelled) has nobody left to read it.
        const bool matched = kept.context->TryToUnblockListener(*kept.message);
        if (matched || !kept.context->IsPending(SyncMessage::GetMessageId(*kept.message))) {
            received_replies_.erase(received_replies_.begin() + std::ptrdiff_t(i));
            --kept_replies_;
            if (matched)
                return;
            continue;
        }
        ++i;
    }
}

// ---- SyncContext ----

SyncChannel::SyncContext::SyncContext(Listener* listener, std::shared_ptr<base::TaskRunner> ipcTaskRunner,
                                      base::WaitableEvent* shutdownEvent)
    : Context(listener, std::move(ipcTaskRunner)),
      received_sync_msgs_(ReceivedSyncMsgQueue::AddContext()),
      shutdown_event_(shutdownEvent)
{
}

// Moves the average a quarter of the way to the new time: 50000 followed by a reply of 90000 gives
// 60000. Load and store are separate steps, so two threads may lose a sample, which only shifts
// how long a send waits awake.
void SyncChannel::SyncContext::NoteReplyTime(std::int64_t ns)
{
    // Follows a change of the peer within a few replies.
    const std::int64_t typical = typical_reply_ns_.load(std::memory_order_relaxed);
    typical_reply_ns_.store(typical + (ns - typical) / 4, std::memory_order_relaxed);
}

SyncChannel::SyncContext::~SyncContext()
{
    std::lock_guard<std::mutex> guard(deserializers_lock_);
    deserializers_.clear();
}

// Must run before the message is posted, or a quick reply would find no record. The returned
// pointer stays valid until Pop, as the deque holds the record through a unique_ptr.
SyncChannel::SyncContext::PendingSyncMsg* SyncChannel::SyncContext::Push(SyncMessage* syncMessage)
{
    auto pending = std::make_unique<PendingSyncMsg>();
    pending->id = SyncMessage::GetMessageId(*syncMessage);
    pending->deserializer = syncMessage->GetReplyDeserializer();
    pending->done_event = std::make_unique<base::WaitableEvent>();
    PendingSyncMsg* raw = pending.get();
    std::lock_guard<std::mutex> guard(deserializers_lock_);
    deserializers_.push_back(std::move(pending));
    return raw;
}

bool SyncChannel::SyncContext::Pop(PendingSyncMsg* pending, std::chrono::steady_clock::time_point* replied)
{
    bool result = false;
    bool repliesKept;
    std::unique_ptr<PendingSyncMsg> removed; // its event goes outside the lock
    {
        // Other threads signal done_event only under this lock, so once it is held here no such
        // Signal is still running and the event can be destroyed.
        std::lock_guard<std::mutex> guard(deserializers_lock_);
        // Several threads may wait on one channel, so take this sender's own
        // record, wherever it is in the stack.
        for (auto it = deserializers_.begin(); it != deserializers_.end(); ++it) {
            if (it->get() == pending) {
                result = (*it)->send_result;
                if (replied)
                    *replied = (*it)->replied;
                removed = std::move(*it);
                deserializers_.erase(it);
                break;
            }
        }
        // Read under the lock in which OnMessageReceived counts a kept reply. A reply for an outer
        // send is thus either counted before this removal and seen here, or arrives later and is
        // matched against the new innermost send.
        repliesKept = received_sync_msgs_->HasKeptReplies();
    }
    // The reply of an outer send may have come while this one was innermost; only
    // then is the IO thread asked to look at the kept replies again.
    auto queue = received_sync_msgs_;
    if (repliesKept && ipc_task_runner())
        ipc_task_runner()->PostTask([queue] { queue->DispatchReplies(); });
    return result;
}

base::WaitableEvent* SyncChannel::SyncContext::GetDispatchEvent()
{
    return received_sync_msgs_->dispatch_event();
}

void SyncChannel::SyncContext::DispatchMessages()
{
    received_sync_msgs_->DispatchMessages(this);
}

bool SyncChannel::SyncContext::TryToUnblockListener(const Message& message)
{
    std::lock_guard<std::mutex> guard(deserializers_lock_);
    return UnblockLocked(message);
}

bool SyncChannel::SyncContext::UnblockLocked(const Message& message)
{
    // Only the innermost send is tried; the caller decides what happens to a reply for an outer
    // one. A true result means the reply was used up, even when it was an error or could not be
    // read.
    if (deserializers_.empty() || !SyncMessage::IsMessageReplyTo(message, deserializers_.back()->id))
        return false;
    PendingSyncMsg& pending = *deserializers_.back();
    if (!message.is_reply_error()) {
        // Pop needs the same lock, so the sender cannot return while its answer record is being
        // filled, and a reply that comes after Pop finds nothing to write to.
        pending.send_result = pending.deserializer->SerializeOutputParameters(message);
        if (!pending.send_result)
            IPC_LOG(LOG_VERBOSE, "Couldn't deserialize reply message");
    } else {
        IPC_LOG(LOG_VERBOSE, "Received error reply");
    }
    pending.replied = std::chrono::steady_clock::now();
    pending.done_event->Signal();
    return true;
}

bool SyncChannel::SyncContext::IsPending(int messageId)
{
    std::lock_guard<std::mutex> guard(deserializers_lock_);
    return IsPendingLocked(messageId);
}

bool SyncChannel::SyncContext::IsPendingLocked(int messageId) const
{
    for (const auto& pending : deserializers_)
        if (pending->id == messageId)
            return true;
    return false;
}

// The timer is not cancelled when a reply comes, so the id may be gone by now, and then nothing
// happens. send_result is left alone, so a reply read just before still counts as success.
void SyncChannel::SyncContext::OnSendTimeout(int messageId)
{
    std::lock_guard<std::mutex> guard(deserializers_lock_);
    for (const auto& pending : deserializers_) {
        if (pending->id == messageId) {
            IPC_LOG(LOG_VERBOSE, "Send timeout");
            pending->done_event->Signal();
            break;
        }
    }
}

void SyncChannel::SyncContext::CancelPendingSends()
{
    std::lock_guard<std::mutex> guard(deserializers_lock_);
    if (!deserializers_.empty())
        IPC_LOG(LOG_VERBOSE, "Canceling pending sends");
    for (const auto& pending : deserializers_)
        pending->done_event->Signal();
}

// Sorts in a fixed order: a reply to the innermost send is used at once, one to an outer send is
// kept, any other reply is dropped. Unblocking messages go to the queue, where a thread blocked in
// a send can handle them, and the rest go on to OnMessageReceivedNoFilter.
bool SyncChannel::SyncContext::OnMessageReceived(const Message& message)
{
    bool keep = false;
    {
        std::lock_guard<std::mutex> guard(deserializers_lock_);
        if (UnblockLocked(message))
            return true;
        // A reply whose send has already ended (timed out, cancelled) has nobody
        // left to read it; keeping it would only grow the list.
        if (message.is_reply() && IsPendingLocked(SyncMessage::GetMessageId(message))) {
            received_sync_msgs_->CountKeptReply();
            keep = true;
        }
    }
    if (message.is_reply()) {
        if (keep)
            received_sync_msgs_->QueueReply(message, this);
        return true;
    }
    if (message.should_unblock()) {
        received_sync_msgs_->QueueMessage(message, this);
        return true;
    }
    return OnMessageReceivedNoFilter(message);
}

void SyncChannel::SyncContext::OnChannelError()
{
    CancelPendingSends();
    shutdown_watcher_.StopWatching();
    Context::OnChannelError();
}

void SyncChannel::SyncContext::OnChannelOpened()
{
    if (shutdown_event_)
        shutdown_watcher_.StartWatching(shutdown_event_,
                                        [this](base::WaitableEvent* event) { OnShutdownEventSignaled(event); });
    Context::OnChannelOpened();
}

void SyncChannel::SyncContext::OnChannelClosed()
{
    CancelPendingSends();
    shutdown_watcher_.StopWatching();
    Context::OnChannelClosed();
}

void SyncChannel::SyncContext::Clear()
{
    CancelPendingSends();
    // Clear may run more than once, but a context may lower listener_count_ only once.
    if (!removed_from_queue_.exchange(true))
        received_sync_msgs_->RemoveContext(this);
    Context::Clear();
}

void SyncChannel::SyncContext::OnShutdownEventSignaled(base::WaitableEvent*)
{
    CancelPendingSends();
}

// ---- SyncChannel ----

SyncChannel::SyncChannel(const std::string& channelId, int mode, Listener* listener,
                         std::shared_ptr<base::TaskRunner> ipcTaskRunner, base::WaitableEvent* shutdownEvent)
    : ChannelProxy(std::make_shared<SyncContext>(listener, std::move(ipcTaskRunner), shutdownEvent))
{
    Init(channelId, mode);
    StartWatching();
}

SyncChannel::~SyncChannel()
{
    dispatch_watcher_.StopWatching();
}

SyncChannel::SyncContext* SyncChannel::sync_context() const
{
    return static_cast<SyncContext*>(context_.get());
}

bool SyncChannel::Send(std::unique_ptr<Message> message)
{
    return SendWithTimeout(std::move(message), base::kNoTimeout);
}

bool SyncChannel::SendWithTimeout(std::unique_ptr<Message> message, int timeoutMs)
{
    if (!message->is_sync())
        return ChannelProxy::Send(std::move(message));

    // Held for the whole wait: the channel may be closed meanwhile.
    auto context = std::static_pointer_cast<SyncContext>(context_);
    if (context->shutdown_event() && context->shutdown_event()->IsSignaled()) {
        IPC_LOG(LOG_VERBOSE, "shutdown event is signaled");
        return false;
    }
    auto* syncMessage = static_cast<SyncMessage*>(message.get());
    SyncContext::PendingSyncMsg* pending = context->Push(syncMessage);
    // Copied out for the timer, which may fire after Pop has freed the record.
    const int messageId = pending->id;
    base::WaitableEvent* done = pending->done_event.get();

    const auto sent = std::chrono::steady_clock::now();
    if (!ChannelProxy::Send(std::move(message))) {
        // Nothing will ever answer a message that was never posted.
        done->Signal();
    } else if (timeoutMs != base::kNoTimeout) {
        context->ipc_task_runner()->PostDelayedTask([context, messageId] { context->OnSendTimeout(messageId); },
                                                    timeoutMs < 0 ? 0 : timeoutMs);
    }
    WaitForReply(context.get(), done);
    std::chrono::steady_clock::time_point replied;
    const bool result = context->Pop(pending, &replied);
    if (result)
        context->NoteReplyTime(std::chrono::duration_cast<std::chrono::nanoseconds>(replied - sent).count());
    return result;
}

void SyncChannel::WaitForReply(SyncContext* context, base::WaitableEvent* doneEvent)
{
    // Handle what is queued already: the peer may be blocked on one of these requests and unable
    // to answer. Handlers run here on the sending thread, nested in the send.
    context->DispatchMessages();
    // A prompt peer's reply is waited for awake: falling asleep and being woken
    // would cost a switch of threads and a wake-up of a processor, about as long as
    // the wait itself. A slow peer's is slept for at once.
    const std::int64_t typical = context->typical_reply_ns();
    if (kOtherProcessors && typical <= kLongestAwakeWaitNs) {
        // A usual time of 30000 ns allows 60000 awake; one of 80000 is cut to 100000.
        const auto awake = std::chrono::nanoseconds(std::min(2 * typical, kLongestAwakeWaitNs));
        const auto until = std::chrono::steady_clock::now() + awake;
        while (!doneEvent->IsSignaled() && !context->GetDispatchEvent()->IsSignaled()) {
            for (int i = 0; i < 32; ++i)
                spinPause();
            if (std::chrono::steady_clock::now() >= until)
                break;
        }
    }
    for (;;) {
        base::WaitableEvent* events[] = {context->GetDispatchEvent(), doneEvent};
        if (base::WaitableEvent::WaitMany(events, 2) == 0) {
            // Reset before dispatching: a message queued in between signals again, while a later
            // reset would wipe out that signal and leave the message waiting.
            context->GetDispatchEvent()->Reset();
            context->DispatchMessages();
            continue;
        }
        break;
    }
}

void SyncChannel::StartWatching()
{
    if (!base::MessageLoop::current())
        return;
    dispatch_watcher_.StartWatching(sync_context()->GetDispatchEvent(),
                                    [this](base::WaitableEvent* event) { OnDispatchEventSignaled(event); });
}

void SyncChannel::OnDispatchEventSignaled(base::WaitableEvent* event)
{
    // Reset comes before the queue is emptied, as in WaitForReply, so a message arriving during
    // the dispatch is signalled anew.
    event->Reset();
    StartWatching();
    sync_context()->DispatchMessages();
}

} // namespace IPC
