/*
 * Holds text as UTF-8 bytes in m_text and answers callers in code-point indices, with two caches
 * built on demand: a UTF-16 copy and a table of the multi-byte sequences. indexOf turns the
 * caller's index into a byte offset, finds the bytes, checks that the hit covers whole sequences
 * and turns the offset back into an index. The table follows lead bytes alone, while the UTF-16
 * form decodes strictly, so the two divide malformed text differently. Whatever changes the text
 * of an existing object must call dropCaches, as nothing else marks the caches as stale.
 */
#include "UString.h"

#include "UStringCharset.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ostream>

namespace {

constexpr const char* kDefaultTrimSet = " \n\r\t";
// Below this byte length an index entry packs code point and byte offset into one word.
constexpr size_t kPackedIndexLimit = 65001;
// The largest output `format` produces, in UTF-16 units (a 131072-unit buffer with its NUL).
constexpr size_t kFormatLimit = 131071;
constexpr uint32_t kReplacementChar = 0xFFFD;

inline unsigned char byteAt(const char* p, size_t i)
{
    return static_cast<unsigned char>(p[i]);
}

// Length of the sequence a byte starts under the program's reading rules: 1 for
// ASCII and for any byte that is no lead byte (continuation bytes, 0xFE, 0xFF).
inline int sequenceLength(unsigned char b)
{
    if (b < 0xC0)
        return 1;
    if (b < 0xE0)
        return 2;
    if (b < 0xF0)
        return 3;
    if (b < 0xF8)
        return 4;
    if (b < 0xFC)
        return 5;
    if (b < 0xFE)
        return 6;
    return 1;
}

// Offset of the first byte at or above 0x80, or n; eight bytes at a time.
size_t asciiPrefix(const char* p, size_t n)
{
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t word;
        // memcpy reads the word at any alignment, and the mask tests the top bit of all eight
        // bytes at once, so byte order does not matter.
        std::memcpy(&word, p + i, 8);
        if (word & 0x8080808080808080ULL)
            break;
    }
    // Finds the exact byte inside the word that stopped the loop above, and covers a tail of fewer
    // than eight bytes.
    while (i < n && byteAt(p, i) < 0x80)
        ++i;
    return i;
}

// Writes up to six bytes without a NUL and returns their number, so out needs room for six. Values
// above 0x7FFFFFFF give 0 and write nothing. Surrogates and values above U+10FFFF are encoded like
// any other number; callers that mind must filter them before.
size_t encodeUtf8(uint32_t cp, char* out)
{
    if (cp < 0x80) {
        out[0] = static_cast<char>(cp);
        return 1;
    }
    int n;
    unsigned char lead;
    if (cp < 0x800) {
        n = 2;
        lead = 0xC0;
    } else if (cp <= 0xFFFF) {
        n = 3;
        lead = 0xE0;
    } else if (cp <= 0x1FFFFF) {
        n = 4;
        lead = 0xF0;
    } else if (cp <= 0x3FFFFFF) {
        n = 5;
        lead = 0xF8;
    } else if (cp <= 0x7FFFFFFF) {
        n = 6;
        lead = 0xFC;
    } else {
        return 0;
    }
    // Fills from the last byte back, six bits each, until only the lead's bits remain. U+00E9 has
    // n = 2: the last byte is 0x80 | 0x29 = 0xA9, cp becomes 3, and the lead is 0xC0 | 3 = 0xC3.
    for (int k = n - 1; k > 0; --k) {
        out[k] = static_cast<char>(0x80 | (cp & 0x3F));
        cp >>= 6;
    }
    out[0] = static_cast<char>(lead | cp);
    return static_cast<size_t>(n);
}

// Strict UTF-8 decoding for the UTF-16 form: answers the code point at p[i] and
// the bytes it spans. Ill-formed input gives U+FFFD for each maximal ill-formed
// subpart, so nothing is lost silently and nothing past n is read.
inline uint32_t decodeStrict(const char* p, size_t n, size_t i, size_t& used)
{
    const unsigned char b = byteAt(p, i);
    if (b < 0x80) {
        used = 1;
        return b;
    }
    int len;
    uint32_t cp;
    unsigned char lo = 0x80, hi = 0xBF;
    // 0xC0 and 0xC1 could only start overlong forms, and 0xF5 and above would pass U+10FFFF, so
    // these leads fall to the last branch together with stray continuation bytes.
    if (b >= 0xC2 && b <= 0xDF) {
        len = 2;
        cp = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
        len = 3;
        cp = b & 0x0F;
        // The narrowed second byte keeps out what the lead alone cannot: after 0xE0 an overlong
        // form, after 0xED the surrogates from U+D800 on.
        if (b == 0xE0)
            lo = 0xA0;
        else if (b == 0xED)
            hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        len = 4;
        cp = b & 0x07;
        // After 0xF0 a second byte below 0x90 would be overlong; after 0xF4 one above 0x8F would
        // pass U+10FFFF.
        if (b == 0xF0)
            lo = 0x90;
        else if (b == 0xF4)
            hi = 0x8F;
    } else {
        used = 1;
        return kReplacementChar;
    }
    size_t k = 1;
    for (; k < static_cast<size_t>(len); ++k) {
        if (i + k >= n) {
            used = k;
            return kReplacementChar;
        }
        const unsigned char c = byteAt(p, i + k);
        // The offending byte is not consumed, as it may start a character itself: E2 82 41 gives
        // one U+FFFD with used = 2, and the next call reads the 'A'.
        if (c < lo || c > hi) {
            used = k;
            return kReplacementChar;
        }
        // Only the second byte has a special range; later ones take any continuation byte.
        lo = 0x80;
        hi = 0xBF;
        cp = (cp << 6) | (c & 0x3F);
    }
    used = k;
    return cp;
}

