/*
 * Runs a restartable IPC connection on an IO thread of its own. init() makes the thread, start()
 * posts doStart() to it, and doStart() builds the SyncChannel, whose events come back through the
 * listener methods; an error there leads to start() again until the channel is closing. The state
 * bits, the channel pointer and the callback are shared between threads under stateLock_, which is
 * let go before anything that may wait for a thread or call the owner. Call init() before start():
 * without a thread, start() only sets bits.
 */
#include "orvex_ipc/ipc_channel.h"

#include "Log.h"
#include "OxIpcMessages.h"
#include "SyncChannel.h"
#include "base/Logging.h"
#include "base/WaitableEvent.h"

namespace {

constexpr const char* kThreadName = "ORVEXIPCTHREAD";
constexpr int kNamedServerRestartMs = 0;
constexpr int kOtherRestartMs = 1000;
constexpr int kCreateFailedRestartMs = 500;
// A name held by someone else fails every creation at once; without a pause the
// retries would spin a core until the channel is closed.
constexpr int kCreateRetryFirstMs = 25;
constexpr int kCreateRetryMaxMs = 1000;

int createRetryDelay(int failures)
{
    // Doubles from 25 ms for each further failure in a row: 1 gives 25, 2 gives 50, 6 gives 800,
    // and 7 reaches 1600, which is cut to 1000. Stopping at the limit also keeps a long run of
    // failures from overflowing.
    int delay = kCreateRetryFirstMs;
    for (int i = 1; i < failures && delay < kCreateRetryMaxMs; ++i)
        delay *= 2;
    return delay < kCreateRetryMaxMs ? delay : kCreateRetryMaxMs;
}

} // namespace

ox_ipc_channel::ox_ipc_channel(const std::string& name, std::int32_t mode) : name_(name), mode_(mode)
{
    base::SetMinLogLevel(base::LOG_ERROR_REPORT);
}

ox_ipc_channel::~ox_ipc_channel()
{
    std::unique_ptr<ox_ipc_thread> thread;
    std::shared_ptr<IPC::SyncChannel> channel;
    {
        std::lock_guard<std::recursive_mutex> guard(stateLock_);
        // Nothing may start again while the thread winds down.
        flags_ |= STATE_CLOSING;
        // With thread_ empty, start() has nothing to post to and a pending doStart() returns
        // early.
        thread = std::move(thread_);
    }
    if (thread && std::this_thread::get_id() == thread->thread_id()) {
        // Destroyed by a task of its own IO thread, which cannot wait for
        // itself: close here, cut the thread loose from this object and let
        // another thread wait for its end.
        {
            std::lock_guard<std::recursive_mutex> guard(stateLock_);
            channel = std::move(channel_);
        }
        if (channel)
            channel->Close();
        channel.reset();
        // From here the thread's CleanUp must not reach this object, which will be gone by then;
        // that is why the channel was closed by hand above.
        thread->detachDelegate();
        thread->StopSoon();
        // The loop's last tasks still watch the shutdown event: it goes with the thread.
        std::unique_ptr<base::WaitableEvent> shutdownEvent = std::move(shutdownEvent_);
        std::thread([reaped = std::move(thread), event = std::move(shutdownEvent)]() mutable {
            // The thread's destructor waits for its end, so the event must be released second.
            reaped.reset();
            event.reset();
        }).detach();
        return;
    }
    // Done without stateLock_, because OnThreadStopping takes that lock on the thread being waited
    // for.
    thread.reset(); // stops the thread; its stop hook closes the channel
    {
        std::lock_guard<std::recursive_mutex> guard(stateLock_);
        // Already empty when OnThreadStopping has run.
        channel = std::move(channel_);
    }
    if (channel)
        channel->Close();
}

