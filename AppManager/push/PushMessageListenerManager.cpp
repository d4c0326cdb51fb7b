/*
 * Keeps one client connected to the push server and hands its notices to listeners registered by
 * address. start() opens the first connection and a worker thread; a close or failure sets a flag
 * that wakes the worker, which waits, then replaces the client. m_mutex guards the client, the
 * registry and the settings, m_reconnectMutex the next wait. Callbacks carry the generation of
 * their client and are ignored once it is out of date. Status codes are 0 for open, 1 for closed
 * and -1 for failed.
 */
#include "PushMessageListenerManager.h"

#include "Log.h"
#include "UtilText.h"
#include "VertxBus.h"

#include <json/json.h>

#include <memory>

const char* const PushMessageListenerManager::kDefaultServerUrl = "https://push.orvex.quarrin.com";

namespace {

std::atomic<PushMessageListenerManager*> g_instance {nullptr};
std::mutex g_creationLock;

// The default time source. A steady clock keeps the waits right when the system's date is changed;
// another Clock can be passed to the constructor.
class SteadyClock final : public PushMessageListenerManager::Clock {
public:
    TimePoint now() override { return std::chrono::steady_clock::now(); }
    void waitUntil(std::condition_variable& condition, std::unique_lock<std::mutex>& lock, TimePoint deadline) override
    {
        condition.wait_until(lock, deadline);
    }
};

// Bus addresses carry this prefix, and so do the registry's keys: "orders" becomes
// "qxpush.orders". Adding and removing must both go through here to meet the same entry.
UString keyOf(const UString& address)
{
    return UString("qxpush.") + address;
}

// Hands a notice's body to the listener as indented JSON text.
VertxBus::Handler wrapListener(const PushMessageListenerManager::PushListener& listener)
{
    // The listener is captured by copy, so the handler does not depend on the registry entry it
    // came from.
    return [listener](const Json::Value& body, const VertxBus::VertxBusReplier&) {
        Json::StyledWriter writer;
        listener(1, UString(writer.write(body)));
    };
}

} // namespace

PushMessageListenerManager* PushMessageListenerManager::getInstance()
{
    // The acquire pairs with the release store below, so a thread that sees the pointer also sees
    // the finished object.
    PushMessageListenerManager* instance = g_instance.load(std::memory_order_acquire);
    if (instance)
        return instance;
    std::lock_guard<std::mutex> hold(g_creationLock);
    // Checked again under the lock, since another thread may have made the instance after the
    // first look.
    instance = g_instance.load(std::memory_order_relaxed);
    if (!instance) {
        instance = new PushMessageListenerManager();
        g_instance.store(instance, std::memory_order_release);
    }
    return instance;
}

void PushMessageListenerManager::releaseInstance()
{
    PushMessageListenerManager* instance = nullptr;
    {
        std::lock_guard<std::mutex> hold(g_creationLock);
        instance = g_instance.exchange(nullptr, std::memory_order_acq_rel);
    }
    // Deleted outside the creation lock because the destructor joins the worker; a callback that
    // calls getInstance meanwhile would otherwise block for good.
    delete instance;
}

PushMessageListenerManager::PushMessageListenerManager(uptr<Clock> clock)
    : m_clock(clock ? std::move(clock) : std::make_unique<SteadyClock>())
{
}

PushMessageListenerManager::~PushMessageListenerManager()
{
    stop();
}

void PushMessageListenerManager::setServerUrl(UString url)
{
    std::lock_guard<std::recursive_mutex> hold(m_mutex);
    // An open connection is not touched; the new address counts from the next connect().
    m_serverUrl = std::move(url);
}

UString PushMessageListenerManager::getServerUrl()
{
    std::lock_guard<std::recursive_mutex> hold(m_mutex);
    return m_serverUrl.empty() ? UString(kDefaultServerUrl) : m_serverUrl;
}

void PushMessageListenerManager::setStatusCallback(StatusCallback callback)
{
    std::lock_guard<std::recursive_mutex> hold(m_mutex);
    m_statusCallback = std::move(callback);
}

void PushMessageListenerManager::addListener(const UString& address, PushListener listener)
{
    const UString key = keyOf(address);
    std::lock_guard<std::recursive_mutex> hold(m_mutex);
    m_listeners.emplace(key, listener);
    // Before the open callback has run, it registers the registry itself: the
    // listener would otherwise be on the bus twice.
    if (m_bus && m_busOpen && listener)
        m_bus->registerHandler(key.str(), wrapListener(listener));
}

