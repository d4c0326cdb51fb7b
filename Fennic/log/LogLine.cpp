/*
 * Prints a log line piece by piece into a fixed buffer and keeps count of its length. Pieces are
 * added by put, which hands what does not fit to putCut; that sets m_cut, and finish, called last,
 * gives a cut line its line end. putFormatted first tries a fast path that reads the conversions
 * itself, and starts over with vsnprintf from the same place when it meets one it does not print.
 */
#include "LogLine.h"

#include "LogPlatform.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <type_traits>

namespace {

// One conversion of a format as the fast path reads it.
struct Conversion {
    bool left = false;
    bool zeros = false;
    int width = 0;
    char length = 0; // 0, 'H' (hh), 'h', 'l', 'L' (ll), 'z', 'j', 't'
    char type = 0;
};

// Reads the conversion after a '%'; false when it is not one the fast path prints
// exactly as the C library does.
bool readConversion(const char*& p, Conversion& conversion)
{
    // The caller uses one Conversion for the whole message, so the flags and width of the previous
    // one have to be cleared first. For example, "%-08lld" gives left, zeros, width 8, length 'L'
    // and type 'd'.
    conversion = Conversion();
    for (;; ++p) {
        if (*p == '-')
            conversion.left = true;
        else if (*p == '0')
            conversion.zeros = true;
        else
            break;
    }
    while (*p >= '0' && *p <= '9') {
        conversion.width = conversion.width * 10 + (*p++ - '0');
        // Stopping here also keeps the width from overflowing: it is at most 4,096 before a digit
        // is added, so it never passes 40,969.
        if (conversion.width > LogRecord::TextSize)
            return false;
    }
    switch (*p) {
    case 'h':
        conversion.length = p[1] == 'h' ? 'H' : 'h';
        p += p[1] == 'h' ? 2 : 1;
        break;
    case 'l':
        conversion.length = p[1] == 'l' ? 'L' : 'l';
        p += p[1] == 'l' ? 2 : 1;
        break;
    case 'z':
    case 'j':
    case 't':
        conversion.length = *p++;
        break;
    default:
        break;
    }
    conversion.type = *p;
    switch (*p) {
    case 'd':
    case 'i':
    case 'u':
    case 'x':
    case 'X':
        ++p;
        return true;
    case 'c':
    case 's':
        // Wide characters and texts, and zero padding of texts, go to the C library.
        if (conversion.length || conversion.zeros)
            return false;
        ++p;
        return true;
    case '%':
        if (conversion.length || conversion.width || conversion.left || conversion.zeros)
            return false;
        ++p;
        return true;
    // Precision, '*', flags such as '+' and a format that ends right after its '%' all land here.
    default:
        return false;
    }
}

// args comes by reference, so that the caller's next read continues with the following argument.
// Types shorter than int arrive promoted, so they are read as int and then narrowed: 300 under
// %hhd prints 44.
long long signedArgument(char length, va_list& args)
{
    switch (length) {
    case 'H':
        return static_cast<signed char>(va_arg(args, int));
    case 'h':
        return static_cast<short>(va_arg(args, int));
    case 'l':
        return va_arg(args, long);
    case 'L':
        return va_arg(args, long long);
    case 'z':
        return va_arg(args, std::make_signed_t<size_t>);
    case 'j':
        return va_arg(args, intmax_t);
    case 't':
        return va_arg(args, ptrdiff_t);
    default:
        return va_arg(args, int);
    }
}

// Narrowing makes -1 print as 255 under %hhu and as 65535 under %hu.
unsigned long long unsignedArgument(char length, va_list& args)
{
    switch (length) {
    case 'H':
        return static_cast<unsigned char>(va_arg(args, unsigned));
    case 'h':
        return static_cast<unsigned short>(va_arg(args, unsigned));
    case 'l':
        return va_arg(args, unsigned long);
    case 'L':
        return va_arg(args, unsigned long long);
    case 'z':
        return va_arg(args, size_t);
    case 'j':
        return va_arg(args, uintmax_t);
    case 't':
        return static_cast<std::make_unsigned_t<ptrdiff_t>>(va_arg(args, ptrdiff_t));
    default:
        return va_arg(args, unsigned);
    }
}

// The digits of value, written backwards from end; answers their start. The bases
// are constants, so that no division instruction is needed.
char* decimalDigits(unsigned long long value, char* end)
{
    char* p = end;
    // The body runs before the test, so that zero still gives one digit. For 305 it writes 5, then
    // 0, then 3, moving towards the front. The largest 64-bit value takes 20 digits, which the
    // callers' 24 bytes hold.
    do {
        *--p = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value);
    return p;
}

// The value's decimal digits with a leading '-' when it is negative, written
// backwards from end; answers their start.
char* signedDecimalDigits(long long value, char* end)
{
    // Negating in unsigned arithmetic also works for the smallest long long, whose magnitude
    // 9,223,372,036,854,775,808 does not fit a long long.
    const unsigned long long magnitude =
        value < 0 ? 0ULL - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
    char* p = decimalDigits(magnitude, end);
    if (value < 0)
        *--p = '-';
    return p;
}

char* hexDigits(unsigned long long value, bool upper, char* end)
{
    const char* symbols = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    char* p = end;
    do {
        *--p = symbols[value & 15];
        value >>= 4;
    } while (value);
    return p;
}

} // namespace

