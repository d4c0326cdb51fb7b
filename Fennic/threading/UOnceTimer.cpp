/*
 * Holds one fixed due time and ends the series by answering null from next().
 */
#include "UOnceTimer.h"

UOnceTimer::UOnceTimer(int64_t delayMs)
    : UOnceTimer(delayMs, Clock::now())
{
}

// A zero delay is due at `from` itself.
UOnceTimer::UOnceTimer(int64_t delayMs, Clock::time_point from)
    : m_due(from + std::chrono::milliseconds(delayMs))
{
}

std::unique_ptr<UTimer> UOnceTimer::next()
{
    return nullptr;
}

UTimer::Clock::time_point UOnceTimer::dueTime()
{
    return m_due;
}
