#include "WebSocketEcho.h"

#include <websocketpp/client.hpp>
#include <websocketpp/config/asio_no_tls.hpp>
#include <websocketpp/config/asio_no_tls_client.hpp>
#include <websocketpp/server.hpp>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

using Server = websocketpp::server<websocketpp::config::asio>;
using Client = websocketpp::client<websocketpp::config::asio_client>;

struct WebSocketEcho::Sides {
    Server server;
    Client client;
    std::thread serverThread;
    std::thread clientThread;
    websocketpp::connection_hdl connection;
    std::mutex lock; // guards the members below
    std::condition_variable changed;
    bool open = false;
    bool failed = false;
    bool arrived = false;
    std::string echoed;
};

WebSocketEcho::WebSocketEcho()
    : m_sides(std::make_unique<Sides>())
{
    Sides& s = *m_sides;
    s.server.clear_access_channels(websocketpp::log::alevel::all);
    s.server.clear_error_channels(websocketpp::log::elevel::all);
    s.server.init_asio();
    s.server.set_reuse_addr(true);
    s.server.set_message_handler([&s](websocketpp::connection_hdl handle, Server::message_ptr message) {
        std::error_code ignored;
        s.server.send(handle, message->get_payload(), message->get_opcode(), ignored);
    });
    std::error_code error;
    s.server.listen(asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0), error);
    s.server.start_accept(error);
    const unsigned short port = s.server.get_local_endpoint(error).port();
    s.serverThread = std::thread([&s] { s.server.run(); });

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
        s.echoed = message->get_payload();
        s.arrived = true;
        s.changed.notify_all();
    });
    auto connection = s.client.get_connection("ws://127.0.0.1:" + std::to_string(port), error);
    if (!error) {
        s.connection = connection->get_handle();
        s.client.connect(connection);
    }
    s.clientThread = std::thread([&s] { s.client.run(); });
    std::unique_lock<std::mutex> hold(s.lock);
    s.changed.wait_for(hold, std::chrono::seconds(10), [&s] { return s.open || s.failed; });
}

WebSocketEcho::~WebSocketEcho()
{
    Sides& s = *m_sides;
    s.client.stop();
    s.server.stop();
    s.clientThread.join();
    s.serverThread.join();
}

bool WebSocketEcho::ok() const
{
    std::lock_guard<std::mutex> hold(m_sides->lock);
    return m_sides->open;
}

std::string WebSocketEcho::roundTrip(const std::string& text)
{
    Sides& s = *m_sides;
    {
        std::lock_guard<std::mutex> hold(s.lock);
        s.arrived = false;
    }
    std::error_code error;
    s.client.send(s.connection, text, websocketpp::frame::opcode::text, error);
    std::unique_lock<std::mutex> hold(s.lock);
    if (error || !s.changed.wait_for(hold, std::chrono::seconds(10), [&s] { return s.arrived; }))
        return std::string();
    return s.echoed;
}
