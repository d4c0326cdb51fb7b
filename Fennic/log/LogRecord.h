#pragma once

#include <cstdint>

class Logger;

// One formatted line on its way to a log file. A line is formatted into a buffer of
// TextSize bytes and a queued record keeps only the bytes printed, in the same block
// as the record: a burst of lines waiting for the writer costs their length, not 4 KB
// each. Whoever takes a record off the queue destroys it.
struct LogRecord {
    static constexpr int TextSize = 4096;

    Logger* logger = nullptr;
    int level = 0;
    int64_t time = 0;           // seconds since 1970-01-01 UTC
    int milliseconds = 0;
    uint32_t threadId = 0;
    int length = 0;             // bytes of text that are written
    const char* text = nullptr; // the formatted line, `length` bytes

    // A heap record holding a copy of the header and of the header's text.
    static LogRecord* copyOf(const LogRecord& header);
    static void destroy(LogRecord* record);
};
