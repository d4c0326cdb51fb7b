/*
 * Moves messages both ways over a named pipe, driven by readiness events of the IO loop. Channel
 * only forwards to ChannelImpl, which opens its end on construction and queues a hello as its
 * first message. Connect ties it to the current thread's loop; from then on OnIOReady accepts the
 * client, flushes the queue and reads, and UpdateWatch registers what to wait for next. Other
 * threads share only the outgoing side, through SendNow, so output_lock_ guards the queue, its
 * offset and the pending and waiting flags. Errors on the loop end in Fail, which closes first and
 * then tells the listener.
 */
#include "ChannelImpl.h"

#include "Listener.h"
#include "Message.h"
#include "NamedPipe.h"
#include "base/Logging.h"
#include "base/MessageLoop.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace IPC {

// A pipe that can't be created is reported from inside this constructor, before channel_impl_ is
// set, so the listener must not call back into the channel from OnChannelCreateFailed.
Channel::Channel(const std::string& channelId, int mode, Listener* listener)
    : channel_impl_(new ChannelImpl(channelId, mode, listener))
{
}

Channel::~Channel() = default;

bool Channel::Connect()
{
    return channel_impl_->Connect();
}

void Channel::Close()
{
    channel_impl_->Close();
}

bool Channel::Send(std::unique_ptr<Message> message)
{
    return channel_impl_->Send(std::move(message));
}

Channel::SendState Channel::SendNow(std::unique_ptr<Message> message)
{
    return channel_impl_->SendNow(std::move(message));
}

void Channel::AfterSendNow(SendState state)
{
    channel_impl_->AfterSendNow(state);
}

std::int32_t Channel::peer_pid() const
{
    return channel_impl_->peer_pid();
}

bool Channel::pipe_created() const
{
    return channel_impl_->pipe_created();
}

Channel::ChannelImpl::ChannelImpl(const std::string& channelId, int mode, Listener* listener)
    : ChannelReader(listener), mode_(mode), waiting_connect_(mode & MODE_SERVER_FLAG)
{
    CreatePipe(channelId, mode);
}

Channel::ChannelImpl::~ChannelImpl()
{
    Close();
}

// Splits a channel id into pipe name and secret: for "demo.\42" the backslash is at index 5, so
// the name ends in "demo" and the secret is 42. Without a backslash, or without digits after it,
// the secret is 0, which means no secret is sent or checked.
std::string Channel::ChannelImpl::PipeName(const std::string& channelId, std::int32_t* secret)
{
    std::string name = "\\\\.\\pipe\\orvex.";
    const std::size_t index = channelId.find('\\');
    if (index == std::string::npos) {
        *secret = 0;
        return name + channelId;
    }
    const long value = std::strtol(channelId.c_str() + index + 1, nullptr, 10);
    *secret = std::int32_t(value > INT_MAX ? INT_MAX : value < INT_MIN ? INT_MIN : value);
    // The character before the backslash goes too, as the peers expect.
    return name + channelId.substr(0, index == 0 ? 0 : index - 1);
}

bool Channel::ChannelImpl::CreatePipe(const std::string& channelId, int mode)
{
    const std::string pipeName = PipeName(channelId, &client_secret_);
    int error = 0;
    const char* side = nullptr;
    if (mode & MODE_SERVER_FLAG) {
        side = "server";
        validate_client_ = client_secret_ != 0;
        server_ = NamedPipe::listen(pipeName, NamedPipe::Mode::Byte, &error);
    } else if (mode & MODE_CLIENT_FLAG) {
        side = "client";
        pipe_ = NamedPipe::connect(pipeName, NamedPipe::Mode::Byte, 0, &error);
    } else {
        return false;
    }
    if (!pipeValid()) {
        IPC_LOG(LOG_WARNING, "Unable to create pipe \"%s\" in %s mode. Error :%d", pipeName.c_str(), side, error);
        listener()->OnChannelCreateFailed(error);
        return false;
    }
    pipe_created_ = true;

    auto hello = std::make_unique<Message>(Message::MSG_ROUTING_NONE, Message::HELLO_MESSAGE_TYPE,
                                           Message::PRIORITY_NORMAL);
    bool written = hello->WriteInt(base::GetCurrentProcId());
    // Only a client that knows the secret sends it; a server never does.
    if (written && client_secret_ != 0 && !validate_client_)
        written = hello->WriteInt(client_secret_);
    if (!written) {
        server_.reset();
        pipe_.reset();
        return false;
    }
    // Queued before any caller can reach Send, so the hello is first on the wire, as
    // ShouldDispatchInputMessage demands of the peer.
    output_queue_.push_back(std::move(hello));
    return true;
}

