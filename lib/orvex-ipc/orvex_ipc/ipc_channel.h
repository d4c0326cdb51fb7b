#pragma once

#include "Listener.h"
#include "orvex_ipc/ipc_thread.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace base {
class WaitableEvent;
}
namespace IPC {
class Message;
class SyncChannel;
}

class ox_ipc_channel;

// Receives the events of an ox_ipc_channel, on its IO thread (or on a thread
// that waits in a synchronous send of the same channel).
class ox_ipc_channel_callback {
public:
    virtual void onConnected(ox_ipc_channel* channel) = 0;
    virtual void onDisconnected(ox_ipc_channel* channel) = 0;
    // A notice (isSync false) or a request whose answer is what the callee
    // writes into reply. The result is not used.
    virtual bool onReceived(std::int32_t id, const std::string& data, std::string& reply, bool isSync) = 0;
    virtual void onThreadStarted(ox_ipc_thread* thread) = 0;
    virtual void onThreadStopped(ox_ipc_thread* thread) = 0;

protected:
    ~ox_ipc_channel_callback() = default;
};

// One named channel with its own IO thread "ORVEXIPCTHREAD". It builds a
// synchronous channel for its pipe on that thread, follows the connection in its
// state bits, starts again after failures, turns the two application message
// types into callback calls and answers synchronous requests.
class ox_ipc_channel : public IPC::Listener,
                       public ox_ipc_thread::Delegate,
                       public std::enable_shared_from_this<ox_ipc_channel> {
public:
    enum StateBits : std::int32_t {
        STATE_CONNECTED = 0x01,
        STATE_ERROR = 0x02,
        STATE_STARTING = 0x04,
        STATE_CLOSING = 0x08,
        STATE_CLOSED = 0x10,
    };

    ox_ipc_channel(const std::string& name, std::int32_t mode);
    ~ox_ipc_channel() override;

    // Prepares a start: creates and starts the IO thread when the channel is new,
    // closing or closed. False for an empty name or mode 0.
    bool init(bool restartOnError, ox_ipc_channel_callback* callback);
    // Starts the synchronous channel after the delay, unless connected. Always true.
    bool start(int delayMs);
    // Closes the channel and stops the IO thread; waits for it. Not on the IO thread.
    void close();

    bool isConnected();
    bool isState(std::int32_t value);
    bool hasFlag(std::int32_t mask);
    // Sends a notice or a reply when connected; drops it otherwise.
    bool Send(std::unique_ptr<IPC::Message> message);

    const std::string& name() const { return name_; }
    std::int32_t mode() const { return mode_; }
    std::int32_t flags();
    // The IO thread's id; a default id without a thread.
    std::thread::id threadId();
    // The current synchronous channel, kept alive for as long as the caller holds it.
    std::shared_ptr<IPC::SyncChannel> syncChannel();

    // IPC::Listener
    bool OnMessageReceived(const IPC::Message& message) override;
    void OnChannelConnected(std::int32_t peerPid) override;
    void OnChannelError() override;
    void OnChannelCreateFailed(int systemError) override;

    // ox_ipc_thread::Delegate
    void OnThreadStarted(ox_ipc_thread* thread) override;
    void OnThreadStopping(ox_ipc_thread* thread) override;

private:
    void doStart(int delayMs);
    void doClose();
    void OnMessage(const struct OX_IPC_MESSAGE_PARAM& param);
    void OnMessageSync(const struct OX_IPC_MESSAGE_PARAM& param, std::unique_ptr<IPC::Message> reply);
    ox_ipc_channel_callback* callback();

    // Guards flags_, channel_, callback_, restartOnError_, thread_.
    std::recursive_mutex stateLock_;
    // Guards threadRunning_.
    std::recursive_mutex threadLock_;

    std::shared_ptr<IPC::SyncChannel> channel_;
    std::unique_ptr<base::WaitableEvent> shutdownEvent_;
    std::unique_ptr<ox_ipc_thread> thread_;
    ox_ipc_channel_callback* callback_ = nullptr;
    std::int32_t threadRunning_ = 0;
    std::int32_t flags_ = 0;
    bool restartOnError_ = true;
    const std::string name_;
    const std::int32_t mode_;
    int createFailures_ = 0; // IO thread: pipe creations failed in a row
};
