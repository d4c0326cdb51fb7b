#pragma once

#include "Channel.h"
#include "Listener.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

namespace base {
class TaskRunner;
}

namespace IPC {

// Lets any thread use a channel that lives on an IO thread: a message sent from
// another thread is written by that thread when nothing waits before it, and
// otherwise queued for the IO thread; the channel's events are posted on to the
// listener's thread (the thread that made the proxy).
class ChannelProxy {
public:
    class Context;

    ChannelProxy(const std::string& channelId, int mode, Listener* listener,
                 std::shared_ptr<base::TaskRunner> ipcTaskRunner);
    // Hands the message to the channel (on the IO thread: posts it there); false
    // when it could not be handed over (the IO thread has ended).
    virtual bool Send(std::unique_ptr<Message> message);
    virtual ~ChannelProxy();

    // Stops event delivery and closes the channel on the IO thread. Any thread.
    void Close();

    const std::shared_ptr<Context>& context() const { return context_; }

protected:
    explicit ChannelProxy(std::shared_ptr<Context> context);
    // Creates the pipe now, on this thread, and opens it on the IO thread.
    void Init(const std::string& channelId, int mode);

    std::shared_ptr<Context> context_;

private:
    bool did_init_ = false;
};

// The pipe channel's listener. Shared by the proxy, the tasks it posts and,
// from opening to closing, by itself.
class ChannelProxy::Context : public Listener, public std::enable_shared_from_this<ChannelProxy::Context> {
public:
    Context(Listener* listener, std::shared_ptr<base::TaskRunner> ipcTaskRunner);

    // Listener, on the IO thread.
    bool OnMessageReceived(const Message& message) override;
    void OnChannelConnected(std::int32_t peerPid) override;
    void OnChannelError() override;
    void OnChannelCreateFailed(int) override {}
    ~Context() override;
    virtual void OnChannelOpened();
    virtual void OnChannelClosed();
    virtual void Clear();

    void CreateChannel(const std::string& channelId, int mode);
    void OnSendMessage(std::unique_ptr<Message> message);
    // Posts the message to the IO thread, which sends it (OnSendMessage); false
    // when it could not be posted.
    bool PostSend(std::unique_ptr<Message> message);
    // Any thread but the IO thread: the channel writes the message at once when
    // it can; false when it could not be handed over.
    bool SendFromOtherThread(std::unique_ptr<Message> message);
    bool OnMessageReceivedNoFilter(const Message& message);
    // On the listener's thread, or a thread that waits in a synchronous send.
    void OnDispatchMessage(const Message& message);
    void OnDispatchConnected();
    void OnDispatchError();

    const std::shared_ptr<base::TaskRunner>& ipc_task_runner() const { return ipc_task_runner_; }
    const std::shared_ptr<base::TaskRunner>& listener_task_runner() const { return listener_task_runner_; }
    // False when the last channel made could not create its pipe.
    bool pipe_created() const { return pipe_created_; }
    std::int32_t peer_pid() const { return peer_pid_; }

protected:
    std::shared_ptr<base::TaskRunner> listener_task_runner_;
    std::atomic<Listener*> listener_;
    std::shared_ptr<base::TaskRunner> ipc_task_runner_;
    // Made and deleted on the IO thread under channel_lock_; other threads reach it
    // only under that lock (SendFromOtherThread).
    std::unique_ptr<Channel> channel_;
    std::mutex channel_lock_;
    std::string channel_id_;
    std::atomic<bool> channel_connected_called_ {false};
    std::atomic<std::int32_t> peer_pid_ {0};
    std::atomic<bool> pipe_created_ {false};
    std::shared_ptr<Context> self_; // from opening to closing
};

} // namespace IPC
