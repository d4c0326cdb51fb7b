#include "UOnceTimer.h"

UOnceTimer::UOnceTimer(int64_t delayMs)
    : m_due(Clock::now() + std::chrono::milliseconds(delayMs))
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
