/*
 * Exercises a JSON document type from the caller's side: building, parsing, loading, changing,
 * printing and saving trees. A document is created, gets its root from a parse, a load or an
 * explicit request to create one, and hands out object and array items that belong to its tree.
 * Nested containers travel as pointer values, which the tests turn back into items before going
 * deeper. Most checks compare printed text or saved bytes exactly, so spacing, member order and
 * number format are part of what is pinned down. Later tests cover locale independence, large
 * trees and several threads.
 */
#include "UJsonDocument.h"

#include "TestFiles.h"
#include "TestLocales.h"

#include <cjson/cJSON.h>
#include <gtest/gtest.h>

#include <atomic>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using test_files::readBytes;
using test_files::sandboxFile;

namespace {

// Binary mode keeps byte-order marks and line ends exactly as given. The stream is a temporary, so
// it is flushed and closed when the statement ends, and a load right afterwards sees the complete
// file. A failed open goes unreported here and shows only in the test that reads the file.
void writeFile(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

} // namespace

TEST(UJsonDocumentRoot, NewDocumentHasNoRootUntilAskedToCreateOne)
{
    auto document = UJsonDocument::create();
    // Asking with false creates nothing, so both of these lookups have to come before the creating
    // call below; afterwards the object root would exist.
    EXPECT_EQ(document->getRootObject(false), nullptr);
    EXPECT_EQ(document->getRootArray(false), nullptr);
    UJsonObject* root = document->getRootObject(true);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->getType(), 1);
    const std::string path = sandboxFile("empty.json");
    ASSERT_TRUE(document->save(UString(path)));
    // The indented form of an empty object still breaks the line between its braces.
    EXPECT_EQ(readBytes(path), "{\n}");
}

TEST(UJsonDocumentRoot, RootOfTheOtherKindAnswersNullAndStays)
{
    auto document = UJsonDocument::create();
    ASSERT_TRUE(document->parse("[1,2]"));
    // The true argument creates a root only where there is none. Here the parsed array already is
    // the root, so the request answers null and the array keeps its two elements.
    EXPECT_EQ(document->getRootObject(true), nullptr);
    ASSERT_NE(document->getRootArray(false), nullptr);
    EXPECT_EQ(document->getRootArray(false)->size(), 2);
}

TEST(UJsonDocumentRoot, SaveWithoutRootFails)
{
    auto document = UJsonDocument::create();
    EXPECT_FALSE(document->save(UString(sandboxFile("none.json"))));
}

TEST(UJsonObjectMembers, NamesMatchWithoutCaseAndReplaceInPlace)
{
    auto document = UJsonDocument::create();
    ASSERT_TRUE(document->parse(R"({"a":1,"name":"x","z":true})"));
    UJsonObject* root = document->getRootObject();
    EXPECT_EQ(root->get("Name", UValue()).toString(), "x");
    EXPECT_TRUE(root->setAttribute("NAME", UValue("y")));
    // The replaced member keeps its place between a and z but takes the spelling of the new name,
    // so NAME stands where name was.
    EXPECT_EQ(root->toString(), R"({"a":1,"NAME":"y","z":true})");
}

TEST(UJsonObjectMembers, NullRemovesAndMissingMemberGivesTheDefault)
{
    auto document = UJsonDocument::create();
    ASSERT_TRUE(document->parse(R"({"a":1,"b":2})"));
    UJsonObject* root = document->getRootObject();
    // Setting a null value is how a member is removed, and the name matches without case here too:
    // A removes a.
    EXPECT_TRUE(root->setAttribute("A", UValue()));
    EXPECT_EQ(root->toString(), R"({"b":2})");
    // Removing a member that does not exist still counts as success, and the object is left as it
    // was.
    EXPECT_TRUE(root->setAttribute("absent", UValue()));
    EXPECT_EQ(root->get("a", UValue(7)).toInt(), 7);
}