void PushMessageListenerManager::removeListener(const UString& address)
{
    const UString key = keyOf(address);
    std::lock_guard<std::recursive_mutex> hold(m_mutex);
    m_listeners.erase(key);
    if (m_bus && m_busOpen)
        m_bus->unregisterHandler(key.str());
}

void PushMessageListenerManager::start()
{
    // The mutex has to be recursive: connect(), called below with it held, locks it again in
    // getServerUrl().
    std::lock_guard<std::recursive_mutex> hold(m_mutex);
    if (m_running.load())
        return;
    // Set before the thread starts, because recoverLoop ends at once when it finds the flag false.
    m_running.store(true);
    m_worker = std::thread(&PushMessageListenerManager::recoverLoop, this);
    if (!connect()) {
        // An address refused at once is tried again after the wait, like any
        // other failure: the user may mend the setting or the network.
        {
            // The flag is set under the mutex the worker waits with. Otherwise the change could
            // fall between the worker's test and its sleep, and the notification would be lost.
            std::lock_guard<std::mutex> reconnect(m_reconnectMutex);
            m_needReconnect.store(true);
        }
        m_reconnectCondition.notify_all();
    }
}

// With m_mutex held and no client: callers take the old one out and delete it
// without the lock first.
bool PushMessageListenerManager::connect()
{
    // The callbacks below capture this number by value, which ties them to this one client.
    const uint64_t generation = ++m_generation;
    m_busOpen = false;
    m_openedAt.reset();
    m_bus = std::make_unique<VertxBus>();
    const UString url = getServerUrl();
    if (url.empty())
        return false;
    return m_bus->connect(
        url.str(), [this, generation] { onOpen(generation); }, [this, generation] { onClose(generation); },
        [this, generation](const std::error_code&, const Json::Value&) { onFail(generation); });
}

bool PushMessageListenerManager::recoverConnection()
{
    if (!m_running.load())
        return false;
    ULOG_DEBUG("recover connection to: %s", Util::addressForLog(getServerUrl()).c_str());
    uptr<VertxBus> old;
    {
        std::lock_guard<std::recursive_mutex> hold(m_mutex);
        old = std::move(m_bus);
        // Makes the old client's late callbacks stale. If that client had generation 3, the count
        // goes to 4 here and connect() gives the new one 5, so a close reported by the old client
        // asks for no further reconnect.
        ++m_generation;
    }
    // Deleting a client waits for its network thread, whose last callbacks take
    // m_mutex: no lock is held here.
    old.reset();
    std::lock_guard<std::recursive_mutex> hold(m_mutex);
    // stop() may have run while the old client was being deleted without the lock; a new client
    // must not be made after that.
    if (!m_running.load())
        return false;
    // Cleared before connecting, so that a failure reported by the new client sets the flag again
    // and is not wiped out.
    m_needReconnect.store(false);
    const bool connected = connect();
    if (!connected)
        m_needReconnect.store(true);
    return connected;
}

void PushMessageListenerManager::recoverLoop()
{
    while (m_running.load()) {
        std::chrono::seconds wait;
        {
            std::unique_lock<std::mutex> hold(m_reconnectMutex);
            m_reconnectCondition.wait(hold, [this] { return !m_running.load() || m_needReconnect.load(); });
            if (!m_running.load())
                return;
            // Takes the current wait and sets the next one to double: 4 seconds now means 8 next
            // time. Once a wait reaches kLongestWait, the following ones are kLongestWait.
            wait = m_nextWait;
            m_nextWait = wait >= kLongestWait ? kLongestWait : wait * 2;
        }
        {
            std::unique_lock<std::mutex> hold(m_backoffMutex);
            const Clock::TimePoint deadline = m_clock->now() + wait;
            // The loop absorbs spurious wake-ups. The deadline is fixed beforehand, so they do not
            // lengthen the wait, and stop() ends it early through m_running.
            while (m_running.load() && m_clock->now() < deadline)
                m_clock->waitUntil(m_backoffCondition, hold, deadline);
        }
        // Called with neither wait mutex held: it may wait for the old client's network thread,
        // whose callbacks can need m_reconnectMutex.
        recoverConnection();
    }
}

void PushMessageListenerManager::stop()
{
    uptr<VertxBus> bus;
    {
        std::lock_guard<std::recursive_mutex> hold(m_mutex);
        if (!m_running.load())
            return;
        // The flag falls before the client is taken, in one locked step, so recoverConnection()
        // cannot put a new client in place afterwards.
        m_running.store(false);
        bus = std::move(m_bus);
        ++m_generation;
    }
    bus.reset();
    // Taking each mutex once makes sure the worker is either waiting, and gets
    // the notification, or has not yet tested the flag.
    { std::lock_guard<std::mutex> hold(m_reconnectMutex); }
    m_reconnectCondition.notify_all();
    { std::lock_guard<std::mutex> hold(m_backoffMutex); }
    m_backoffCondition.notify_all();
    if (m_worker.joinable())
        m_worker.join();
}

