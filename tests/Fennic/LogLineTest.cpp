/*
 * Checks the formatter of log lines, mostly by printing the same format and arguments through it
 * and through the C library and comparing the texts. The remaining tests state the result
 * outright: where a message ends at a NUL, how an overlong line is cut, and how time, hex and
 * decimal pieces are put together. A line writes into a buffer owned by the caller, and finish()
 * gives the final length.
 */
#include "LogLine.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>

namespace {

// The text is taken by the line's own length, not up to a NUL, so stray bytes after the message
// would show up in the comparison.
std::string lineOf(const char* format, ...)
{
    char buffer[LogRecord::TextSize];
    LogLine line(buffer);
    va_list args;
    va_start(args, format);
    line.putFormatted(format, args);
    va_end(args);
    return std::string(buffer, line.length());
}

// What the C library prints, up to the first NUL, as a message always was.
std::string printfOf(const char* format, ...)
{
    char buffer[LogRecord::TextSize];
    va_list args;
    va_start(args, format);
    // Only the sign of the result is used. For a text that is too long it is the length that would
    // have been needed, while the buffer holds the cut text with its NUL.
    const int printed = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return printed < 0 ? std::string() : std::string(buffer);
}

void printInto(LogLine& line, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    line.putFormatted(format, args);
    va_end(args);
}

// Each side is called with the arguments anew and builds its own va_list, because a list that has
// been read cannot be used a second time.
template <class... Args>
void expectAsPrintf(const char* format, Args... args)
{
    EXPECT_EQ(lineOf(format, args...), printfOf(format, args...)) << "format: " << format;
}

} // namespace

TEST(LogLine, IntegersPrintAsTheCLibraryPrintsThem)
{
    expectAsPrintf("%d %i %d %d", 0, -5, INT_MAX, INT_MIN);
    // Zeros go after the sign, so -42 in "%05d" is "-0042". A "-" flag overrides the "0", and a
    // width of 1 does not shorten 12345.
    expectAsPrintf("[%5d] [%-5d] [%05d] [%05d] [%-05d] [%1d]", 42, 42, 42, -42, -42, 12345);
    expectAsPrintf("%u %x %X %08x %-8X|", UINT_MAX, 0xbeefu, 0xbeefu, 0x1fu, 0xabu);
    expectAsPrintf("%ld %lu %lx", LONG_MIN, ULONG_MAX, ULONG_MAX);
    expectAsPrintf("%lld %llu %llX", LLONG_MIN, ULLONG_MAX, 0x0123456789abcdefULL);
    expectAsPrintf("%zu %zd %jd %ju %td", size_t(SIZE_MAX), ptrdiff_t(-7), intmax_t(INTMAX_MIN), uintmax_t(9),
                   ptrdiff_t(PTRDIFF_MIN));
    // Short lengths cut the promoted argument.
    expectAsPrintf("%hd %hu %hhd %hhu %hx", 70000, 70000, 300, 300, 70000);
}

TEST(LogLine, TextsCharactersAndPercentSigns)
{
    expectAsPrintf("%s|%10s|%-10s|%1s", "abc", "abc", "abc", "abc");
    // The expected text is whatever the C library in use prints for a null pointer.
    expectAsPrintf("null text: %s", static_cast<const char*>(nullptr));
    expectAsPrintf("%c%c [%3c] [%-3c]", 'o', 'k', 'x', 'y');
    expectAsPrintf("100%% sure, %d%%", 5);
    expectAsPrintf("no conversions at all");
    expectAsPrintf("");
    expectAsPrintf("\xe4\xb8\xad %s \xe6\x96\x87", "\xe5\xad\x97");
}

TEST(LogLine, OtherConversionsAreLeftToTheCLibrary)
{
    // The fast path stops at the first conversion it does not print; what it printed
    // before is replaced by the library's text of the whole message.
    expectAsPrintf("%d then %.2f", 7, 3.14159);
    expectAsPrintf("%+d % d %#x %#o %o", 5, 5, 255u, 8u, 8u);
    // Each "*" takes an int of its own from the arguments, here the width 6 ahead of the value 42.
    expectAsPrintf("%.3s|%*d|%-*d|", "abcdef", 6, 42, 6, 42);
    expectAsPrintf("%e %g %a", 1e100, 0.5, 1.0);
    expectAsPrintf("%p", static_cast<void*>(nullptr));
    expectAsPrintf("%ls", L"wide");
    expectAsPrintf("trailing %");
}

TEST(LogLine, AMessageEndsAtANulCharacter)
{
    // The padding counts: "%3c" writes two blanks before the NUL and they stay, while "%-3c"
    // writes the NUL first and nothing remains after the bracket. In the last case the text after
    // the NUL is lost too.
    const std::pair<std::string, std::string> cases[] = {
        {lineOf("ab%cde %d", 0, 5), "ab"},
        {lineOf("[%3c]", 0), "[  "},
        {lineOf("[%-3c]", 0), "["},
        {lineOf("%s%c%s", "left", 0, "right"), "left"},
    };
    for (const auto& [printed, expected] : cases)
        EXPECT_EQ(printed, expected);
}

TEST(LogLine, ALineLongerThanTheBufferIsCutTo4095BytesEndingWithCrLf)
{
    const std::string longText(5000, 'x');
    // "%s" is printed by the fast path, "%.5000s" by the C library: both cut alike.
    for (const char* format : {"%s", "%.5000s"}) {
        char buffer[LogRecord::TextSize];
        LogLine line(buffer);
        // The lengths add up to the limit: 7 bytes of prefix, 4086 of the long text and 2 for the
        // line end make 4095. The source position put in afterwards no longer fits, but its CR LF
        // is kept.
        line.put("prefix ", 7);
        printInto(line, format, longText.c_str());
        line.put(" (a.cpp):1 \r\n", 13);
        ASSERT_EQ(line.finish(), 4095) << format;
        const std::string text(buffer, 4095);
        EXPECT_EQ(text.substr(0, 7), "prefix ") << format;
        EXPECT_EQ(text.substr(7, 4086), std::string(4086, 'x')) << format;
        EXPECT_EQ(text.substr(4093), "\r\n") << format;
    }
}

TEST(LogLine, ALineThatFitsKeepsItsEnd)
{
    char buffer[LogRecord::TextSize];
    LogLine line(buffer);
    // The second argument is the milliseconds, padded to three digits, so 7 is printed as ".007".
    line.putTime(1729158483, 7);
    line.put(' ');
    line.putHex(0x1a2c);
    line.put(' ');
    line.putDecimal(-42);
    line.put(" \r\n", 3);
    const int length = line.finish();
    // The calendar part is local time; only its shape is fixed here.
    const std::string text(buffer, static_cast<size_t>(length));
    // These 16 characters do not depend on the time zone: milliseconds, hex without a prefix, the
    // signed number and the line end.
    EXPECT_EQ(text.substr(text.size() - 16), ".007 1a2c -42 \r\n");
    EXPECT_EQ(text.size(), std::string("2024-10-17 09:48:03.007 1a2c -42 \r\n").size());
}
