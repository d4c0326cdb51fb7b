#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace IPC {

class Listener;
class Message;

// One end of a message channel over a named pipe. Created, connected, read and
// closed on one thread that runs an IO message loop; other threads may hand it
// messages to write (SendNow), which it writes at once when nothing is waiting.
class Channel {
public:
    enum ModeFlags {
        MODE_NO_FLAG = 0x0,
        MODE_SERVER_FLAG = 0x1,
        MODE_CLIENT_FLAG = 0x2,
        MODE_NAMED_FLAG = 0x4,
    };
    enum Mode {
        MODE_NONE = MODE_NO_FLAG,
        MODE_SERVER = MODE_SERVER_FLAG,
        MODE_CLIENT = MODE_CLIENT_FLAG,
        MODE_NAMED_SERVER = MODE_SERVER_FLAG | MODE_NAMED_FLAG,
        MODE_NAMED_CLIENT = MODE_CLIENT_FLAG | MODE_NAMED_FLAG,
    };

    // Creates (server) or opens (client) the pipe at once; a failure is told to
    // the listener and leaves a channel whose Connect fails.
    Channel(const std::string& channelId, int mode, Listener* listener);
    ~Channel();
    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;

    bool Connect();
    void Close();
    // Takes the message; false when writing it failed at once.
    bool Send(std::unique_ptr<Message> message);

    // Any thread: queues the message behind those waiting and writes what the pipe
    // takes now. Pending: part of the queue waits for room; Failed: the write
    // failed. Either one is handed to AfterSendNow on the IO thread.
    enum class SendState { Sent, Pending, Failed };
    SendState SendNow(std::unique_ptr<Message> message);
    // IO thread: watches for room to write the rest, or closes the failed channel
    // and tells the listener (once, as for any failure).
    void AfterSendNow(SendState state);
    std::int32_t peer_pid() const;
    // False when the pipe could not be created or opened.
    bool pipe_created() const;

    class ChannelImpl;

private:
    std::unique_ptr<ChannelImpl> channel_impl_;
};

} // namespace IPC
