#include "URegex.h"

#include <gtest/gtest.h>
#include <re2/re2.h>

#include <random>
#include <string>

TEST(URegex, SearchesAnywhereInTheBytes)
{
    const struct {
        const char* pattern;
        const char* text;
        bool found;
    } cases[] = {
        {"<app.*(<name>|<id>)", "<?xml?><app x=\"1\"><id>a</id></app>", true},
        {"<app.*(<name>|<id>)", "<id>a</id><app>", false},
        {"a.c", "xxabcxx", true},
        {"a.c", "a\nc", false},
        {"^abc$", "abc", true},
        {"名.", "总账名册", true},
        {"<java", "<JAVA", false},
        // Plain pieces between ".*" are looked for first; nothing else may be taken
        // for a piece the text must hold.
        {"<app.*(<name>|<id>).*<java.*kirra client home", "<app><id>x</id><java a=\"kirra client home\"/>", true},
        {"<app.*(<name>|<id>).*<java.*kirra client home", "<app><id>x</id><java a=\"kirra\"/>", false},
        {"<app.*<java", "<java><app>", false},
        {"(?i)abc.*def", "ABC DEF", true},
        {"abc.*x|def", "def", true},
        {"ab?c.*d", "ac d", true},
        {"a{0}b.*c", "bc", true},
        {"ab*.*c", "ac", true},
        {"(ab)*.*c", "c", true},
        {"x.*[.]y", "x.y", true},
        {"x.*\\.y", "x.y", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " in " + c.text);
        const URegex regex(c.pattern);
        EXPECT_TRUE(regex.isValid());
        EXPECT_EQ(regex.search(c.text), c.found);
    }
}

TEST(URegex, PatternsThatDoNotCompileMatchNothing)
{
    for (const char* pattern : {"(a)\\1", "a(?=b)", "(", "[z-a]"}) {
        SCOPED_TRACE(pattern);
        const URegex regex(pattern);
        EXPECT_FALSE(regex.isValid());
        EXPECT_FALSE(regex.search("aab"));
    }
}

TEST(URegex, LongTextsFromOutsideAreSearchedWithoutRecursion)
{
    // Tens of megabytes of one element: a matcher that recursed per character would
    // overflow the stack long before the end.
    std::string text = "<app><id>x</id>";
    text.append(32 * 1024 * 1024, 'a');
    const URegex kirra("<app.*(<name>|<id>).*<java.*kirra client home");
    EXPECT_FALSE(kirra.search(text));
    text += "<java jvmargs=\"-Dkirra client home\"/>";
    EXPECT_TRUE(kirra.search(text));
}

// Patterns of plain pieces are searched without the automaton; their answers must be
// the automaton's, line feeds, overlaps and alternatives included.
TEST(URegex, PlainPiecesAnswerAsTheAutomaton)
{
    std::mt19937 random(23);
    const char letters[] = "ab<\n ";
    auto word = [&](size_t most) {
        std::string text;
        const size_t length = 1 + random() % most;
        for (size_t i = 0; i < length; ++i)
            text += letters[random() % 4];    // no line feed or blank inside a piece
        return text;
    };
    RE2::Options options;
    options.set_encoding(RE2::Options::EncodingLatin1);
    options.set_never_capture(true);
    int found = 0;
    for (int round = 0; round < 3000; ++round) {
        std::string pattern;
        const size_t steps = 1 + random() % 3;
        for (size_t step = 0; step < steps; ++step) {
            if (step > 0 || random() % 3 == 0)
                pattern += ".*";
            if (random() % 3 == 0)
                pattern += "(" + word(2) + "|" + word(3) + ")";
            else
                pattern += word(3);
        }
        std::string text;
        const size_t length = random() % 24;
        for (size_t i = 0; i < length; ++i)
            text += letters[random() % 5];
        const bool expected = RE2::PartialMatch(text, RE2(pattern, options));
        found += expected ? 1 : 0;
        ASSERT_EQ(URegex(UString(pattern)).search(UString(text)), expected) << pattern << " in \"" << text << "\"";
    }
    // Both answers were met often.
    EXPECT_GT(found, 300);
    EXPECT_LT(found, 2700);
}