// Number of UTF-16 units of UTF-8 text under the strict decoding.
size_t utf16Length(const char* p, size_t n)
{
    // buildWideCache sizes its buffer by this count, so both must divide the text with the same
    // decoder; a difference would make it write past the end.
    size_t units = 0;
    size_t i = 0;
    while (i < n) {
        const size_t ascii = asciiPrefix(p + i, n - i);
        units += ascii;
        i += ascii;
        if (i >= n)
            break;
        size_t used;
        const uint32_t cp = decodeStrict(p, n, i, used);
        units += cp >= 0x10000 ? 2 : 1;
        i += used;
    }
    return units;
}

// Appends to what out already holds. The reserve is only a lower bound, since a unit can take up
// to three bytes.
void appendUtf16AsUtf8(std::string& out, const char16_t* w, size_t n)
{
    out.reserve(out.size() + n);
    char buf[8];
    for (size_t i = 0; i < n; ++i) {
        uint32_t cp = w[i];
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
            continue;
        }
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < n && w[i + 1] >= 0xDC00 && w[i + 1] <= 0xDFFF) {
            // Joins ten bits from each half: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
            // 0x1F600. The low half is skipped by the extra ++i.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (w[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            // An unpaired surrogate has no UTF-8 form.
            cp = kReplacementChar;
        }
        out.append(buf, encodeUtf8(cp, buf));
    }
}

// Bytes from 0x80 up pass unchanged, so multi-byte sequences stay intact and the byte length never
// changes.
inline char asciiLower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c;
}

inline char asciiUpper(char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - ('a' - 'A')) : c;
}

bool equalsIgnoringAsciiCase(const char* a, const char* b)
{
    for (; *a && *b; ++a, ++b) {
        if (asciiUpper(*a) != asciiUpper(*b))
            return false;
    }
    // The loop ends at the first NUL of either string; the two are equal only if both end there.
    return *a == *b;
}

int threeWay(const char* a, size_t an, const char* b, size_t bn)
{
    // memcmp compares bytes as unsigned, which for well-formed UTF-8 is also code-point order.
    // When the common part is equal the shorter text comes first: "ab" before "abc".
    const int c = std::memcmp(a, b, std::min(an, bn));
    if (c != 0)
        return c < 0 ? -1 : 1;
    if (an == bn)
        return 0;
    return an < bn ? -1 : 1;
}

// Quote and bracket counts of a stretch of text, for isBalancedText and split.
struct Balance {
    size_t doubleQuotes = 0, singleQuotes = 0;
    long parens = 0, brackets = 0, braces = 0;

    void add(char c)
    {
        switch (c) {
        case '"': ++doubleQuotes; break;
        case '\'': ++singleQuotes; break;
        case '(': ++parens; break;
        case ')': --parens; break;
        case '[': ++brackets; break;
        case ']': --brackets; break;
        case '{': ++braces; break;
        case '}': --braces; break;
        default: break;
        }
    }
    // Only totals count, not order or nesting: ")(" is balanced, and a bracket inside quotes still
    // counts, so a lone "(" between two quotes is not.
    bool balanced() const
    {
        return doubleQuotes % 2 == 0 && singleQuotes % 2 == 0 && parens == 0 && brackets == 0 && braces == 0;
    }
};

} // namespace

// ---------------------------------------------------------------------------
// Construction

UString::UString() = default;

UString::UString(const char* utf8)
{
    // A null pointer gives the empty text, as in the other pointer constructors.
    if (utf8)
        m_text.assign(utf8);
}

UString::UString(const char16_t* utf16)
{
    if (!utf16)
        return;
    size_t n = 0;
    while (utf16[n])
        ++n;
    appendUtf16AsUtf8(m_text, utf16, n);
}

UString::UString(const char* utf8, size_t byteCount)
{
    if (!utf8)
        return;
    // The text ends at the first NUL within byteCount, which keeps m_text free of NUL bytes.
    // c_str() and strcmp therefore see the whole text.
    const void* nul = std::memchr(utf8, 0, byteCount);
    m_text.assign(utf8, nul ? static_cast<const char*>(nul) - utf8 : byteCount);
}

UString::UString(const std::string& utf8)
    : UString(utf8.data(), utf8.size())
{
}

