#pragma once

// A bare websocketpp client on its own event-loop thread: the client of the
// push benchmark's echo, and the listener of the inbox benchmark's anchor where
// our event-bus client listens.
// Built apart, at the language level its library compiles in; this header
// names none of its types.
#include <memory>
#include <string>

class WebSocketClient {
public:
    // Connects to the address ("ws://HOST:PORT/PATH") and waits for the opening.
    explicit WebSocketClient(const std::string& address);
    ~WebSocketClient();
    WebSocketClient(const WebSocketClient&) = delete;
    WebSocketClient& operator=(const WebSocketClient&) = delete;

    bool ok() const;
    bool send(const std::string& text);
    // The next text frame that arrives from now on; empty after 10 s without one.
    // Call expect first, then make the peer send, then next.
    void expect();
    std::string next();

private:
    struct Side;
    std::unique_ptr<Side> m_side;
};
