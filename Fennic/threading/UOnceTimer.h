#pragma once

#include "UTimer.h"

#include <cstdint>

// Due once, the given number of milliseconds after its construction.
class UOnceTimer : public UTimer {
public:
    explicit UOnceTimer(int64_t delayMs);
    // Due `delayMs` after `from` (a clock reading of the caller's).
    UOnceTimer(int64_t delayMs, Clock::time_point from);

    std::unique_ptr<UTimer> next() override;
    Clock::time_point dueTime() override;

private:
    Clock::time_point m_due;
};