UString::UString(std::string&& utf8)
    : m_text(std::move(utf8))
{
    // The moved-in string may hold a NUL as well, so it is cut by the same rule while its buffer
    // is kept.
    const size_t nul = m_text.find('\0');
    if (nul != std::string::npos)
        m_text.resize(nul);
}

// The caches are not copied; the new object builds its own when first asked. Both are owned raw
// arrays, so sharing the pointers would free them twice.
UString::UString(const UString& other)
    : m_text(other.m_text)
{
}

// The caches move along, since they describe the same text. The source must lose its pointers, or
// its destructor would free arrays that now belong here, and its text is cleared to match its
// missing caches.
UString::UString(UString&& other) noexcept
    : m_text(std::move(other.m_text))
    , m_wide(other.m_wide)
    , m_wideCapacity(other.m_wideCapacity)
    , m_wideLength(other.m_wideLength)
    , m_index(other.m_index)
{
    other.m_text.clear();
    other.m_wide = nullptr;
    other.m_wideCapacity = 0;
    other.m_wideLength = 0;
    other.m_index = nullptr;
}

UString& UString::operator=(const UString& other)
{
    // Runs even on self-assignment, so a pointer obtained from toWide is invalid after any copy
    // assignment.
    dropCaches();
    if (this != &other)
        m_text = other.m_text;
    return *this;
}

UString& UString::operator=(UString&& other) noexcept
{
    if (this == &other)
        return *this;
    // Frees this object's own arrays before their pointers are overwritten with those of the
    // source.
    dropCaches();
    m_text = std::move(other.m_text);
    m_wide = other.m_wide;
    m_wideCapacity = other.m_wideCapacity;
    m_wideLength = other.m_wideLength;
    m_index = other.m_index;
    other.m_text.clear();
    other.m_wide = nullptr;
    other.m_wideCapacity = 0;
    other.m_wideLength = 0;
    other.m_index = nullptr;
    return *this;
}

UString::~UString()
{
    dropCaches();
}

// Ends the life of every pointer handed out by toWide. The pointers are reset because null is what
// tells toWide and buildCharIndex to build again.
void UString::dropCaches()
{
    delete[] m_wide;
    m_wide = nullptr;
    m_wideCapacity = 0;
    m_wideLength = 0;
    delete[] m_index;
    m_index = nullptr;
}

// Null or empty input, and a conversion that fails, both give the empty text, so the caller cannot
// tell them apart. Bytes taken as UTF-8 are stored without validation; malformed sequences are
// dealt with when the text is read.
UString UString::fromBytes(const void* bytes, size_t byteCount, const char* charset)
{
    if (!bytes || byteCount == 0)
        return UString();
    const char* p = static_cast<const char*>(bytes);
    // The byte-order mark decides before the charset.
    if (byteCount >= 3 && byteAt(p, 0) == 0xEF && byteAt(p, 1) == 0xBB && byteAt(p, 2) == 0xBF)
        return UString(p + 3, byteCount - 3);
    // A null charset means UTF-8. Only the spelling "UTF-8", in any ASCII case, takes this short
    // way; other names go to the converter.
    if (!charset || equalsIgnoringAsciiCase(charset, "UTF-8"))
        return UString(p, byteCount);
    std::string converted;
    if (!ustringCharsetToUtf8(p, byteCount, charset, converted))
        return UString();
    return UString(std::move(converted));
}

UString UString::format(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    UString result = formatV(fmt, args);
    va_end(args);
    return result;
}

// Prints into a stack buffer first and repeats into a string of the exact size when the result is
// longer. Output beyond kFormatLimit gives the empty text, not a shortened one. The limit test
// looks at the byte count first, because UTF-8 text never has more UTF-16 units than bytes, so
// short results skip the counting.
UString UString::formatV(const char* fmt, va_list args)
{
    if (!fmt)
        return UString();
    char stackBuffer[512];
    va_list copy;
    // A va_list is used up by one vsnprintf call, so each pass works on its own copy of args.
    va_copy(copy, args);
    const int n = std::vsnprintf(stackBuffer, sizeof stackBuffer, fmt, copy);
    va_end(copy);
    // Negative is a formatting error and 0 an empty result; both answer the empty text.
    if (n < 1)
        return UString();
    UString result;
    // n leaves out the NUL, so 511 bytes still fit the 512-byte buffer and 512 do not.
    if (static_cast<size_t>(n) < sizeof stackBuffer) {
        result = UString(stackBuffer, static_cast<size_t>(n));
    } else {
        std::string text(static_cast<size_t>(n), '\0');
        va_copy(copy, args);
        // The size includes the NUL, which lands on the string's own terminator at text[n].
        std::vsnprintf(text.data(), text.size() + 1, fmt, copy);
        va_end(copy);
        result = UString(std::move(text));
    }
    // The output is bounded as a UTF-16 formatter with a 131072-unit buffer bounds it.
    if (result.m_text.size() > kFormatLimit && utf16Length(result.m_text.data(), result.m_text.size()) > kFormatLimit)
        return UString();
    return result;
}

