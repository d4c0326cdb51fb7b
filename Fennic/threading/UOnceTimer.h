#pragma once

#include "UTimer.h"

#include <cstdint>

// Due once, the given number of milliseconds after its construction.
class UOnceTimer : public UTimer {
public:
    explicit UOnceTimer(int64_t delayMs);

    std::unique_ptr<UTimer> next() override;
    Clock::time_point dueTime() override;

private:
    Clock::time_point m_due;
};
