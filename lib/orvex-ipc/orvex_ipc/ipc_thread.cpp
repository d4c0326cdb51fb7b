/*
 * Passes the start and end of the thread's loop on to a delegate, and posts tasks through the
 * current runner.
 */
#include "orvex_ipc/ipc_thread.h"

ox_ipc_thread::ox_ipc_thread(const std::string& name, Delegate* delegate)
    : base::Thread(name), delegate_(delegate)
{
}

ox_ipc_thread::~ox_ipc_thread()
{
    // The base destructor would be too late: CleanUp would no longer reach this class.
    Stop();
}

bool ox_ipc_thread::PostTask(const char* origin, base::Task task)
{
    return PostDelayedTask(origin, std::move(task), 0);
}

bool ox_ipc_thread::PostDelayedTask(const char*, base::Task task, int delayMs)
{
    auto runner = task_runner();
    return runner && runner->PostDelayedTask(std::move(task), delayMs);
}

void ox_ipc_thread::Init()
{
    if (delegate_)
        delegate_->OnThreadStarted(this);
}

void ox_ipc_thread::CleanUp()
{
    if (delegate_)
        delegate_->OnThreadStopping(this);
}
