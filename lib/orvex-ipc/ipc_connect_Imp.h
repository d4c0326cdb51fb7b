#pragma once

#include "IPCConnectInterface.h"
#include "orvex_ipc/ipc_channel.h"

#include <functional>
#include <memory>
#include <string>

class IPCEventHandler;
namespace base {
class WaitableEvent;
}

namespace orvex {

// A connection: one named channel, always the server end, whose peer events go
// to an IPCEventHandler.
class ipc_connect_Imp : public ox_ipc_channel_callback, public IPCConnectInterface {
public:
    // How long start(true) waits for the peer.
    static constexpr int kConnectWaitMs = 30000;

    explicit ipc_connect_Imp(const std::string& channelName);
    ~ipc_connect_Imp();
    ipc_connect_Imp(const ipc_connect_Imp&) = delete;
    ipc_connect_Imp& operator=(const ipc_connect_Imp&) = delete;

    std::string getName() override;
    bool start(bool waitConnected) override;
    void close() override;
    bool sendSyncW(const std::u16string& text, std::u16string& reply, std::int32_t timeoutMs) override;
    bool sendSync(const std::string& text, std::string& reply, std::int32_t timeoutMs) override;
    bool sendW(const std::u16string& text) override;
    bool send(const std::string& text) override;
    bool isClosed() override;

    // Set by the creator before start; not owned.
    IPCEventHandler* handler = nullptr;
    // Receives the connection's log texts (UTF-16); empty (the default), they go nowhere.
    std::function<void(const std::u16string&)> log;
    bool useManagerHandler = true;
    bool restartOnError = false;

private:
    void onConnected(ox_ipc_channel* channel) override;
    void onDisconnected(ox_ipc_channel* channel) override;
    bool onReceived(std::int32_t id, const std::string& data, std::string& reply, bool isSync) override;
    void onThreadStarted(ox_ipc_thread*) override {}
    void onThreadStopped(ox_ipc_thread*) override {}

    IPCEventHandler* currentHandler();
    void writeLog(const std::u16string& text);

    std::shared_ptr<ox_ipc_channel> channel;
    std::unique_ptr<base::WaitableEvent> connectedEvent;
};

} // namespace orvex