// ---------------------------------------------------------------------------
// UTF-16 form

const char16_t* UString::toWide() const
{
    // The pointer belongs to this object and lasts until its text changes or it is destroyed. The
    // cache is filled from a const method without a lock, so threads sharing one object must order
    // the first call themselves.
    if (!m_wide)
        buildWideCache();
    return m_wide;
}

int UString::wideLength() const
{
    // m_wideLength is 0 until the cache exists, so the cache has to be built before it is read.
    toWide();
    return m_wideLength;
}

void UString::buildWideCache() const
{
    const char* p = m_text.data();
    const size_t n = m_text.size();
    const size_t units = utf16Length(p, n);
    if (!m_wide || m_wideCapacity < units + 1) {
        delete[] m_wide;
        // One unit more than the text needs, for the closing zero.
        m_wide = new char16_t[units + 1];
        m_wideCapacity = units + 1;
    }
    char16_t* out = m_wide;
    size_t i = 0;
    while (i < n) {
        const unsigned char b = byteAt(p, i);
        if (b < 0x80) {
            *out++ = b;
            ++i;
            continue;
        }
        size_t used;
        uint32_t cp = decodeStrict(p, n, i, used);
        i += used;
        if (cp >= 0x10000) {
            // Splits the value into two halves of ten bits: U+1F600 leaves 0xF600, so the units
            // are 0xD800 + 0x3D = 0xD83D and 0xDC00 + 0x200 = 0xDE00.
            cp -= 0x10000;
            *out++ = static_cast<char16_t>(0xD800 + (cp >> 10));
            *out++ = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            *out++ = static_cast<char16_t>(cp);
        }
    }
    *out = 0;
    m_wideLength = static_cast<int>(out - m_wide);
}

// ---------------------------------------------------------------------------
// Code-point index

int UString::buildCharIndex(int* count, int* entries) const
{
    // The table starts with three words: capacity, number of code points and number of entries.
    // One entry follows for each multi-byte sequence, holding its code-point index and byte
    // offset; one-byte characters need none, as their place follows from the nearest entry. "aé b"
    // (five bytes) has 4 code points and the single entry (1, 1).
    if (!m_index) {
        const char* p = m_text.data();
        const size_t n = m_text.size();
        // Below the limit both numbers of an entry fit 16 bits and share one word; longer text
        // uses two words per entry. Readers of the table must choose the width by this same
        // comparison.
        const uint32_t width = n < kPackedIndexLimit ? 1 : 2;
        // The table is allocated at the first multi-byte sequence, so that text
        // without one ends with the three-word table alone.
        uint32_t capacity = 0;
        uint32_t* table = nullptr;
        uint32_t entryCount = 0;
        uint32_t codePoints = 0;
        size_t i = 0;
        while (i < n) {
            const size_t ascii = asciiPrefix(p + i, n - i);
            i += ascii;
            codePoints += static_cast<uint32_t>(ascii);
            if (i >= n)
                break;
            // Continuation bytes are not checked here, so a lead byte takes the following bytes
            // into its sequence whatever they are. A stray continuation byte has length 1 and gets
            // no entry.
            const int len = sequenceLength(byteAt(p, i));
            if (len > 1) {
                if (!table) {
                    capacity = n <= 256 ? static_cast<uint32_t>(n) + 3 : 256;
                    table = new uint32_t[capacity];
                }
                // Grows while at least one word is still spare, by half plus four: 256 words
                // become 388. Only the header and the filled entries are copied.
                if (3 + (entryCount + 1) * width >= capacity) {
                    const uint32_t grown = capacity * 3 / 2 + 4;
                    uint32_t* bigger = new uint32_t[grown];
                    std::memcpy(bigger, table, (3 + entryCount * width) * sizeof(uint32_t));
                    delete[] table;
                    table = bigger;
                    capacity = grown;
                }
                if (width == 1) {
                    // The code-point index sits in the low half and the byte offset in the high
                    // half; IndexView takes them apart again.
                    table[3 + entryCount] = codePoints | (static_cast<uint32_t>(i) << 16);
                } else {
                    table[3 + 2 * entryCount] = codePoints;
                    table[3 + 2 * entryCount + 1] = static_cast<uint32_t>(i);
                }
                ++entryCount;
            }
            // A sequence spans what its lead byte announces, even past the end.
            i += static_cast<size_t>(len);
            ++codePoints;
        }
        if (!table) {
            capacity = 3;
            table = new uint32_t[capacity];
        }
        table[0] = capacity;
        table[1] = codePoints;
        table[2] = entryCount;
        m_index = table;
    }
    // Either out pointer may be null; the code-point count is also the return value.
    if (count)
        *count = static_cast<int>(m_index[1]);
    if (entries)
        *entries = static_cast<int>(m_index[2]);
    return static_cast<int>(m_index[1]);
}

int UString::length() const
{
    // Counts code points, not bytes or UTF-16 units. The first call walks the whole text; later
    // ones read the table until the text changes.
    return buildCharIndex(nullptr, nullptr);
}