TEST(UJsonObjectMembers, SixtyFourBitIntegersAreWrittenWithEveryDigit)
{
    auto document = UJsonDocument::create();
    UJsonObject* root = document->getRootObject(true);
    // This is 2^53 + 1, which a double cannot hold: routed through one, the last digit would print
    // as 2 instead of 3. The text therefore has to come from the integer itself.
    EXPECT_TRUE(root->setAttribute("big", UValue(static_cast<long long>(9007199254740993LL))));
    EXPECT_EQ(root->toString(), R"({"big":9007199254740993})");
    // Reading takes the other path: the number lies outside 32 bits, so it comes back as a double
    // even though it was stored as an integer.
    EXPECT_EQ(root->get("big", UValue()).kind(), UValue::Double);
}

TEST(UJsonObjectMembers, ErrorValuesStoreNothing)
{
    auto document = UJsonDocument::create();
    UJsonObject* root = document->getRootObject(true);
    UValue error;
    error.setError(5, "bad");
    // The call reports success although nothing is stored, so the result alone does not tell a
    // caller that the member exists.
    EXPECT_TRUE(root->setAttribute("e", error));
    EXPECT_EQ(root->toString(), "{}");
}

TEST(UJsonObjectMembers, PropertyTableIsIndependentOfTheContent)
{
    auto document = UJsonDocument::create();
    ASSERT_TRUE(document->parse(R"({"a":1})"));
    UJsonObject* root = document->getRootObject();
    // The parsed content holds a as 1, yet the default 9 comes back: getAttribute does not look at
    // JSON members, which are read with get.
    EXPECT_EQ(root->getAttribute("a", UValue(9)).toInt(), 9);
}

// One input with the kind it must read as and the number it must convert to; the text is a
// one-element array so that the value can be fetched by index.
struct NumberCase {
    const char* json;
    UValue::Kind kind;
    double value;
};

TEST(UJsonReading, NumbersReadAsInt32OnlyWhenWhole32BitValues)
{
    // The rows sit on the edges of the int32 range: -2147483648 is the lowest value that still
    // fits, while 2147483648 is one past the highest and turns into a double. 3e9 is whole but too
    // large, and 1e400 overflows to infinity instead of failing the parse.
    const NumberCase cases[] = {
        {"[3]", UValue::Int, 3},
        {"[-2147483648]", UValue::Int, -2147483648.0},
        {"[3.5]", UValue::Double, 3.5},
        {"[3e9]", UValue::Double, 3e9},
        {"[2147483648]", UValue::Double, 2147483648.0},
        {"[1e400]", UValue::Double, HUGE_VAL},
    };
    for (const auto& c : cases) {
        auto document = UJsonDocument::create();
        ASSERT_TRUE(document->parse(c.json)) << c.json;
        const UValue value = document->getRootArray()->get(0);
        EXPECT_EQ(value.kind(), c.kind) << c.json;
        EXPECT_EQ(value.toDouble(), c.value) << c.json;
    }
}

TEST(UJsonReading, KindsFollowTheReadingTable)
{
    auto document = UJsonDocument::create();
    ASSERT_TRUE(document->parse(R"([false,true,null,"s",{"k":1},[1]])"));
    UJsonArray* root = document->getRootArray();
    EXPECT_EQ(root->get(0).kind(), UValue::Bool);
    EXPECT_TRUE(root->get(1).toBool());
    EXPECT_EQ(root->get(2).kind(), UValue::Null);
    EXPECT_EQ(root->get(3).toString(), "s");
    ASSERT_EQ(root->get(4).kind(), UValue::Pointer);
    // A nested container arrives as a pointer value that asObject or asArray turns back into an
    // item. K finds k, so matching without case holds below the root as well.
    EXPECT_EQ(UJsonItem::asObject(root->get(4))->get("K", UValue()).toInt(), 1);
    EXPECT_EQ(UJsonItem::asArray(root->get(5))->size(), 1);
}

