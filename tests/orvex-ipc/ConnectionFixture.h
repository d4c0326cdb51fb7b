/*
 * Lets a test thread follow what a connection reports from other threads. The handler's callbacks
 * record under one mutex and wake a condition variable, and the wait methods sleep on it until a
 * count or a text has arrived. TestConnection wires such a handler and a log sink into a
 * connection before the test starts it, and closes it before the recordings go.
 */
#pragma once

#include "IPCEventHandler.h"
#include "ipc_connect_Imp.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// Records what a connection's peer does; answers requests "server:" + text
// unless a hook takes over.
class RecordingHandler : public IPCEventHandler {
public:
    void onConnected() override
    {
        std::lock_guard<std::mutex> guard(lock);
        ++connected;
        changed.notify_all();
    }
    void onDisconnected() override
    {
        std::lock_guard<std::mutex> guard(lock);
        ++disconnected;
        changed.notify_all();
    }
    void onMessage(const std::string& data, std::string& reply, bool isSync) override
    {
        // The hook runs before the lock is taken, so it may block or send without stopping a
        // waiting test. The message is recorded only after the hook returns, so once waitNotice
        // succeeds the hook's results are there.
        if (hook)
            hook(data, reply, isSync);
        else if (isSync)
            reply = "server:" + data;
        std::lock_guard<std::mutex> guard(lock);
        (isSync ? requests : notices).push_back(data);
        changed.notify_all();
    }

    // The predicate runs with the mutex held: it reads the fields directly and must not lock
    // again. False means the time ran out.
    bool waitFor(const std::function<bool()>& done, int timeoutMs = 30000)
    {
        std::unique_lock<std::mutex> guard(lock);
        return changed.wait_for(guard, std::chrono::milliseconds(timeoutMs), done);
    }
    // Counts add up over reconnects, so a second connection is awaited with 2.
    bool waitConnected(int count = 1)
    {
        return waitFor([&] { return connected >= count; });
    }
    bool waitDisconnected(int count = 1)
    {
        return waitFor([&] { return disconnected >= count; });
    }
    bool waitNotice(const std::string& text)
    {
        return waitFor([&] {
            for (const auto& notice : notices)
                if (notice == text)
                    return true;
            return false;
        });
    }

    std::mutex lock; // guards everything below
    std::condition_variable changed;
    int connected = 0;
    int disconnected = 0;
    std::vector<std::string> notices;
    std::vector<std::string> requests;
    std::function<void(const std::string&, std::string&, bool)> hook; // set before start
};

// A connection with a recording handler and log, closed at the end.
struct TestConnection {
    explicit TestConnection(const std::string& name)
        : connect(std::make_shared<orvex::ipc_connect_Imp>(name))
    {
        connect->handler = &handler;
        connect->log = [this](const std::u16string& text) {
            std::lock_guard<std::mutex> guard(logLock);
            logs.push_back(text);
        };
    }
    ~TestConnection() { connect->close(); }

    std::vector<std::u16string> logTexts()
    {
        std::lock_guard<std::mutex> guard(logLock);
        return logs;
    }

    RecordingHandler handler;
    std::mutex logLock; // guards logs
    std::vector<std::u16string> logs;
    // Declared last, so released first, while the handler and logs it uses still exist.
    std::shared_ptr<orvex::ipc_connect_Imp> connect;
};
