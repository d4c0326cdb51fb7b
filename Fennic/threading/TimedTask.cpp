/*
 * Keeps a repeating task going by building each following entry from its predecessor.
 */
#include "TimedTask.h"

// The timer must not be null: m_due is read from it.
TimedTask::TimedTask(std::unique_ptr<UTimer> timer, Task task)
    : m_timer(std::move(timer))
    , m_task(std::move(task))
    , m_due(m_timer->dueTime())
{
}

std::unique_ptr<TimedTask> TimedTask::next()
{
    std::unique_ptr<UTimer> following = m_timer->next();
    if (!following)
        return nullptr;
    return std::make_unique<TimedTask>(std::move(following), m_task);
}
