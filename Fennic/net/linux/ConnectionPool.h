#pragma once

#include <curl/curl.h>

#include <mutex>
#include <vector>

// Keeps connections alive between requests, as the platform's HTTP stack does:
// each request runs in a multi handle taken from this pool, and a multi handle
// holds the connections of its finished transfers open in its cache. A request
// after the first one to the same server thus finds its connection (and its TLS
// session) ready. A handle serves one request at a time; the pool hands the
// most recently returned one out first, so that a thread making one call after
// another keeps using the same connection.
class ConnectionPool {
public:
    static ConnectionPool& instance();

    // A multi handle for one request; null when none can be made.
    CURLM* take();
    // Gives a handle back once no transfer is attached to it.
    void giveBack(CURLM* multi);

    // A request's own handle: one kept from an earlier request, its options
    // reset to the defaults, or a new one; null when none can be made.
    CURL* takeEasy();
    // Gives a request's handle back once it is out of its multi handle.
    void giveBackEasy(CURL* easy);

private:
    ConnectionPool() = default;
    ~ConnectionPool();

    // Idle handles beyond this many are closed with their connections.
    static constexpr size_t kMaxIdle = 8;

    std::mutex m_lock;  // guards m_idle and m_idleEasy
    std::vector<CURLM*> m_idle;
    std::vector<CURL*> m_idleEasy;
};
