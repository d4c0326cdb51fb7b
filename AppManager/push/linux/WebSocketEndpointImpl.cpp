// The WebSocket endpoint over websocketpp's asio transport, plain and TLS. This
// file alone includes the library: its headers compile as C++17 only, so the build
// compiles it at that level, behind an interface that names none of its types.
#include "WebSocketEndpoint.h"

#include "Log.h"

#include <websocketpp/client.hpp>
#include <websocketpp/config/asio_client.hpp>

#include <asio/ssl/host_name_verification.hpp>

#include <atomic>
#include <memory>

namespace {

// Turns an address into a running WebSocket connection: the scheme picks a plain or a TLS client,
// built at first use and kept, and later calls go to the client picked last. connect comes before
// run, because it queues the work that the event loop carries out. Library events return through
// one set of handlers that the outer endpoint owns and both clients refer to. Log lines pass
// through a policy class built into the library's configuration.
void writeAccessLine(const char* channel, const char* text)
{
    ULOG_DEBUG("websocket [%s] %s", channel, text);
}

// The endpoint's log policy: the lines of the enabled channels go to the program's
// log at DEBUG instead of a stream.
template <typename concurrency, typename names>
class ProgramLog {
public:
    using level = websocketpp::log::level;

    // With no mask given, m_static keeps all bits set, so any channel can be enabled later.
    explicit ProgramLog(websocketpp::log::channel_type_hint::value = websocketpp::log::channel_type_hint::access) {}
    ProgramLog(level channels, websocketpp::log::channel_type_hint::value)
        : m_static(channels)
    {
    }

    void set_channels(level channels)
    {
        // none has no bits, so the OR below would change nothing; it is taken as a request to
        // switch everything off.
        if (channels == names::none) {
            clear_channels(names::all);
            return;
        }
        // Adds to the channels already on, limited to those in m_static: with m_static 0x3, asking
        // for 0x6 enables only 0x2.
        m_dynamic |= channels & m_static;
    }
    void clear_channels(level channels) { m_dynamic &= ~channels; }
    void write(level channel, const std::string& text) { write(channel, text.c_str()); }
    void write(level channel, const char* text)
    {
        if (dynamic_test(channel))
            writeAccessLine(names::channel_name(channel), text);
    }
    bool static_test(level channel) const { return (channel & m_static) != 0; }
    bool dynamic_test(level channel) { return (channel & m_dynamic) != 0; }

private:
    const level m_static = 0xffffffff;
    // Set on the caller's thread, read on the network thread.
    std::atomic<level> m_dynamic {0};
};

// Swaps the log types in the endpoint and in its transport alike. The transport has to be named
// again here, since the one in Base is built from Base's own transport_config and would keep the
// library's loggers.
template <class Base>
struct LoggedConfig : Base {
    using type = LoggedConfig;
    using alog_type = ProgramLog<typename Base::concurrency_type, websocketpp::log::alevel>;
    using elog_type = ProgramLog<typename Base::concurrency_type, websocketpp::log::elevel>;
    struct transport_config : Base::transport_config {
        using alog_type = typename type::alog_type;
        using elog_type = typename type::elog_type;
    };
    using transport_type = websocketpp::transport::asio::endpoint<transport_config>;
};

using PlainConfig = LoggedConfig<websocketpp::config::asio_client>;
using TlsConfig = LoggedConfig<websocketpp::config::asio_tls_client>;

// Hides the configuration type, so that the plain and the TLS client, unrelated template
// instances, can be reached through one pointer.
class Client {
public:
    virtual ~Client() = default;
    virtual bool connect(const std::string& url, std::string& error) = 0;
    virtual void run() = 0;
    virtual void stop() = 0;
    virtual std::error_code send(const std::string& text) = 0;
    virtual std::error_code close(uint16_t code, const std::string& reason) = 0;
};

template <class Config>
class ClientOf final : public Client {
public:
    explicit ClientOf(const WebSocketEndpoint::Handlers& handlers)
        : m_handlers(handlers)
    {
        using websocketpp::log::alevel;
        using websocketpp::log::elevel;
        // set_channels only adds, so whatever the configuration enabled is cleared before the
        // three wanted channels go on.
        m_client.clear_access_channels(alevel::all);
        m_client.set_access_channels(alevel::connect);
        m_client.set_access_channels(alevel::disconnect);
        m_client.set_access_channels(alevel::app);
        m_client.clear_error_channels(elevel::all);
        // The library accepts this once per client, which is why it stands here and not in
        // connect, which may run again.
        m_client.init_asio();
        m_client.set_open_handler([this](websocketpp::connection_hdl) {
            if (m_handlers.open)
                m_handlers.open();
        });
        m_client.set_close_handler([this](websocketpp::connection_hdl) {
            if (m_handlers.close)
                m_handlers.close();
        });
        m_client.set_fail_handler([this](websocketpp::connection_hdl handle) {
            if (!m_handlers.fail)
                return;
            // The handle is a weak reference. If the connection is already gone, the lookup's own
            // error is passed on instead of the connection's.
            std::error_code error;
            auto connection = m_client.get_con_from_hdl(handle, error);
            m_handlers.fail(connection ? connection->get_ec() : error);
        });
        m_client.set_message_handler([this](websocketpp::connection_hdl, typename Endpoint::message_ptr message) {
            if (m_handlers.message)
                m_handlers.message(message->get_payload());
        });
        // Overload resolution on the client's type picks the TLS setup or the empty one, as a
        // plain client has no TLS handler to set.
        initTls(m_client);
    }