TEST(UJsonPrinting, NumbersPrintInTheirUsualFormsWhereTheyReadBack)
{
    // Whole numbers print with all their digits up to large sizes, 1e20 for instance, while 1e70
    // switches to an exponent. Fractions usually get six decimals. 15000000000.5 shows the
    // exception: with six decimals in exponent form it would be 1.500000e+10, which loses the
    // half, so a longer exact text is used.
    const std::pair<double, const char*> cases[] = {
        {3, "[3]"},
        {-7, "[-7]"},
        {3e9, "[3000000000]"},
        {1e20, "[100000000000000000000]"},
        {0.5, "[0.500000]"},
        {1.5e10, "[15000000000]"},
        {1.5e10 + 0.5, "[15000000000.5]"},
        {1.5e-7, "[1.500000e-07]"},
        {1e70, "[1.000000e+70]"},
    };
    for (const auto& [number, text] : cases) {
        auto document = UJsonDocument::create();
        document->getRootArray(true)->appendNumbers({number});
        EXPECT_EQ(document->getRootArray()->toString(), text);
    }
}

TEST(UJsonPrinting, NumbersReadBackAsTheSameDouble)
{
    // The usual form where it reads back; otherwise the shortest text that does.
    const std::pair<const char*, const char*> cases[] = {
        {"0.1234567", "0.1234567"},
        {"1234567890.5", "1234567890.5"},
        {"15000000000.5", "15000000000.5"},
        {"0.30000000000000004", "0.30000000000000004"},
        {"3.14159265358979", "3.14159265358979"},
        {"1.7976931348623157e308", "1.7976931348623157e+308"},
        {"-2.5e-7", "-2.500000e-07"},
        {"0.1", "0.100000"},
        {"123456789.123", "123456789.123000"},
        {"1e300", "1.000000e+300"},
        {"9007199254740993", "9007199254740992"},
    };
    for (const auto& [input, printed] : cases) {
        SCOPED_TRACE(input);
        auto document = UJsonDocument::create();
        // The digits are wrapped in an array to give the document an array root, and the same
        // brackets are expected around the printed form.
        ASSERT_TRUE(document->parse(UString(std::string("[") + input + "]")));
        const UString text = document->getRootArray()->toString();
        // With six decimals 0.1234567 would become 0.123457, a different double, so it prints in
        // full; 0.1 survives as 0.100000 and keeps the usual form. 9007199254740993 prints ending
        // in 2 because that is the double it was read as.
        EXPECT_EQ(text, std::string("[") + printed + "]");
        auto again = UJsonDocument::create();
        ASSERT_TRUE(again->parse(text));
        // The printed text is parsed by a second document and compared with strtod of the original
        // input, so a loss in either printing or reading shows up.
        EXPECT_EQ(again->getRootArray()->get(0).toDouble(), std::strtod(input, nullptr));
    }
}

TEST(UJsonPrinting, StringsAreEscapedAndRoundTrip)
{
    auto document = UJsonDocument::create();
    UJsonObject* root = document->getRootObject(true);
    const UString tricky("quote\" back\\ tab\t nl\n ctl\x01 \xC3\xA9");
    root->setAttribute("s", UValue(tricky));
    const UString printed = root->toString();
    EXPECT_EQ(printed, "{\"s\":\"quote\\\" back\\\\ tab\\t nl\\n ctl\\u0001 \xC3\xA9\"}");
    auto again = UJsonDocument::create();
    ASSERT_TRUE(again->parse(printed));
    EXPECT_EQ(again->getRootObject()->get("s", UValue()).toString(), tricky);
}

TEST(UJsonPrinting, SaveWritesTheIndentedFormWithoutMark)
{
    auto document = UJsonDocument::create();
    ASSERT_TRUE(document->parse(R"({"a":[1,2],"b":{"c":"d"}})"));
    const std::string path = sandboxFile("formatted.json");
    ASSERT_TRUE(document->save(UString(path)));
    // Objects put each member on its own tab-indented line with a tab after the colon, while an
    // array of numbers stays on one line with a comma and a space. The text begins directly with
    // the brace and has no line end after the last one.
    EXPECT_EQ(readBytes(path), "{\n\t\"a\":\t[1, 2],\n\t\"b\":\t{\n\t\t\"c\":\t\"d\"\n\t}\n}");
}