namespace {

// Read access to the index table's entries, whatever their width.
struct IndexView {
    const uint32_t* table;
    // Must be set by the same length test buildCharIndex used, or the entries are read at the
    // wrong width.
    bool packed;

    uint32_t entries() const { return table[2]; }
    uint32_t charAt(uint32_t k) const { return packed ? (table[3 + k] & 0xFFFF) : table[3 + 2 * k]; }
    uint32_t byteAt(uint32_t k) const { return packed ? (table[3 + k] >> 16) : table[3 + 2 * k + 1]; }
};

} // namespace

int UString::charToByteOffset(int charIndex) const
{
    // Building the table here also guarantees that m_index is set for the view below.
    const int count = buildCharIndex(nullptr, nullptr);
    // The index just past the last character is refused too, so in an empty text even index 0
    // gives -1.
    if (charIndex < 0 || charIndex >= count)
        return -1;
    const IndexView index{m_index, m_text.size() < kPackedIndexLimit};
    const uint32_t entries = index.entries();
    // Without multi-byte sequences, character and byte offsets are the same.
    if (entries == 0)
        return charIndex;
    const uint32_t i = static_cast<uint32_t>(charIndex);
    // Entries are in text order, so the first one at or behind i is found by bisection.
    uint32_t lo = 0, hi = entries;
    while (lo < hi) {
        const uint32_t mid = lo + (hi - lo) / 2;
        if (index.charAt(mid) < i)
            lo = mid + 1;
        else
            hi = mid;
    }
    // Counts back from the entry found. In "aébü" the entries are (1, 1) and (3, 4); for index 2
    // the second one gives 2 + (4 - 3) = byte 3, the 'b'.
    if (lo < entries) {
        const uint32_t c = index.charAt(lo);
        const uint32_t b = index.byteAt(lo);
        if (c == i)
            return static_cast<int>(b);
        // Every code point between two entries is one byte long.
        return static_cast<int>(i + (b - c));
    }
    // Behind the last entry the offset also has to step over that sequence's extra bytes: in "aé
    // b", index 3 gives 3 + (1 - 1) + (2 - 1) = byte 4.
    const uint32_t c = index.charAt(entries - 1);
    const uint32_t b = index.byteAt(entries - 1);
    const uint32_t len = static_cast<uint32_t>(sequenceLength(::byteAt(m_text.data(), b)));
    return static_cast<int>(i + (b - c) + (len - 1));
}

// The inverse of charToByteOffset, except that a byte inside a sequence answers the character it
// belongs to. An offset at or past the end gives -1.
int UString::byteToCharOffset(int byteOffset) const
{
    if (byteOffset < 0 || static_cast<size_t>(byteOffset) >= m_text.size())
        return -1;
    buildCharIndex(nullptr, nullptr);
    const IndexView index{m_index, m_text.size() < kPackedIndexLimit};
    const uint32_t entries = index.entries();
    if (entries == 0)
        return byteOffset;
    const uint32_t b = static_cast<uint32_t>(byteOffset);
    // Last entry whose byte offset is at or below b.
    uint32_t lo = 0, hi = entries;
    while (lo < hi) {
        const uint32_t mid = lo + (hi - lo) / 2;
        if (index.byteAt(mid) <= b)
            lo = mid + 1;
        else
            hi = mid;
    }
    // The byte lies before the first multi-byte sequence, where the two offsets agree.
    if (lo == 0)
        return byteOffset;
    const uint32_t c = index.charAt(lo - 1);
    const uint32_t o = index.byteAt(lo - 1);
    const uint32_t end = o + static_cast<uint32_t>(sequenceLength(::byteAt(m_text.data(), o)));
    // Still inside the sequence of that entry; otherwise single bytes follow it. In "aé b" the
    // entry's sequence ends at 3, so byte 2 gives 1 and byte 4 gives 1 + 1 + (4 - 3) = 3.
    if (b < end)
        return static_cast<int>(c);
    return static_cast<int>(c + 1 + (b - end));
}

// Reads the one character at p under the same lenient lengths as the index. A byte that starts no
// sequence is answered as its own value, and overlong forms are not refused, unlike in
// decodeStrict.
uint32_t UString::decodeUtf8Char(const char* p)
{
    if (!p)
        return 0;
    const unsigned char lead = byteAt(p, 0);
    const int len = sequenceLength(lead);
    if (len == 1)
        return lead;
    // Indexed by sequence length; 0 and 1 cannot occur here, as length 1 has already returned.
    static constexpr unsigned char kLeadMask[7] = {0, 0, 0x1F, 0x0F, 0x07, 0x03, 0x01};
    uint32_t cp = lead & kLeadMask[len];
    for (int k = 1; k < len; ++k) {
        const unsigned char c = byteAt(p, static_cast<size_t>(k));
        // A sequence cut short by the end of the text: never read past its NUL.
        if (c == 0)
            return kReplacementChar;
        cp = (cp << 6) | (c & 0x3F);
    }
    return cp;
}