// Copies what still fits: with 4,090 bytes in the line, a piece of 10 leaves 5 copied and m_cut
// set. m_length never exceeds kLast, so the subtraction cannot wrap.
void LogLine::putCut(const char* text, size_t length)
{
    const size_t room = kLast - m_length;
    if (length > room) {
        length = room;
        m_cut = true;
    }
    std::memcpy(m_line + m_length, text, length);
    m_length += length;
}

void LogLine::putDecimal(long long value)
{
    char digits[24];
    char* end = digits + sizeof digits;
    const char* p = signedDecimalDigits(value, end);
    put(p, static_cast<size_t>(end - p));
}

void LogLine::putHex(uint32_t value)
{
    char digits[8];
    char* end = digits + sizeof digits;
    const char* p = hexDigits(value, false, end);
    put(p, static_cast<size_t>(end - p));
}

void LogLine::putTime(int64_t seconds, int milliseconds)
{
    // The calendar part changes once a second: each thread keeps the last one it printed.
    thread_local int64_t shownSeconds = INT64_MIN;
    thread_local char shown[48];
    thread_local size_t shownLength = 0;
    if (seconds != shownSeconds) {
        std::tm local{};
        LogPlatform::localTime(seconds, local);
        const int printed = std::snprintf(shown, sizeof shown, "%d-%02d-%02d %02d:%02d:%02d.", local.tm_year + 1900,
                                          local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
        shownLength = printed < 0 ? 0 : std::min(static_cast<size_t>(printed), sizeof shown - 1);
        shownSeconds = seconds;
    }
    put(shown, shownLength);
    // Leading zeros are kept, so 7 gives 007. The value has to lie in 0 to 999, which deliver sees
    // to.
    const char millis[3] = {static_cast<char>('0' + milliseconds / 100 % 10),
                            static_cast<char>('0' + milliseconds / 10 % 10), static_cast<char>('0' + milliseconds % 10)};
    put(millis, 3);
}

void LogLine::putPadded(const char* text, size_t length, int width, bool left, bool zeros)
{
    // A text as wide as width or wider gets no fill and is not shortened; width 8 with 3
    // characters gives a fill of 5.
    const size_t fill = width > 0 && static_cast<size_t>(width) > length ? static_cast<size_t>(width) - length : 0;
    // pad measures its pieces by blanks for either text, so both need the same length.
    static const char blanks[] = "                                ";
    static const char noughts[] = "00000000000000000000000000000000";
    const auto pad = [this, fill](const char* with) {
        for (size_t left = fill; left > 0;) {
            const size_t piece = std::min(left, sizeof blanks - 1);
            put(with, piece);
            left -= piece;
        }
    };
    if (left) {
        put(text, length);
        pad(blanks);
    } else if (zeros) {
        // Zeros go between the sign and the digits.
        const size_t sign = length > 0 && text[0] == '-' ? 1 : 0;
        // For -42 in width 6 this prints the sign, three zeros and then 42, which gives -00042.
        put(text, sign);
        pad(noughts);
        put(text + sign, length - sign);
    } else {
        pad(blanks);
        put(text, length);
    }
}

bool LogLine::putConversions(const char* format, va_list& args)
{
    const char* p = format;
    Conversion conversion;
    for (;;) {
        const char* percent = p;
        while (*percent && *percent != '%')
            ++percent;
        put(p, static_cast<size_t>(percent - p));
        if (!*percent)
            return true;
        p = percent + 1;
        // On false, earlier pieces are already in the line; putFormatted takes them back.
        if (!readConversion(p, conversion))
            return false;
        char digits[24];
        char* end = digits + sizeof digits;
        const bool left = conversion.left;
        // A '-' overrides a '0', as in C.
        const bool zeros = conversion.zeros && !left;
        switch (conversion.type) {
        case 'd':
        case 'i': {
            const char* start = signedDecimalDigits(signedArgument(conversion.length, args), end);
            putPadded(start, static_cast<size_t>(end - start), conversion.width, left, zeros);
            break;
        }
        case 'u':
        case 'x':
        case 'X': {
            const unsigned long long value = unsignedArgument(conversion.length, args);
            const char* start = conversion.type == 'u' ? decimalDigits(value, end)
                                                       : hexDigits(value, conversion.type == 'X', end);
            putPadded(start, static_cast<size_t>(end - start), conversion.width, left, zeros);
            break;
        }
        case 's': {
            const char* text = va_arg(args, const char*);
            if (!text)
                text = "(null)";
            putPadded(text, std::strlen(text), conversion.width, left, false);
            break;
        }
        case 'c': {
            const char c = static_cast<char>(static_cast<unsigned char>(va_arg(args, int)));
            // With a NUL, %3c leaves two blanks and %-3c nothing, and the rest of the format is
            // not printed.
            if (c != '\0') {
                putPadded(&c, 1, conversion.width, left, false);
                break;
            }
            // The message ends at a NUL character, as a printed text would.
            if (!left && conversion.width > 1)
                putPadded("", 0, conversion.width - 1, false, false);
            return true;
        }
        default: // '%'
            put('%');
            break;
        }
    }
}

void LogLine::putFormatted(const char* format, va_list args)
{
    const size_t start = m_length;
    const bool cut = m_cut;
    va_list copy;
    // The fast path reads from a copy, because args must still stand at the first argument if
    // vsnprintf has to start again.
    va_copy(copy, args);
    const bool printed = putConversions(format, copy);
    va_end(copy);
    if (printed)
        return;
    // A conversion the fast path does not print: the C library prints the whole message.
    m_length = start;
    m_cut = cut;
    const size_t room = kLast - m_length;
    // room + 1 is the whole rest of the buffer: vsnprintf counts its closing NUL, which may land
    // in the byte at index kLast.
    const int length = std::vsnprintf(m_line + m_length, room + 1, format, args);
    if (length < 0)
        return;
    const size_t written = std::min(static_cast<size_t>(length), room);
    // A NUL printed by %c ends the message here too. If it comes before the cut, the message is
    // complete and m_cut stays as it was.
    const size_t kept = strnlen(m_line + m_length, written);
    m_length += kept;
    if (kept == written && static_cast<size_t>(length) > room)
        m_cut = true;
}

// deliver closes each line with CR LF, so an uncut line gets the same two bytes again, while a cut
// one gives up its last two characters for them. No NUL is added, so the caller needs the length
// returned.
int LogLine::finish()
{
    if (m_cut)
        m_length = kLast;
    if (m_length >= 2) {
        m_line[m_length - 2] = '\r';
        m_line[m_length - 1] = '\n';
    }
    return static_cast<int>(m_length);
}
