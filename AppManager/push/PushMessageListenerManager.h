#pragma once

#include "UString.h"
#include "uptr.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

class VertxBus;

// The process-wide owner of the push connection. It keeps the listeners by
// event-bus address ("qxpush." and the listener's name), holds the current
// event-bus client, registers every listener each time a connection opens, and
// runs a recover worker that makes a new connection after a close or a failure,
// waiting 30 s, then twice as long after each attempt up to 7680 s, then 7200 s;
// after a connection that stayed open 5 minutes the waits start again at 30 s.
//
// The shell hands it the setting "PushServer", adds its listeners and starts it;
// the settings page reads and sets the address and tests other addresses.
//
// Threads: owners call in from the UI thread or a background task. The
// connection's callbacks and every listener run on the network thread of the
// current client; a listener that touches the UI posts its work there itself.
// No lock of the worker is held while a client is deleted, and the callbacks
// only take locks that nothing holds across a deletion or a wait, so a client's
// last callbacks always complete. The callbacks of a client that is no longer
// the current one are ignored.
class PushMessageListenerManager {
public:
    // Called with kind 1 and a notice's body as indented JSON text.
    using PushListener = std::function<void(int kind, const UString& text)>;
    // 0 when a connection opened, 1 when it closed, -1 when it failed.
    using StatusCallback = std::function<void(int status)>;

    // The recover worker's time: tests move it by hand.
    class Clock {
    public:
        using TimePoint = std::chrono::steady_clock::time_point;
        virtual ~Clock() = default;
        virtual TimePoint now() = 0;
        // Waits on `condition`, whose mutex `lock` holds, until `deadline` of this
        // clock or a notification; may return early, the caller checks again.
        virtual void waitUntil(std::condition_variable& condition, std::unique_lock<std::mutex>& lock,
                               TimePoint deadline) = 0;
    };

    // The push server used while none is configured.
    static const char* const kDefaultServerUrl;
    static constexpr std::chrono::seconds kFirstWait {30};
    static constexpr std::chrono::seconds kLongestWait {7200};
    // A connection open this long counts as healthy: the waits start again.
    static constexpr std::chrono::seconds kHealthyOpen {300};
    // testServer reports a failure when nothing else happened within this time.
    static constexpr std::chrono::seconds kTestLimit {10};

    static PushMessageListenerManager* getInstance();
    // Stops and deletes the instance when there is one (the shell, at exit).
    static void releaseInstance();

    // The steady clock unless a test gives another.
    explicit PushMessageListenerManager(uptr<Clock> clock = nullptr);
    ~PushMessageListenerManager();
    PushMessageListenerManager(const PushMessageListenerManager&) = delete;
    PushMessageListenerManager& operator=(const PushMessageListenerManager&) = delete;

    // The address is used from the next connection on.
    void setServerUrl(UString url);
    // The configured address, or kDefaultServerUrl.
    UString getServerUrl();
    void setStatusCallback(StatusCallback callback);

    // Keeps the listener under "qxpush." + address (a listener already there
    // stays) and, while a connection is open, registers it there at once.
    void addListener(const UString& address, PushListener listener);
    // Forgets the address and, while a connection is open, unregisters it there.
    void removeListener(const UString& address);

    // Starts the worker and the first connection; a second call does nothing.
    void start();

    // Tries the address with a client of its own and reports one outcome within
    // kTestLimit: 0 when the connection opened (it is then closed), -1 when it
    // failed. False, with no callback, for an empty address or one the client
    // refuses. Returns once the outcome is reported and the client is gone.
    bool testServer(const UString& url, const std::function<void(int)>& callback);

private:
    bool connect();
    bool recoverConnection();
    void recoverLoop();
    void stop();

    void onOpen(uint64_t generation);
    void onClose(uint64_t generation);
    void onFail(uint64_t generation);
    // Common to a close and a failure of the current connection.
    void askForReconnect(uint64_t generation, int status);

    uptr<Clock> m_clock;

    std::recursive_mutex m_mutex; // guards the members down to m_serverUrl
    std::map<UString, PushListener> m_listeners;
    StatusCallback m_statusCallback;
    uptr<VertxBus> m_bus;
    // Counts the clients made; a callback of an older one is ignored.
    uint64_t m_generation = 0;
    // Set by the current client's open callback, once its listeners are registered.
    bool m_busOpen = false;
    std::optional<Clock::TimePoint> m_openedAt;
    UString m_serverUrl;

    std::atomic<bool> m_running {false};
    std::atomic<bool> m_needReconnect {false};
    std::thread m_worker;
    std::mutex m_reconnectMutex; // guards m_nextWait; the worker waits here for needReconnect
    std::condition_variable m_reconnectCondition;
    std::chrono::seconds m_nextWait = kFirstWait;
    std::mutex m_backoffMutex; // the worker's wait between attempts
    std::condition_variable m_backoffCondition;
};
