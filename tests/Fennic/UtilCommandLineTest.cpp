/*
 * Checks that splitting a command line and quoting its arguments are inverse to each other, so
 * that no argument can break into two or swallow its neighbour. The splitting tables fix the quote
 * and backslash rules first; the quoting tests then send their output back through
 * splitCommandLine and compare it with the input. Two further tables cover the masking of sign-on
 * tokens and the detection of a quote left open.
 */
#include "UtilCommandLine.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

std::vector<std::string> split(const char* line, bool firstIsProgram)
{
    std::vector<std::string> parts;
    for (const UString& part : Util::splitCommandLine(UString(line), firstIsProgram))
        parts.emplace_back(part.c_str());
    return parts;
}

struct SplitCase {
    const char* line;
    std::vector<std::string> arguments;
};

} // namespace

TEST(UtilSplitCommandLine, ArgumentsFollowTheRuntimeQuoteAndBackslashRules)
{
    // Backslashes matter only in front of a quote. An even run is halved and the quote then
    // groups: a\\"b c" gives a\b c. An odd run is halved too, but its last backslash makes the
    // quote literal: a\\\"b gives a\"b. Inside quotes a doubled quote stands for one literal
    // quote, and "" alone is an empty argument.
    const SplitCase cases[] = {
        {"", {}},
        {"   \t ", {}},
        {"a b  c", {"a", "b", "c"}},
        {"\"a b\" c", {"a b", "c"}},
        {"a\"b c\"d", {"ab cd"}},
        {"\"\"", {""}},
        {"a \"\" b", {"a", "", "b"}},
        {"\"C:/Program Files/x\"", {"C:/Program Files/x"}},
        {"a\\b", {"a\\b"}},
        {"a\\\\b", {"a\\\\b"}},
        {"a\\\"b", {"a\"b"}},
        {"a\\\\\"b c\"", {"a\\b c"}},
        {"a\\\\\\\"b", {"a\\\"b"}},
        {"\"a\\\\\" b", {"a\\", "b"}},
        {"\"a\"\"b\"", {"a\"b"}},
        {"\"unterminated b", {"unterminated b"}},
        {"--path=\"/tmp/with blank/\" -v", {"--path=/tmp/with blank/", "-v"}},
    };
    for (const SplitCase& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(split(c.line, false), c.arguments);
    }
}

TEST(UtilSplitCommandLine, ProgramNameTakesQuotesOnlyAsGrouping)
{
    // In the program name a backslash escapes nothing, so "C:\dir\" ends at its second quote and
    // keeps the backslash. From the next argument on the usual rules hold again: \"x\" gives "x"
    // with its quotes.
    const SplitCase cases[] = {
        {"\"/opt/My App/run\" -x", {"/opt/My App/run", "-x"}},
        {"C:\\dir\\prog.exe \"a b\"", {"C:\\dir\\prog.exe", "a b"}},
        {"\"C:\\dir\\\" x", {"C:\\dir\\", "x"}},
        {"  prog", {"prog"}},
        {"prog \\\"x\\\"", {"prog", "\"x\""}},
    };
    for (const SplitCase& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(split(c.line, true), c.arguments);
    }
}

TEST(UtilQuoteArgument, EveryArgumentSplitsBackWhole)
{
    const struct {
        const char* argument;
        const char* quoted;
    } cases[] = {
        {"plain", "plain"},
        {"", "\"\""},
        {"two words", "\"two words\""},
        {"tab\there", "\"tab\there\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"C:\\dir\\", "C:\\dir\\"},
        {"C:\\my dir\\", "\"C:\\my dir\\\\\""},
        {"a\\\"b", "\"a\\\\\\\"b\""},
        {"\\\\server\\share", "\\\\server\\share"},
        {"O'Brien", "O'Brien"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.argument);
        EXPECT_STREQ(Util::quoteArgument(UString(c.argument)).c_str(), c.quoted);
        const std::vector<UString> back = Util::splitCommandLine(Util::quoteArgument(UString(c.argument)), false);
        ASSERT_EQ(back.size(), 1u);
        EXPECT_STREQ(back[0].c_str(), c.argument);
    }
}

TEST(UtilQuoteArgument, AlwaysQuotedValueStaysInsideItsOption)
{
    // A value put between quotes behind an option name ("-Dname=" + value) must end
    // where its closing quote stands, whatever backslashes or quotes it holds.
    const char* values[] = {"plain", "dir\\", "x\" -Devil=1 \"y", ""};
    for (const char* value : values) {
        SCOPED_TRACE(value);
        const UString quoted = Util::quoteArgument(UString(value), true);
        EXPECT_TRUE(quoted.startsWith("\"") && quoted.endsWith("\""));
        const std::vector<UString> back = Util::splitCommandLine("-Dname=" + quoted + " next", false);
        ASSERT_EQ(back.size(), 2u);
        EXPECT_EQ(back[0], "-Dname=" + UString(value));
        EXPECT_EQ(back[1], "next");
    }
}

TEST(UtilQuoteArgument, AJoinedLineSplitsIntoTheSameArguments)
{
    const std::vector<UString> arguments = {UString("-user"), UString("x\" -evil \"y"), UString(""),
                                            UString("trailing\\"), UString("a b\\\\")};
    const std::vector<UString> back = Util::splitCommandLine(Util::joinCommandLine(arguments), false);
    ASSERT_EQ(back.size(), arguments.size());
    for (size_t i = 0; i < arguments.size(); ++i)
        EXPECT_EQ(back[i], arguments[i]);
    EXPECT_EQ(Util::joinCommandLine({}), "");
}

TEST(UtilHideLoginTokens, TheTokenOfEverySignOnAddressIsHidden)
{
    // A token runs up to a '/', a quote, a blank or the end of the text, so the '@' signs in
    // abc@@x are hidden with it. An empty token gets no stars.
    const struct {
        const char* text;
        const char* logged;
    } cases[] = {
        {"orvex://sso:abc123", "orvex://sso:***"},
        {"orvex://sso:abc@@x/app1", "orvex://sso:***/app1"},
        {"/s \"orvex://sso:t1\" orvex://sso:t2 x", "/s \"orvex://sso:***\" orvex://sso:*** x"},
        {"orvex://sso:", "orvex://sso:"},
        {"orvex://start/app1 /login", "orvex://start/app1 /login"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Util::hideLoginTokens(UString(c.text)).str(), c.logged) << c.text;
}

TEST(UtilSplitCommandLine, AQuoteLeftOpenIsToldApart)
{
    const struct {
        const char* text;
        bool open;
    } cases[] = {
        {"", false},
        {"-Dx=1 -Dy=2", false},
        {"-Dtitle=\"a b\"", false},
        {"\"a \"\"quoted\"\" b\"", false},
        {"-Dx=\\\"", false},          // an escaped quote opens nothing
        {"-Dx=\"open", true},
        {"a \"b", true},
        {"\"a\" \"b", true},
        {"-Dx=\\\\\"open", true},     // two backslashes, then a quote that opens
    };
    for (const auto& c : cases)
        EXPECT_EQ(Util::leavesQuoteOpen(UString(c.text)), c.open) << c.text;
}
