#pragma once

#include "Log.h"

// The library's own log texts go through a minimum level that the channel
// object raises, as the platform logging it was built on did: levels are
// verbose -1, info 0, warning 1, error 2, error report 3, fatal 4.
namespace base {
enum LogSeverity { LOG_VERBOSE = -1, LOG_INFO = 0, LOG_WARNING = 1, LOG_ERROR = 2, LOG_ERROR_REPORT = 3, LOG_FATAL = 4 };
void SetMinLogLevel(int level);
int GetMinLogLevel();
bool ShouldLog(int severity);
// The process id of this process.
int GetCurrentProcId();
} // namespace base

#define IPC_LOG(severity, ...)                                                         \
    do {                                                                               \
        if (base::ShouldLog(base::severity)) {                                         \
            if (base::severity >= base::LOG_ERROR)                                     \
                ULOG_ERROR(__VA_ARGS__);                                               \
            else if (base::severity == base::LOG_WARNING)                              \
                ULOG_WARN(__VA_ARGS__);                                                \
            else                                                                       \
                ULOG_DEBUG(__VA_ARGS__);                                               \
        }                                                                              \
    } while (0)
