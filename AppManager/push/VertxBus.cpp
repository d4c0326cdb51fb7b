#include "VertxBus.h"

#include "Log.h"
#include "UJsonDocument.h"
#include "UtilText.h"

#include <algorithm>
#include <cctype>
#include <chrono>

namespace {

using PlainHandler = void (*)(const Json::Value&, const VertxBus::VertxBusReplier&);

// An outgoing frame, with one blank after each colon and after the comma: the
// push server's bridge has always been sent exactly this text.
std::string addressFrame(const char* type, const std::string& address)
{
    return std::string("{\"type\": \"") + type + "\", \"address\": " + UJsonDocument::quoteString(address).str() + "}";
}

// A value as text: a string as it is, nothing for null or an empty array or
// object, any other value as compact JSON.
std::string textOf(const Json::Value& value)
{
    if (value.isString())
        return value.asString();
    if (value.isNull() || ((value.isArray() || value.isObject()) && value.empty()))
        return std::string();
    Json::StreamWriterBuilder writer;
    writer["indentation"] = "";
    return Json::writeString(writer, value);
}

bool endsWithNoCase(const std::string& text, const std::string& end)
{
    if (text.size() < end.size())
        return false;
    return std::equal(end.begin(), end.end(), text.end() - static_cast<std::ptrdiff_t>(end.size()),
                      [](char a, char b) {
                          return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
                      });
}

void lowerCase(std::string& text, size_t from, size_t to)
{
    for (size_t i = from; i < to; ++i)
        text[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[i])));
}

} // namespace

VertxBus::VertxBus()
    : m_reader(Json::CharReaderBuilder().newCharReader())
{
    WebSocketEndpoint::Handlers handlers;
    handlers.open = [this] { onOpen(); };
    handlers.close = [this] { onClose(); };
    handlers.fail = [this](const std::error_code& error) { onFail(error); };
    handlers.message = [this](const std::string& payload) { dispatchMessage(payload); };
    m_endpoint = WebSocketEndpoint::create(std::move(handlers));
}

VertxBus::~VertxBus()
{
    m_destroying = true;
    const int state = m_state.load();
    if (state == Open)
        close();
    else if (state == Connecting)
        m_endpoint->stop();
    {
        std::unique_lock<std::mutex> hold(m_loopMutex);
        if (!m_loopEnded.wait_for(hold, kCloseLimit, [this] { return !m_loopRunning; }))
            m_endpoint->stop();
    }
    if (m_networkThread.joinable())
        m_networkThread.join();
    // An attempt stopped right as it opened leaves its ping thread behind.
    stopPinging();
}

std::string VertxBus::targetUrl(const std::string& url)
{
    std::string target = url;
    const size_t schemeEnd = target.find("://");
    if (schemeEnd != std::string::npos) {
        // Scheme and host name are case-insensitive; a path or a token in the
        // query is not, so it goes out as it came.
        size_t hostStart = schemeEnd + 3;
        size_t authorityEnd = target.find_first_of("/?#", hostStart);
        if (authorityEnd == std::string::npos)
            authorityEnd = target.size();
        const size_t at = target.rfind('@', authorityEnd - 1);
        if (at != std::string::npos && at >= hostStart && at < authorityEnd)
            hostStart = at + 1;
        lowerCase(target, 0, schemeEnd);
        lowerCase(target, hostStart, authorityEnd);
    }
    if (!endsWithNoCase(target, "/websocket"))
        target += "/websocket";
    return target;
}

bool VertxBus::connect(const std::string& url, OpenCallback onOpen, CloseCallback onClose, FailCallback onFail)
{
    if (m_state.load() != Closed || std::this_thread::get_id() == m_networkThread.get_id()) {
        m_endpoint->logApp("Connection Error: not in CLOSE state");
        return false;
    }
    // The loop of the connection before ends right after its close callback;
    // nothing it reads changes until it has.
    if (m_networkThread.joinable())
        m_networkThread.join();
    m_onOpen = std::move(onOpen);
    m_onClose = std::move(onClose);
    m_onFail = std::move(onFail);
    m_pingInterval = kPingInterval;
    m_state.exchange(Connecting);

    std::string error;
    if (!m_endpoint->connect(targetUrl(url), error)) {
        m_endpoint->logApp("Connection Error: " + error);
        return false;
    }
    {
        std::lock_guard<std::mutex> hold(m_loopMutex);
        m_loopRunning = true;
    }
    m_endReported = false;
    m_networkThread = std::thread([this] {
        try {
            m_endpoint->run();
        } catch (const std::exception& e) {
            ULOG_ERROR("push connection ended by an exception: %s", e.what());
        }
        reportLoopEnd();
        {
            std::lock_guard<std::mutex> hold(m_loopMutex);
            m_loopRunning = false;
        }
        m_loopEnded.notify_all();
    });
    return true;
}

