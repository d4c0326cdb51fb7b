#include "base/Logging.h"

#include <atomic>

#include <pthread.h>
#include <unistd.h>

namespace base {

namespace {
std::atomic<int> minLogLevel {LOG_INFO};

// Every message carries the process id: asked once, and again in a forked child.
std::atomic<int> processId {0};
}

void SetMinLogLevel(int level)
{
    minLogLevel = level;
}

int GetMinLogLevel()
{
    return minLogLevel;
}

bool ShouldLog(int severity)
{
    return severity >= minLogLevel;
}

int GetCurrentProcId()
{
    int pid = processId.load(std::memory_order_relaxed);
    if (pid == 0) {
        static const bool forgottenOnFork = pthread_atfork(nullptr, nullptr, [] { processId = 0; }) == 0;
        pid = int(getpid());
        if (forgottenOnFork)
            processId.store(pid, std::memory_order_relaxed);
    }
    return pid;
}

} // namespace base
