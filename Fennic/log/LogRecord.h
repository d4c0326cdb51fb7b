#pragma once

#include <cstdint>

class Logger;

// One formatted line on its way to a log file. A line is formatted into a buffer of
// TextSize bytes on the logging thread; the queue keeps a copy of the header and of
// the bytes printed (LogQueue), so a burst of lines waiting for the writer costs
// their length, not 4 KB each, and no allocation per line.
struct LogRecord {
    static constexpr int TextSize = 4096;

    Logger* logger = nullptr;
    int level = 0;
    int64_t time = 0;           // seconds since 1970-01-01 UTC
    int milliseconds = 0;
    uint32_t threadId = 0;
    int length = 0;             // bytes of text that are written
    const char* text = nullptr; // the formatted line, `length` bytes
};
