// The push side of the service stand-in, over websocketpp's asio servers, which
// run on one thread of their own. The state below is shared under one lock with
// the commands, which send on the thread that runs them (the library's sends are
// thread-safe); only what touches the listening sockets or a connection's socket
// itself (pushdrop, pushdown, pushup) is handed to the servers' thread.
#include "PushSide.h"

#include <json/json.h>

#include <websocketpp/config/asio.hpp>
#include <websocketpp/server.hpp>

#include <chrono>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

namespace push_side {
namespace {

// A TLS client rarely answers the server's close_notify: the server side would
// hold each closed connection, and its close in the log, for the default 5 s.
struct QuickTlsShutdown : websocketpp::config::asio_tls {
    using type = QuickTlsShutdown;
    // The base configuration ties its transport type to its own settings, so the type is declared
    // anew below; without that the shorter time would not reach the library.
    struct transport_config : websocketpp::config::asio_tls::transport_config {
        // In milliseconds.
        static const long timeout_socket_shutdown = 200;
    };
    using transport_type = websocketpp::transport::asio::endpoint<transport_config>;
};

using PlainServer = websocketpp::server<websocketpp::config::asio>;
using TlsServer = websocketpp::server<QuickTlsShutdown>;
using Clock = std::chrono::steady_clock;
using Handle = websocketpp::connection_hdl;

// The three functions hide which server a connection belongs to, so plain and TLS connections
// share one map and one set of commands.
struct Connection {
    int number = 0;
    // What the client has registered and not unregistered; push and pushmany pick their receivers
    // by it.
    std::set<std::string> addresses;
    std::function<void(const std::string&)> send;
    std::function<void(uint16_t)> close;
    std::function<void()> drop;
};

// An "after" command whose address has not registered yet. Its seconds count from the moment of
// that first registration.
struct Pending {
    std::string address;
    double seconds = 0;
    std::string command;
};

// Zero point of the times in the log.
const Clock::time_point g_start = Clock::now();
// Drives both servers and the timers. It is declared before the servers, so it is destroyed after
// them.
asio::io_context g_io;
std::thread g_ioThread;
PlainServer g_plain;
TlsServer g_tls;
bool g_hasTls = false;
// 0 lets the system choose at the first listen, which writes the chosen port back here. A later
// pushup therefore opens the same port again.
int g_plainPort = 0;
int g_tlsPort = 0;
std::string g_cert, g_key;
// Called by the timers on the servers' thread.
std::function<void(const std::string&)> g_runCommand;

std::mutex g_stateLock; // guards the members below; never held while a frame goes out
// Handles are weak pointers without an order of their own. owner_less compares their control
// blocks, which stays valid after the connection object is gone.
std::map<Handle, Connection, std::owner_less<Handle>> g_connections;
int g_connectionCount = 0;
std::vector<std::string> g_log;
// Kept when a connection closes, so registering again after a reconnect does not start the clock
// anew.
std::map<std::string, Clock::time_point> g_firstRegister;
std::vector<Pending> g_pending;

// With g_stateLock held.
void record(int connection, const std::string& kind, const std::string& text)
{
    // A line holds the milliseconds, the connection number, the kind and the text, such as "1520 3
    // open ws /push".
    const long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - g_start).count();
    g_log.push_back(std::to_string(ms) + " " + std::to_string(connection) + " " + kind + " " + text);
}

std::string compact(const Json::Value& value)
{
    Json::StreamWriterBuilder writer;
    // An empty indentation puts the whole value on one line.
    writer["indentation"] = "";
    return Json::writeString(writer, value);
}

// Takes arrays and bare values as well as objects, which suits a notice body; received checks for
// an object itself.
bool parse(const std::string& text, Json::Value& value)
{
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errors;
    return reader->parse(text.data(), text.data() + text.size(), &value, &errors);
}

// Runs `command` once `seconds` have passed since `from`.
void schedule(Clock::time_point from, double seconds, const std::string& command)
{
    // The handler holds the timer by shared pointer, since destroying the timer would cancel the
    // wait.
    auto timer = std::make_shared<asio::steady_timer>(g_io);
    // The cast keeps fractions such as 0.25 seconds. A time already past fires as soon as the
    // servers' thread gets to it.
    timer->expires_at(from + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds)));
    // Never called from within async_wait itself, so schedule may be used with g_stateLock held
    // and the command can still take that lock later.
    timer->async_wait([timer, command](const std::error_code& error) {
        if (!error && g_runCommand)
            g_runCommand(command);
    });
}

