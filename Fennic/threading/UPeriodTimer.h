#pragma once

#include "UTimer.h"

#include <cstdint>

// Due every interval, first one interval after its construction. The next timer is due one
// interval after this one's due time, not after the task ran: a fixed-rate schedule.
class UPeriodTimer : public UTimer {
public:
    explicit UPeriodTimer(int64_t intervalMs);
    // First due at `firstDue` (the caller's clock reading for a first run at once).
    UPeriodTimer(int64_t intervalMs, Clock::time_point firstDue);

    std::unique_ptr<UTimer> next() override;
    Clock::time_point dueTime() override;

private:
    int64_t m_interval;
    Clock::time_point m_due;
};
