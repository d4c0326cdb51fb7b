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
