#pragma once

#include <cstdint>
#include <string>

// A named connection to one peer program. Held through shared ownership; every
// operation reports failure as false.
class IPCConnectInterface {
public:
    // The channel name; empty without a channel.
    virtual std::string getName() = 0;
    // Starts listening for the peer; with waitConnected, waits (for a limited
    // time) until it has connected.
    virtual bool start(bool waitConnected) = 0;
    virtual void close() = 0;
    // Sends a request and waits for its answer for at most timeoutMs (-1: no
    // limit). The wide forms travel in the system's code page.
    virtual bool sendSyncW(const std::u16string& text, std::u16string& reply, std::int32_t timeoutMs) = 0;
    virtual bool sendSync(const std::string& text, std::string& reply, std::int32_t timeoutMs) = 0;
    // Sends a notice; the wide form travels as UTF-8.
    virtual bool sendW(const std::u16string& text) = 0;
    virtual bool send(const std::string& text) = 0;
    virtual bool isClosed() = 0;

protected:
    ~IPCConnectInterface() = default;
};
