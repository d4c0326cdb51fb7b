/*
 * Gives due times a fixed interval apart, each occurrence being a new timer object.
 */
#include "UPeriodTimer.h"

UPeriodTimer::UPeriodTimer(int64_t intervalMs)
    : UPeriodTimer(intervalMs, Clock::now() + std::chrono::milliseconds(intervalMs))
{
}

UPeriodTimer::UPeriodTimer(int64_t intervalMs, Clock::time_point due)
    : m_interval(intervalMs)
    , m_due(due)
{
}

std::unique_ptr<UTimer> UPeriodTimer::next()
{
    // Counted from the due time, not the clock, so lateness does not add up: at interval 500, 1000
    // is followed by 1500 even when handled at 1040.
    return std::unique_ptr<UTimer>(new UPeriodTimer(m_interval, m_due + std::chrono::milliseconds(m_interval)));
}

UTimer::Clock::time_point UPeriodTimer::dueTime()
{
    return m_due;
}
