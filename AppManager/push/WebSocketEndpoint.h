#pragma once

#include "uptr.h"

#include <cstdint>
#include <functional>
#include <string>
#include <system_error>

// One WebSocket client connection at a time, with an event loop of its own: over
// plain TCP for "ws" and "http" addresses, over TLS for "wss" and "https" ones. A
// TLS peer must present a certificate chain that the system trusts (or the
// authorities named by SSL_CERT_FILE and SSL_CERT_DIR, as for the HTTP client)
// for the host name of the address.
//
// The handlers run on the thread that runs run(), and only there. send, close and
// stop may be called from any thread. The access log goes to the program's log at
// DEBUG, on the channels connect, disconnect and app; the error log is silent.
//
// This header names no type of the WebSocket library: its implementation is built
// apart, in the language level that library compiles in.
class WebSocketEndpoint {
public:
    struct Handlers {
        std::function<void()> open;
        // The open connection has ended, by either side or by a broken transport.
        std::function<void()> close;
        // The connection attempt failed before it opened, for the reason given.
        std::function<void(const std::error_code& error)> fail;
        std::function<void(const std::string& payload)> message;
    };

    static uptr<WebSocketEndpoint> create(Handlers handlers);
    virtual ~WebSocketEndpoint() = default;

    // Makes a connection to the address and starts it; false, with the library's
    // message in `error`, when the address is refused. Not while run() runs.
    virtual bool connect(const std::string& url, std::string& error) = 0;
    // Runs the event loop until the connection has ended or stop() was called.
    virtual void run() = 0;
    // Ends run() as soon as the handler that runs now returns; no handler runs
    // afterwards, and the connection is dropped when the endpoint goes.
    virtual void stop() = 0;
    // Sends one text frame on the connection.
    virtual std::error_code send(const std::string& text) = 0;
    // Starts the closing handshake; the close handler follows when it is done.
    virtual std::error_code close(uint16_t code, const std::string& reason) = 0;
    // One line on the access log's app channel.
    virtual void logApp(const std::string& line) = 0;
};
