#pragma once

#include "UTimer.h"

#include <functional>
#include <memory>

// An entry of the worker pool's timer queue: a timer and the task it posts when due.
class TimedTask {
public:
    using Task = std::function<void(bool)>;

    TimedTask(std::unique_ptr<UTimer> timer, Task task);

    UTimer& timer() { return *m_timer; }
    const Task& task() const { return m_task; }
    UTimer::Clock::time_point dueTime() const { return m_due; }

    // The entry of the timer's next occurrence with a copy of the task, or null when there is none.
    std::unique_ptr<TimedTask> next();

private:
    std::unique_ptr<UTimer> m_timer;
    Task m_task;
    UTimer::Clock::time_point m_due; // read once: the heap must not see it change
};