void received(const Handle& handle, const std::string& payload)
{
    std::lock_guard<std::mutex> hold(g_stateLock);
    auto found = g_connections.find(handle);
    if (found == g_connections.end())
        return;
    Connection& connection = found->second;
    // Logged before it is parsed, so text that is not a valid frame shows up in the log too.
    record(connection.number, "text", payload);
    Json::Value frame;
    if (!parse(payload, frame) || !frame.isObject() || !frame["type"].isString() || !frame["address"].isString())
        return;
    const std::string type = frame["type"].asString();
    const std::string address = frame["address"].asString();
    if (type == "unregister") {
        connection.addresses.erase(address);
        return;
    }
    if (type != "register")
        return;
    connection.addresses.insert(address);
    // Only the first registration of an address by any connection starts its waiting commands.
    if (g_firstRegister.count(address))
        return;
    const Clock::time_point now = Clock::now();
    g_firstRegister[address] = now;
    // One `now` serves all commands waiting for the address, so their delays keep their distance:
    // "after 1" and "after 3" fire 2 seconds apart. erase returns the next entry, hence the step
    // forward in the other branch alone.
    for (auto it = g_pending.begin(); it != g_pending.end();) {
        if (it->address == address) {
            schedule(now, it->seconds, it->command);
            it = g_pending.erase(it);
        } else {
            ++it;
        }
    }
}

// Sets up one server: handlers that keep g_connections and the log in step with its connections.
// The handlers hold the server by reference, so it must outlive them, as the two globals do.
template <class Server>
void attach(Server& server, bool tls)
{
    // The library's own logging is silenced; events go to g_log instead.
    server.clear_access_channels(websocketpp::log::alevel::all);
    server.clear_error_channels(websocketpp::log::elevel::all);
    server.init_asio(&g_io);
    // Lets pushup bind the port again while connections from before pushdown still linger in the
    // system.
    server.set_reuse_addr(true);
    server.set_open_handler([&server, tls](Handle handle) {
        std::error_code error;
        auto opened = server.get_con_from_hdl(handle, error);
        if (!opened)
            return;
        std::lock_guard<std::mutex> hold(g_stateLock);
        Connection connection;
        // Numbers start at 1 and are not reused; 0 stands in the log for a connection that failed
        // before it opened.
        connection.number = ++g_connectionCount;
        // Holds the handle, which is weak, and not the connection, so a stored copy does not keep
        // an ended connection alive. Sending to one that has gone sets the ignored error and does
        // nothing else.
        connection.send = [&server, handle](const std::string& text) {
            std::error_code ignored;
            server.send(handle, text, websocketpp::frame::opcode::text, ignored);
        };
        connection.close = [&server, handle](uint16_t code) {
            std::error_code ignored;
            server.close(handle, code, std::string(), ignored);
        };
        // The transport ends without a closing handshake, as a broken network would.
        connection.drop = [&server, handle] {
            std::error_code ignored;
            // This is the TCP socket, below TLS where that is used, so the client gets neither a
            // close frame nor a TLS goodbye. It is touched directly here, which is why the drop
            // has to run on the servers' thread.
            if (auto con = server.get_con_from_hdl(handle, ignored))
                con->get_raw_socket().shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
        };
        record(connection.number, "open", std::string(tls ? "wss " : "ws ") + opened->get_resource());
        g_connections[handle] = std::move(connection);
    });
    server.set_close_handler([&server](Handle handle) {
        std::lock_guard<std::mutex> hold(g_stateLock);
        auto found = g_connections.find(handle);
        if (found == g_connections.end())
            return;
        // The code is the one the client sent in its close frame; after a drop without a handshake
        // the library reports 1006.
        std::error_code error;
        auto closed = server.get_con_from_hdl(handle, error);
        record(found->second.number, "closed", closed ? std::to_string(closed->get_remote_close_code()) : "?");
        g_connections.erase(found);
    });
    // Covers connections that ended during the handshake. They never entered g_connections, so
    // there is nothing to erase.
    server.set_fail_handler([&server](Handle handle) {
        std::error_code error;
        auto failed = server.get_con_from_hdl(handle, error);
        std::lock_guard<std::mutex> hold(g_stateLock);
        record(0, "failed", failed ? failed->get_ec().message() : error.message());
    });
    server.set_message_handler([](Handle handle, typename Server::message_ptr message) {
        received(handle, message->get_payload());
    });
}

