/*
 * Checks UString, a UTF-8 text class, mainly through tables of inputs and expected answers.
 * Positions are counted in code points as the lead bytes announce them, so malformed text has
 * defined positions too, and the search, substring and replace tests build on that reading. The
 * index tests compare each answer with a simple second implementation, ReferenceIndex, through
 * expectIndexMatchesReference. Other tests change, copy or move a text after its length or UTF-16
 * form has been asked for, so that a stale cache would show. Malformed sequences are spelled as
 * byte escapes, often split into adjacent literals so that a following letter is not read as a hex
 * digit.
 */
#include "UString.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <unordered_set>
#include <vector>

namespace {

// The reading rules, walked naively: the start byte of each code point and the
// code point each byte belongs to. The index must agree with it everywhere.
struct ReferenceIndex {
    std::vector<int> charStart;
    std::vector<int> charOfByte;
    // Counts the code points whose lead byte announces more than one byte, including one that the
    // end of the text cuts short.
    int entries = 0;

    explicit ReferenceIndex(const std::string& text)
    {
        size_t i = 0;
        while (i < text.size()) {
            const unsigned char b = static_cast<unsigned char>(text[i]);
            // Only the lead byte decides the length; the bytes after it are never checked. A byte
            // outside the ranges below keeps length 1.
            int len = 1;
            if (b >= 0xC0 && b < 0xE0)
                len = 2;
            else if (b >= 0xE0 && b < 0xF0)
                len = 3;
            else if (b >= 0xF0 && b < 0xF8)
                len = 4;
            else if (b >= 0xF8 && b < 0xFC)
                len = 5;
            else if (b >= 0xFC && b < 0xFE)
                len = 6;
            if (len > 1)
                ++entries;
            const int cp = static_cast<int>(charStart.size());
            charStart.push_back(static_cast<int>(i));
            // The second condition clips a sequence that announces more bytes than remain. For
            // "ab\xE2" the last code point starts at 2 and claims only byte 2, so charOfByte stays
            // exactly as long as the text.
            for (int k = 0; k < len && i < text.size(); ++k, ++i)
                charOfByte.push_back(cp);
        }
    }
};

// Compares both directions of the index with the reference for each position, then probes just
// outside the valid range. It reports through gtest, so a caller with several texts should set a
// SCOPED_TRACE first.
void expectIndexMatchesReference(const std::string& bytes)
{
    const UString s(bytes);
    // UString stops at a NUL while the reference would walk on, so a differing length would make
    // the comparisons below meaningless. The assertion leaves only this helper; the calling test
    // carries on.
    ASSERT_EQ(s.byteLength(), static_cast<int>(bytes.size())) << "text must not hold a NUL";
    const ReferenceIndex ref(bytes);
    // Starting from -1, which is no valid count, shows up an output that was never written.
    int count = -1, entries = -1;
    EXPECT_EQ(s.buildCharIndex(&count, &entries), static_cast<int>(ref.charStart.size()));
    EXPECT_EQ(count, static_cast<int>(ref.charStart.size()));
    EXPECT_EQ(entries, ref.entries);
    // Both loops share this limit, so a broken index on a text of 140000 bytes prints five
    // failures and not one for each position.
    int mismatches = 0;
    for (size_t c = 0; c < ref.charStart.size() && mismatches < 5; ++c) {
        if (s.charToByteOffset(static_cast<int>(c)) != ref.charStart[c]) {
            ADD_FAILURE() << "charToByteOffset(" << c << ") = " << s.charToByteOffset(static_cast<int>(c))
                          << ", expected " << ref.charStart[c] << " (text of " << bytes.size() << " bytes)";
            ++mismatches;
        }
    }
    for (size_t b = 0; b < bytes.size() && mismatches < 5; ++b) {
        if (s.byteToCharOffset(static_cast<int>(b)) != ref.charOfByte[b]) {
            ADD_FAILURE() << "byteToCharOffset(" << b << ") = " << s.byteToCharOffset(static_cast<int>(b))
                          << ", expected " << ref.charOfByte[b] << " (text of " << bytes.size() << " bytes)";
            ++mismatches;
        }
    }
    // The end of the text is not a position: the first index past the last code point or byte
    // answers -1, just as a negative one does.
    EXPECT_EQ(s.charToByteOffset(static_cast<int>(ref.charStart.size())), -1);
    EXPECT_EQ(s.byteToCharOffset(static_cast<int>(bytes.size())), -1);
    EXPECT_EQ(s.charToByteOffset(-1), -1);
    EXPECT_EQ(s.byteToCharOffset(-1), -1);
}

const std::string kE = "\xC3\xA9";             // é, 2 bytes
const std::string kEuro = "\xE2\x82\xAC";      // €, 3 bytes
const std::string kSmile = "\xF0\x9F\x98\x80"; // U+1F600, 4 bytes

// Copies the pieces into plain strings, so that gtest can compare a whole list at once and print
// it on failure.
std::vector<std::string> parts(const std::vector<UString>& list)
{
    std::vector<std::string> out;
    for (const UString& s : list)
        out.push_back(s.str());
    return out;
}

} // namespace

// ---------------------------------------------------------------------------
// Code-point index