// The result is NUL-terminated and owned by the caller, to be released with delete[]. Null means
// the value is too large to encode.
char* UString::encodeUtf8Char(uint32_t codePoint)
{
    char buf[8];
    const size_t n = encodeUtf8(codePoint, buf);
    if (n == 0)
        return nullptr;
    char* out = new char[n + 1];
    std::memcpy(out, buf, n);
    out[n] = 0;
    return out;
}

// ---------------------------------------------------------------------------
// Searching and testing

bool UString::isSequenceBoundary(size_t byteOffset) const
{
    // The end of the text counts as a boundary; anything past it does not.
    if (byteOffset >= m_text.size())
        return byteOffset == m_text.size();
    // byteToCharOffset rounds down to the start of a character, so only an offset that is such a
    // start survives the way there and back.
    const int c = byteToCharOffset(static_cast<int>(byteOffset));
    return charToByteOffset(c) == static_cast<int>(byteOffset);
}

bool UString::isWholeSequences(size_t byteOffset, size_t byteCount) const
{
    // A lead byte may announce more bytes than remain: the text's end still ends it.
    const size_t end = byteOffset + byteCount;
    // In the bytes E4 41 42 43 the lead claims three bytes, so a search for "A" hits byte 1, which
    // maps back to byte 0, and the hit is refused.
    return isSequenceBoundary(byteOffset) && (end >= m_text.size() || isSequenceBoundary(end));
}

int UString::indexOf(const UString& needle, int from, bool ignoreCase) const
{
    // Both from and the result are code-point indices. A start outside the text gives -1, even for
    // an empty needle.
    const int start = charToByteOffset(from);
    if (start < 0)
        return -1;
    if (needle.m_text.empty())
        return from;
    const std::string& hay = m_text;
    const std::string& pin = needle.m_text;
    // In malformed text the needle's bytes may also stand inside a sequence, or
    // end inside one; such a stretch is not an occurrence of the needle.
    if (!ignoreCase) {
        // Goes on one byte behind a refused hit, not a whole needle further, so that an
        // overlapping real occurrence is not skipped.
        for (size_t hit = hay.find(pin, static_cast<size_t>(start)); hit != std::string::npos;
             hit = hay.find(pin, hit + 1)) {
            if (isWholeSequences(hit, pin.size()))
                return byteToCharOffset(static_cast<int>(hit));
        }
        return -1;
    }
    // Without this test the unsigned subtraction below would wrap and the loop would read past the
    // text.
    if (pin.size() > hay.size())
        return -1;
    const size_t last = hay.size() - pin.size();
    // Comparing the first byte alone passes over most positions cheaply. Only ASCII letters are
    // folded, so "É" and "é" remain different.
    const char first = asciiUpper(pin[0]);
    for (size_t i = static_cast<size_t>(start); i <= last; ++i) {
        if (asciiUpper(hay[i]) != first)
            continue;
        size_t k = 1;
        while (k < pin.size() && asciiUpper(hay[i + k]) == asciiUpper(pin[k]))
            ++k;
        if (k == pin.size() && isWholeSequences(i, pin.size()))
            return byteToCharOffset(static_cast<int>(i));
    }
    return -1;
}

int UString::indexOf(uint32_t codePoint, int from) const
{
    char buf[8];
    const size_t n = encodeUtf8(codePoint, buf);
    // A value with no encoding cannot occur in the text, and an empty search string would match
    // everywhere.
    if (n == 0)
        return -1;
    const int start = charToByteOffset(from);
    if (start < 0)
        return -1;
    for (size_t hit = m_text.find(buf, static_cast<size_t>(start), n); hit != std::string::npos;
         hit = m_text.find(buf, hit + 1, n)) {
        if (isWholeSequences(hit, n))
            return byteToCharOffset(static_cast<int>(hit));
    }
    return -1;
}

int UString::indexOfNot(uint32_t codePoint, int from) const
{
    char buf[8];
    const size_t n = encodeUtf8(codePoint, buf);
    const int start = charToByteOffset(from);
    if (start < 0)
        return -1;
    const size_t hit = m_text.find_first_not_of(buf, static_cast<size_t>(start), n);
    return hit == std::string::npos ? -1 : byteToCharOffset(static_cast<int>(hit));
}

int UString::lastIndexOf(uint32_t codePoint) const
{
    char buf[8];
    const size_t n = encodeUtf8(codePoint, buf);
    if (n == 0)
        return -1;
    // The test for 0 ends the loop: hit - 1 would wrap to npos there and start the search again
    // from the end.
    for (size_t hit = m_text.rfind(buf, std::string::npos, n); hit != std::string::npos;
         hit = hit == 0 ? std::string::npos : m_text.rfind(buf, hit - 1, n)) {
        if (isWholeSequences(hit, n))
            return byteToCharOffset(static_cast<int>(hit));
    }
    return -1;
}

