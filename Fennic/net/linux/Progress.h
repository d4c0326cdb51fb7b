#pragma once

#include <cstdint>

// How a response reports reading progress and learns that reading should stop.
class Progress {
public:
    virtual ~Progress() = default;
    virtual void onProgress(int64_t total, int64_t chunk) = 0;
    virtual bool isCancelled() = 0;
};

// Stops reading once a byte limit is reached.
class LimitProgress : public Progress {
public:
    explicit LimitProgress(int64_t limit) : m_limit(limit) {}
    void onProgress(int64_t total, int64_t) override
    {
        if (total >= m_limit)
            m_reached = true;
    }
    bool isCancelled() override { return m_reached; }

private:
    int64_t m_limit;
    bool m_reached = false;
};
