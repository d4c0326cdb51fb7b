#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

// The one text type of the program. The text is held as UTF-8; positions and
// lengths count code points. Two caches are built on demand and dropped by every
// change: the UTF-16 form (for the toolkit and anything that wants wide text) and
// a code-point index that maps code-point positions to byte offsets.
//
// A UString has no lock. Reading operations may build a cache, so a string read
// by several threads at once is read only through c_str() and byte comparisons,
// or copied for each thread.
class UString {
public:
    UString();
    // UTF-8 bytes up to the NUL; null gives an empty text.
    UString(const char* utf8);
    // UTF-16 up to the NUL, converted to UTF-8; null gives an empty text.
    UString(const char16_t* utf16);
    // Byte forms; the text ends at the first NUL byte, as with every construction.
    UString(const char* utf8, size_t byteCount);
    UString(const std::string& utf8);
    UString(std::string&& utf8);
    UString(const UString& other);
    UString(UString&& other) noexcept;
    UString& operator=(const UString& other);
    UString& operator=(UString&& other) noexcept;
    virtual ~UString();

    // Text from bytes in a named charset. A leading UTF-8 byte-order mark decides
    // before the charset: it is dropped and the rest read as UTF-8. Any charset
    // name iconv knows is accepted; a number names a Windows code page ("936").
    static UString fromBytes(const void* bytes, size_t byteCount, const char* charset);
    // printf-style formatting in UTF-8 ("%s" takes a UTF-8 string, pass c_str()).
    // An empty output, or one longer than 131071 UTF-16 units, gives an empty text.
    static UString format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
    static UString formatV(const char* fmt, va_list args) __attribute__((format(printf, 1, 0)));

    // --- Access and conversion ---
    const char* c_str() const { return m_text.c_str(); }
    const std::string& str() const { return m_text; }
    int byteLength() const { return static_cast<int>(m_text.size()); }
    bool isEmpty() const { return m_text.empty(); }
    bool empty() const { return m_text.empty(); }

    // NUL-terminated UTF-16 form; valid until this string changes or dies.
    const char16_t* toWide() const;
    void buildWideCache() const;
    // Number of UTF-16 units of toWide() (without the NUL).
    int wideLength() const;

    // Number of code points.
    int length() const;
    // Builds the index on first use; stores the code-point count and the number of
    // multi-byte entries in the non-null out arguments; answers the code-point count.
    int buildCharIndex(int* count = nullptr, int* entries = nullptr) const;
    // -1 for -1 or an index at or past the code-point count.
    int charToByteOffset(int charIndex) const;
    // -1 for -1 or an offset at or past the byte length; an offset inside a
    // multi-byte sequence answers that sequence's code point.
    int byteToCharOffset(int byteOffset) const;

    // Code point of the sequence at p (1 to 6 byte forms); 0 for null.
    static uint32_t decodeUtf8Char(const char* p);
    // New NUL-terminated UTF-8 form of a code point, freed by the caller with
    // delete[]; null for values above 0x7FFFFFFF.
    static char* encodeUtf8Char(uint32_t codePoint);

    // --- Searching and testing; positions are code points, -1 is "not found" ---
    // A hit counts only where it covers whole sequences of the text: in
    // malformed text, needle bytes standing inside a sequence are no hit.
    int indexOf(const UString& needle, int from = 0, bool ignoreCase = false) const;
    int indexOf(uint32_t codePoint, int from = 0) const;
    int indexOfNot(uint32_t codePoint, int from = 0) const;
    int indexNotOf(uint32_t codePoint, int from = 0) const { return indexOfNot(codePoint, from); }
    int lastIndexOf(uint32_t codePoint) const;
    bool startsWith(const UString& prefix) const;
    bool startsWith(const char* prefix) const { return startsWith(UString(prefix)); }
    bool startsWith(uint32_t codePoint) const;
    bool endsWith(const UString& suffix) const;
    bool endsWith(const char* suffix) const { return endsWith(UString(suffix)); }
    // count code points from start; a negative count, or one past the end, takes the rest.
    UString substring(int start, int count = -1) const;

    // --- Building; the receiver is unchanged unless said ---
    // In place; answers the receiver.
    UString& append(const UString& other);
    UString& append(const char* utf8);
    UString& append(uint32_t codePoint);
    UString& operator+=(const UString& other) { return append(other); }
    UString& operator+=(const char* utf8) { return append(utf8); }
    UString& operator+=(uint32_t codePoint) { return append(codePoint); }

    friend UString operator+(const UString& left, const UString& right);
    friend UString operator+(UString&& left, const UString& right);
    friend UString operator+(const char* left, const UString& right);

    // ASCII letters change; multi-byte sequences are untouched.
    UString toLower() const;
    UString toUpper() const;
    // The set is a set of bytes; null means " \n\r\t".
    UString trim(const char* set = nullptr) const;
    UString trimLeft(const char* set = nullptr) const;
    UString trimRight(const char* set = nullptr) const;
    // Every occurrence, left to right, inserted text never rescanned; an empty
    // `from` gives an unchanged copy. As for indexOf, an occurrence is one of whole
    // characters: bytes of `from` that stand inside a malformed sequence stay.
    UString replace(const UString& from, const UString& to) const;
    // Parts at each separator byte, empty parts kept; an empty text gives no part.
    // With keepQuoted a part closes only where the text gathered so far is
    // balanced (isBalancedText), and an unbalanced tail is dropped.
    std::vector<UString> split(char separator, bool keepQuoted = false) const;
    // Splits at every byte of the set (and at 0x0B); empty parts kept.
    std::vector<UString> splitAny(const char* separators) const;
    // Even counts of '"' and '\'', equal counts of each bracket pair; null or empty is balanced.
    static bool isBalancedText(const char* text);

    // --- Comparison (bytes) ---
    int compare(const UString& other, bool caseSensitive = true) const;
    bool operator==(const UString& other) const { return m_text == other.m_text; }
    bool operator!=(const UString& other) const { return !(*this == other); }
    bool operator==(const char* other) const;
    bool operator!=(const char* other) const { return !(*this == other); }
    bool operator==(const char16_t* other) const;
    bool operator<(const char* other) const;
    bool operator>=(const char* other) const { return !(*this < other); }
    // Byte order, so that texts can key ordered containers.
    bool operator<(const UString& other) const { return m_text < other.m_text; }

private:
    void dropCaches();
    // True at the start of a sequence by the reading rules, and at the text's end.
    bool isSequenceBoundary(size_t byteOffset) const;
    // True when the bytes start a sequence and end where one ends (or at the text's end).
    bool isWholeSequences(size_t byteOffset, size_t byteCount) const;

    std::string m_text;
    // UTF-16 form with its NUL, or null; m_wideCapacity counts char16_t units.
    mutable char16_t* m_wide = nullptr;
    mutable size_t m_wideCapacity = 0;
    mutable int m_wideLength = 0;
    // Code-point index: [0] capacity in words, [1] code points, [2] entries, then
    // one entry per multi-byte sequence (packed cp | offset << 16 below 65001
    // bytes of text, else two words cp, offset); null when not built.
    mutable uint32_t* m_index = nullptr;
};

// Writes the UTF-8 bytes (test failure messages, diagnostics).
std::ostream& operator<<(std::ostream& out, const UString& text);

template <>
struct std::hash<UString> {
    size_t operator()(const UString& s) const noexcept { return std::hash<std::string>()(s.str()); }
};
