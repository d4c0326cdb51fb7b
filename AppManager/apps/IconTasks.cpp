#include "IconTasks.h"

#include "ThreadPool.h"
#include "uptr.h"

#include <mutex>

namespace {

struct IconThread {
    std::mutex lock;    // guards pool
    uptr<ThreadPool> pool;
};

IconThread& iconThread()
{
    static auto* thread = new IconThread;
    return *thread;
}

} // namespace

void IconTasks::add(Body body)
{
    IconThread& thread = iconThread();
    std::lock_guard lock(thread.lock);
    if (!thread.pool) {
        ThreadPool::Config config;
        config.minimumWorkers = 1;
        config.maximumWorkers = 1;
        config.runPendingOnShutdown = false;
        thread.pool = std::make_unique<ThreadPool>(config);
    }
    thread.pool->addTask([body = std::move(body)](bool run) {
        if (run)
            body();
    });
}

void IconTasks::shutdown()
{
    uptr<ThreadPool> pool;
    {
        IconThread& thread = iconThread();
        std::lock_guard lock(thread.lock);
        pool = std::move(thread.pool);
    }
    // Outside the lock: a running body may queue another, which then goes to a new thread.
    pool.reset();
}
