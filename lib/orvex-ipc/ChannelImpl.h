#pragma once

#include "Channel.h"
#include "ChannelReader.h"

#include <deque>
#include <memory>
#include <mutex>
#include <string>

class NamedPipe;

namespace base {
class TaskRunner;
}

namespace IPC {

// The pipe end of a channel. The server listens on the pipe's name, takes one
// client, then stops listening; both sides send their hello first, so the first
// message a server reads must be the client's hello. Writes go out one message
// at a time and only as fast as the peer reads; reads come in chunks of at most
// 4096 bytes. Everything runs on the IO thread except SendNow: a sending thread
// writes its message itself when nothing waits before it, which spares the IO
// thread a wake-up per message; the output state is under output_lock_ for that.
class Channel::ChannelImpl : public ChannelReader {
public:
    ChannelImpl(const std::string& channelId, int mode, Listener* listener);
    ~ChannelImpl() override;

    bool Connect();
    void Close();
    bool Send(std::unique_ptr<Message> message);
    Channel::SendState SendNow(std::unique_ptr<Message> message);
    void AfterSendNow(Channel::SendState state);
    std::int32_t peer_pid() const { return peer_pid_; }
    bool pipe_created() const { return pipe_created_; }

    // "\\.\pipe\orvex." and the channel id; an id "name\secret" gives the name
    // without its last character and the client secret.
    static std::string PipeName(const std::string& channelId, std::int32_t* secret);

private:
    ReadState ReadData(char* buffer, std::size_t bufferLen, std::size_t* bytesRead) override;
    bool ShouldDispatchInputMessage(const Message& message) override;
    bool DidEmptyInputBuffers() override { return true; }
    bool HandleHelloMessage(const Message& message) override;

    bool CreatePipe(const std::string& channelId, int mode);
    bool ProcessConnection();
    // Under output_lock_.
    bool ProcessOutgoingMessagesLocked();
    bool ProcessOutgoingMessages();
    void OnIOReady(bool readable, bool writable);
    void UpdateWatch();
    void StopWatching();
    // Closes and tells the listener, once, unless the pipe is already gone.
    void Fail();
    bool pipeValid() const { return server_ || pipe_; }

    int mode_;
    std::unique_ptr<NamedPipe> server_; // listening end while waiting for the client
    std::int32_t peer_pid_ = 0;
    bool processing_incoming_ = false;
    bool validate_client_ = false;
    bool hello_received_ = false;
    bool reading_ = false;
    bool pipe_created_ = false;
    std::int32_t client_secret_ = 0;

    // Guards the output: the fields below, and pipe_ against being replaced or
    // closed while another thread writes. The IO thread reads pipe_ without it.
    std::mutex output_lock_;
    std::unique_ptr<NamedPipe> pipe_;   // the connected end
    bool waiting_connect_;
    bool write_pending_ = false;
    std::deque<std::unique_ptr<Message>> output_queue_;
    std::size_t output_offset_ = 0; // bytes of the front message already written

    std::weak_ptr<base::TaskRunner> runner_; // the loop the pipe is watched on
    int watched_fd_ = -1;
    bool watch_read_ = false;
    bool watch_write_ = false;
};

} // namespace IPC
