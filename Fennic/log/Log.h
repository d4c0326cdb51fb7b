#pragma once

// The logging idiom of the whole program: every unit logs through the main
// logger "main" of the process-wide LoggerManager (the logger the application
// context hands out). The format is printf-style UTF-8; texts longer than 4,096
// bytes are cut. A disabled level costs one call and no formatting.
//
// Levels: 0 trace, 1 debug, 2 info, 3 warn, 4 error, 5 fatal.

bool fennicLogEnabled(int level);
void fennicLog(int level, const char* file, int line, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

#define ULOG(level, ...)                                             \
    do {                                                             \
        if (fennicLogEnabled(level))                                 \
            fennicLog((level), __FILE__, __LINE__, __VA_ARGS__);     \
    } while (0)

#define ULOG_TRACE(...) ULOG(0, __VA_ARGS__)
#define ULOG_DEBUG(...) ULOG(1, __VA_ARGS__)
#define ULOG_INFO(...) ULOG(2, __VA_ARGS__)
#define ULOG_WARN(...) ULOG(3, __VA_ARGS__)
#define ULOG_ERROR(...) ULOG(4, __VA_ARGS__)
#define ULOG_FATAL(...) ULOG(5, __VA_ARGS__)