bool UString::startsWith(const UString& prefix) const
{
    // An empty prefix answers false, whereas endsWith answers true for an empty suffix. Both
    // compare bytes exactly, with case.
    const size_t n = prefix.m_text.size();
    return n > 0 && n <= m_text.size() && std::memcmp(m_text.data(), prefix.m_text.data(), n) == 0;
}

bool UString::startsWith(uint32_t codePoint) const
{
    // The empty text is excluded first, as its NUL would otherwise match code point 0.
    return !m_text.empty() && decodeUtf8Char(m_text.c_str()) == codePoint;
}

bool UString::endsWith(const UString& suffix) const
{
    const size_t n = suffix.m_text.size();
    return n <= m_text.size() && std::memcmp(m_text.data() + (m_text.size() - n), suffix.m_text.data(), n) == 0;
}

// Takes start and count in code points. A negative count, or one reaching past the end, takes the
// rest of the text; a start outside the text gives the empty text.
UString UString::substring(int start, int count) const
{
    const int begin = charToByteOffset(start);
    if (begin < 0 || count == 0)
        return UString();
    size_t end = m_text.size();
    // The sum is formed in long long so that a huge count cannot overflow int. Being below
    // length(), start + count is then a valid index for charToByteOffset.
    if (count > 0 && static_cast<long long>(start) + count < length())
        end = static_cast<size_t>(charToByteOffset(start + count));
    // A sequence cut short by the end of the text may announce more bytes than remain.
    end = std::min(end, m_text.size());
    UString result;
    result.m_text.assign(m_text, static_cast<size_t>(begin), end - static_cast<size_t>(begin));
    return result;
}

// ---------------------------------------------------------------------------
// Building

UString& UString::append(const UString& other)
{
    dropCaches();
    m_text.append(other.m_text);
    return *this;
}

UString& UString::append(const char* utf8)
{
    dropCaches();
    // A null pointer appends nothing, though the caches are gone all the same.
    if (utf8)
        m_text.append(utf8);
    return *this;
}

UString& UString::append(uint32_t codePoint)
{
    dropCaches();
    char buf[8];
    // U+0000 appends nothing: the text never holds a NUL byte.
    if (codePoint != 0)
        m_text.append(buf, encodeUtf8(codePoint, buf));
    return *this;
}

UString operator+(const UString& left, const UString& right)
{
    UString result;
    result.m_text.reserve(left.m_text.size() + right.m_text.size());
    result.m_text.append(left.m_text).append(right.m_text);
    return result;
}

UString operator+(UString&& left, const UString& right)
{
    // Extends the buffer of the expiring left operand, so a chain of additions does not copy the
    // growing text at each step.
    left.append(right);
    return std::move(left);
}

UString operator+(const char* left, const UString& right)
{
    UString result;
    // A null left side counts as the empty text.
    const size_t n = left ? std::strlen(left) : 0;
    result.m_text.reserve(n + right.m_text.size());
    result.m_text.append(left ? left : "", n).append(right.m_text);
    return result;
}

UString UString::toLower() const
{
    // The copy starts without caches, so its bytes can be changed directly without dropCaches.
    UString result(*this);
    for (char& c : result.m_text)
        c = asciiLower(c);
    return result;
}

UString UString::toUpper() const
{
    UString result(*this);
    for (char& c : result.m_text)
        c = asciiUpper(c);
    return result;
}

UString UString::trim(const char* set) const
{
    // The set is read as single bytes and should hold ASCII only: the bytes of a longer character
    // would each be trimmed on their own. Null selects the default white space, as in trimLeft and
    // trimRight.
    const char* s = set ? set : kDefaultTrimSet;
    const size_t first = m_text.find_first_not_of(s);
    if (first == std::string::npos)
        return UString();
    const size_t last = m_text.find_last_not_of(s);
    UString result;
    // last is inclusive, hence the + 1: for "  a " both are 2 and one byte is kept.
    result.m_text.assign(m_text, first, last - first + 1);
    return result;
}

UString UString::trimLeft(const char* set) const
{
    const size_t first = m_text.find_first_not_of(set ? set : kDefaultTrimSet);
    if (first == std::string::npos)
        return UString();
    UString result;
    result.m_text.assign(m_text, first, std::string::npos);
    return result;
}

UString UString::trimRight(const char* set) const
{
    const size_t last = m_text.find_last_not_of(set ? set : kDefaultTrimSet);
    if (last == std::string::npos)
        return UString();
    UString result;
    result.m_text.assign(m_text, 0, last + 1);
    return result;
}

