#include "Log.h"

#include "ILogger.h"
#include "LogRecord.h"
#include "LoggerManager.h"

#include <cstdarg>
#include <cstdio>

bool fennicLogEnabled(int level)
{
    ILogger* logger = LoggerManager::instance()->mainLogger();
    return logger && logger->isLevelEnabled(level);
}

void fennicLog(int level, const char* file, int line, const char* format, ...)
{
    ILogger* logger = LoggerManager::instance()->mainLogger();
    if (!logger || !format)
        return;
    char buffer[LogRecord::TextSize];
    va_list args;
    va_start(args, format);
    const int printed = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (printed < 0)
        buffer[0] = '\0';
    logger->write(level, buffer, file, line);
}