TEST(UStringIndex, AnswersPositionsOfMixedTexts)
{
    struct Case {
        std::string text;
        int length;
        int entries;
        // Each pair holds the question first and the answer second: here code point then byte,
        // below byte then code point. An answer of -1 means outside the text.
        std::vector<std::pair<int, int>> charToByte;
        std::vector<std::pair<int, int>> byteToChar;
    };
    const Case cases[] = {
        {"a" + kE + " b", 4, 1, {{0, 0}, {1, 1}, {2, 3}, {3, 4}}, {{1, 1}, {2, 1}, {3, 2}, {4, 3}}},
        {"", 0, 0, {{0, -1}}, {{0, -1}}},
        {"abc", 3, 0, {{2, 2}, {3, -1}}, {{2, 2}, {3, -1}}},
        {"a" + kSmile + "b", 3, 1, {{1, 1}, {2, 5}}, {{1, 1}, {3, 1}, {4, 1}, {5, 2}}},
        {kSmile + kSmile, 2, 2, {{0, 0}, {1, 4}}, {{3, 0}, {4, 1}, {7, 1}}},
        {kEuro + "xy" + kE, 4, 2, {{1, 3}, {2, 4}, {3, 5}}, {{2, 0}, {4, 2}, {6, 3}}},
        // Stray continuation bytes, 0xFE and 0xFF are code points of one byte.
        {"a\x80\xBF" "b", 4, 0, {{1, 1}, {2, 2}, {3, 3}}, {{2, 2}}},
        {"\xFE\xFF" + kE, 3, 1, {{1, 1}, {2, 2}}, {{3, 2}}},
        {kE + "\x80" + kE, 3, 2, {{1, 2}, {2, 3}}, {{2, 1}, {4, 2}}},
        // A sequence spans what its lead byte announces, even past the end.
        {"ab\xE2", 3, 1, {{2, 2}}, {{2, 2}}},
        {"\xE2" "ab", 1, 1, {{0, 0}, {1, -1}}, {{1, 0}, {2, 0}}},
        // The early five- and six-byte forms count as one code point.
        {"\xF8\x88\x80\x80\x80x", 2, 1, {{1, 5}}, {{4, 0}, {5, 1}}},
        {"\xFC\x84\x80\x80\x80\x80x", 2, 1, {{1, 6}}, {{5, 0}, {6, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text));
        const UString s(c.text);
        int count = -1, entries = -1;
        EXPECT_EQ(s.buildCharIndex(&count, &entries), c.length);
        EXPECT_EQ(count, c.length);
        EXPECT_EQ(entries, c.entries);
        EXPECT_EQ(s.length(), c.length);
        for (auto [ch, byte] : c.charToByte)
            EXPECT_EQ(s.charToByteOffset(ch), byte) << "charToByteOffset(" << ch << ")";
        for (auto [byte, ch] : c.byteToChar)
            EXPECT_EQ(s.byteToCharOffset(byte), ch) << "byteToCharOffset(" << byte << ")";
        // The hand-written pairs above pin chosen positions independently of the reference; this
        // call then covers the remaining ones.
        expectIndexMatchesReference(c.text);
    }
}

// Here x is byte 0, the four-byte sequence covers 1 to 4, the three-byte one 5 to 7, and y is byte
// 8. An offset in the middle of a sequence must answer the code point that owns it, not -1.
TEST(UStringIndex, ByteOffsetInsideSequenceAnswersItsCodePoint)
{
    const UString s("x" + kSmile + kEuro + "y");
    for (int b = 1; b <= 4; ++b)
        EXPECT_EQ(s.byteToCharOffset(b), 1) << b;
    for (int b = 5; b <= 7; ++b)
        EXPECT_EQ(s.byteToCharOffset(b), 2) << b;
    EXPECT_EQ(s.byteToCharOffset(8), 3);
}

TEST(UStringIndex, MatchesTheReadingRulesAcrossThePackedEntryLimit)
{
    // Entries pack into one word below 65001 bytes of text and take two words from
    // there on; offsets and code points past 65535 must survive either way.
    struct Case {
        const char* name;
        std::string text;
    };
    std::vector<Case> cases;
    // The filler leaves room for 2 + 3 bytes, so each text is exactly total bytes long. For 65000
    // the filler has 64995 bytes, and the two sequences start at bytes 64995 and 64997.
    for (size_t total : {64999u, 65000u, 65001u, 65002u}) {
        // Multi-byte sequences right at the end, on both sides of the limit.
        std::string t(total - 3 - 2, 'a');
        t += kE + kEuro;
        cases.push_back({"tail", t});
    }
    std::string ascii(65535, 'q');
    // The 4-byte sequence starts at byte and code point 65535, the last value 16 bits can hold.
    // The z after it is code point 65536 at byte 65539, so both numbers need more.
    cases.push_back({"ascii-then-4-byte", ascii + kSmile + "z" + kE});
    std::string wide;
    // Each round adds 12 bytes and 6 code points, the stray 0x80 being one of them. The loop ends
    // at 140004 bytes and 70002 code points, which takes both kinds of offset past 65535.
    while (wide.size() < 140000)
        wide += kE + "ab" + kSmile + kEuro + "\x80";
    cases.push_back({"mixed-past-65535", wide});
    std::string justBelow;
    // Ends at exactly 65000 bytes, 16250 sequences with no ASCII between them, the densest packed
    // case with 4-byte forms. Two more sequences give 65008 bytes and cross the limit.
    while (justBelow.size() + 4 <= 65000)
        justBelow += kSmile;
    cases.push_back({"packed-all-4-byte", justBelow});
    cases.push_back({"wide-all-4-byte", justBelow + kSmile + kSmile});

    // Random bytes: any mix of leads, continuations and ASCII (never NUL).
    std::mt19937 rng(20261217);
    // The generator has a fixed seed and its sequence is set by the C++ standard, so a failing
    // text comes back on the next run. Changing the order or number of draws changes the texts
    // that follow.
    for (size_t total : {65000u, 65001u, 70000u}) {
        std::string t(total, 'x');
        for (char& c : t)
            c = static_cast<char>(1 + rng() % 255);
        cases.push_back({"random", t});
    }
    for (const Case& c : cases) {
        // Names the case by label and size, because the texts themselves are too long and too
        // binary to print.
        SCOPED_TRACE(std::string(c.name) + " of " + std::to_string(c.text.size()) + " bytes");
        expectIndexMatchesReference(c.text);
    }
}

// Each change is followed by a query, so an index already exists when the next change comes. If a
// change failed to discard it, the following length or offset would still describe the old text.
TEST(UStringIndex, EveryChangeRebuildsTheIndex)
{
    UString s("ab");
    EXPECT_EQ(s.length(), 2);
    s.append(UString(kE));
    EXPECT_EQ(s.length(), 3);
    // The text is now a, b and a two-byte sequence at bytes 2 and 3, so byte 3 belongs to code
    // point 2.
    EXPECT_EQ(s.byteToCharOffset(3), 2);
    s.append(0x1F600u);
    EXPECT_EQ(s.length(), 4);
    EXPECT_EQ(s.charToByteOffset(3), 4);
    // Assignment makes the text shorter; an index left over would still answer length 4.
    s = UString("xyz");
    EXPECT_EQ(s.length(), 3);
    EXPECT_EQ(s.charToByteOffset(2), 2);
}

// ---------------------------------------------------------------------------
// Code points

TEST(UStringCodePoint, EncodesAndDecodesEveryForm)
{
    struct Case {
        uint32_t cp;
        std::string utf8;
    };
    // The rows pair values on both sides of a length change: 0x7F and 0x80, 0x7FF and 0x800,
    // 0x1FFFFF and 0x200000, 0x3FFFFFF and 0x4000000. As an example, 0xE9 is binary 00011 101001;
    // the upper five bits go into 0xC0 and the lower six into 0x80, giving C3 A9.
    const Case cases[] = {
        {0x41, "A"},
        {0x7F, "\x7F"},
        {0x80, "\xC2\x80"},
        {0xE9, kE},
        {0x7FF, "\xDF\xBF"},
        {0x800, "\xE0\xA0\x80"},
        {0x20AC, kEuro},
        {0xD800, "\xED\xA0\x80"}, // surrogate values are encoded like any other
        {0xFFFF, "\xEF\xBF\xBF"},
        {0x1F600, kSmile},
        {0x1FFFFF, "\xF7\xBF\xBF\xBF"},
        {0x200000, "\xF8\x88\x80\x80\x80"},
        {0x3FFFFFF, "\xFB\xBF\xBF\xBF\xBF"},
        {0x4000000, "\xFC\x84\x80\x80\x80\x80"},
        {0x7FFFFFFF, "\xFD\xBF\xBF\xBF\xBF\xBF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cp);
        char* encoded = UString::encodeUtf8Char(c.cp);
        // Must be an assertion that stops the test, since building a std::string from null on the
        // next line is undefined.
        ASSERT_NE(encoded, nullptr);
        EXPECT_EQ(std::string(encoded), c.utf8);
        // The caller owns the encoded buffer, which is an array and so needs the array form of
        // delete.
        delete[] encoded;
        EXPECT_EQ(UString::decodeUtf8Char(c.utf8.c_str()), c.cp);
    }
    // The six-byte form carries 31 bits, so 0x7FFFFFFF is the last value that can be encoded; from
    // 0x80000000 on the answer is null and there is nothing to delete.
    EXPECT_EQ(UString::encodeUtf8Char(0x80000000u), nullptr);
    EXPECT_EQ(UString::encodeUtf8Char(0xFFFFFFFFu), nullptr);
}

TEST(UStringCodePoint, DecodesOddBytesWithoutReadingPastTheText)
{
    // Null and empty text both decode to 0, so a result of 0 does not tell them apart.
    EXPECT_EQ(UString::decodeUtf8Char(nullptr), 0u);
    EXPECT_EQ(UString::decodeUtf8Char(""), 0u);
    // A byte that cannot start a sequence comes back as its own value, not as the replacement
    // character. That matches the index, which counts it as a code point of its own.
    EXPECT_EQ(UString::decodeUtf8Char("\x80"), 0x80u);
    EXPECT_EQ(UString::decodeUtf8Char("\xFF"), 0xFFu);
    // A sequence cut short by the NUL answers the replacement character.
    EXPECT_EQ(UString::decodeUtf8Char("\xE2\x82"), 0xFFFDu);
    EXPECT_EQ(UString::decodeUtf8Char("\xF0"), 0xFFFDu);
}

TEST(UStringCodePoint, AppendAddsTheUtf8Form)
{
    UString s("a");
    // A value too large to encode and the value 0 both add nothing, and the chain goes on after
    // them. Three code points remain, in 1 + 2 + 4 bytes.
    s.append(0xE9u).append(0x1F600u).append(0x80000000u).append(0u);
    EXPECT_EQ(s.str(), "a" + kE + kSmile);
    EXPECT_EQ(s.length(), 3);
}

// ---------------------------------------------------------------------------
// Construction and the UTF-16 form

TEST(UStringConstruction, StopsAtTheFirstNulAndTakesNullAsEmpty)
{
    // The casts choose between the char and char16_t constructors; a bare nullptr would fit
    // either.
    EXPECT_EQ(UString(static_cast<const char*>(nullptr)).str(), "");
    EXPECT_EQ(UString(static_cast<const char16_t*>(nullptr)).str(), "");
    // The given length reaches past the NUL, so the cut has to come from the constructor and not
    // from the length of the literal.
    EXPECT_EQ(UString("ab\0cd", 5).str(), "ab");
    EXPECT_EQ(UString(std::string("ab\0cd", 5)).str(), "ab");
    // Taking over a moved string must cut at the NUL too, or byteLength would count bytes behind
    // the visible end.
    std::string moved("xy\0z", 4);
    EXPECT_EQ(UString(std::move(moved)).str(), "xy");
    EXPECT_EQ(UString(u"").str(), "");
}

TEST(UStringConstruction, ConvertsUtf16ToUtf8)
{
    struct Case {
        std::u16string wide;
        std::string utf8;
    };
    const Case cases[] = {
        {u"plain", "plain"},
        {u"a\u00E9 \u20AC", "a" + kE + " " + kEuro},
        {u"\U0001F600!", kSmile + "!"},
        // Unpaired surrogates have no UTF-8 form: they become U+FFFD.
        {std::u16string(u"x") + char16_t(0xD83D) + u"y", "x\xEF\xBF\xBDy"},
        {std::u16string(1, char16_t(0xDE00)), "\xEF\xBF\xBD"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(UString(c.wide.c_str()).str(), c.utf8);
        // This must hold for the unpaired surrogates as well. The stored text has U+FFFD where the
        // wide one has 0xD83D, so comparing toWide() unit by unit with the original would fail
        // here.
        EXPECT_TRUE(UString(c.utf8) == c.wide.c_str());
    }
}

// Conversion to UTF-16 reads more strictly than the index does. "\xE2\x82x" is one code point to
// the index, because the lead claims three bytes, but two units here: U+FFFD for the broken start,
// then x.
TEST(UStringWide, BuildsUtf16WithSurrogatePairs)
{
    struct Case {
        std::string utf8;
        std::u16string wide;
    };
    const Case cases[] = {
        {"", u""},
        {"abc", u"abc"},
        {"a" + kE + kEuro, u"a\u00E9\u20AC"},
        {kSmile + "z", u"\U0001F600z"},
        // Bytes that are no UTF-8 become U+FFFD, one per ill-formed stretch.
        {"a\x80" "b", u"a\uFFFDb"},
        {"\xE2\x82", u"\uFFFD"},
        {"\xE2\x82x", u"\uFFFDx"},
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
        {"\xFC\x84\x80\x80\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.utf8));
        const UString s(c.utf8);
        EXPECT_EQ(std::u16string(s.toWide()), c.wide);
        // The count is in UTF-16 units without the terminator: a 4-byte sequence followed by z
        // gives 3, while length() would answer 2.
        EXPECT_EQ(s.wideLength(), static_cast<int>(c.wide.size()));
    }
}

// Equal pointers show that the second call reuses the buffer. After a change only the contents are
// compared, since a new buffer may happen to get the old address, and the earlier pointer is not
// read again.
TEST(UStringWide, RepeatedCallsAnswerTheSameBufferUntilTheTextChanges)
{
    UString s("abc");
    const char16_t* first = s.toWide();
    EXPECT_EQ(s.toWide(), first);
    s.append(UString(kE));
    EXPECT_EQ(std::u16string(s.toWide()), u"abc\u00E9");
    s.append(0x1F600u);
    EXPECT_EQ(std::u16string(s.toWide()), u"abc\u00E9\U0001F600");
    s = UString("q");
    EXPECT_EQ(std::u16string(s.toWide()), u"q");
}

TEST(UStringWide, CopiesDoNotShareCaches)
{
    UString a("text " + kE);
    const char16_t* wa = a.toWide();
    UString b(a);
    // The source already holds a wide buffer when it is copied. The copy has to make its own, or
    // both objects would depend on one buffer and a change to either could invalidate the other.
    EXPECT_NE(b.toWide(), wa);
    EXPECT_EQ(std::u16string(b.toWide()), std::u16string(wa));
    UString c;
    // Copy assignment is a separate path from the copy constructor above and has to meet the same
    // rule.
    c = a;
    EXPECT_NE(c.toWide(), wa);
    a = a; // self-assignment keeps the text and drops nothing it still needs
    EXPECT_EQ(std::u16string(a.toWide()), u"text \u00E9");
    EXPECT_EQ(a.length(), 6);
}

TEST(UStringWide, MovesKeepTheTextAndLeaveTheSourceEmpty)
{
    UString a("moved " + kEuro);
    // Fills the cache before the move, so that the move has a wide buffer to hand over or drop.
    a.toWide();
    UString b(std::move(a));
    EXPECT_EQ(std::u16string(b.toWide()), u"moved \u20AC");
    EXPECT_EQ(b.length(), 7);
    EXPECT_EQ(a.length(), 0); // NOLINT: moved-from is a valid empty text
    // A cache left behind in the source would still answer the old text here, although the length
    // is already 0.
    EXPECT_EQ(std::u16string(a.toWide()), u"");
    UString c("old");
    // The target has a cached form of its own text, which must not outlive the assignment below.
    c.toWide();
    c = std::move(b);
    EXPECT_EQ(c.str(), "moved " + kEuro);
    EXPECT_EQ(std::u16string(c.toWide()), u"moved \u20AC");
}

// ---------------------------------------------------------------------------
// Searching

TEST(UStringSearch, IndexOfAnswersCodePointPositions)
{
    struct Case {
        std::string text;
        std::string needle;
        int from;
        bool ignoreCase;
        int expected;
    };
    // Start and result are code points, not bytes: in x, é, b the b sits at byte 3 but answers 2.
    // With é a é a and a start of 1, the search begins at byte 2 and the hit at byte 3 answers 2.
    const Case cases[] = {
        {"abc", "B", 0, true, 1},
        {"x" + kE + "b", "B", 0, true, 2},
        {"x" + kE + "b", "B", 0, false, -1},
        {"x" + kE + "b", "b", 0, false, 2},
        {"abcabc", "bc", 2, false, 4},
        {"abcabc", "BC", 2, true, 4},
        {kE + "a" + kE + "a", kE + "a", 1, false, 2},
        {kSmile + "x" + kSmile, "x", 0, false, 1},
        {"abc", "", 1, false, 1},
        {"abc", "", 3, false, -1}, // empty needle only inside the text
        {"abc", "a", 3, false, -1},
        {"abc", "a", -1, false, -1},
        {"", "", 0, false, -1},
        {"ab", "abc", 0, true, -1},
        // Only ASCII letters fold.
        {"x\xC3\x89", kE, 0, true, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text) + " / " + testing::PrintToString(c.needle));
        EXPECT_EQ(UString(c.text).indexOf(UString(c.needle), c.from, c.ignoreCase), c.expected);
    }
}

TEST(UStringSearch, HitsCountOnlyWhereTheyCoverWholeSequences)
{
    // A lead byte claims the bytes it announces, valid or not: "\xE4ab" is one
    // code point, so the "ab" inside it is no occurrence of "ab".
    struct Case {
        std::string text;
        std::string needle;
        bool ignoreCase;
        int expected;
    };
    // In "\xE4" followed by abab, the lead claims bytes 0 to 2, so the first ab is hidden and the
    // second, at byte 3, is code point 1. A needle that is a lone lead byte fits only where the
    // text's own sequence is cut short in the same way: in é followed by 0xC3, byte 0 is no hit,
    // byte 2 is one and answers 1.
    const Case cases[] = {
        {"\xE4" "abc", "ab", false, -1},
        {"\xE4" "abab", "ab", false, 1},
        {"\xE4" "abAB", "ab", true, 1},
        {"\xE4" "ab", "b", true, -1},
        // A needle that ends inside a sequence of the text.
        {"\xE4\xB8\xAD", "\xE4", false, -1},
        {"\xE4\xB8\xAD" "x\xE4", "\xE4", false, 2},
        {kE + "\xC3", "\xC3", false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text) + " / " + testing::PrintToString(c.needle));
        const UString text(c.text);
        const int at = text.indexOf(UString(c.needle), 0, c.ignoreCase);
        EXPECT_EQ(at, c.expected);
    }

    // The code-point searches too: the F0 lead claims four bytes, "\xC3\xA9" and "x" among them.
    const UString hidden("\xF0\xC3\xA9" "x" + kE);
    // The first four bytes are code point 0, so the real é at byte 4 is code point 1. Searching
    // from either end must skip the hidden one.
    EXPECT_EQ(hidden.indexOf(0xE9u), 1);
    EXPECT_EQ(hidden.lastIndexOf(0xE9u), 1);
    const UString early(kE + "\xF0" "x" + kE);
    // Here the trailing é lies at bytes 4 and 5, inside the sequence that F0 opens at byte 2. A
    // backward search over raw bytes would stop there; the right answer is the é at the start.
    EXPECT_EQ(early.lastIndexOf(0xE9u), 0);
    EXPECT_EQ(early.indexOf(0xE9u, 1), -1);
}

TEST(UStringSearch, CodePointSearches)
{
    // The é is code point 6 and the slash behind it 7, though that slash is byte 8. A start far
    // past the end, as with 99, answers -1.
    const UString path("/home/" + kE + "/file");
    EXPECT_EQ(path.indexOf(0xE9u), 6);
    EXPECT_EQ(path.indexOf('/'), 0);
    EXPECT_EQ(path.indexOf('/', 1), 5);
    EXPECT_EQ(path.indexOf('/', 6), 7);
    EXPECT_EQ(path.indexOf('/', 99), -1);
    EXPECT_EQ(path.lastIndexOf('/'), 7);
    EXPECT_EQ(path.lastIndexOf('\\'), -1);
    EXPECT_EQ(UString(kSmile + "a" + kSmile).lastIndexOf(0x1F600u), 2);

    // Answers the first position at or after the start whose code point differs from the given
    // one, or -1 when there is none. The result is an absolute position, not a distance from the
    // start.
    EXPECT_EQ(UString("### Title").indexOfNot('#', 0), 3);
    EXPECT_EQ(UString("x**y").indexOfNot('*', 1), 3);
    EXPECT_EQ(UString("###").indexOfNot('#', 0), -1);
    EXPECT_EQ(UString("###").indexOfNot('#', 3), -1);
    EXPECT_EQ(UString(kE + kE + "a").indexOfNot(0xE9u, 0), 2);
    // From position 1 only the # is left, so nothing differs; the é before the start does not
    // count.
    EXPECT_EQ(UString(kE + "#").indexNotOf('#', 1), -1);
}

TEST(UStringSearch, PrefixAndSuffixTests)
{
    struct Case {
        std::string text;
        std::string affix;
        bool starts;
        bool ends;
    };
    // The empty affix is treated unevenly: it is never a prefix but always a suffix, even of the
    // empty text. Callers may depend on either half, so the two tests should not be made alike.
    const Case cases[] = {
        {"abc", "", false, true},
        {"", "", false, true},
        {"abc", "abc", true, true},
        {"abc", "abcd", false, false},
        {"abc", "ab", true, false},
        {"abc", "bc", false, true},
        {kE + "x", kE, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text + " / " + c.affix);
        EXPECT_EQ(UString(c.text).startsWith(UString(c.affix)), c.starts);
        EXPECT_EQ(UString(c.text).endsWith(UString(c.affix)), c.ends);
    }
    EXPECT_TRUE(UString(kSmile + "x").startsWith(0x1F600u));
    EXPECT_TRUE(UString("-x").startsWith('-'));
    EXPECT_FALSE(UString("x-").startsWith('-'));
    // Decoding an empty text answers 0, so a plain comparison of the first code point would
    // wrongly match here.
    EXPECT_FALSE(UString("").startsWith(0u));
}

TEST(UStringSearch, SubstringCountsCodePoints)
{
    struct Case {
        std::string text;
        int start;
        int count;
        std::string expected;
    };
    // A start outside the text gives an empty result, a negative count means up to the end, and a
    // count that is too large is clipped. With sequences of 4, 2 and 3 bytes, start 1 and count 1
    // take bytes 4 and 5.
    const Case cases[] = {
        {"a" + kE + " b", 1, 2, kE + " "},
        {"", 0, 1, ""},
        {"abc", 3, 1, ""},
        {"abc", -1, 1, ""},
        {"abc", 1, -1, "bc"},
        {"abc", 1, -7, "bc"},
        {"abc", 1, 99, "bc"},
        {"abc", 1, 2, "bc"},
        {"abc", 1, 0, ""},
        {kSmile + kE + kEuro, 1, 1, kE},
        {kSmile + kE + kEuro, 2, 1, kEuro},
        {"ab\xE2", 2, 1, "\xE2"}, // a cut-short sequence stays in the text's bounds
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text) + " " + std::to_string(c.start) + "," + std::to_string(c.count));
        EXPECT_EQ(UString(c.text).substring(c.start, c.count).str(), c.expected);
    }
}