UString UString::replace(const UString& from, const UString& to) const
{
    const std::string& f = from.m_text;
    // An empty search text would be found at every position without moving forward, so the text is
    // returned unchanged.
    if (f.empty())
        return *this;
    // Only a text with multi-byte sequences can hold the bytes of `from` inside one.
    const bool ascii = asciiPrefix(m_text.data(), m_text.size()) == m_text.size();
    const auto next = [&](size_t at) {
        size_t hit = m_text.find(f, at);
        // For pure ASCII text the boundary check is left out, which also saves building the index.
        while (hit != std::string::npos && !ascii && !isWholeSequences(hit, f.size()))
            hit = m_text.find(f, hit + 1);
        return hit;
    };
    size_t hit = next(0);
    if (hit == std::string::npos)
        return *this;
    UString result;
    std::string& out = result.m_text;
    out.reserve(m_text.size());
    size_t pos = 0;
    while (hit != std::string::npos) {
        out.append(m_text, pos, hit - pos).append(to.m_text);
        // The search resumes behind the replaced stretch in the source text, so inserted text is
        // never searched again: "a" to "aa" turns "aba" into "aabaa".
        pos = hit + f.size();
        hit = next(pos);
    }
    out.append(m_text, pos, std::string::npos);
    return result;
}

// Splits at one byte value and keeps empty parts: "a,,b" gives three and "a," gives two, while an
// empty text gives none. With keepQuoted a separator inside open quotes or brackets does not
// split, and the quotes stay in the part.
std::vector<UString> UString::split(char separator, bool keepQuoted) const
{
    std::vector<UString> parts;
    if (m_text.empty())
        return parts;
    const char* s = m_text.data();
    const size_t n = m_text.size();
    size_t start = 0;
    Balance balance;
    for (size_t i = 0; i < n; ++i) {
        const char c = s[i];
        if (c == separator && (!keepQuoted || balance.balanced())) {
            UString part;
            part.m_text.assign(s + start, i - start);
            parts.push_back(std::move(part));
            start = i + 1;
            // Each part is balanced on its own, so the counts start afresh.
            balance = Balance();
            continue;
        }
        // An unbalanced part takes the separator in and goes on to the next one.
        if (keepQuoted)
            balance.add(c);
    }
    // With keepQuoted a last part that is still open is left out: "a,(b" gives only "a".
    if (!keepQuoted || balance.balanced()) {
        UString part;
        part.m_text.assign(s + start, n - start);
        parts.push_back(std::move(part));
    }
    return parts;
}

std::vector<UString> UString::splitAny(const char* separators) const
{
    // Every separator byte stands for the vertical tab the text is then split at.
    bool isSeparator[256] = {};
    // The vertical tab separates even when separators is null or does not name it.
    isSeparator[0x0B] = true;
    if (separators) {
        for (const char* p = separators; *p; ++p)
            isSeparator[static_cast<unsigned char>(*p)] = true;
    }
    std::vector<UString> parts;
    if (m_text.empty())
        return parts;
    const char* s = m_text.data();
    const size_t n = m_text.size();
    size_t start = 0;
    for (size_t i = 0; i < n; ++i) {
        if (!isSeparator[static_cast<unsigned char>(s[i])])
            continue;
        UString part;
        part.m_text.assign(s + start, i - start);
        parts.push_back(std::move(part));
        start = i + 1;
    }
    // The rest behind the last separator is always a part, so a text ending in a separator gives
    // an empty last one.
    UString tail;
    tail.m_text.assign(s + start, n - start);
    parts.push_back(std::move(tail));
    return parts;
}

bool UString::isBalancedText(const char* text)
{
    // Null counts as empty text and is therefore balanced.
    if (!text)
        return true;
    Balance balance;
    for (const char* p = text; *p; ++p)
        balance.add(*p);
    return balance.balanced();
}

// ---------------------------------------------------------------------------
// Comparison

int UString::compare(const UString& other, bool caseSensitive) const
{
    if (caseSensitive)
        return threeWay(m_text.data(), m_text.size(), other.m_text.data(), other.m_text.size());
    const size_t n = std::min(m_text.size(), other.m_text.size());
    for (size_t i = 0; i < n; ++i) {
        // Folding to lower case decides where the signs between 'Z' and 'a' sort: '_' (0x5F) comes
        // before every letter. The unsigned casts keep bytes from 0x80 up behind ASCII, as in the
        // case-sensitive order.
        const unsigned char a = static_cast<unsigned char>(asciiLower(m_text[i]));
        const unsigned char b = static_cast<unsigned char>(asciiLower(other.m_text[i]));
        if (a != b)
            return a < b ? -1 : 1;
    }
    if (m_text.size() == other.m_text.size())
        return 0;
    return m_text.size() < other.m_text.size() ? -1 : 1;
}

bool UString::operator==(const char* other) const
{
    // Null equals the empty text, matching what the constructor makes of it.
    if (!other)
        return m_text.empty();
    return std::strcmp(m_text.c_str(), other) == 0;
}

bool UString::operator==(const char16_t* other) const
{
    // Converts the other side to UTF-8 first, so an unpaired surrogate there compares as U+FFFD.
    return *this == UString(other);
}

bool UString::operator<(const char* other) const
{
    // Null sorts as the empty text, so nothing is less than it.
    return std::strcmp(m_text.c_str(), other ? other : "") < 0;
}

std::ostream& operator<<(std::ostream& out, const UString& text)
{
    // write passes the UTF-8 bytes on as they are, so a field width or fill set on the stream has
    // no effect.
    return out.write(text.c_str(), static_cast<std::streamsize>(text.byteLength()));
}
