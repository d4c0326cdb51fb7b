#pragma once

// What the push tests share: the push side's log as the stand-in keeps it, and a
// clock for the recover worker that the test moves by hand.
#include "PushMessageListenerManager.h"
#include "ServiceTestPeer.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

// One line of the stand-in's push log.
struct PushEvent {
    long long ms = 0;
    int connection = 0;
    std::string kind; // "open", "text", "closed", "failed"
    std::string text;
};

inline std::vector<PushEvent> pushLog(ServiceTestPeer& peer)
{
    std::vector<PushEvent> events;
    std::istringstream lines(peer.command("pushlog"));
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        PushEvent event;
        words >> event.ms >> event.connection >> event.kind;
        std::getline(words >> std::ws, event.text);
        events.push_back(event);
    }
    return events;
}

// The events of one kind, optionally only those of one connection or text.
inline std::vector<PushEvent> pushEvents(ServiceTestPeer& peer, const std::string& kind,
                                         const std::string& text = std::string())
{
    std::vector<PushEvent> found;
    for (const PushEvent& event : pushLog(peer)) {
        if (event.kind == kind && (text.empty() || event.text == text))
            found.push_back(event);
    }
    return found;
}

inline std::string registerFrame(const std::string& address)
{
    return "{\"type\": \"register\", \"address\": \"" + address + "\"}";
}

inline std::string unregisterFrame(const std::string& address)
{
    return "{\"type\": \"unregister\", \"address\": \"" + address + "\"}";
}

// A clock that stands still until the test advances it. It records the length
// of every wait the worker begins, and an advance wakes a waiting worker.
class ManualClock : public PushMessageListenerManager::Clock {
public:
    TimePoint now() override
    {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_now;
    }

    void waitUntil(std::condition_variable& condition, std::unique_lock<std::mutex>& lock, TimePoint deadline) override
    {
        {
            std::lock_guard<std::mutex> hold(m_lock);
            if (m_now >= deadline)
                return;
            if (deadline != m_lastDeadline) {
                m_waits.push_back(std::chrono::duration_cast<std::chrono::seconds>(deadline - m_now));
                m_lastDeadline = deadline;
            }
            m_waiter = Waiter {&condition, lock.mutex()};
            m_changed.notify_all();
        }
        // The caller's mutex stays held until the wait releases it, and advance
        // takes it before notifying: no wake-up falls in between.
        condition.wait(lock);
        std::lock_guard<std::mutex> hold(m_lock);
        m_waiter.reset();
    }

    // Moves the time on and wakes a waiting worker.
    void advance(std::chrono::seconds step)
    {
        std::optional<Waiter> waiter;
        {
            std::lock_guard<std::mutex> hold(m_lock);
            m_now += step;
            waiter = m_waiter;
        }
        if (!waiter)
            return;
        { std::lock_guard<std::mutex> hold(*waiter->mutex); }
        waiter->condition->notify_all();
    }

    // Waits until the worker has begun `count` waits; their lengths.
    std::vector<std::chrono::seconds> awaitWaits(size_t count)
    {
        std::unique_lock<std::mutex> hold(m_lock);
        m_changed.wait_for(hold, std::chrono::seconds(30), [&] { return m_waits.size() >= count; });
        return m_waits;
    }

    std::vector<std::chrono::seconds> waits()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_waits;
    }

private:
    struct Waiter {
        std::condition_variable* condition;
        std::mutex* mutex;
    };

    std::mutex m_lock; // guards the members below
    std::condition_variable m_changed;
    TimePoint m_now {};
    TimePoint m_lastDeadline {};
    std::vector<std::chrono::seconds> m_waits;
    std::optional<Waiter> m_waiter;
};