// Returns false only when there is no pipe or this thread has no message loop. A later failure
// still gives true, because Fail has already told the listener.
bool Channel::ChannelImpl::Connect()
{
    if (!pipeValid())
        return false;
    base::MessageLoop* loop = base::MessageLoop::current();
    if (!loop)
        return false;
    // Remembered so that UpdateWatch and StopWatching can tell whether they run on the loop this
    // channel belongs to.
    runner_ = loop->task_runner();
    if (waiting_connect_ && !ProcessConnection()) {
        Fail();
        return true;
    }
    bool waiting;
    {
        std::lock_guard<std::mutex> guard(output_lock_);
        waiting = waiting_connect_;
    }
    if (!waiting) {
        reading_ = true;
        if (!ProcessOutgoingMessages()) {
            Fail();
            return true;
        }
    }
    UpdateWatch();
    return true;
}

// Returning true doesn't mean a client is there: with none waiting, accept leaves EAGAIN and
// server_ stays set. Callers check waiting_connect_ or server_ to tell the two apart.
bool Channel::ChannelImpl::ProcessConnection()
{
    if (!server_)
        return false;
    std::unique_ptr<NamedPipe> client = server_->accept(0);
    if (!client)
        return server_->error() == EAGAIN;
    {
        // SendNow on another thread reads both fields; setting them under one lock means it never
        // sees the wait ended without a pipe to write to.
        std::lock_guard<std::mutex> guard(output_lock_);
        pipe_ = std::move(client);
        waiting_connect_ = false;
    }
    // One instance: nobody else may attach while this client is here. The name
    // stays taken through the connected end.
    StopWatching();
    server_.reset();
    return true;
}

void Channel::ChannelImpl::OnIOReady(bool readable, bool writable)
{
    // While server_ is set, the event belongs to the listening handle and not to a connected
    // client.
    if (server_) {
        if (!ProcessConnection()) {
            Fail();
            return;
        }
        if (server_)
            return;
        reading_ = true;
        if (!ProcessOutgoingMessages()) {
            Fail();
            return;
        }
        // The client may have sent data before it was accepted, so a read is tried at once; the
        // queue was flushed just above, so a second write is skipped.
        readable = true;
        writable = false;
    }
    if (writable && !ProcessOutgoingMessages()) {
        Fail();
        return;
    }
    // The flag keeps a nested call from reading again while a listener is still handling a
    // message, which would mix up the order of the input.
    if (readable && reading_ && !processing_incoming_) {
        processing_incoming_ = true;
        const bool ok = ProcessIncomingMessages();
        processing_incoming_ = false;
        if (!ok) {
            Fail();
            return;
        }
    }
    UpdateWatch();
}

ChannelReader::ReadState Channel::ChannelImpl::ReadData(char* buffer, std::size_t bufferLen, std::size_t* bytesRead)
{
    *bytesRead = 0;
    if (!pipe_)
        return READ_FAILED;
    switch (pipe_->read(buffer, bufferLen, *bytesRead, 0)) {
    case NamedPipe::Result::Done:
        return READ_SUCCEEDED;
    case NamedPipe::Result::WouldBlock:
        return READ_PENDING;
    case NamedPipe::Result::Closed:
        return READ_FAILED; // the peer went away: a read of 0 bytes
    case NamedPipe::Result::Failed:
        break;
    }
    IPC_LOG(LOG_ERROR, "pipe error: %d", pipe_->error());
    return READ_FAILED;
}

bool Channel::ChannelImpl::ShouldDispatchInputMessage(const Message& message)
{
    // Both ends queue their hello before anything else, so a server refuses a
    // peer whose first message is something else, secret or not.
    if ((validate_client_ || ((mode_ & MODE_SERVER_FLAG) && !hello_received_)) && !message.IsHelloMessage())
        return false;
    return true;
}

bool Channel::ChannelImpl::HandleHelloMessage(const Message& message)
{
    // Fields are read in the order CreatePipe writes them: process id, then the secret if there is
    // one.
    PickleIterator iter(message);
    int pid = 0;
    bool valid = iter.ReadInt(&pid);
    if (valid && validate_client_) {
        int secret = 0;
        valid = iter.ReadInt(&secret) && secret == client_secret_;
    }
    if (!valid) {
        Close();
        listener()->OnChannelError();
        return false;
    }
    // Stored before the callback, so a listener that asks for peer_pid in OnChannelConnected gets
    // the new value.
    peer_pid_ = pid;
    validate_client_ = false;
    hello_received_ = true;
    listener()->OnChannelConnected(pid);
    return true;
}

bool Channel::ChannelImpl::Send(std::unique_ptr<Message> message)
{
    if (SendNow(std::move(message)) == Channel::SendState::Failed) {
        // The stream is broken; the caller reports the error.
        Close();
        return false;
    }
    UpdateWatch();
    return true;
}