TEST(UJsonPrinting, SaveReplacesTheWholeFileAndMakesItsFolder)
{
    const std::string path = sandboxFile("saved/deeper/doc.json");
    auto document = UJsonDocument::create();
    // The first content is deliberately longer than the second: if the later save wrote over the
    // old bytes without cutting the file, the tail of the long string would remain after the short
    // document.
    ASSERT_TRUE(document->parse(R"({"long":"0123456789012345678901234567890123456789"})"));
    ASSERT_TRUE(document->save(UString(path)));
    ASSERT_TRUE(document->parse(R"({"a":1})"));
    ASSERT_TRUE(document->save(UString(path)));
    EXPECT_EQ(readBytes(path), "{\n\t\"a\":\t1\n}");
    // Nothing of the temporary file stays beside it.
    size_t files = 0;
    // Counts every entry in the folder; anything beyond the saved document itself makes the count
    // differ from one.
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(sandboxFile("saved/deeper")))
        ++files;
    EXPECT_EQ(files, 1u);
}

TEST(UJsonArrayItems, IndexOutsideAndEmptyIteration)
{
    auto document = UJsonDocument::create();
    UJsonArray* root = document->getRootArray(true);
    int steps = 0;
    for (auto it = root->begin(); it != root->end(); ++it)
        ++steps;
    EXPECT_EQ(steps, 0);
    // append returns the array, which allows the chain. The null value at the end adds no element,
    // so the size is 2 and index 2 is already outside, where get answers null just as it does for
    // -1.
    root->append(UValue(1))->append(UValue("two"))->append(UValue());
    EXPECT_EQ(root->size(), 2);
    EXPECT_EQ(root->get(2).kind(), UValue::Null);
    EXPECT_EQ(root->get(-1).kind(), UValue::Null);
    std::vector<UString> seen;
    // The iterator yields values rather than items, and the integer 1 converts to the text 1.
    for (auto it = root->begin(); it != root->end(); ++it)
        seen.push_back((*it).toString());
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], "1");
    EXPECT_EQ(seen[1], "two");
}

TEST(UJsonArrayItems, DetachedItemsAttachOnceAndKeepTheirIdentity)
{
    auto document = UJsonDocument::create();
    UJsonObject* root = document->getRootObject(true);
    // Items made by the document start outside the tree. They can be filled and nested in each
    // other first, and show in the root's text only once the outermost one is attached.
    UJsonArray* list = document->newArray();
    UJsonObject* entry = document->newObject();
    entry->setAttribute("id", UValue(1));
    list->appendItems({entry});
    // The void pointer cast selects the pointer value that stands for an item, the same kind that
    // get returns for nested containers.
    root->setAttribute("list", UValue(static_cast<void*>(list)));
    // A second attach of the same item is refused rather than corrupting the tree.
    list->appendItems({entry});
    root->setAttribute("again", UValue(static_cast<void*>(list)));
    EXPECT_EQ(root->toString(), R"({"list":[{"id":1}]})");
    // Attaching moves the item itself into the tree instead of copying it: looking it up gives
    // back the very pointers that newArray and newObject returned.
    EXPECT_EQ(UJsonItem::asArray(root->get("list", UValue())), list);
    EXPECT_EQ(UJsonItem::asObject(list->get(0)), entry);
    document->newObject();  // never attached: freed with the document
}

TEST(UJsonArrayItems, AnItemIsNeverStoredIntoItself)
{
    auto document = UJsonDocument::create();
    UJsonObject* outer = document->newObject();
    UJsonArray* inner = document->newArray();
    // Self-storage is tried through the three ways in: setAttribute, appendItems and append with a
    // pointer value. Accepting one would make a cycle, and printing would then never end.
    outer->setAttribute("self", UValue(static_cast<void*>(outer)));
    inner->appendItems({inner});
    inner->append(UValue(static_cast<void*>(inner)));
    EXPECT_EQ(outer->toString(), "{}");
    EXPECT_EQ(inner->toString(), "[]");
    // A refused attempt leaves the item detached and usable, so it can still be stored in another
    // container.
    outer->setAttribute("inner", UValue(static_cast<void*>(inner)));
    EXPECT_EQ(outer->toString(), R"({"inner":[]})");
}