    bool connect(const std::string& url, std::string& error) override
    {
        // The loop of an earlier connection ran out of work and stopped.
        m_client.get_io_service().restart();
        // The TLS context is made while the connection is made, before the
        // connection knows its address.
        m_host = websocketpp::uri(url).get_host();
        std::error_code failure;
        auto connection = m_client.get_connection(url, failure);
        if (failure) {
            error = failure.message();
            return false;
        }
        // Stored only after the address was accepted, and before the loop runs, so a handler that
        // sends from the open event finds it.
        m_handle = connection->get_handle();
        // Only starts the attempt; true says nothing of its outcome, which reaches the open or
        // fail handler during run().
        m_client.connect(connection);
        return true;
    }

    void run() override { m_client.run(); }
    // A stop that lands between connect and run still counts: the loop stays stopped until the
    // next connect restarts it, so run returns at once.
    void stop() override { m_client.stop(); }

    // The weak handle makes a send before any connection, or after it has gone, come back as an
    // error rather than touch a dead object.
    std::error_code send(const std::string& text) override
    {
        std::error_code error;
        m_client.send(m_handle, text, websocketpp::frame::opcode::text, error);
        return error;
    }

    std::error_code close(uint16_t code, const std::string& reason) override
    {
        std::error_code error;
        m_client.close(m_handle, code, reason, error);
        return error;
    }

private:
    using Endpoint = websocketpp::client<Config>;

    void initTls(websocketpp::client<PlainConfig>&) {}

    // Every TLS connection verifies the peer's chain against the trusted
    // authorities and its certificate against the host name of the address.
    void initTls(websocketpp::client<TlsConfig>& client)
    {
        // Called for each new connection, so each context is bound to the host stored just before.
        client.set_tls_init_handler([this](websocketpp::connection_hdl) {
            auto context = std::make_shared<asio::ssl::context>(asio::ssl::context::tls_client);
            context->set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2
                                 | asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1
                                 | asio::ssl::context::no_tlsv1_1);
            // A failure to load the authorities is not reported here; verify_peer still rejects a
            // chain that leads to no loaded authority.
            std::error_code ignored;
            context->set_default_verify_paths(ignored);
            // Without this mode a client handshake would go on whatever the verify callback
            // answers.
            context->set_verify_mode(asio::ssl::verify_peer);
            // Compares the name on the peer's own certificate only; for the issuers above it, the
            // chain check's result is passed through.
            context->set_verify_callback(asio::ssl::host_name_verification(m_host));
            return context;
        });
    }

    const WebSocketEndpoint::Handlers& m_handlers;
    Endpoint m_client;
    websocketpp::connection_hdl m_handle;
    std::string m_host;
};

class WebSocketEndpointImpl final : public WebSocketEndpoint {
public:
    explicit WebSocketEndpointImpl(Handlers handlers)
        : m_handlers(std::move(handlers))
    {
    }

    bool connect(const std::string& url, std::string& error) override
    {
        // The scheme picks the transport; an address the library cannot read goes
        // to the plain one, which reports it.
        const bool secure = websocketpp::uri(url).get_secure();
        std::unique_ptr<Client>& client = secure ? m_tls : m_plain;
        // A kept client is reused by later connections of the same kind.
        if (!client) {
            if (secure)
                client = std::make_unique<ClientOf<TlsConfig>>(m_handlers);
            else
                client = std::make_unique<ClientOf<PlainConfig>>(m_handlers);
        }
        // Set before the attempt, so even a refused address changes the current client. Going from
        // "wss" to "ws" leaves the TLS client alive, so a pointer another thread has just loaded
        // stays valid.
        m_current = client.get();
        return client->connect(url, error);
    }

    void run() override
    {
        // Before the first connect there is no client, and run returns at once.
        if (Client* client = m_current.load())
            client->run();
    }

    void stop() override
    {
        if (Client* client = m_current.load())
            client->stop();
    }

    std::error_code send(const std::string& text) override
    {
        Client* client = m_current.load();
        return client ? client->send(text) : std::make_error_code(std::errc::not_connected);
    }

    std::error_code close(uint16_t code, const std::string& reason) override
    {
        Client* client = m_current.load();
        return client ? client->close(code, reason) : std::make_error_code(std::errc::not_connected);
    }

    // Needs no client and skips the channel mask, so a line can be logged before any connection
    // was made.
    void logApp(const std::string& line) override
    {
        writeAccessLine(websocketpp::log::alevel::channel_name(websocketpp::log::alevel::app), line.c_str());
    }

private:
    // Declared before the clients, which hold a reference to it, so it is destroyed after them.
    Handlers m_handlers;
    std::unique_ptr<Client> m_plain;
    std::unique_ptr<Client> m_tls;
    // Owns nothing; atomic because send, close and stop may read it on other threads.
    std::atomic<Client*> m_current {nullptr};
};

} // namespace

// Opens nothing yet: the client and its event loop are made by the first connect.
uptr<WebSocketEndpoint> WebSocketEndpoint::create(Handlers handlers)
{
    return std::make_unique<WebSocketEndpointImpl>(std::move(handlers));
}
