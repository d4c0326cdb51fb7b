#include "base/Logging.h"

#include <atomic>

#include <unistd.h>

namespace base {

namespace {
std::atomic<int> minLogLevel {LOG_INFO};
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
    return int(getpid());
}

} // namespace base
