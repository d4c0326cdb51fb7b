#pragma once

#include "ChannelProxy.h"
#include "base/WaitableEventWatcher.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <vector>

namespace base {
class WaitableEvent;
constexpr int kNoTimeout = -1;
}

namespace IPC {

class MessageReplyDeserializer;
class SyncMessage;

// A channel proxy that can also send a message and block until its reply
// arrives, a time-out passes or the channel fails. While a thread waits, it
// still handles incoming messages marked "unblock", so two programs that send
// each other synchronous requests at the same moment do not deadlock.
class SyncChannel : public ChannelProxy {
public:
    class SyncContext;
    class ReceivedSyncMsgQueue;

    // Made on the thread whose loop receives the events (here the IO thread).
    SyncChannel(const std::string& channelId, int mode, Listener* listener,
                std::shared_ptr<base::TaskRunner> ipcTaskRunner, base::WaitableEvent* shutdownEvent);
    // A synchronous send without time-out.
    bool Send(std::unique_ptr<Message> message) override;
    ~SyncChannel() override;
    // True when the message went out and, for a synchronous message, its reply
    // arrived and was read. Synchronous messages must not be sent on the IO thread.
    virtual bool SendWithTimeout(std::unique_ptr<Message> message, int timeoutMs);

    SyncContext* sync_context() const;

private:
    void StartWatching();
    void OnDispatchEventSignaled(base::WaitableEvent* event);
    static void WaitForReply(SyncContext* context, base::WaitableEvent* doneEvent);

    bool sync_messages_with_no_timeout_allowed_ = true;
    base::WaitableEventWatcher dispatch_watcher_;
};

class SyncChannel::SyncContext : public ChannelProxy::Context {
public:
    SyncContext(Listener* listener, std::shared_ptr<base::TaskRunner> ipcTaskRunner,
                base::WaitableEvent* shutdownEvent);
    ~SyncContext() override;

    struct PendingSyncMsg {
        int id = 0;
        std::unique_ptr<MessageReplyDeserializer> deserializer;
        std::unique_ptr<base::WaitableEvent> done_event;
        bool send_result = false;
        std::chrono::steady_clock::time_point replied; // when its reply was read
    };

    // Adds a pending send for the message, taking its deserializer.
    PendingSyncMsg* Push(SyncMessage* syncMessage);
    // Removes the caller's own pending send and answers its result; with a reply,
    // replied is when the IO thread read it.
    bool Pop(PendingSyncMsg* pending, std::chrono::steady_clock::time_point* replied = nullptr);

    base::WaitableEvent* GetDispatchEvent();
    void DispatchMessages();
    // Hands a reply to the innermost pending send when it is its reply.
    bool TryToUnblockListener(const Message& message);
    // Whether a send with this id still waits.
    bool IsPending(int messageId);
    void OnSendTimeout(int messageId);
    void CancelPendingSends();

    base::WaitableEvent* shutdown_event() const { return shutdown_event_; }
    // How long replies took lately, from the send to the reading of the reply (a
    // running average, nanoseconds); a send waits awake for as long, at most.
    std::int64_t typical_reply_ns() const { return typical_reply_ns_.load(std::memory_order_relaxed); }
    void NoteReplyTime(std::int64_t ns);
    ReceivedSyncMsgQueue* received_sync_msgs() const { return received_sync_msgs_.get(); }
    int restrict_dispatch_group() const { return 0; }

    bool OnMessageReceived(const Message& message) override;
    void OnChannelError() override;
    void OnChannelOpened() override;
    void OnChannelClosed() override;
    void Clear() override;

private:
    void OnShutdownEventSignaled(base::WaitableEvent* event);
    // Under deserializers_lock_.
    bool UnblockLocked(const Message& message);
    bool IsPendingLocked(int messageId) const;

    std::mutex deserializers_lock_; // guards deserializers_
    std::deque<std::unique_ptr<PendingSyncMsg>> deserializers_;
    std::shared_ptr<ReceivedSyncMsgQueue> received_sync_msgs_;
    std::atomic<bool> removed_from_queue_ {false};
    std::atomic<std::int64_t> typical_reply_ns_ {50000};
    base::WaitableEvent* shutdown_event_;
    base::WaitableEventWatcher shutdown_watcher_; // IO thread
};

// The unblocking messages and early replies received for the synchronous
// contexts made on one thread.
class SyncChannel::ReceivedSyncMsgQueue : public std::enable_shared_from_this<SyncChannel::ReceivedSyncMsgQueue> {
public:
    // The calling thread's queue, made on first use; counts one more context.
    static std::shared_ptr<ReceivedSyncMsgQueue> AddContext();
    void RemoveContext(SyncContext* context);

    ReceivedSyncMsgQueue();
    ~ReceivedSyncMsgQueue();

    void QueueMessage(const Message& message, SyncContext* context);
    void DispatchMessagesTask(SyncContext* context);
    void DispatchMessages(SyncContext* dispatchingContext);
    // IO thread: replies that were not for the innermost pending send. The count
    // is raised by the receiving context under its pending-send lock, before the
    // reply is queued, so that a send that ends sees whether one may be waiting.
    void CountKeptReply() { ++kept_replies_; }
    void QueueReply(const Message& message, SyncContext* context);
    void DispatchReplies();
    bool HasKeptReplies() const { return kept_replies_.load() > 0; }

    base::WaitableEvent* dispatch_event() { return dispatch_event_.get(); }

private:
    struct QueuedMessage {
        std::unique_ptr<Message> message;
        std::shared_ptr<SyncContext> context;
    };

    std::list<QueuedMessage> message_queue_;
    std::uint32_t message_queue_version_ = 0;
    std::vector<QueuedMessage> received_replies_; // IO thread only
    std::atomic<int> kept_replies_ {0};            // counted, not yet dispatched or dropped
    std::unique_ptr<base::WaitableEvent> dispatch_event_;
    std::shared_ptr<base::TaskRunner> listener_task_runner_;
    std::mutex message_lock_; // guards message_queue_, its version, task_pending_, listener_count_
    bool task_pending_ = false;
    int listener_count_ = 0;
};

} // namespace IPC
