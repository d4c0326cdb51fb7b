#include "base/Thread.h"

#include "base/MessageLoop.h"

#include <pthread.h>

namespace base {

Thread::Thread(std::string name) : name_(std::move(name)) {}

Thread::~Thread()
{
    Stop();
    // Only when destroyed on its own thread, which its owners avoid: the
    // thread cannot wait for itself.
    if (thread_.joinable())
        thread_.detach();
}

bool Thread::StartWithOptions(const Options&)
{
    if (thread_.joinable())
        return false;
    {
        std::lock_guard<std::mutex> guard(lock_);
        started_ = false;
    }
    thread_ = std::thread(&Thread::ThreadMain, this);
    id_ = thread_.get_id();
    std::unique_lock<std::mutex> guard(lock_);
    startedCondition_.wait(guard, [this] { return started_; });
    return true;
}

void Thread::ThreadMain()
{
    pthread_setname_np(pthread_self(), name_.substr(0, 15).c_str());
    MessageLoop loop;
    {
        std::lock_guard<std::mutex> guard(lock_);
        runner_ = loop.task_runner();
        started_ = true;
    }
    startedCondition_.notify_all();
    Init();
    loop.Run();
    CleanUp();
    // What CleanUp and the last tasks post still runs here, on this thread.
    loop.Shutdown();
    std::lock_guard<std::mutex> guard(lock_);
    runner_.reset();
}

void Thread::StopSoon()
{
    auto runner = task_runner();
    if (runner)
        runner->PostTask([] {
            if (MessageLoop* loop = MessageLoop::current())
                loop->QuitWhenIdle();
        });
}

void Thread::Stop()
{
    if (!thread_.joinable())
        return;
    StopSoon();
    if (std::this_thread::get_id() == id_)
        return; // cannot wait for itself; the loop ends on its own
    thread_.join();
}

bool Thread::IsRunning() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return runner_ != nullptr;
}

std::shared_ptr<TaskRunner> Thread::task_runner() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return runner_;
}

} // namespace base
