/*
 * Connects to a WebSocket address and lets a caller block for the next message while the event
 * loop runs on a second thread. The loop's handlers record the opening, a failure or the newest
 * payload in Side under its lock and signal the condition variable, on which the constructor and
 * next wait.
 */
#include "WebSocketClient.h"

#include <websocketpp/client.hpp>
#include <websocketpp/config/asio_no_tls_client.hpp>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

using Client = websocketpp::client<websocketpp::config::asio_client>;

struct WebSocketClient::Side {
    Client client;
    std::thread thread;
    websocketpp::connection_hdl connection;
    std::mutex lock; // guards the members below
    std::condition_variable changed;
    bool open = false;
    bool failed = false;
    bool arrived = false;
    std::string frame;
};

WebSocketClient::WebSocketClient(const std::string& address)
    : m_side(std::make_unique<Side>())
{
    Side& s = *m_side;
    s.client.clear_access_channels(websocketpp::log::alevel::all);
    s.client.clear_error_channels(websocketpp::log::elevel::all);
    s.client.init_asio();
    s.client.set_open_handler([&s](websocketpp::connection_hdl) {
        std::lock_guard<std::mutex> hold(s.lock);
        s.open = true;
        s.changed.notify_all();
    });
    s.client.set_fail_handler([&s](websocketpp::connection_hdl) {
        std::lock_guard<std::mutex> hold(s.lock);
        s.failed = true;
        s.changed.notify_all();
    });
    s.client.set_message_handler([&s](websocketpp::connection_hdl, Client::message_ptr message) {
        std::lock_guard<std::mutex> hold(s.lock);
        // A later frame overwrites one not yet read; only the newest is kept.
        s.frame = message->get_payload();
        s.arrived = true;
        s.changed.notify_all();
    });
    std::error_code error;
    auto connection = s.client.get_connection(address, error);
    if (!error) {
        s.connection = connection->get_handle();
        s.client.connect(connection);
    }
    // Started after connect so that the loop has work queued, since run returns once nothing is
    // left to do. If get_connection gave an error, nothing is queued: neither flag gets set, the
    // wait below lasts its full 10 s and ok stays false.
    s.thread = std::thread([&s] { s.client.run(); });
    std::unique_lock<std::mutex> hold(s.lock);
    s.changed.wait_for(hold, std::chrono::seconds(10), [&s] { return s.open || s.failed; });
}

WebSocketClient::~WebSocketClient()
{
    // Makes run return even while the connection is open; otherwise the join could block.
    m_side->client.stop();
    m_side->thread.join();
}

bool WebSocketClient::ok() const
{
    std::lock_guard<std::mutex> hold(m_side->lock);
    return m_side->open;
}

bool WebSocketClient::send(const std::string& text)
{
    std::error_code error;
    m_side->client.send(m_side->connection, text, websocketpp::frame::opcode::text, error);
    return !error;
}

void WebSocketClient::expect()
{
    std::lock_guard<std::mutex> hold(m_side->lock);
    m_side->arrived = false;
}

std::string WebSocketClient::next()
{
    Side& s = *m_side;
    std::unique_lock<std::mutex> hold(s.lock);
    if (!s.changed.wait_for(hold, std::chrono::seconds(10), [&s] { return s.arrived; }))
        return std::string();
    // arrived stays set, so another call without expect returns this frame again at once.
    return s.frame;
}