void PushMessageListenerManager::onOpen(uint64_t generation)
{
    StatusCallback status;
    {
        std::lock_guard<std::recursive_mutex> hold(m_mutex);
        if (generation != m_generation)
            return;
        status = m_statusCallback;
    }
    ULOG_DEBUG("connection to pushserver opened!");
    // The status callback runs without m_mutex, so it may take its time or call back into the
    // manager from another thread. In that gap the client may have been replaced or stopped, hence
    // the second generation check below.
    if (status)
        status(0);
    std::lock_guard<std::recursive_mutex> hold(m_mutex);
    if (generation != m_generation || !m_bus)
        return;
    // Set under the same lock as the loop below. A listener added earlier is registered by the
    // loop, one added later by addListener, and neither is missed.
    m_busOpen = true;
    m_openedAt = m_clock->now();
    for (const auto& [key, listener] : m_listeners) {
        if (listener)
            m_bus->registerHandler(key.str(), wrapListener(listener));
    }
}

void PushMessageListenerManager::onClose(uint64_t generation)
{
    askForReconnect(generation, 1);
}

void PushMessageListenerManager::onFail(uint64_t generation)
{
    askForReconnect(generation, -1);
}

void PushMessageListenerManager::askForReconnect(uint64_t generation, int status)
{
    StatusCallback callback;
    bool healthy = false;
    {
        std::lock_guard<std::recursive_mutex> hold(m_mutex);
        if (generation != m_generation)
            return;
        callback = m_statusCallback;
        // Only a connection that stayed open for kHealthyOpen counts as healthy. A server that
        // accepts and soon drops each connection therefore keeps the wait growing, as does an
        // attempt that never opened.
        healthy = m_openedAt && m_clock->now() - *m_openedAt >= kHealthyOpen;
        m_openedAt.reset();
    }
    if (status == 1) {
        ULOG_DEBUG("connection to pushserver closed!");
    } else {
        ULOG_DEBUG("connection to pushserver failed!");
        ULOG_ERROR("communicated with push server failed");
    }
    if (callback)
        callback(status);
    {
        std::lock_guard<std::mutex> hold(m_reconnectMutex);
        // After a healthy connection the wait starts from the beginning again.
        if (healthy)
            m_nextWait = kFirstWait;
        m_needReconnect.store(true);
    }
    m_reconnectCondition.notify_all();
}

// Blocks until the first outcome or kTestLimit. True means only that the attempt was started;
// whether the server answered is told by the callback's status.
bool PushMessageListenerManager::testServer(const UString& url, const std::function<void(int)>& callback)
{
    if (url.empty())
        return false;
    // The first outcome is the one reported; the close that follows an open,
    // when the test client goes, is not.
    struct Outcome {
        std::atomic<bool> taken {false};
        std::mutex lock; // guards done
        std::condition_variable reported;
        bool done = false;
    };
    // Shared ownership, because the client's callbacks hold copies of `report` that also need this
    // state.
    auto outcome = std::make_shared<Outcome>();
    auto report = [outcome, callback](int status) {
        // The exchange lets exactly one caller through, even when the time limit and the network
        // thread report together.
        if (outcome->taken.exchange(true))
            return;
        if (callback)
            callback(status);
        {
            std::lock_guard<std::mutex> hold(outcome->lock);
            outcome->done = true;
        }
        outcome->reported.notify_all();
    };
    auto bus = std::make_unique<VertxBus>();
    const bool started = bus->connect(
        url.str(),
        [report] {
            ULOG_DEBUG("connection to pushserver opened!");
            report(0);
        },
        [report] { report(1); }, [report](const std::error_code&, const Json::Value&) { report(-1); });
    if (!started)
        return false;
    bool done = false;
    {
        std::unique_lock<std::mutex> hold(outcome->lock);
        // The predicate also covers an outcome that came before this wait began.
        done = outcome->reported.wait_for(hold, kTestLimit, [&outcome] { return outcome->done; });
    }
    // A server that accepts and never answers: the test gives up and says so.
    if (!done)
        report(-1);
    // Closes an open test connection normally, or drops the attempt.
    bus.reset();
    return true;
}
