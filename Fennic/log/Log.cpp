/*
 * Passes printf-style calls on to the process's main logger; while there is none, the level test
 * answers false and a message is dropped without notice.
 */
#include "Log.h"

#include "Logger.h"
#include "LoggerManager.h"

#include <cstdarg>
#include <cstdio>

bool fennicLogEnabled(int level)
{
    Logger* logger = LoggerManager::instance()->mainLogger();
    return logger && logger->isLevelEnabled(level);
}

void fennicLog(int level, const char* file, int line, const char* format, ...)
{
    Logger* logger = LoggerManager::instance()->mainLogger();
    if (!logger || !format)
        return;
    va_list args;
    va_start(args, format);
    logger->vwrite(level, file, line, format, args);
    va_end(args);
}
