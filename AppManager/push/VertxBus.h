#pragma once

#include "WebSocketEndpoint.h"
#include "uptr.h"

#include <json/json.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

// The client side of the push service's event bus: JSON text frames over one
// WebSocket that register interest in an address, keep the connection alive with
// a ping every 5 s, and deliver what is sent to a registered address.
//
// One client serves one connection attempt: it never reconnects, and an attempt
// that failed leaves it Connecting for good, so its owner deletes it and makes a
// new one. Open, close and failure reach the owner's callbacks; a connection whose
// loop ends without either (an exception out of it) is reported closed, or failed
// while it was still connecting. A frame the JSON reader refuses is dropped with a
// log line.
//
// Threads: the owner's thread constructs, connects, registers, closes and
// deletes; a network thread per connection runs every callback and every handler;
// a ping thread per open connection sends the pings. The destructor waits for the
// network thread, so it never runs on it (no callback deletes its client).
class VertxBus {
public:
    enum State { Connecting = 0, Open = 1, Closing = 2, Closed = 3 };

    // Made for each delivery: the client that received the frame and the frame's
    // "replyAddress" (empty when it has none).
    struct VertxBusReplier {
        VertxBus* bus = nullptr;
        std::string replyAddress;
    };

    using Handler = std::function<void(const Json::Value& body, const VertxBusReplier& replier)>;
    using OpenCallback = std::function<void()>;
    using CloseCallback = std::function<void()>;
    // The error of the attempt, or the refused-connection code with the body of an
    // "err" frame (a null value for a transport failure).
    using FailCallback = std::function<void(const std::error_code& error, const Json::Value& body)>;

    static constexpr int kPingInterval = 5000;
    // How long the destructor lets a normal close take before it drops the
    // connection: a server that stopped answering does not hold the caller.
    static constexpr std::chrono::milliseconds kCloseLimit {2000};

    VertxBus();
    // Closes an open connection normally and drops an unfinished attempt, then
    // waits for the network and ping threads.
    ~VertxBus();
    VertxBus(const VertxBus&) = delete;
    VertxBus& operator=(const VertxBus&) = delete;

    // The address a URL connects to: the scheme and host in lower case (the path
    // and query as they are), with "/websocket" appended unless it already ends so
    // in any letter case.
    static std::string targetUrl(const std::string& url);

    // Starts one connection attempt; true when it was started, and the outcome
    // then comes through a callback on the network thread. False, with a line in
    // the access log, when the client is not Closed or the address is refused.
    bool connect(const std::string& url, OpenCallback onOpen, CloseCallback onClose, FailCallback onFail);

    // Adds a handler for an address while Open; the first handler of an address
    // sends the register frame. False when not Open, for an empty handler, or when
    // the frame could not be sent.
    bool registerHandler(const std::string& address, Handler handler);
    // Removes every handler of the address (an empty handler) or the first one
    // holding the same plain function; any other callable matches none. The last
    // one gone sends the unregister frame. False when not Open or the send failed.
    bool unregisterHandler(const std::string& address, Handler handler = Handler());

    // Starts a normal close (code 1000) of an open connection; the state is Closing
    // until the close completes.
    bool close();
    // Sends the ping frame on an open connection.
    bool ping();

    State state() const { return static_cast<State>(m_state.load()); }

private:
    void onOpen();
    void onClose();
    void onFail(const std::error_code& error);
    void dispatchMessage(const std::string& payload);
    // After the network thread's loop: the close or failure the endpoint never reported.
    void reportLoopEnd();
    void pingLoop();
    void stopPinging();
    bool send(const std::string& text);

    uptr<WebSocketEndpoint> m_endpoint;
    std::atomic<int> m_state {Closed};
    std::atomic<bool> m_running {false};
    int m_pingInterval = kPingInterval;
    std::thread m_networkThread;
    std::mutex m_loopMutex; // guards m_loopRunning
    std::condition_variable m_loopEnded;
    bool m_loopRunning = false;
    // Whether this attempt's close or failure reached the owner; network thread only.
    bool m_endReported = false;
    // Set by the destructor: a loop it stops reports nothing to the owner.
    std::atomic<bool> m_destroying {false};
    std::thread m_pingThread;
    std::mutex m_handlersMutex; // guards m_handlers; never held while a frame goes out or a handler runs
    std::map<std::string, std::vector<Handler>> m_handlers;
    // Reads every received frame, on the network thread only.
    std::unique_ptr<Json::CharReader> m_reader;
    // Written by connect before its network thread starts, read only there.
    OpenCallback m_onOpen;
    CloseCallback m_onClose;
    FailCallback m_onFail;
    // The ping thread sleeps on these, so that a close ends it at once.
    std::mutex m_pingMutex;
    std::condition_variable m_pingCondition;
};
