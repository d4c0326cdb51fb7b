/*
 * Carries messages and events between a channel on its IO thread and the threads that use it.
 * Outgoing messages are written on the sending thread or posted to the IO thread; incoming events
 * are posted to the listener's runner and reach the listener from there. The shared Context holds
 * this state, and the tasks posted here keep a reference to it, so it can outlast the proxy.
 * Creating the channel comes first, then opening it; closing deletes it and ends the Context's
 * hold on itself.
 */
#include "ChannelProxy.h"

#include "Message.h"
#include "base/MessageLoop.h"

namespace IPC {

ChannelProxy::ChannelProxy(const std::string& channelId, int mode, Listener* listener,
                           std::shared_ptr<base::TaskRunner> ipcTaskRunner)
    : context_(std::make_shared<Context>(listener, std::move(ipcTaskRunner)))
{
    Init(channelId, mode);
}

ChannelProxy::ChannelProxy(std::shared_ptr<Context> context) : context_(std::move(context)) {}

ChannelProxy::~ChannelProxy()
{
    Close();
}

void ChannelProxy::Init(const std::string& channelId, int mode)
{
    if (did_init_)
        return;
    did_init_ = true;
    context_->CreateChannel(channelId, mode);
    auto context = context_;
    if (context->ipc_task_runner())
        context->ipc_task_runner()->PostTask([context] { context->OnChannelOpened(); });
}

bool ChannelProxy::Send(std::unique_ptr<Message> message)
{
    auto& runner = context_->ipc_task_runner();
    if (!runner)
        return false;
    if (!runner->RunsTasksOnCurrentThread())
        return context_->SendFromOtherThread(std::move(message));
    return context_->PostSend(std::move(message));
}

void ChannelProxy::Close()
{
    // Clearing the listener first makes events already queued for its thread find null and drop
    // out, even before the IO thread has closed the channel.
    context_->Clear();
    auto context = context_;
    if (!context->ipc_task_runner() || !context->ipc_task_runner()->PostTask([context] { context->OnChannelClosed(); })) {
        // The IO loop has run its last task: nothing else touches the channel now.
        context->OnChannelClosed();
    }
}

ChannelProxy::Context::Context(Listener* listener, std::shared_ptr<base::TaskRunner> ipcTaskRunner)
    : listener_(listener), ipc_task_runner_(std::move(ipcTaskRunner))
{
    base::MessageLoop* loop = base::MessageLoop::current();
    // Without a message loop on the constructing thread, events reach the listener on the IO
    // thread instead.
    listener_task_runner_ = loop ? loop->task_runner() : ipc_task_runner_;
}

ChannelProxy::Context::~Context() = default;

void ChannelProxy::Context::CreateChannel(const std::string& channelId, int mode)
{
    channel_id_ = channelId;
    auto channel = std::make_unique<Channel>(channelId, mode, this);
    pipe_created_ = channel->pipe_created();
    std::lock_guard<std::mutex> guard(channel_lock_);
    channel_ = std::move(channel);
}

void ChannelProxy::Context::OnChannelOpened()
{
    if (!channel_)
        return;
    // Keeps the context alive while the channel holds a raw pointer to it as its listener;
    // OnChannelClosed lets go again.
    self_ = shared_from_this();
    if (!channel_->Connect())
        OnChannelError();
}

void ChannelProxy::Context::OnChannelClosed()
{
    if (!channel_)
        return;
    channel_->Close();
    // Taken out under the lock, so a sender in SendFromOtherThread either finishes SendNow first
    // or finds no channel; the deletion itself runs with the lock released.
    std::unique_ptr<Channel> closed;
    {
        std::lock_guard<std::mutex> guard(channel_lock_);
        closed = std::move(channel_);
    }
    closed.reset();
    auto keep = std::move(self_); // may be the last reference: nothing after this
}

void ChannelProxy::Context::Clear()
{
    listener_ = nullptr;
}

void ChannelProxy::Context::OnSendMessage(std::unique_ptr<Message> message)
{
    if (!channel_) {
        OnChannelClosed();
        return;
    }
    if (!channel_->Send(std::move(message)))
        OnChannelError();
}

bool ChannelProxy::Context::PostSend(std::unique_ptr<Message> message)
{
    auto self = shared_from_this();
    auto held = std::make_shared<std::unique_ptr<Message>>(std::move(message));
    // True means queued, not written: a send that fails later shows up as OnChannelError.
    return ipc_task_runner_->PostTask([self, held] { self->OnSendMessage(std::move(*held)); });
}

bool ChannelProxy::Context::SendFromOtherThread(std::unique_ptr<Message> message)
{
    Channel::SendState state;
    {
        std::lock_guard<std::mutex> guard(channel_lock_);
        // Closed: the IO thread runs the closed step, as for any send then.
        if (!channel_)
            return PostSend(std::move(message));
        // Holding channel_lock_ through the write keeps the IO thread from deleting the channel in
        // the middle of it.
        state = channel_->SendNow(std::move(message));
    }
    if (state == Channel::SendState::Sent)
        return true;
    // The rest waits for room, or the write failed: the IO thread takes it from here.
    auto self = shared_from_this();
    return ipc_task_runner_->PostTask([self, state] {
        // The channel may have been closed before this task ran. The lock is not needed for this
        // look, because the deletion happens on this same thread.
        if (self->channel_)
            self->channel_->AfterSendNow(state);
    });
}

bool ChannelProxy::Context::OnMessageReceived(const Message& message)
{
    return OnMessageReceivedNoFilter(message);
}

bool ChannelProxy::Context::OnMessageReceivedNoFilter(const Message& message)
{
    // The received message is valid during this call alone, while the posted task runs later, so
    // the task gets a copy.
    auto copy = std::make_shared<Message>(message);
    auto self = shared_from_this();
    if (listener_task_runner_)
        listener_task_runner_->PostTask([self, copy] { self->OnDispatchMessage(*copy); });
    return true;
}

void ChannelProxy::Context::OnChannelConnected(std::int32_t peerPid)
{
    peer_pid_ = peerPid;
    auto self = shared_from_this();
    if (listener_task_runner_)
        listener_task_runner_->PostTask([self] { self->OnDispatchConnected(); });
}

void ChannelProxy::Context::OnChannelError()
{
    auto self = shared_from_this();
    if (listener_task_runner_)
        listener_task_runner_->PostTask([self] { self->OnDispatchError(); });
}

void ChannelProxy::Context::OnDispatchMessage(const Message& message)
{
    Listener* listener = listener_;
    if (!listener)
        return;
    // Lets the listener hear of the connection before its first message, even when this runs ahead
    // of the task that OnChannelConnected posted.
    OnDispatchConnected();
    listener->OnMessageReceived(message);
}

void ChannelProxy::Context::OnDispatchConnected()
{
    // exchange returns the old value: the first caller gets false and reports the connection,
    // later ones get true and leave.
    if (channel_connected_called_.exchange(true))
        return;
    if (Listener* listener = listener_)
        listener->OnChannelConnected(peer_pid_);
}

void ChannelProxy::Context::OnDispatchError()
{
    if (Listener* listener = listener_)
        listener->OnChannelError();
}

} // namespace IPC
