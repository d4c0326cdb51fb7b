#pragma once

#include <cstdint>

namespace IPC {

class Message;

// Receives what happens on a channel.
class Listener {
public:
    // A whole message other than the hello. A received message is only valid
    // during the call; keep a copy to hold on to it.
    virtual bool OnMessageReceived(const Message& message) = 0;
    // The peer's hello arrived.
    virtual void OnChannelConnected(std::int32_t /*peerPid*/) {}
    // The channel failed and is closed.
    virtual void OnChannelError() {}
    // The pipe could not be created or opened (an errno value).
    virtual void OnChannelCreateFailed(int /*systemError*/) {}
    virtual ~Listener() = default;
};

} // namespace IPC
