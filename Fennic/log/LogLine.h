#pragma once

#include "LogRecord.h"

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstring>

// Builds one log line in a buffer of LogRecord::TextSize bytes, as snprintf would
// print into that buffer: whatever does not fit is cut, leaving at most
// TextSize - 1 bytes. The line is printed once, piece by piece, straight into the
// buffer that is queued.
class LogLine {
public:
    explicit LogLine(char* buffer)
        : m_line(buffer)
    {
    }

    void put(const char* text, size_t length)
    {
        if (length <= kLast - m_length) {
            std::memcpy(m_line + m_length, text, length);
            m_length += length;
        } else {
            putCut(text, length);
        }
    }
    void put(char c)
    {
        if (m_length < kLast)
            m_line[m_length++] = c;
        else
            m_cut = true;
    }
    void putDecimal(long long value);
    void putHex(uint32_t value);
    // The date and time to the millisecond of seconds since 1970-01-01 UTC, in local
    // time, as "%d-%02d-%02d %02d:%02d:%02d.%03d".
    void putTime(int64_t seconds, int milliseconds);
    // A printf-style message, up to its first NUL. Formats made of plain conversions
    // (d i u x X c s % with the flags '-' and '0', a width and the length modifiers)
    // are printed here; anything else (floating point, precision, '*', ...) by the C
    // library. Both print the same text.
    void putFormatted(const char* format, va_list args);

    size_t length() const { return m_length; }
    // The length of the finished line; the last two bytes of a cut line become CR LF.
    int finish();

private:
    static constexpr size_t kLast = LogRecord::TextSize - 1;

    // Pads to width with blanks or zeros (after a sign), left or right.
    void putPadded(const char* text, size_t length, int width, bool left, bool zeros);
    void putCut(const char* text, size_t length);
    // Prints the message; false at the first conversion it does not print itself.
    bool putConversions(const char* format, va_list& args);

    char* m_line;
    size_t m_length = 0;
    bool m_cut = false;
};
