/*
 * Runs a loopback echo server on its own thread and a WebSocketClient connected to it, so that a
 * round trip covers one text's way there and back. The server listens and runs before the client
 * is built, because the client's constructor blocks until the handshake ends or times out.
 */
#include "WebSocketEcho.h"

#include "WebSocketClient.h"

#include <websocketpp/config/asio_no_tls.hpp>
#include <websocketpp/server.hpp>

#include <thread>

using Server = websocketpp::server<websocketpp::config::asio>;

struct WebSocketEcho::Sides {
    Server server;
    std::thread serverThread;
    std::unique_ptr<WebSocketClient> client;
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
    // Port 0 lets the system pick a free port, read back below for the client's address.
    s.server.listen(asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0), error);
    s.server.start_accept(error);
    const unsigned short port = s.server.get_local_endpoint(error).port();
    s.serverThread = std::thread([&s] { s.server.run(); });
    s.client = std::make_unique<WebSocketClient>("ws://127.0.0.1:" + std::to_string(port));
}

WebSocketEcho::~WebSocketEcho()
{
    Sides& s = *m_sides;
    s.client.reset();
    s.server.stop();
    s.serverThread.join();
}

bool WebSocketEcho::ok() const
{
    return m_sides->client->ok();
}

std::string WebSocketEcho::roundTrip(const std::string& text)
{
    WebSocketClient& client = *m_sides->client;
    // Must precede the send: if the flag were cleared after a fast echo had arrived, next would
    // wait out its 10 s.
    client.expect();
    if (!client.send(text))
        return std::string();
    return client.next();
}