// Used by start and again by pushup. `port` is read and written: 0 asks for a free port, and the
// result is stored for the next call.
template <class Server>
bool listen(Server& server, int& port)
{
    std::error_code error;
    // Bound to the loopback address, so the servers cannot be reached from other machines.
    server.listen(asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)),
                  error);
    if (!error)
        server.start_accept(error);
    if (error)
        return false;
    if (port == 0)
        port = server.get_local_endpoint(error).port();
    return !error;
}

// Runs `job` on the servers' thread and answers its reply.
std::string onServerThread(const std::function<std::string()>& job)
{
    // A command fired by a timer already runs on this thread. Posting the job and waiting for it
    // would then block the one thread that could run it.
    if (g_io.get_executor().running_in_this_thread())
        return job();
    std::promise<std::string> reply;
    std::future<std::string> answer = reply.get_future();
    // The references to locals hold because this function waits for the answer below. It needs the
    // thread that start launches, or the wait would not end.
    asio::post(g_io, [&job, &reply] { reply.set_value(job()); });
    return answer.get();
}

// Calls `each` for a copy of every connection (for those that registered
// `address`, when given) without the lock: a close or a drop may end one meanwhile.
template <class Each>
int forEachConnection(Each each, const std::string& address = std::string())
{
    // The copies carry the three functions, which is all the callbacks need once the lock is
    // released.
    std::vector<Connection> connections;
    {
        std::lock_guard<std::mutex> hold(g_stateLock);
        for (const auto& [handle, connection] : g_connections) {
            if (address.empty() || connection.addresses.count(address))
                connections.push_back(connection);
        }
    }
    for (const Connection& connection : connections)
        each(connection);
    // Counts the connections picked at the time of the copy, not the frames that arrived.
    return static_cast<int>(connections.size());
}

// Runs on the thread of the caller or, for the three socket commands, on the servers' thread. The
// lock is not held on entry, since several branches take it themselves.
std::string run(const std::string& name, const std::string& rest)
{
    std::istringstream words(rest);
    if (name == "push") {
        std::string address, body;
        words >> address;
        // The address ends at the first blank and the rest of the line is the body, so the JSON
        // may contain blanks.
        std::getline(words >> std::ws, body);
        Json::Value frame(Json::objectValue);
        // For "push news {"a":1}" the frame becomes
        // {"address":"news","body":{"a":1},"type":"rec"}.
        if (!parse(body, frame["body"]))
            return "error: the body is not JSON\n";
        frame["type"] = "rec";
        frame["address"] = address;
        const std::string text = compact(frame);
        const int sent = forEachConnection([&text](const Connection& c) { c.send(text); }, address);
        return "sent " + std::to_string(sent) + "\n";
    }
    if (name == "pushmany") {
        // The same notice again and again, as fast as the connection takes it.
        long count = 0;
        std::string address, body;
        words >> count >> address;
        std::getline(words >> std::ws, body);
        Json::Value frame(Json::objectValue);
        // A count that is not a number reads as 0 and is refused here as well.
        if (count <= 0 || !parse(body, frame["body"]))
            return "error: pushmany COUNT ADDRESS JSON\n";
        frame["type"] = "rec";
        frame["address"] = address;
        const std::string text = compact(frame);
        // One connection gets all its copies before the next one starts. The answer counts
        // connections: 1000 notices to 2 of them give "sent 2".
        const int sent = forEachConnection(
            [&text, count](const Connection& c) {
                for (long i = 0; i < count; ++i)
                    c.send(text);
            },
            address);
        return "sent " + std::to_string(sent) + "\n";
    }
    if (name == "pushraw") {
        // Any text, as one frame: what a broken or hostile server may send.
        std::string text;
        std::getline(words >> std::ws, text);
        return "sent " + std::to_string(forEachConnection([&text](const Connection& c) { c.send(text); })) + "\n";
    }
    if (name == "pusherr") {
        std::string body;
        std::getline(words >> std::ws, body);
        Json::Value frame(Json::objectValue);
        if (!parse(body, frame["body"]))
            return "error: the body is not JSON\n";
        // An error frame carries no address and goes to all connections.
        frame["type"] = "err";
        const std::string text = compact(frame);
        return "sent " + std::to_string(forEachConnection([&text](const Connection& c) { c.send(text); })) + "\n";
    }
    if (name == "pushclose")
        return "closed " + std::to_string(forEachConnection([](const Connection& c) { c.close(1000); })) + "\n";
    if (name == "pushdrop")
        return "dropped " + std::to_string(forEachConnection([](const Connection& c) { c.drop(); })) + "\n";
    if (name == "pushdown") {
        std::error_code ignored;
        // Listening stops before the connections are dropped, so a client that reconnects at once
        // finds the port closed.
        g_plain.stop_listening(ignored);
        if (g_hasTls)
            g_tls.stop_listening(ignored);
        forEachConnection([](const Connection& c) { c.drop(); });
        return std::string();
    }
    if (name == "pushup") {
        bool ok = listen(g_plain, g_plainPort);
        // listen stands before `ok`, so the TLS port is tried even when the plain one failed.
        if (g_hasTls)
            ok = listen(g_tls, g_tlsPort) && ok;
        return ok ? std::string() : "error: cannot listen again\n";
    }
    if (name == "pushlog") {
        std::lock_guard<std::mutex> hold(g_stateLock);
        std::string out;
        for (const std::string& line : g_log)
            out += line + "\n";
        return out;
    }
    if (name == "after") {
        Pending pending;
        words >> pending.seconds >> pending.address;
        std::getline(words >> std::ws, pending.command);
        // Held over both the lookup and the insertion. Otherwise a first registration could slip
        // in between and the command would wait for good.
        std::lock_guard<std::mutex> hold(g_stateLock);
        auto first = g_firstRegister.find(pending.address);
        // The delay counts from the registration, not from now: with 2 seconds asked and 0.5
        // already gone it fires in 1.5, and with 5 gone at once.
        if (first != g_firstRegister.end())
            schedule(first->second, pending.seconds, pending.command);
        else
            g_pending.push_back(pending);
        return std::string();
    }
    return std::string();
}

} // namespace