TEST(UJsonArrayItems, SameNodeGivesTheSameItem)
{
    auto document = UJsonDocument::create();
    ASSERT_TRUE(document->parse(R"({"o":{"x":1}})"));
    UJsonObject* root = document->getRootObject();
    // Two lookups of one member return the same pointer, so callers may compare items by address.
    EXPECT_EQ(root->get("o", UValue()).toPointer(), root->get("O", UValue()).toPointer());
    // The class reported is the concrete implementation, while isKindOf also accepts the name of
    // the public type it derives from.
    EXPECT_STREQ(root->getClass()->getName().c_str(), "UJsonObjectImpl");
    EXPECT_TRUE(root->isKindOf(UClass::forName("UJsonObject")));
}

TEST(UJsonParsing, TrailingTextIsIgnoredAndEmptyTextFails)
{
    auto document = UJsonDocument::create();
    EXPECT_TRUE(document->parse(R"({"a":1} trailing words)"));
    EXPECT_EQ(document->getRootObject()->get("a", UValue()).toInt(), 1);
    // A failed parse does not keep the earlier tree: the root read just above is gone afterwards,
    // so items taken from it must not be used again.
    EXPECT_FALSE(document->parse(""));
    EXPECT_EQ(document->getRootObject(), nullptr);
}

TEST(UJsonParsing, HostileInputsFailCleanlyOrParse)
{
    // One hundred thousand open brackets would exhaust the stack of a parser that recursed without
    // a limit. The text is also unclosed, so false is the right answer at whatever depth parsing
    // stops. The closed 500-level row has to parse, which keeps any nesting limit from being set
    // below that.
    const std::string deep(100000, '[');
    const std::string invalidUtf8 = "[\"\xFF\xFE\xC3\"]";
    struct Case {
        std::string text;
        bool parses;
    } cases[] = {
        {deep, false},
        {std::string(500, '[') + std::string(500, ']'), true},
        {"[1e999999]", true},
        {"[123456789012345678901234567890]", true},
        {invalidUtf8, true},
        {"{\"a\":", false},
        {"[\"\\ud800\"]", false},
        {"nul", false},
    };
    for (const auto& c : cases) {
        auto document = UJsonDocument::create();
        // Only the first 40 bytes go into the failure message, since the deep input alone is
        // 100000 bytes long.
        EXPECT_EQ(document->parse(UString(c.text)), c.parses) << c.text.substr(0, 40);
    }
    auto document = UJsonDocument::create();
    ASSERT_TRUE(document->parse(UString(invalidUtf8)));
    // Bytes that are not valid UTF-8 are neither refused nor replaced; they come back exactly as
    // they stood in the text.
    EXPECT_EQ(document->getRootArray()->get(0).toString(), "\xFF\xFE\xC3");
}

TEST(UJsonLoading, ByteOrderMarkIsDroppedAndBadFilesFail)
{
    const std::string marked = sandboxFile("marked.json");
    writeFile(marked, "\xEF\xBB\xBF{\"k\":\"v\"}");
    auto document = UJsonDocument::create();
    ASSERT_TRUE(document->load(UString(marked)));
    EXPECT_EQ(document->getRootObject()->get("k", UValue()).toString(), "v");

    const std::string empty = sandboxFile("empty-file.json");
    writeFile(empty, "");
    // Loading into a document that already holds a tree discards it when the load fails, as the
    // null root below shows.
    EXPECT_FALSE(document->load(UString(empty)));
    EXPECT_EQ(document->getRootObject(), nullptr);
    EXPECT_FALSE(document->load(UString(sandboxFile("missing.json"))));
    const std::string broken = sandboxFile("broken.json");
    writeFile(broken, "{\"k\":");
    EXPECT_FALSE(document->load(UString(broken)));
}