// ---------------------------------------------------------------------------
// Building new texts

TEST(UStringBuild, TrimRemovesSetBytes)
{
    struct Case {
        std::string text;
        // Null selects the default set, which covers at least space, tab, carriage return and line
        // feed; an empty string is a set with no members and trims nothing.
        const char* set;
        std::string both, left, right;
    };
    // The set is a group of single bytes, not a word: with xyz, the text xyzax loses three bytes
    // on the left and the lone x on the right. Bytes inside the text, like the dash in a-b, stay.
    const Case cases[] = {
        {" \t x \r\n", nullptr, "x", "x \r\n", " \t x"},
        {"   ", nullptr, "", "", ""},
        {"", nullptr, "", "", ""},
        {"--a-b--", "-", "a-b", "a-b--", "--a-b"},
        {"xyzax", "xyz", "a", "ax", "xyza"},
        {" a ", "", " a ", " a ", " a "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text));
        const UString s(c.text);
        EXPECT_EQ(s.trim(c.set).str(), c.both);
        EXPECT_EQ(s.trimLeft(c.set).str(), c.left);
        EXPECT_EQ(s.trimRight(c.set).str(), c.right);
    }
}

TEST(UStringBuild, ReplaceNeverRescansInsertedText)
{
    struct Case {
        std::string text, from, to, expected;
    };
    // Replacing a by aa would never end if the inserted text were searched again. Hits do not
    // overlap: in aaaa, aa is found at 0 and 2, which gives bb. An empty search text changes
    // nothing.
    const Case cases[] = {
        {"aaa", "a", "aa", "aaaaaa"},
        {"abc", "", "x", "abc"},
        {"abc", "z", "x", "abc"},
        {"a.b.c", ".", "", "abc"},
        {"abab", "ab", "ba", "baba"},
        {"x" + kE + "y" + kE, kE, "e", "xeye"},
        {"aaaa", "aa", "b", "bb"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(UString(c.text).replace(UString(c.from), UString(c.to)).str(), c.expected) << c.text;
}

// replace and indexOf agree on what an occurrence is: bytes inside a malformed
// sequence are part of that character, not an occurrence.
TEST(UStringBuild, ReplaceChangesOnlyWhatIndexOfFinds)
{
    struct Case {
        std::string text, from, to, expected;
    };
    // 0xFD announces six bytes and only four are there, so the colon belongs to that one code
    // point and stays. In the second row the lead takes the first ab with it, and only the second
    // becomes x.
    const Case cases[] = {
        {"\xFD:**", ":", "-", "\xFD:**"},
        {"\xE4" "abab", "ab", "x", "\xE4" "abx"},
        {"\xE4" "a" "\\" "c\\", "\\", "/", "\xE4" "a" "\\" "c/"},
        {"\xE4\xB8\xAD" "x\xE4", "\xE4", "?", "\xE4\xB8\xAD" "x?"},
        {kE + ":" + kE, ":", "-", kE + "-" + kE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text) + " / " + testing::PrintToString(c.from));
        const UString text(c.text);
        EXPECT_EQ(text.replace(UString(c.from), UString(c.to)).str(), c.expected);
        // A changed result must go together with a hit from indexOf. This works because each row
        // replaces by something different; a row with equal search and replacement texts would
        // break the check.
        EXPECT_EQ(text.indexOf(UString(c.from)) >= 0, c.expected != c.text);
    }
}

// The bytes C3 84 are Ä and C3 A9 are é. Neither direction may touch them, and both calls return
// new texts, which the last line confirms by reading the source again.
TEST(UStringBuild, CaseChangesOnlyAsciiLetters)
{
    const UString s("\xC3\x84" "bC-" + kE + "Z");
    EXPECT_EQ(s.toLower().str(), "\xC3\x84" "bc-" + kE + "z");
    EXPECT_EQ(s.toUpper().str(), "\xC3\x84" "BC-" + kE + "Z");
    EXPECT_EQ(s.str(), "\xC3\x84" "bC-" + kE + "Z");
}

TEST(UStringBuild, ConcatenationAndAppend)
{
    const UString a("ab");
    const UString b(kE);
    EXPECT_EQ((a + b).str(), "ab" + kE);
    EXPECT_EQ(("x" + b).str(), "x" + kE);
    // A null left operand counts as empty text, the same as null in a constructor or in append.
    EXPECT_EQ((static_cast<const char*>(nullptr) + b).str(), kE);
    EXPECT_EQ((a + "c" + b + "d").str(), "abc" + kE + "d");
    EXPECT_EQ(a.str(), "ab");
    UString c("1");
    // Appending a text to itself reads from the storage that is about to grow, so the source must
    // survive a reallocation. The text goes from 1 to 11, then 2 is added and null adds nothing.
    c.append(c).append("2").append(static_cast<const char*>(nullptr));
    c += UString("3");
    c += "4";
    // An unsigned operand is taken as a code point and added in its UTF-8 form, here two bytes,
    // not as a digit or a single byte.
    c += 0xE9u;
    EXPECT_EQ(c.str(), "11234" + kE);
}

// ---------------------------------------------------------------------------
// Splitting

TEST(UStringSplit, SplitsAtTheSeparator)
{
    struct Case {
        std::string text;
        char separator;
        bool keepQuoted;
        std::vector<std::string> expected;
    };
    // A text with n separators gives n + 1 pieces, empty ones included: ",a,," has three commas
    // and four pieces. Empty text is the exception and gives none. With keepQuoted set, a
    // separator inside quotes or round brackets does not split, and the quotes remain part of the
    // piece.
    const Case cases[] = {
        {",a,,", ',', false, {"", "a", "", ""}},
        {"", ',', false, {}},
        {"", ' ', true, {}},
        {"abc", ',', false, {"abc"}},
        {"a,b", ',', false, {"a", "b"}},
        {R"(run "C:\Program Files\app.exe" -x)", ' ', true, {"run", R"("C:\Program Files\app.exe")", "-x"}},
        {R"(run "C:\Program Files\app.exe" -x)", ' ', false, {"run", R"("C:\Program)", R"(Files\app.exe")", "-x"}},
        {"f(a, b),c", ',', true, {"f(a, b)", "c"}},
        {"'x y' z", ' ', true, {"'x y'", "z"}},
        // An unbalanced tail is dropped.
        {R"(a "b c)", ' ', true, {"a"}},
        {"a  b", ' ', true, {"a", "", "b"}},
        {R"(a "" b)", ' ', true, {"a", R"("")", "b"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const UString s(c.text);
        EXPECT_EQ(parts(s.split(c.separator, c.keepQuoted)), c.expected);
        // Splitting works on a const text and must leave it whole, with no terminators written
        // over the separators.
        EXPECT_EQ(s.str(), c.text);
    }
}

// Each byte of the separator string splits on its own, so the comma and the space in "a, b" leave
// an empty piece between them. Neighbouring separators are not merged.
TEST(UStringSplit, SplitAnyTakesEverySeparatorByte)
{
    struct Case {
        std::string text;
        const char* separators;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"a,b c", " ,", {"a", "b", "c"}},
        {"a, b", " ,", {"a", "", "b"}},
        {",", ",", {"", ""}},
        {"", ",", {}},
        {"a\vb", ",", {"a", "b"}}, // the vertical tab stands for every separator
        {"abc", ",", {"abc"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parts(UString(c.text).splitAny(c.separators)), c.expected) << c.text;
}

TEST(UStringSplit, BalancedTextCountsQuotesAndBrackets)
{
    struct Case {
        const char* text;
        bool balanced;
    };
    // Only the numbers matter, not order or nesting. ")(" has one of each and passes, and a double
    // and a single quote that interleave pass because each kind occurs twice; "((a)" has two
    // against one and fails.
    const Case cases[] = {
        {nullptr, true},     {"", true},        {"\"a\"", true},  {"\"a", false},
        {"'", false},        {"''", true},      {"(a)", true},    {"(a", false},
        {")(", true},        {"[]{}", true},    {"[", false},     {"}", false},
        {"\"'\"'", true},    {"((a)", false},   {"{[(x)]}", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(UString::isBalancedText(c.text), c.balanced) << (c.text ? c.text : "(null)");
}

// ---------------------------------------------------------------------------
// Comparison

TEST(UStringCompare, ComparesBytes)
{
    struct Case {
        std::string a, b;
        int sensitive;
        int insensitive;
    };
    const Case cases[] = {
        {"abc", "abc", 0, 0},
        {"abc", "abd", -1, -1},
        {"ab", "abc", -1, -1},
        {"abc", "ab", 1, 1},
        {"ABC", "abc", -1, 0},
        {"b", "A", 1, 1},
        {"", "", 0, 0},
        {"\xC3\x89", kE, -1, -1}, // É and é differ: only ASCII folds
        {kE, "z", 1, 1},          // bytes compare unsigned
    };
    // Only the sign of compare is part of what is tested, so results are reduced to -1, 0 or 1 and
    // the size of the difference stays free.
    auto sign = [](int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.a + " vs " + c.b);
        // With case counting, ABC sorts before abc because 0x41 is below 0x61; without it the two
        // are equal. A text that is the beginning of another sorts before it.
        EXPECT_EQ(sign(UString(c.a).compare(UString(c.b), true)), c.sensitive);
        EXPECT_EQ(sign(UString(c.a).compare(UString(c.b), false)), c.insensitive);
    }
}

TEST(UStringCompare, Operators)
{
    const UString s("abc");
    EXPECT_TRUE(s == UString("abc"));
    EXPECT_TRUE(s != UString("abd"));
    EXPECT_TRUE(s == "abc");
    EXPECT_TRUE(s != "ab");
    EXPECT_TRUE("abc" == s);
    EXPECT_TRUE(s == u"abc");
    EXPECT_TRUE(UString(kE) == u"\u00E9");
    EXPECT_TRUE(s < "abd");
    EXPECT_FALSE(s < "abc");
    EXPECT_TRUE(s >= "abc");
    EXPECT_TRUE(s >= "ab");
    // The first byte, 0xC3, is above 0x7A for z. If the bytes were compared as signed char, it
    // would be negative and the order would turn around.
    EXPECT_TRUE(UString(kE) >= "z");
    EXPECT_TRUE(UString() == static_cast<const char*>(nullptr));

    // The larger key goes in first, so finding 1 at the front shows that the map's ordering, and
    // not insertion, decides.
    std::map<UString, int> ordered{{UString("b"), 2}, {UString("a"), 1}};
    EXPECT_EQ(ordered.begin()->second, 1);
    // Equal texts in separate objects must hash alike and compare equal, or the set would keep
    // both x entries.
    std::unordered_set<UString> hashed{UString("x"), UString("x"), UString("y")};
    EXPECT_EQ(hashed.size(), 2u);
    std::ostringstream printed;
    printed << UString("a" + kE);
    EXPECT_EQ(printed.str(), "a" + kE);
}

// ---------------------------------------------------------------------------
// Formatting

TEST(UStringFormat, FormatsUtf8)
{
    EXPECT_EQ(UString::format("%s=%d", "k\xC3\xA9y", 42).str(), "k\xC3\xA9y=42");
    // This is the largest unsigned 64-bit value; reading the argument as signed or as 32 bits
    // would print something else.
    EXPECT_EQ(UString::format("%llu", 18446744073709551615ULL).str(), "18446744073709551615");
    // A formatted NUL ends the text like any other: %c with 0 gives an empty result, and in "a%cb"
    // the b behind it is lost.
    EXPECT_EQ(UString::format("%c", 0).str(), "");
    EXPECT_EQ(UString::format("%s", "").str(), "");
    EXPECT_EQ(UString::format("a%cb", 0).str(), "a");
}

TEST(UStringFormat, OutputUpToTheBufferLimitIsProduced)
{
    struct Case {
        std::string output;
        bool produced;
    };
    std::string smiles;
    // These are 65535 sequences of two UTF-16 units each, 131070 in all. One more letter makes
    // 131071, the largest output that passes; two make 131072, which does not.
    for (int i = 0; i < 65535; ++i)
        smiles += kSmile;
    // A two-byte sequence is one UTF-16 unit.
    auto accents = [](int n) {
        std::string out;
        for (int i = 0; i < n; ++i)
            out += kE;
        return out;
    };
    // The sizes from 127 to 1000 cover short outputs and lengths just around 128. The accents rows
    // reach the same limit as plain ASCII although they hold twice as many bytes.
    const Case cases[] = {
        {std::string(127, 'a'), true},
        {std::string(128, 'a'), true},
        {std::string(200, 'a'), true},
        {std::string(1000, 'a'), true},
        {std::string(131071, 'a'), true},
        {std::string(131072, 'a'), false},
        // The limit counts UTF-16 units: a 4-byte sequence is two of them.
        {smiles + "a", true},
        {smiles + "ab", false},
        {accents(131071), true},
        {accents(131072), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.output.size()) + " bytes");
        const UString s = UString::format("%s", c.output.c_str());
        // An output beyond the limit gives an empty text, not one cut off at the limit.
        if (c.produced)
            EXPECT_EQ(s.str(), c.output);
        else
            EXPECT_TRUE(s.isEmpty());
    }
}

// ---------------------------------------------------------------------------
// Bytes in a named charset

TEST(UStringFromBytes, ReadsByteOrderMarkUtf8AndOtherCharsets)
{
    struct Case {
        std::string bytes;
        const char* charset;
        std::string expected;
    };
    // A UTF-8 byte order mark overrides the charset, even an unknown one, and is removed.
    // Otherwise names match without regard to case, and numbers such as 1252 or 936 name code
    // pages. Results stop at the first NUL character: for UTF-16LE that is a whole zero unit, so
    // the zero byte after A does not end the text. A failure drops everything: an odd third byte
    // in UTF-16LE loses the valid A before it too.
    const Case cases[] = {
        {"\xEF\xBB\xBF" "AB", "UTF-8", "AB"},
        {"\xEF\xBB\xBF" "AB", "ISO-8859-1", "AB"},
        {"\xEF\xBB\xBF" "AB", "no-such-charset", "AB"},
        {"\xEF\xBB\xBF", "UTF-8", ""},
        {"h" + kE, "utf-8", "h" + kE},
        {"h" + kE, "Utf-8", "h" + kE},
        {std::string("a\0b", 3), "UTF-8", "a"},
        {"\xFF\xFE", "UTF-8", "\xFF\xFE"}, // UTF-8 is taken as it is
        {"caf\xE9", "ISO-8859-1", "caf" + kE},
        {"\x80", "1252", kEuro},
        {"\x80", "CP1252", kEuro},
        {"\xD6\xD0\xCE\xC4", "936", "\xE4\xB8\xAD\xE6\x96\x87"}, // 中文 in GBK
        {"\xD6\xD0\xCE\xC4", "GBK", "\xE4\xB8\xAD\xE6\x96\x87"},
        {std::string("A\0B\0", 4), "UTF-16LE", "AB"},
        {std::string("A\0\0\0B\0", 6), "UTF-16LE", "A"},
        {"x" + kE, "65001", "x" + kE},
        // Bytes the charset cannot read, or an unknown charset: nothing.
        {std::string("A\0B", 3), "UTF-16LE", ""},
        {"\x81", "GBK", ""},
        {"abc", "no-such-charset", ""},
        {"\xFF", "ASCII", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes) + " as " + c.charset);
        // The size is passed separately because several rows hold zero bytes, where a length taken
        // from the data would stop too early.
        EXPECT_EQ(UString::fromBytes(c.bytes.data(), c.bytes.size(), c.charset).str(), c.expected);
    }
    // A size of 0 or null data gives empty text, even when the other argument suggests there is
    // something to read.
    EXPECT_TRUE(UString::fromBytes("abc", 0, "UTF-8").isEmpty());
    EXPECT_TRUE(UString::fromBytes(nullptr, 3, "UTF-8").isEmpty());
}