bool ox_ipc_channel::init(bool restartOnError, ox_ipc_channel_callback* callback)
{
    if (name_.empty() || mode_ == 0)
        return false;
    std::unique_ptr<ox_ipc_thread> previous;
    {
        std::lock_guard<std::recursive_mutex> guard(stateLock_);
        // Already started and not closing: the running thread stays, and the new callback and
        // restart setting are not taken over.
        if (flags_ != 0 && !(flags_ & (STATE_CLOSING | STATE_CLOSED)))
            return true;
        flags_ |= STATE_STARTING;
        flags_ &= ~(STATE_CONNECTED | STATE_CLOSING | STATE_CLOSED);
        restartOnError_ = restartOnError;
        callback_ = callback;
        // Only moved out here; an earlier thread is stopped after the lock is released, since its
        // stop hook needs the same lock.
        previous = std::move(thread_);
        thread_ = std::make_unique<ox_ipc_thread>(kThreadName, this);
    }
    previous.reset();
    ox_ipc_thread* thread;
    {
        std::lock_guard<std::recursive_mutex> guard(stateLock_);
        thread = thread_.get();
    }
    // Returns once the loop's task runner is set, so a start() right after init() can post its
    // task.
    thread->StartWithOptions(base::Thread::Options());
    return true;
}

bool ox_ipc_channel::start(int delayMs)
{
    ox_ipc_thread* thread;
    {
        std::lock_guard<std::recursive_mutex> guard(stateLock_);
        // A connected channel is left alone, so a late restart request does no harm to a working
        // connection.
        if (flags_ & STATE_CONNECTED)
            return true;
        flags_ |= STATE_STARTING;
        flags_ &= ~(STATE_CONNECTED | STATE_CLOSING | STATE_CLOSED);
        thread = thread_.get();
    }
    if (thread) {
        // A channel held by shared pointers is reached through a weak one, as
        // the task may outlive it. Otherwise its owner stops the thread before
        // destroying it, and a task run meanwhile finds the closing bit.
        std::weak_ptr<ox_ipc_channel> weak = weak_from_this();
        if (weak.expired()) {
            thread->PostDelayedTask("ox_ipc_channel::start", [this, delayMs] { doStart(delayMs); }, delayMs);
        } else {
            thread->PostDelayedTask("ox_ipc_channel::start", [weak, delayMs] {
                if (auto self = weak.lock())
                    self->doStart(delayMs);
            }, delayMs);
        }
    }
    return true;
}

void ox_ipc_channel::doStart(int)
{
    std::shared_ptr<base::TaskRunner> runner;
    {
        std::lock_guard<std::recursive_mutex> guard(stateLock_);
        // The delay has already passed in the task queue; a close that came during it wins here.
        if (flags_ & (STATE_CLOSING | STATE_CLOSED) || !thread_)
            return;
        // Made once and kept across restarts, so successive channels share one event.
        if (!shutdownEvent_)
            shutdownEvent_ = std::make_unique<base::WaitableEvent>();
        runner = thread_->task_runner();
    }
    auto* raw = new IPC::SyncChannel(name_, mode_, this, runner, shutdownEvent_.get());
    // The last holder may be a thread that sent through the channel; the
    // channel still goes away on its IO thread.
    std::shared_ptr<IPC::SyncChannel> channel(raw, [runner](IPC::SyncChannel* p) {
        // Deletes on the spot when already on the IO thread, when there is no runner, or when the
        // post is refused; otherwise the posted task deletes.
        if (!runner || runner->RunsTasksOnCurrentThread() || !runner->PostTask([p] { delete p; }))
            delete p;
    });
    if (channel->context()->pipe_created()) {
        // Success ends the run of failures, which OnChannelError turns into a retry delay. Only
        // the first failure of a run is logged, so retries do not flood the log.
        createFailures_ = 0;
    } else if (++createFailures_ == 1) {
        ULOG_WARN("IPC channel \"%s\": the pipe cannot be created; retrying", name_.c_str());
    }
    std::shared_ptr<IPC::SyncChannel> previous;
    {
        std::lock_guard<std::recursive_mutex> guard(stateLock_);
        // The new channel is in place before the old one is closed, and the closing happens
        // outside the lock.
        previous = std::move(channel_);
        channel_ = std::move(channel);
    }
    if (previous)
        previous->Close();
}

