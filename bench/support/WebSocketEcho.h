#pragma once

// The anchor of the push benchmark: a bare websocketpp echo on loopback, a
// server that sends every text frame back and a client, each with the event loop
// of its own thread, as the stand-in and our client have theirs. Built apart, at
// the language level its library compiles in; this header names none of its types.
#include <memory>
#include <string>

class WebSocketEcho {
public:
    // Starts both sides and connects the client; ok() tells whether it opened.
    WebSocketEcho();
    ~WebSocketEcho();
    WebSocketEcho(const WebSocketEcho&) = delete;
    WebSocketEcho& operator=(const WebSocketEcho&) = delete;

    bool ok() const;
    // Sends the text and waits until it is back; the text that came back (empty
    // after 10 s without it).
    std::string roundTrip(const std::string& text);

private:
    struct Sides;
    std::unique_ptr<Sides> m_sides;
};
