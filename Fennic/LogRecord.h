#pragma once

#include <cstdint>

class Logger;

// One formatted line on its way to a log file. Whoever takes it off the queue deletes it.
struct LogRecord {
    static constexpr int TextSize = 4096;

    Logger* logger = nullptr;
    int level = 0;
    int64_t time = 0;           // seconds since 1970-01-01 UTC
    int milliseconds = 0;
    uint32_t threadId = 0;
    int length = 0;             // bytes of text that are written
    char text[TextSize];
};