void ox_ipc_channel::close()
{
    ox_ipc_thread* thread;
    {
        std::lock_guard<std::recursive_mutex> guard(stateLock_);
        if (flags_ & (STATE_CLOSING | STATE_CLOSED))
            return;
        // Set before the thread is stopped: it makes a pending doStart() give up and keeps
        // OnChannelError from restarting.
        flags_ |= STATE_CLOSING;
        thread = thread_.get();
    }
    if (thread) {
        if (std::this_thread::get_id() == thread->thread_id()) {
            // On its own IO thread the thread cannot be waited for: close now
            // and let the loop end by itself.
            doClose();
            thread->StopSoon();
        } else {
            // Posted ahead of the quit task that Stop() sends. The bare this is enough, as Stop()
            // waits for the thread to end.
            thread->PostTask("ox_ipc_channel::close", [this] { doClose(); });
            thread->Stop();
        }
    }
    std::lock_guard<std::recursive_mutex> guard(stateLock_);
    // An assignment, so error and starting bits go too. The stopped thread object stays in thread_
    // until the next init() or the destructor.
    flags_ = STATE_CLOSED;
}

void ox_ipc_channel::doClose()
{
    std::shared_ptr<IPC::SyncChannel> channel = syncChannel();
    if (channel)
        channel->Close();
}

void ox_ipc_channel::OnThreadStarted(ox_ipc_thread* thread)
{
    {
        std::lock_guard<std::recursive_mutex> guard(threadLock_);
        threadRunning_ = 1;
    }
    if (ox_ipc_channel_callback* cb = callback())
        cb->onThreadStarted(thread);
}

void ox_ipc_channel::OnThreadStopping(ox_ipc_thread* thread)
{
    std::shared_ptr<IPC::SyncChannel> channel;
    {
        std::lock_guard<std::recursive_mutex> guard(stateLock_);
        // Taken out under the lock, so no other path closes it a second time, then closed and
        // released here while still on the IO thread.
        channel = std::move(channel_);
    }
    if (channel) {
        channel->Close();
        channel.reset();
    }
    {
        std::lock_guard<std::recursive_mutex> guard(threadLock_);
        threadRunning_ = 0;
    }
    if (ox_ipc_channel_callback* cb = callback())
        cb->onThreadStopped(thread);
}

bool ox_ipc_channel::isConnected()
{
    std::lock_guard<std::recursive_mutex> guard(stateLock_);
    return channel_ && (flags_ & STATE_CONNECTED);
}

bool ox_ipc_channel::isState(std::int32_t value)
{
    std::lock_guard<std::recursive_mutex> guard(stateLock_);
    // Compares the whole set of bits, unlike hasFlag(): during a restart after a lost connection
    // flags_ is 0x06, so isState(0x04) is false while hasFlag(0x04) is true.
    return flags_ == value;
}

bool ox_ipc_channel::hasFlag(std::int32_t mask)
{
    std::lock_guard<std::recursive_mutex> guard(stateLock_);
    return flags_ & mask;
}

std::int32_t ox_ipc_channel::flags()
{
    std::lock_guard<std::recursive_mutex> guard(stateLock_);
    return flags_;
}

std::thread::id ox_ipc_channel::threadId()
{
    std::lock_guard<std::recursive_mutex> guard(stateLock_);
    return thread_ ? thread_->thread_id() : std::thread::id();
}

std::shared_ptr<IPC::SyncChannel> ox_ipc_channel::syncChannel()
{
    std::lock_guard<std::recursive_mutex> guard(stateLock_);
    return channel_;
}

ox_ipc_channel_callback* ox_ipc_channel::callback()
{
    std::lock_guard<std::recursive_mutex> guard(stateLock_);
    // Callers use the pointer after the lock is released, so the callback object must outlive the
    // IO thread's calls.
    return callback_;
}

bool ox_ipc_channel::Send(std::unique_ptr<IPC::Message> message)
{
    std::shared_ptr<IPC::SyncChannel> channel;
    {
        std::lock_guard<std::recursive_mutex> guard(stateLock_);
        // Only the pointer is fetched under the lock; a synchronous send may wait for its reply,
        // and other threads need the lock meanwhile.
        if (flags_ & STATE_CONNECTED)
            channel = channel_;
    }
    if (!channel)
        return false;
    return channel->Send(std::move(message));
}

