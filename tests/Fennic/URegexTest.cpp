#include "URegex.h"

#include <gtest/gtest.h>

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
