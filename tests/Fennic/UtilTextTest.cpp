/*
 * Pins down the text helpers of Util: yes-or-no checks, reading and removing command-line options,
 * tag attributes, web addresses and a name hash. Nearly all tests walk a table of inputs and
 * expected answers and print the input when a row fails, so a new rule usually means a new row.
 * Many rows record exact behaviour at the edges, such as blanks that stay or output arguments left
 * untouched, and changing a helper there changes what its callers see. A few tests use very long
 * or random input instead, to show that the helpers finish and agree with a reference pattern.
 */
#include "UtilCommandLine.h"
#include "UtilText.h"

#include <gtest/gtest.h>

#include <random>
#include <regex>
#include <string>
#include <vector>

namespace {

struct CheckCase {
    const char* text;
    bool expected;
};

// The quotes make an empty text and outer blanks visible in a failure message.
std::string quoted(const char* text)
{
    return std::string("'") + text + "'";
}

} // namespace

TEST(UtilTextChecks, IsNumberAcceptsDigitsWithOneDotAfterTrimming)
{
    // No digit is required, so a lone dot passes. Blanks, tabs and line ends are dropped only at
    // the two ends; a blank between digits fails, and so does a sign.
    const CheckCase cases[] = {
        {" 12.5 ", true}, {"1.2.3", false}, {"", false},   {".", true},    {"-1", false},
        {"12a", false},   {"\t7\r\n", true}, {"   ", false}, {"1 2", false}, {"+1", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Util::isNumber(c.text), c.expected) << quoted(c.text);
}

TEST(UtilTextChecks, IsPhoneNumberWantsElevenOrFourteenCodePoints)
{
    // Length is taken before trimming and the digits are checked after it: a blank plus ten digits
    // counts as eleven code points and passes, while the same ten digits alone fail.
    const CheckCase cases[] = {
        {"13812345678", true},     {"138123456789", false},  {"12345678901234", true},
        {"1381234567", false},     {" 1381234567", true}, // the untrimmed text counts
        {"1381234567a", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Util::isPhoneNumber(c.text), c.expected) << quoted(c.text);
}

TEST(UtilTextChecks, IsEmailAcceptsLowerCaseAddressesWithDottedDomains)
{
    // In the part before the '@', dots, underscores and hyphens may follow each other, as in
    // "a_b-c..d", but may not stand at either end. Nothing is trimmed or lower-cased first, so a
    // caller has to do that itself.
    const CheckCase cases[] = {
        {"john.doe@ab.com", true},
        {"john.doe@a.com", false},       // a domain label needs two characters
        {"John.doe@ab.com", false},      // upper case is refused
        {"john.doe@ab.Com", false},
        {"ab@cdef", false},              // a single label, no dot
        {"ab@cd.ef.gh", true},
        {"a_b-c..d@x-y.org", true},
        {"a@cd.co-m", false},            // no '-' in the last label
        {"a@-cd.com", false},
        {"a@cd-.com", false},
        {".a@cd.com", false},
        {"a.@cd.com", false},
        {"@cd.com", false},
        {"a@cd.", false},
        {"a@.cd", false},
        {"a@cd..com", false},
        {"a@@cd.com", false},
        {"a@cd.com ", false},            // untrimmed
        {" a@cd.com", false},
        {"\xC3\xA9@cd.com", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Util::isEmail(c.text), c.expected) << quoted(c.text);
}

TEST(UtilTextChecks, IsEmailAllowsAtMostSixtyThreeDottedLabels)
{
    // The limit counts the labels followed by a dot, not the final "com": 63 times "ab." passes,
    // and one more "ab." in front makes 64 and fails.
    std::string labels;
    for (int i = 0; i < 63; ++i)
        labels += "ab.";
    EXPECT_TRUE(Util::isEmail(UString("x@" + labels + "com")));
    EXPECT_FALSE(Util::isEmail(UString("x@ab." + labels + "com")));
}

// The hand-written check must accept exactly the texts of the address pattern
// (with its domain dot escaped). Short random texts keep the regular-expression
// engine's recursion harmless.
TEST(UtilTextChecks, IsEmailAgreesWithTheAddressPatternOnRandomTexts)
{
    // A domain label needs a first and a last character from [a-z0-9], which is where the minimum
    // of two comes from; the last label has no such minimum and no hyphen. With '^' and '$' in
    // place, regex_search has to match the whole text.
    const std::regex pattern(
        "^[a-z0-9]+([._\\-]*[a-z0-9])*@([a-z0-9]+[-a-z0-9]*[a-z0-9]+\\.){1,63}[a-z0-9]+$",
        std::regex::ECMAScript);
    // Random addresses made of likely parts, half of them then spoiled at one
    // random byte, so that both answers are well represented.
    const char* const parts[] = {"a", "b0", "ab", "c-d", "x9y", "-", "_", ".", "9"};
    // The final byte starts a two-byte UTF-8 sequence, so inserting it alone also produces text
    // that is not valid UTF-8.
    const std::string spoilers = "@.-_aZ \xC3";
    // The fixed seed makes a failure repeatable. The raw generator output is reduced with '%'
    // because the standard fixes the sequence of mt19937 but not the results of the library's
    // distributions.
    std::mt19937 random(20261217);
    // Joins one to most random parts. It captures the generator by reference, so each call
    // continues the same sequence.
    auto pick = [&](int most) {
        std::string text;
        for (int i = 0, n = 1 + static_cast<int>(random() % most); i < n; ++i)
            text += parts[random() % std::size(parts)];
        return text;
    };
    int accepted = 0;
    for (int round = 0; round < 50000; ++round) {
        std::string text = pick(3) + "@";
        // The loop runs up to and including n, so the address gets one to three dotted labels
        // before the last one.
        for (int i = 0, n = static_cast<int>(random() % 3); i <= n; ++i)
            text += pick(2) + ".";
        text += pick(2);
        if (random() % 2) {
            // The text holds at least one part and the '@' here, so the remainder is never taken
            // by zero.
            const size_t at = random() % text.size();
            switch (random() % 3) {
            case 0: text.erase(at, 1); break;
            case 1: text.insert(at, 1, spoilers[random() % spoilers.size()]); break;
            default: text[at] = spoilers[random() % spoilers.size()]; break;
            }
        }
        // Spoiling does not always make an address invalid, for example when one letter is erased
        // from a longer part, so the pattern decides the expected answer for each text.
        const bool expected = std::regex_search(text, pattern);
        accepted += expected;
        ASSERT_EQ(Util::isEmail(UString(text)), expected) << quoted(text.c_str());
    }
    // Without these bounds, a check and a pattern that both refused everything would agree and the
    // test would prove nothing.
    EXPECT_GT(accepted, 1000);
    EXPECT_LT(accepted, 48000); // the sample reaches accepted addresses too
}

TEST(UtilTextChecks, IsEmailEndsOnAVeryLongText)
{
    // Both texts differ only behind the two million letters, so the refusal needs the whole local
    // part to be read first. Work that grows faster than the length, or recursion per character,
    // would show up here.
    const std::string local(2'000'000, 'a');
    EXPECT_TRUE(Util::isEmail(UString(local + "@cd.com")));
    EXPECT_FALSE(Util::isEmail(UString(local + "@cd")));
}

TEST(UtilTextChecks, IsValidPasswordWantsEightToSixteenCodePointsWithLetterAndDigit)
{
    // Length counts code points while the letter and the digit must be ASCII: six two-byte
    // characters plus "x1" are 8 code points and pass. In the last row the literal is split before
    // "1" because a hexadecimal escape takes all the hex digits that follow, and "\xA91" would be
    // read as one escape.
    const CheckCase cases[] = {
        {"abcd1234", true},
        {"abcdefgh", false},                // no digit
        {"12345678", false},                // no letter
        {"a1", false},                      // too short
        {"abcdefgh12345678", true},         // 16
        {"abcdefgh123456789", false},       // 17
        {"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9x1", true}, // 8 code points, 14 bytes
        {"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9" "1", false}, // no ASCII letter
    };
    for (const auto& c : cases)
        EXPECT_EQ(Util::isValidPassword(c.text), c.expected) << quoted(c.text);
    EXPECT_FALSE(Util::isValidPassword(UString(std::string(1'000'000, 'a') + "1")));
}

TEST(UtilTextChecks, RegexSearchFindsThePatternAnywhere)
{
    struct Case {
        const char* text;
        const char* pattern;
        bool expected;
    };
    // An invalid pattern answers false, the same as no match, so callers get no sign of a broken
    // pattern. '^' matches only at the start of the whole text, not after a line break. Wrapping
    // "a)(b" in parentheses would give the well-formed "(a)(b)", so a pattern has to be judged
    // before it is put into a group.
    const Case cases[] = {
        {"abc", "b", true},      {"abc", "^b", false},  {"abc", "B", false},
        {"abc", "c$", true},     {"xaay", "(a)\\1", true}, {"abc", "(", false}, // invalid pattern
        {"", "^$", true},        {"ab", "^b", false},   {"a\nb", "^b", false},
        {"a b", "\\bb", true},   {"ab", "\\bb", false}, {"xb", "z|b", true},
        {"ab", "a)(b", false},   // invalid as given, even though it would nest validly
        {"x\xC3\xA9y", "\xC3\xA9", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Util::regexSearch(c.text, c.pattern), c.expected) << c.text << " ~ " << c.pattern;
}

TEST(UtilTextChecks, RegexSearchEndsOnAVeryLongText)
{
    // Recursion for each repetition would need about a million frames here. The second pattern
    // asks for a 'd' that does not occur, so a search that started afresh at each position would
    // take time quadratic in the length.
    const UString text(std::string(1'000'000, 'a') + "b");
    EXPECT_TRUE(Util::regexSearch(text, "(a|c)+b"));
    EXPECT_FALSE(Util::regexSearch(text, "(a|c)+d"));
}

// One row for reading or removing an option. With attached set, the value follows the name
// directly, as in -Xmx512m; otherwise blanks stand between them, as in "-cp lib.jar". The expected
// text is the value for getArgValue and the remaining line for removeArg.
struct ArgCase {
    const char* line;
    const char* option;
    bool attached;
    const char* expected;
};

TEST(UtilTextOptions, GetArgValueReadsAttachedSeparatedAndQuotedValues)
{
    // An absent option and an option without a value both answer empty. Quotes around a value are
    // stripped, and a blank inside them does not end it. In the "-cpx" row the search has to go on
    // after the false hit to find the real option.
    const ArgCase cases[] = {
        {"-Xms128m -Xmx512m", "-Xmx", true, "512m"},
        {"-cp \"C:/a b/x.jar\" -Dk=v", "-cp", false, "C:/a b/x.jar"},
        {"-cp   lib.jar", "-cp", false, "lib.jar"},
        {"-cp \"a b", "-cp", false, "a b"},         // no closing quote: to the end
        {"-cpx y -cp z", "-cp", false, "z"},        // separated: the option needs a blank
        {"-Xms128m", "-Xmx", true, ""},
        {"-XX:MaxPermSize=256m -Xmx1g", "-XX:MaxPermSize=", true, "256m"},
        {"-Xmx", "-Xmx", true, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Util::getArgValue(c.line, c.option, c.attached).str(), c.expected) << quoted(c.line);
}

TEST(UtilTextOptions, RemoveArgDropsTheOptionAndItsValue)
{
    // The blanks in front of the option go with it, so "-a -cp \"x y\" -b" becomes "-a -b" with a
    // single blank. At the start of the line there are none to take, and the blank after the value
    // remains. A line made of nothing but the option comes back whole, so the result can still
    // contain it.
    const ArgCase cases[] = {
        {"-Xms128m -Xmx512m -Dk=v", "-Xmx", true, "-Xms128m -Dk=v"},
        {"-cp lib.jar -Dk=v", "-cp", false, " -Dk=v"},     // leading blank stays
        {"-Xmx512m", "-Xmx", true, "-Xmx512m"},           // empty result: unchanged
        {"-Xms128m -Dk=v", "-Xmx", true, "-Xms128m -Dk=v"}, // absent: unchanged
        {"-a -cp \"x y\" -b", "-cp", false, "-a -b"},
        {"-a  -Xmx512m", "-Xmx", true, "-a"},              // value runs to the end
        {"-a -cp \"x y -b", "-cp", false, "-a"},           // unclosed quote runs to the end
        {"-a -Xmx512m   ", "-Xmx", true, "-a"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Util::removeArg(c.line, c.option, c.attached).str(), c.expected) << quoted(c.line);
}

TEST(UtilTextOptions, ParseMemorySizeAnswersMegabytes)
{
    // A number without a unit is in bytes: 1073741824 / 1048576 = 1024. Fractions are cut off, so
    // 1023k gives 0, the same answer as for a text that cannot be read; 'g' is not among the
    // units.
    const struct {
        const char* text;
        int expected;
    } cases[] = {
        {"512m", 512}, {"2048K", 2},   {"1073741824", 1024}, {" 256M ", 256},
        {"2g", 0},     {"", 0},        {"1023k", 0},         {"x", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Util::parseMemorySize(c.text), c.expected) << quoted(c.text);
}

TEST(UtilTextTags, ParseTagsTakesQuotedAttributesLowerCased)
{
    std::vector<TagAttributes> tags;
    Util::parseTags("<html><head><meta http-equiv=\"Content-Type\" content='text/html; charset=GBK'>"
                    "<title>x</title></head></html>",
                    "meta", tags);
    ASSERT_EQ(tags.size(), 1u);
    const TagAttributes expected {{"http-equiv", "content-type"}, {"content", "text/html; charset=gbk"}};
    EXPECT_EQ(tags[0], expected);
    EXPECT_EQ(Util::findTagAttribute(tags, "http-equiv=content-type", "content").str(), "text/html; charset=gbk");
    // Blanks around both sides of the '=' and the case of the condition do not matter, because the
    // stored attributes are in lower case.
    EXPECT_EQ(Util::findTagAttribute(tags, " HTTP-EQUIV = Content-Type ", "content").str(),
              "text/html; charset=gbk");
}

TEST(UtilTextTags, ParseTagsCutsAttributeTextIntoQuotedPairs)
{
    // Names and values are simply alternating tokens. In the first row the blank outside quotes
    // disappears, leaving a, 1b and xy; the first two form a pair and xy has no partner. The tag
    // name is looked for in all lower case and then in all upper case, so "<Meta" is not found,
    // and a tag with no pair left adds no entry.
    const struct {
        const char* markup;
        std::vector<TagAttributes> expected;
    } cases[] = {
        // Unquoted values glue to the next name; the odd last token is ignored.
        {"<meta a=1 b=\"xy\">", {{{"a", "1b"}}}},
        // A one-character value is left out.
        {"<meta a=\"x\" b=\"yz\">", {{{"b", "yz"}}}},
        {"<Meta a=\"xy\">", {}},
        {"<META A=\"XY\">", {{{"a", "xy"}}}},
        {"<meta a=\"x=y\" b='say \"hi\"'>", {{{"a", "x=y"}, {"b", "say \"hi"}}}},
        {"<meta a=\"\" bb=\"cd\">", {{{"a", "bb"}}}}, // an empty quoted value makes no token
        {"<meta a=\"12\" a=\"34\">", {{{"a", "12"}}}}, // the first value stays
        {"<meta a=\"12\"><meta b=\"34\"><meta>", {{{"a", "12"}}, {{"b", "34"}}}},
        {"<meta a=\"12\"", {}},                     // no '>'
        // The upper-case pass goes on behind the last lower-case tag.
        {"<META a=\"12\"><meta b=\"34\">", {{{"b", "34"}}}},
        {"<metadata a=\"12\">", {{{"dataa", "12"}}}}, // a longer tag name also matches
    };
    for (const auto& c : cases) {
        std::vector<TagAttributes> tags;
        Util::parseTags(c.markup, "meta", tags);
        EXPECT_EQ(tags, c.expected) << c.markup;
    }
}

TEST(UtilTextTags, FindTagAttributeAnswersTheFirstQualifyingTagThatHasIt)
{
    // The first tag meets the condition but lacks "content", so the search has to pass over it and
    // answer from the second; the third shows that later matches are not used.
    const std::vector<TagAttributes> tags {
        {{"name", "description"}},
        {{"name", "description"}, {"content", "first"}},
        {{"name", "description"}, {"content", "second"}},
        {{"rel", "shortcut icon"}, {"href", "/a.ico"}},
    };
    const struct {
        const char* condition;
        const char* wanted;
        const char* expected;
    } cases[] = {
        {"name=description", "content", "first"},
        {"rel=shortcut icon", "href", "/a.ico"},
        {"name", "content", ""},                 // no '=': nothing
        {"name=keywords", "content", ""},
        {"name=description", "Content", ""},     // the wanted name is not lower-cased
    };
    for (const auto& c : cases)
        EXPECT_EQ(Util::findTagAttribute(tags, c.condition, c.wanted).str(), c.expected) << c.condition;
}

TEST(UtilTextAddresses, IsUrlWantsAWebScheme)
{
    const CheckCase cases[] = {
        {" FTP://x", true}, {"file:///c", false}, {"http://a", true},
        {"HTTPS://a", true}, {"http:/a", false},   {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Util::isUrl(c.text), c.expected) << quoted(c.text);
}

TEST(UtilTextAddresses, IsWebAddressWantsHttpOrHttps)
{
    // Narrower than isUrl, which also accepts ftp. Outer blanks and upper case are tolerated by
    // both, but the two slashes are required.
    const CheckCase cases[] = {
        {" HTTP://a", true}, {"https://a", true}, {"ftp://a", false}, {"file:///etc/passwd", false},
        {"/etc/passwd", false}, {"http:/a", false}, {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Util::isWebAddress(c.text), c.expected) << quoted(c.text);
}

TEST(UtilTextAddresses, ACommandLineAddressStaysOneArgument)
{
    // Blanks, double quotes and control characters inside the address are percent-encoded, since a
    // blank or a quote would affect how a command line is split; '&' and braces stay. The scheme
    // has to come first after trimming, so a text that begins with an option such as "-e" is
    // refused.
    const struct {
        const char* text;
        bool web;
        const char* safe;
    } cases[] = {
        {" http://h/a b?q=\"x\" ", true, "http://h/a%20b?q=%22x%22"},
        {"HTTPS://h/\t\n\x7F", true, "HTTPS://h/%09%0A%7F"},
        {"https://h/p?a=1&b={c}", true, "https://h/p?a=1&b={c}"},
        {"ftp://h/a", false, "kept"},
        {"file:///etc/passwd", false, "kept"},
        {"-e http://h/", false, "kept"},
    };
    for (const auto& c : cases) {
        // The starting value shows whether a refused address leaves the output argument alone.
        UString safe("kept");
        EXPECT_EQ(Util::toCommandLineAddress(UString(c.text), safe), c.web) << quoted(c.text);
        EXPECT_EQ(safe, c.safe) << quoted(c.text);
        if (c.web) {
            EXPECT_EQ(Util::splitCommandLine(safe, false).size(), 1u) << quoted(c.text);
        }
    }
}

TEST(UtilTextAddresses, EscapeXmlWritesTheFiveEntities)
{
    // The ampersand must not be replaced after the other characters: "<" would first become "&lt;"
    // and then "&amp;lt;". Bytes outside ASCII pass through unchanged.
    EXPECT_EQ(Util::escapeXml(UString("a&b<c>d\"e'f \xE6\x97\xA5")), "a&amp;b&lt;c&gt;d&quot;e&apos;f \xE6\x97\xA5");
    EXPECT_EQ(Util::escapeXml(UString()), "");
}

TEST(UtilTextAddresses, ParseUrlSplitsHostPortAndPath)
{
    // The path comes without its leading slash, and a colon counts as a port separator only before
    // that slash. Without a port, https gives 443 and http gives 80.
    const struct {
        const char* address;
        bool ok;
        const char* host;
        const char* path;
        int port;
        bool https;
    } cases[] = {
        {"https://h/a/b", true, "h", "a/b", 443, true},
        {"https://h:8080/a", true, "h", "a", 8080, true},
        {"http://h", true, "h", "kept", 80, false},
        {" HTTPS ://h", true, "h", "kept", 443, true},
        {"ftp://h:21", true, "h", "kept", 21, false},
        {"http://h/a:1", true, "h", "a:1", 80, false},
        {"h/x", false, "old", "kept", -1, false},
    };
    for (const auto& c : cases) {
        // These starting values reveal what a call leaves untouched: an address without a path
        // keeps the old path, and a refused one keeps all four, so callers must set their defaults
        // beforehand.
        UString host = "old";
        UString path = "kept";
        int port = -1;
        bool https = false;
        EXPECT_EQ(Util::parseUrl(c.address, host, path, port, https), c.ok) << c.address;
        EXPECT_EQ(host.str(), c.host) << c.address;
        EXPECT_EQ(path.str(), c.path) << c.address;
        EXPECT_EQ(port, c.port) << c.address;
        EXPECT_EQ(https, c.https) << c.address;
    }
}

TEST(UtilTextAddresses, UrlEncodeEncodesEachOtherByte)
{
    // A blank becomes '+', as in form data, so this suits query values rather than paths. Text
    // outside ASCII is encoded for each UTF-8 byte, with upper-case hex digits.
    const struct {
        const char* text;
        const char* expected;
    } cases[] = {
        {"a b&c", "a+b%26c"}, {"\xC3\xA9", "%C3%A9"}, {"-_.~", "-_.~"},
        {"Az09", "Az09"},     {"/?=", "%2F%3F%3D"},   {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Util::urlEncode(c.text).str(), c.expected) << quoted(c.text);
}

TEST(UtilTextAddresses, PercentDecodeTurnsEachEscapeBackIntoItsByte)
{
    // This does not undo urlEncode completely, because '+' stays '+' and does not turn into a
    // blank. Incomplete or non-hex escapes are kept as they are, and reading goes on behind them:
    // "%zz%41" gives "%zzA".
    const struct {
        const char* text;
        const char* expected;
    } cases[] = {
        {"a%2Cb%3Bc%25d", "a,b;c%d"}, {"%C3%a9", "\xC3\xA9"}, {"a+b", "a+b"},
        {"100%", "100%"},             {"%4", "%4"},           {"%zz%41", "%zzA"}, {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Util::percentDecode(c.text).str(), c.expected) << quoted(c.text);
}

TEST(UtilTextAddresses, AddressForLogShowsNoQueryFragmentOrCredentials)
{
    const struct {
        const char* address;
        const char* expected;
    } cases[] = {
        {"https://a.test/api/x?token=secret", "https://a.test/api/x"},
        {"https://a.test/page#ticket=1", "https://a.test/page"},
        {"https://user:pw@a.test:8443/app?x=1", "https://a.test:8443/app"},
        {"http://user@a.test", "http://a.test"},
        {"https://a.test/files/me@home.txt", "https://a.test/files/me@home.txt"},
        {"https://a.test?only=query", "https://a.test"},
        {"/opt/apps/desc.esc", "/opt/apps/desc.esc"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Util::addressForLog(c.address).str(), c.expected) << quoted(c.address);
}

// The host a browser visits, whatever the text puts before or around it.
TEST(UtilTextAddresses, WebAddressHostIsTheHostABrowserVisits)
{
    const struct {
        const char* address;
        const char* host;  // empty: none that may be trusted
        bool userPart;
    } cases[] = {
        {"http://service.example/p?m=1", "service.example", false},
        {"  HTTPS://Service.Example:8443/p", "service.example", false},
        {"http://service.example:1@evil.example/p?m={mobile}", "evil.example", true},
        {"http://a@b@evil.example/", "evil.example", true},
        {"http://user%40x@service.example/", "service.example", true},
        {"http://evil.example\\@service.example/", "evil.example", false},
        {"http://service.example\\.evil.example/", "service.example", false},
        {"http:\\\\service.example/p", "service.example", false},
        {"http:/service.example/p", "service.example", false},
        {"http://service.example#@evil.example/", "service.example", false},
        {"http://service.example?@evil.example/", "service.example", false},
        {"http://serv\tice.exa\nmple/", "service.example", false},
        {"http://[::1]:8080/p", "[::1]", false},
        {"http://[::1/p", "", false},
        {"http://service.example%40evil.example/", "", false},
        {"http://evil.example%2fservice.example/", "", false},
        {"http://service.example:80x/", "", false},
        {"http://s\xC3\xA9rvice.example/", "", false},
        {"ftp://service.example/", "", false},
        {"service.example/p", "", false},
        {"http://", "", false},
    };
    for (const auto& c : cases) {
        // Starting from the opposite of the expected answer proves that the call writes the flag
        // each time, also when it finds no host.
        bool userPart = !c.userPart;
        EXPECT_EQ(Util::webAddressHost(c.address, &userPart).str(), c.host) << quoted(c.address);
        EXPECT_EQ(userPart, c.userPart) << quoted(c.address);
    }
}

TEST(UtilTextNameHash, HashesSignedBytesTimesThirtyThreeInHexadecimal)
{
    // Each step multiplies by 33 and adds the byte: "abc" gives 97, then 3299, then 108966, which
    // is 1a9a6. For the two bytes of the last row, -61 * 33 - 87 = -2100, written as a 32-bit
    // value. There are no leading zeros.
    const struct {
        const char* text;
        const char* hash;
    } cases[] = {
        {"", "0"},
        {"a", "61"},
        {"abc", "1a9a6"},
        {"ALL", "11e99"},
        {"\xC3\xA9", "fffff7cc"},  // bytes above 0x7F count as negative
    };
    for (const auto& c : cases)
        EXPECT_EQ(Util::nameHashText(UString(c.text)), UString(c.hash)) << c.text;
}