void ox_ipc_channel::OnChannelConnected(std::int32_t)
{
    const std::shared_ptr<ox_ipc_channel> keep = weak_from_this().lock();
    {
        std::lock_guard<std::recursive_mutex> guard(stateLock_);
        // Replaces all bits, clearing the starting and error bits; OnChannelError relies on this
        // when it compares for exactly this state.
        flags_ = STATE_CONNECTED;
    }
    if (ox_ipc_channel_callback* cb = callback())
        cb->onConnected(this);
}

void ox_ipc_channel::OnChannelError()
{
    const std::shared_ptr<ox_ipc_channel> keep = weak_from_this().lock();
    bool lost = false;
    bool restart = false;
    {
        std::lock_guard<std::recursive_mutex> guard(stateLock_);
        // Only a connection that was up counts as lost; a failed attempt to connect brings no
        // onDisconnected.
        if (flags_ == STATE_CONNECTED) {
            flags_ |= STATE_ERROR;
            flags_ &= ~STATE_CONNECTED;
            lost = true;
        }
        // A failed start is retried even when restartOnError_ is false; that setting decides only
        // about lost connections. With it true, 0x01 becomes 0x02 above and restarts; with it
        // false, the channel stays at 0x02.
        if (!(flags_ & STATE_CLOSING))
            restart = (restartOnError_ && (flags_ & STATE_ERROR)) || (flags_ & STATE_STARTING);
    }
    if (restart) {
        int delay = mode_ == 5 ? kNamedServerRestartMs : kOtherRestartMs;
        // Failed pipe creation overrides the delay by mode, so mode 5, otherwise restarted at
        // once, waits 25 ms after the first failure.
        if (createFailures_ > 0)
            delay = createRetryDelay(createFailures_);
        // Posted before the callback hears of the loss, so a close() made from onDisconnected
        // still cancels it through the state bits.
        start(delay);
    }
    if (lost) {
        if (ox_ipc_channel_callback* cb = callback())
            cb->onDisconnected(this);
    }
}

void ox_ipc_channel::OnChannelCreateFailed(int)
{
    start(kCreateFailedRestartMs);
}

bool ox_ipc_channel::OnMessageReceived(const IPC::Message& message)
{
    // A callback may drop the last owner of this channel; it goes after the call.
    const std::shared_ptr<ox_ipc_channel> keep = weak_from_this().lock();
    if (message.type() == OX_IPC_MESSAGE::ID) {
        OX_IPC_MESSAGE_PARAM param;
        if (OX_IPC_MESSAGE::Read(message, &param))
            OnMessage(param);
        return true;
    }
    if (message.type() == OX_IPC_MESSAGE_SYNC::ID) {
        // Made before the parameters are read, so an unreadable request can still be answered with
        // an error instead of leaving the sender waiting.
        std::unique_ptr<IPC::Message> reply = IPC::SyncMessage::GenerateReply(message);
        OX_IPC_MESSAGE_PARAM param;
        if (OX_IPC_MESSAGE_SYNC::ReadSendParam(message, &param)) {
            OnMessageSync(param, std::move(reply));
        } else {
            reply->set_reply_error();
            Send(std::move(reply));
        }
        return true;
    }
    return false;
}

void ox_ipc_channel::OnMessage(const OX_IPC_MESSAGE_PARAM& param)
{
    if (ox_ipc_channel_callback* cb = callback()) {
        // A scratch copy: what the callee writes into it is dropped, as a notice has no answer.
        std::string reply = param.reply;
        cb->onReceived(param.id, param.data, reply, false);
    }
}

void ox_ipc_channel::OnMessageSync(const OX_IPC_MESSAGE_PARAM& param, std::unique_ptr<IPC::Message> reply)
{
    ox_ipc_channel_callback* cb = callback();
    if (!cb)
        return; // no reply: the peer runs into its own time-out
    std::string answer;
    cb->onReceived(param.id, param.data, answer, true);
    OX_IPC_MESSAGE_PARAM replyParam;
    // Only the reply field carries the answer, and an empty one is sent as well. Send() drops it
    // if the connection was lost during the callback.
    replyParam.reply = answer;
    OX_IPC_MESSAGE_SYNC::WriteReplyParams(reply.get(), replyParam);
    Send(std::move(reply));
}