TEST(UJsonDocumentQuote, QuotesBackslashesAndControlCharactersAreEscaped)
{
    const struct {
        const char* text;
        const char* quoted;
    } cases[] = {
        {"plain", R"("plain")"},
        {"say \"hi\"", R"("say \"hi\"")"},
        {"C:\\dir", R"("C:\\dir")"},
        {"a\nb\tc\rd", R"("a\nb\tc\rd")"},
        {"\x01\x1f", R"("\u0001\u001f")"},
        {"总账", "\"总账\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(UJsonDocument::quoteString(UString(c.text)), c.quoted);
    }
}

TEST(UJsonParsing, GrammarAcceptsAndRefusesAsBefore)
{
    // The accepted grammar is wider than standard JSON: leading zeros, 1. and -.5 pass as numbers,
    // and raw control characters may stand inside strings. Other rules stay strict, such as no
    // trailing commas, no plus sign and quoted names. Inside an array, text left over after a
    // value is an error, which is why [truex] fails while a bare truex parses.
    const struct {
        const char* text;
        bool parses;
    } cases[] = {
        {"\xEF\xBB\xBF {\"a\":1}", true},          // a byte-order mark, then white space
        {" \xEF\xBB\xBF{\"a\":1}", false},         // a mark only at the very start
        {"\x01\x1f[1]", true},                     // any byte up to the space is white space
        {"[01, -0, 1., -.5, 1e5, 1E+2, 2e-3]", true},
        {"[1.2.3]", false},
        {"[-]", false},
        {"[+1]", false},
        {"[1,]", false},
        {"{\"a\":1,}", false},
        {"{a:1}", false},
        {"{\"a\" 1}", false},
        {"[nul]", false},
        {"[truex]", false},
        {"truex", true},                           // what follows one value is ignored
        {"[\"\\/\\b\\f\\n\\r\\t\\\"\\\\\"]", true},
        {"[\"\\a\"]", false},
        {"[\"\\u12G4\"]", false},                 // not four hex digits
        {"[\"\\udc00\"]", false},                 // a low surrogate first
        {"[\"\\ud83d\\ude00\"]", true},
        {"[\"\\ud83d\\u0041\"]", false},          // a high surrogate without its low one
        {"[\"unterminated]", false},
        {"[\"raw \x01 control\"]", true},
        {"", false},
        {"   ", false},
    };
    for (const auto& c : cases) {
        auto document = UJsonDocument::create();
        EXPECT_EQ(document->parse(UString(c.text)), c.parses) << c.text;
    }
}

TEST(UJsonParsing, EscapesAndUnicodeReadAsUtf8)
{
    auto document = UJsonDocument::create();
    ASSERT_TRUE(document->parse(R"({"s":"a\"b\\c\/d\n\u00e9\u5e94\ud83d\ude00", "k\u0041y":1})"));
    UJsonObject* root = document->getRootObject();
    EXPECT_EQ(root->get("s", UValue()).toString(), "a\"b\\c/d\n\xC3\xA9\xE5\xBA\x94\xF0\x9F\x98\x80");
    EXPECT_EQ(root->get("kAy", UValue()).toInt(), 1);
}

TEST(UJsonParsing, EveryNumberReadsAsTheNearestDoubleInEveryLocale)
{
    // Each against strtod of the same digits in the "C" locale: the double
    // nearest to the value. The toolkit runs the process in the user's locale,
    // whose decimal mark may be a comma, or two bytes (Pashto's).
    const char* numbers[] = {
        "0", "-0", "7", "-2147483649", "123456789012345678", "1234567890123456789", "18446744073709551615",
        "9007199254740993", "0.1", "0.30000000000000004", "2.2250738585072014e-308", "4.9406564584124654e-324",
        "2.4703282292062328e-324", "1.7976931348623157e308", "1.7976931348623158e308", "123456.789e-3",
        "3.141592653589793238462643383279", "1e23", "8.589973e9", "0.000001", "-1.5E+10", "00012",
        "1.00000000000000011102230246251565404236316680908203125",
    };
    // The reference values come from strtod, which follows the process locale. They are computed
    // before another locale is set; under a comma locale strtod would stop at the point and read
    // 0.1 as 0.
    ASSERT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
    std::vector<double> expected;
    for (const char* number : numbers)
        expected.push_back(std::strtod(number, nullptr));
    for (const char* locale : {"C", "de_DE", "ps_AF"}) {
        SCOPED_TRACE(locale);
        // Declared inside the loop, so the object for one locale is destroyed before the next pass
        // begins.
        std::optional<test_locales::NumericLocale> numeric;
        // The C pass leaves the optional empty and keeps the current locale. For the others, a
        // locale that cannot be activated counts as a failure instead of a silent skip, because
        // the comparison would then prove nothing.
        if (std::strcmp(locale, "C") != 0 && !numeric.emplace(locale).active()) {
            ADD_FAILURE() << "no " << locale << " locale can be built here";
            continue;
        }
        for (size_t i = 0; i < std::size(numbers); ++i) {
            SCOPED_TRACE(numbers[i]);
            auto document = UJsonDocument::create();
            ASSERT_TRUE(document->parse(UString(std::string("[") + numbers[i] + "]")));
            const UValue value = document->getRootArray()->get(0);
            // Whole 32-bit values read as int32, where zero has no sign.
            const double read = value.toDouble();
            // Comparing the bytes demands the exact double and tells -0 from 0, which an ordinary
            // comparison treats as equal.
            if (value.kind() == UValue::Double)
                EXPECT_EQ(std::memcmp(&read, &expected[i], sizeof read), 0) << read << " against " << expected[i];
            else
                EXPECT_EQ(read, expected[i]);
        }
    }
}

TEST(UJsonParsing, NumbersOutsideTheRangeOfADoubleBecomeInfinityOrZero)
{
    auto document = UJsonDocument::create();
    ASSERT_TRUE(document->parse("[1e400, -1e400, 1e-400, -1e-400, 0.5e-330]"));
    UJsonArray* root = document->getRootArray();
    EXPECT_EQ(root->get(0).toDouble(), HUGE_VAL);
    EXPECT_EQ(root->get(1).toDouble(), -HUGE_VAL);
    EXPECT_EQ(root->get(2).toDouble(), 0.0);
    // This comparison accepts a zero of either sign, so the test does not settle which one -1e-400
    // gives.
    EXPECT_EQ(root->get(3).toDouble(), 0.0);
    EXPECT_EQ(root->get(4).toDouble(), 0.0);
}

TEST(UJsonParsing, ChangesToAParsedTreeLiveBesideItsNodes)
{
    // Members replaced, removed and added in a parsed tree, many times over:
    // the tree stays whole and prints what was set last.
    auto document = UJsonDocument::create();
    ASSERT_TRUE(document->parse(R"({"keep":"x","swap":1,"list":[1,2]})"));
    UJsonObject* root = document->getRootObject();
    // Each pass replaces one member and adds and removes another. The last pass has i at 999,
    // hence v999 in the expected text, and no extra remains because its removal comes last.
    for (int i = 0; i < 1000; ++i) {
        root->setAttribute("swap", UValue(UString("v" + std::to_string(i))));
        root->setAttribute("extra", UValue(i));
        root->setAttribute("extra", UValue());
    }
    // The array is fetched after the thousand changes, and appending to it shows that parsed
    // elements and a new one can share a container.
    UJsonArray::asArray(root->get("list", UValue()))->append(UValue(3));
    EXPECT_EQ(root->toString(), R"({"keep":"x","swap":"v999","list":[1,2,3]})");
}

TEST(UJsonParsing, ParsedAndAddedNodesLeaveTheTreeTogether)
{
    // A parsed subtree that gained nodes is replaced, a member removed, then the
    // document parses again: every kind of node leaves the tree without harm.
    auto document = UJsonDocument::create();
    ASSERT_TRUE(document->parse(R"({"list":[1,{"k":"v"}],"name":"n"})"));
    UJsonObject* root = document->getRootObject();
    UJsonArray* list = UJsonItem::asArray(root->get("list", UValue()));
    ASSERT_NE(list, nullptr);
    list->appendStrings({"added"});
    // Index 1 is the parsed object k:v; giving it a member mixes parsed and added nodes one level
    // further down.
    UJsonItem::asObject(list->get(1))->setAttribute("k2", UValue(2));
    UJsonObject* entry = document->newObject();
    entry->setAttribute("id", UValue(7));
    list->appendItems({entry});
    EXPECT_EQ(root->toString(), R"({"list":[1,{"k":"v","k2":2},"added",{"id":7}],"name":"n"})");
    // LIST matches list without case, so this single call drops the whole subtree: parsed
    // elements, the added string and the attached entry. From here on list and entry point at
    // items no longer in the tree, and the test does not touch them again.
    root->setAttribute("LIST", UValue(UString("flat")));
    root->setAttribute("name", UValue());
    EXPECT_EQ(root->toString(), R"({"LIST":"flat"})");
    // Parsing again replaces the remaining tree, so root is not used after this line either.
    ASSERT_TRUE(document->parse("[true]"));
    EXPECT_EQ(document->getRootArray()->toString(), "[true]");
}

TEST(UJsonParsing, ALargeTreeChangesAcrossItsBlocks)
{
    // A tree of some megabytes lies in several blocks: members replaced and
    // elements removed all over it leave each block to the document.
    std::string text = "[";
    for (int i = 0; i < 40000; ++i)
        text += (i ? ",{\"id\":" : "{\"id\":") + std::to_string(i) + ",\"name\":\"entry " + std::to_string(i) + "\"}";
    text += "]";
    auto document = UJsonDocument::create();
    ASSERT_TRUE(document->parse(UString(text)));
    UJsonArray* root = document->getRootArray();
    ASSERT_EQ(root->size(), 40000);
    // A step of 997 touches 41 entries, from 0 to 39880, spread over the whole text rather than
    // bunched at one end.
    for (int i = 0; i < 40000; i += 997) {
        UJsonObject* entry = UJsonItem::asObject(root->get(i));
        ASSERT_NE(entry, nullptr);
        entry->setAttribute("name", UValue(UString("renamed")));
        entry->setAttribute("id", UValue());
    }
    EXPECT_EQ(UJsonItem::asObject(root->get(997))->toString(), R"({"name":"renamed"})");
    // Entry 998 is the direct neighbour of a changed one and must be exactly as parsed.
    EXPECT_EQ(UJsonItem::asObject(root->get(998))->toString(), R"({"id":998,"name":"entry 998"})");
    // The second parse has to discard a tree whose entries were partly changed, then build the
    // full one again.
    ASSERT_TRUE(document->parse(UString(text)));
    EXPECT_EQ(document->getRootArray()->size(), 40000);
}

TEST(UJsonParsing, DocumentsOnThreadsLeaveOtherCJsonUsersAlone)
{
    // Documents parse and change on some threads while others use cJSON with
    // its own allocation, as the registry store does: no node of either kind
    // is made or freed by the other.
    const std::string text = R"({"list":[1,2.5,"three",{"four":[true,null]}],"name":"x"})";
    // Shared by all six threads, so it must be atomic. They only count mismatches, and the single
    // check follows once they have finished.
    std::atomic<int> faults {0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t) {
        // Capturing by reference is sound because text and faults outlive the threads, which are
        // joined before the test returns.
        threads.emplace_back([&] {
            for (int i = 0; i < 300; ++i) {
                auto document = UJsonDocument::create();
                if (!document->parse(UString(text))) {
                    ++faults;
                    continue;
                }
                UJsonObject* root = document->getRootObject();
                root->setAttribute("name", UValue(UString("y")));
                // Removes a parsed subtree while the other threads allocate and free their own
                // cJSON nodes.
                root->setAttribute("list", UValue());
                if (root->toString() != R"({"name":"y"})")
                    ++faults;
            }
        });
        threads.emplace_back([&] {
            for (int i = 0; i < 300; ++i) {
                cJSON* tree = cJSON_Parse(text.c_str());
                // The tree takes ownership of the new string node, so the cJSON_Delete below frees
                // it along with the parsed ones.
                cJSON_AddItemToObject(tree, "more", cJSON_CreateString("z"));
                char* printed = cJSON_PrintUnformatted(tree);
                // A null result is checked first, since building a std::string from it would be
                // undefined.
                if (!printed || std::string(printed).find(R"("more":"z")") == std::string::npos)
                    ++faults;
                cJSON_free(printed);
                cJSON_Delete(tree);
            }
        });
    }
    // Every thread has to be joined before the vector goes away, because destroying a joinable
    // std::thread ends the process. It also makes the count below final.
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(faults, 0);
}
