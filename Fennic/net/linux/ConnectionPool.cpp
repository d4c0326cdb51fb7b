/*
 * Lends libcurl multi and easy handles to requests and keeps up to kMaxIdle of each kind for
 * reuse. A lent handle is in neither list, so its borrower alone holds it until it is given back
 * or cleaned up. Both lists work as stacks under one lock.
 */
#include "ConnectionPool.h"

ConnectionPool& ConnectionPool::instance()
{
    static ConnectionPool pool;
    return pool;
}

ConnectionPool::~ConnectionPool()
{
    for (CURLM* multi : m_idle)
        curl_multi_cleanup(multi);
    for (CURL* easy : m_idleEasy)
        curl_easy_cleanup(easy);
}

CURLM* ConnectionPool::take()
{
    {
        // The lock covers the list only; a new handle is made after this block, so other threads
        // need not wait for it.
        std::lock_guard<std::mutex> hold(m_lock);
        if (!m_idle.empty()) {
            CURLM* multi = m_idle.back();
            m_idle.pop_back();
            return multi;
        }
    }
    return curl_multi_init();
}

void ConnectionPool::giveBack(CURLM* multi)
{
    if (!multi)
        return;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        if (m_idle.size() < kMaxIdle) {
            m_idle.push_back(multi);
            return;
        }
    }
    // Reached when the list is full: the ninth idle handle is closed, outside the lock.
    curl_multi_cleanup(multi);
}

CURL* ConnectionPool::takeEasy()
{
    CURL* easy = nullptr;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        if (!m_idleEasy.empty()) {
            easy = m_idleEasy.back();
            m_idleEasy.pop_back();
        }
    }
    if (!easy)
        return curl_easy_init();
    // Nothing of the earlier request's options carries over.
    curl_easy_reset(easy);
    return easy;
}

void ConnectionPool::giveBackEasy(CURL* easy)
{
    if (!easy)
        return;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        if (m_idleEasy.size() < kMaxIdle) {
            m_idleEasy.push_back(easy);
            return;
        }
    }
    curl_easy_cleanup(easy);
}