void VertxBus::reportLoopEnd()
{
    // The owner deleting its client learns nothing more of it.
    if (m_endReported || m_destroying.load())
        return;
    // The loop ended without the endpoint's close or failure (an exception, or the
    // endpoint giving up): the owner still hears of it, or it would wait for a
    // connection that is gone.
    if (m_state.load() == Connecting) {
        ULOG_WARN("push connection attempt ended without an answer");
        onFail(std::make_error_code(std::errc::connection_aborted));
    } else {
        ULOG_WARN("push connection ended without its close");
        onClose();
    }
}

bool VertxBus::registerHandler(const std::string& address, Handler handler)
{
    if (m_state.load() != Open || !handler)
        return false;
    bool first = false;
    {
        std::lock_guard<std::mutex> hold(m_handlersMutex);
        std::vector<Handler>& list = m_handlers[address];
        first = list.empty();
        list.push_back(std::move(handler));
    }
    return first ? send(addressFrame("register", address)) : true;
}

bool VertxBus::unregisterHandler(const std::string& address, Handler handler)
{
    if (m_state.load() != Open)
        return false;
    {
        std::lock_guard<std::mutex> hold(m_handlersMutex);
        auto found = m_handlers.find(address);
        if (found == m_handlers.end())
            return true;
        std::vector<Handler>& list = found->second;
        if (!handler) {
            list.clear();
        } else if (const PlainHandler* function = handler.target<PlainHandler>()) {
            auto same = std::find_if(list.begin(), list.end(), [function](const Handler& entry) {
                const PlainHandler* other = entry.target<PlainHandler>();
                return other && *other == *function;
            });
            if (same != list.end())
                list.erase(same);
        }
        if (!list.empty())
            return true;
        m_handlers.erase(found);
    }
    return send(addressFrame("unregister", address));
}

bool VertxBus::close()
{
    if (m_state.load() != Open)
        return false;
    if (m_endpoint->close(1000, std::string()))
        return false;
    // The close may have completed already on the network thread.
    int open = Open;
    m_state.compare_exchange_strong(open, Closing);
    return true;
}

bool VertxBus::ping()
{
    return m_state.load() == Open && send("{\"type\": \"ping\"}");
}

bool VertxBus::send(const std::string& text)
{
    return !m_endpoint->send(text);
}

void VertxBus::onOpen()
{
    m_state.exchange(Open);
    m_running.exchange(true);
    m_pingThread = std::thread(&VertxBus::pingLoop, this);
    if (m_onOpen)
        m_onOpen();
}

void VertxBus::onClose()
{
    m_endReported = true;
    m_state.exchange(Closed);
    stopPinging();
    if (m_onClose)
        m_onClose();
}

void VertxBus::onFail(const std::error_code& error)
{
    // A failed attempt stays Connecting: this client is done.
    m_endReported = true;
    if (m_onFail)
        m_onFail(error, Json::Value());
}

void VertxBus::dispatchMessage(const std::string& payload)
{
    Json::Value root;
    std::string errors;
    bool parsed = false;
    try {
        parsed = m_reader->parse(payload.data(), payload.data() + payload.size(), &root, &errors);
    } catch (const std::exception& e) {
        // The reader throws for what it will not take at all (nesting too deep).
        errors = e.what();
    }
    if (!parsed || !root.isObject()) {
        // The frame itself stays out of the log: the server decides what it holds.
        ULOG_WARN("push frame of %zu bytes dropped: %s", payload.size(),
                  parsed ? "not a JSON object" : Util::textForLog(UString(errors), 160).c_str());
        return;
    }
    const Json::Value& frame = root;
    const Json::Value& type = frame["type"];
    if (type.isString() && type.asString() == "err") {
        // The server refuses something on a connection that stays open.
        const Json::Value& body = frame["body"];
        if (m_onFail)
            m_onFail(std::make_error_code(std::errc::connection_refused), body);
        else
            m_endpoint->logApp("Error received on connection: " + textOf(body));
        return;
    }
    const Json::Value& body = frame["body"];
    VertxBusReplier replier;
    replier.bus = this;
    replier.replyAddress = textOf(frame["replyAddress"]);
    std::vector<Handler> handlers;
    {
        std::lock_guard<std::mutex> hold(m_handlersMutex);
        auto found = m_handlers.find(textOf(frame["address"]));
        if (found == m_handlers.end())
            return;
        handlers = found->second;
    }
    for (const Handler& handler : handlers) {
        // What a handler throws must not end the connection's loop.
        try {
            handler(body, replier);
        } catch (const std::exception& e) {
            ULOG_ERROR("push handler failed: %s", e.what());
        }
    }
}

void VertxBus::pingLoop()
{
    std::unique_lock<std::mutex> hold(m_pingMutex);
    while (m_running.load()) {
        const auto interval = std::chrono::milliseconds(m_pingInterval);
        if (m_pingCondition.wait_for(hold, interval, [this] { return !m_running.load(); }))
            break;
        hold.unlock();
        ping();
        hold.lock();
    }
}

void VertxBus::stopPinging()
{
    {
        std::lock_guard<std::mutex> hold(m_pingMutex);
        m_running.exchange(false);
    }
    m_pingCondition.notify_all();
    if (m_pingThread.joinable())
        m_pingThread.join();
}