Channel::SendState Channel::ChannelImpl::SendNow(std::unique_ptr<Message> message)
{
    std::lock_guard<std::mutex> guard(output_lock_);
    output_queue_.push_back(std::move(message));
    // Before the client is attached, or behind a write that waits for room, the
    // message waits its turn: the IO thread writes it with the others.
    if (waiting_connect_ || write_pending_)
        return Channel::SendState::Sent;
    if (!ProcessOutgoingMessagesLocked())
        return Channel::SendState::Failed;
    // Pending goes only to the caller whose write filled the pipe. Later callers get Sent from the
    // check above, since that first caller's AfterSendNow already brings the write watch.
    return write_pending_ ? Channel::SendState::Pending : Channel::SendState::Sent;
}

void Channel::ChannelImpl::AfterSendNow(Channel::SendState state)
{
    if (state == Channel::SendState::Failed)
        Fail();
    else
        UpdateWatch();
}

bool Channel::ChannelImpl::ProcessOutgoingMessages()
{
    std::lock_guard<std::mutex> guard(output_lock_);
    // A write that waits for room, or nothing to write, or a client not yet there:
    // only the completion of the pending write or the connection moves on.
    if (waiting_connect_)
        return true;
    return ProcessOutgoingMessagesLocked();
}

// The caller must hold output_lock_. A message leaves the queue only once it is fully written: if
// 60 of 100 bytes go out, output_offset_ becomes 60 and the next call sends the remaining 40
// before any other message. False means the stream can't be continued.
bool Channel::ChannelImpl::ProcessOutgoingMessagesLocked()
{
    write_pending_ = false;
    while (!output_queue_.empty()) {
        if (!pipe_)
            return false;
        const Message& front = *output_queue_.front();
        const char* data = static_cast<const char*>(front.data()) + output_offset_;
        const std::size_t left = front.size() - output_offset_;
        std::size_t written = 0;
        switch (pipe_->writeSome(data, left, written)) {
        case NamedPipe::Result::Done:
            output_offset_ += written;
            if (output_offset_ < front.size()) {
                write_pending_ = true;
                return true;
            }
            output_queue_.pop_front();
            output_offset_ = 0;
            break;
        case NamedPipe::Result::WouldBlock:
            write_pending_ = true;
            return true;
        case NamedPipe::Result::Closed:
        case NamedPipe::Result::Failed:
            IPC_LOG(LOG_ERROR, "pipe error: %d", pipe_->error());
            return false;
        }
    }
    return true;
}

// Brings the loop's watch in line with the current state, and so has to follow each change of
// handle, reading_ or write_pending_. Room to write is watched for only while a write is pending.
void Channel::ChannelImpl::UpdateWatch()
{
    int fd = -1;
    bool read = false;
    bool write = false;
    if (server_) {
        fd = server_->handle();
        read = true;
    } else if (pipe_) {
        fd = pipe_->handle();
        read = reading_;
        std::lock_guard<std::mutex> guard(output_lock_);
        write = write_pending_;
    }
    // After Close this also matches, as -1 and two false flags equal what StopWatching left, so a
    // call on a closed channel does nothing.
    if (fd == watched_fd_ && read == watch_read_ && write == watch_write_)
        return;
    StopWatching();
    base::MessageLoop* loop = base::MessageLoop::current();
    auto runner = runner_.lock();
    if (fd < 0 || !loop || !runner || loop->task_runner() != runner || (!read && !write))
        return;
    // The callback holds a bare this, so the watch must end before the object does; the
    // destructor's Close sees to that on the loop's thread.
    loop->WatchFileDescriptor(fd, read, write, [this](bool readable, bool writable) { OnIOReady(readable, writable); });
    watched_fd_ = fd;
    watch_read_ = read;
    watch_write_ = write;
}

void Channel::ChannelImpl::StopWatching()
{
    if (watched_fd_ < 0)
        return;
    // Only the loop's own thread may touch its watches; a loop that has ended
    // has none left.
    base::MessageLoop* loop = base::MessageLoop::current();
    auto runner = runner_.lock();
    if (loop && runner && loop->task_runner() == runner)
        loop->StopWatchingFileDescriptor(watched_fd_);
    watched_fd_ = -1;
    watch_read_ = false;
    watch_write_ = false;
}

void Channel::ChannelImpl::Fail()
{
    // A channel already closed, by the listener or by a refused hello, stops here, so the error
    // isn't reported twice.
    if (!pipeValid())
        return;
    Close();
    // Callers return right after Fail without touching the channel again; keep it so, as the
    // listener may react in its own way.
    listener()->OnChannelError();
}

// Can be called repeatedly. The watch ends before its handle is released, and messages not yet
// written are discarded.
void Channel::ChannelImpl::Close()
{
    StopWatching();
    server_.reset();
    reading_ = false;
    // Declared before the guard, so it is destroyed after the guard has released the lock.
    std::deque<std::unique_ptr<Message>> dropped; // deleted outside the lock
    std::lock_guard<std::mutex> guard(output_lock_);
    pipe_.reset();
    write_pending_ = false;
    dropped.swap(output_queue_);
    output_offset_ = 0;
}

} // namespace IPC
