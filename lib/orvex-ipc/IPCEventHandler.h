#pragma once

#include <string>

// What users of a connection implement to hear from its peer. Called on the
// connection's IO thread, or on a thread that waits in a synchronous send.
class IPCEventHandler {
public:
    virtual ~IPCEventHandler() = default;
    virtual void onConnected() {}
    virtual void onDisconnected() {}
    // A notice, or with isSync a request whose answer is what is written to reply.
    virtual void onMessage(const std::string& /*data*/, std::string& /*reply*/, bool /*isSync*/) {}
};