bool start(const std::string& cert, const std::string& key, std::function<void(const std::string&)> runCommand)
{
    // Copied into globals because the TLS handler reads them later, as connections come in.
    g_cert = cert;
    g_key = key;
    // Set before the servers' thread exists, so the timers can read it without a lock.
    g_runCommand = std::move(runCommand);
    attach(g_plain, false);
    // Without a certificate there is just the plain server, and port(true) stays 0.
    g_hasTls = !cert.empty();
    if (g_hasTls) {
        attach(g_tls, true);
        // The library asks for a context per connection, so both files are read again each time
        // and must stay in place.
        g_tls.set_tls_init_handler([](Handle) {
            auto context = std::make_shared<asio::ssl::context>(asio::ssl::context::tls_server);
            context->use_certificate_chain_file(g_cert);
            context->use_private_key_file(g_key, asio::ssl::context::pem);
            return context;
        });
    }
    // Done before the thread starts, so both ports are known when start returns.
    if (!listen(g_plain, g_plainPort) || (g_hasTls && !listen(g_tls, g_tlsPort)))
        return false;
    g_ioThread = std::thread([] {
        // Keeps run from returning when nothing is pending, as may happen after pushdown; without
        // it pushup and later timers would find no thread.
        auto work = asio::make_work_guard(g_io);
        g_io.run();
    });
    // The thread is never joined and lasts until the process ends.
    g_ioThread.detach();
    return true;
}

int port(bool tls)
{
    return tls ? g_tlsPort : g_plainPort;
}

bool command(const std::string& name, const std::string& rest, std::string& reply)
{
    static const std::set<std::string> names = {"push",   "pushmany", "pushraw", "pusherr", "pushclose",
                                                "pushdrop", "pushdown", "pushup",  "pushlog", "after"};
    if (!names.count(name))
        return false;
    // `name` and `rest` may be held by reference, because onServerThread returns after the job is
    // done.
    if (name == "pushdrop" || name == "pushdown" || name == "pushup")
        reply = onServerThread([&name, &rest] { return run(name, rest); });
    else
        reply = run(name, rest);
    return true;
}

void clearLog()
{
    // Empties the log alone: connections and their numbers, first registrations and waiting
    // commands stay.
    std::lock_guard<std::mutex> hold(g_stateLock);
    g_log.clear();
}

} // namespace push_side
