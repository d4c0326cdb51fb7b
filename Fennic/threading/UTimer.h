#pragma once

#include <chrono>
#include <memory>

// A timer of the worker pool's timed tasks: when it is due, and the timer of its next
// occurrence. Timers are owned by their timed task and deleted through this interface.
class UTimer {
public:
    using Clock = std::chrono::steady_clock;

    virtual ~UTimer() = default;

    // The timer of the following occurrence, or null when there is none.
    virtual std::unique_ptr<UTimer> next() = 0;
    // The steady-clock time at which this timer is due.
    virtual Clock::time_point dueTime() = 0;
};
