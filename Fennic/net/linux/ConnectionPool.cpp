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
}

CURLM* ConnectionPool::take()
{
    {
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
    curl_multi_cleanup(multi);
}
