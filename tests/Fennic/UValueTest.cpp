/*
 * Pins down how a UValue of one kind reads as another: as text, truth value, integer, double or
 * pointer. Tables of values and expected results cover the plain conversions, and single steps
 * follow where the order of calls matters, as with the kept printed form, assignment and moving.
 * The error kind carries a code and perhaps a message, and both show up in the conversions and
 * comparisons. The last test repeats number conversions under a locale with a decimal comma.
 */
#include "UValue.h"
#include "UtilText.h"

#include "TestLocales.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <map>
#include <string>
#include <utility>

TEST(UValueText, NumbersPrintInTheirPlainForm)
{
    // A double without a fraction keeps its point, so 3.0 gives "3.", and 1e-7 gives "0." because
    // its digits lie too far behind the point. Null, a pointer and a null character pointer print
    // as the empty text.
    const struct {
        UValue value;
        const char* text;
    } cases[] = {
        {UValue(42), "42"},
        {UValue(-7), "-7"},
        {UValue(int64_t {1} << 40), "1099511627776"},
        {UValue(3.0), "3."},
        {UValue(0.125), "0.125"},
        {UValue(-2.5), "-2.5"},
        {UValue(1e-7), "0."},
        {UValue(true), "true"},
        {UValue(false), "false"},
        {UValue(), ""},
        {UValue(static_cast<const void*>("x")), ""},
        {UValue("text"), "text"},
        {UValue(UString("\xC3\xA9")), "\xC3\xA9"},
        {UValue(static_cast<const char*>(nullptr)), ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.value.toString().str(), c.text);
}

TEST(UValueText, LargeDoublePrintsWhole)
{
    const std::string text = UValue(1e300).toString().str();
    EXPECT_EQ(text.size(), 302u); // 301 digits and the point
    EXPECT_EQ(text.substr(0, 4), "1000");
    EXPECT_EQ(text.back(), '.');
    // The largest double has 309 digits; with the sign and the point that makes 311 characters.
    EXPECT_EQ(UValue(-std::numeric_limits<double>::max()).toString().str().size(), 311u);
}

TEST(UValueText, PrintedFormIsKeptAndNotCopied)
{
    UValue value(42);
    // Printing comes before copying, so the copy is taken from a value that already holds its
    // printed form. The copy must still be an Int of 42 and not a text.
    EXPECT_EQ(value.toString().str(), "42");
    const UValue copy(value);
    EXPECT_EQ(copy.toString().str(), "42");
    EXPECT_EQ(copy.kind(), UValue::Int);
    EXPECT_EQ(copy.toInt(), 42);
    value = UValue(7);
    EXPECT_EQ(value.toString().str(), "7"); // reassignment drops the cached form
}

TEST(UValueConversion, ToBoolReadsTextsAndTruncatedNumbers)
{
    // A text is false when it is empty, "0" or "false" in any letter case, so "0.0" and a single
    // space are true. Numbers pass through a 32-bit integer first: 0.9 becomes 0, and 1 << 32 has
    // only zeros in its low 32 bits, so both are false.
    const struct {
        UValue value;
        bool expected;
    } cases[] = {
        {UValue("TRUE"), true},     {UValue("yes"), true},  {UValue(" "), true},
        {UValue("no"), true},       {UValue("off"), true},  {UValue("0.0"), true},
        {UValue(""), false},        {UValue("0"), false},   {UValue("fAlSe"), false},
        {UValue(0.9), false},       {UValue(-1.0), true},   {UValue(int64_t {1} << 32), false},
        {UValue(int64_t {3}), true}, {UValue(2), true},      {UValue(0), false},
        {UValue(true), true},       {UValue(false), false}, {UValue(), false},
        {UValue(static_cast<const void*>("x")), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.value.toBool(), c.expected) << c.value.toString().str();
}

TEST(UValueConversion, ToIntReadsNumbersAndColours)
{
    // A colour without alpha gets FF in the top byte, so "#ff0000" and "Red" both give 0xFFFF0000.
    // A 64-bit value keeps its low 32 bits: 0x100000005 gives 5. Doubles are cut towards zero.
    const struct {
        UValue value;
        int32_t expected;
    } cases[] = {
        {UValue("12.7"), 12},
        {UValue(" 8"), 8},
        {UValue("#ff0000"), static_cast<int32_t>(0xFFFF0000)},
        {UValue("Red"), static_cast<int32_t>(0xFFFF0000)},
        {UValue("-1"), 0}, // not a number by the check, not a colour
        {UValue("abc"), 0},
        {UValue(2.9), 2},
        {UValue(-2.9), -2},
        {UValue(int64_t {0x100000005}), 5},
        {UValue(true), 1},
        {UValue(), 0},
        {UValue(static_cast<const void*>("x")), 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.value.toInt(), c.expected) << c.value.toString().str();

    // An error answers its code as a number, in both integer widths.
    UValue error;
    error.setError(-5, "bad");
    EXPECT_EQ(error.toInt(), -5);
    EXPECT_EQ(error.toInt64(), -5);
}

TEST(UValueConversion, ToInt64AndToDoubleReadLeadingNumbers)
{
    // Leading spaces are skipped and reading stops at the first character that does not belong to
    // the number. A minus sign counts here, unlike in toInt, where "-1" gives 0.
    EXPECT_EQ(UValue("  -42abc").toInt64(), -42);
    EXPECT_EQ(UValue("9000000000").toInt64(), 9000000000);
    EXPECT_EQ(UValue("x").toInt64(), 0);
    EXPECT_EQ(UValue(-3).toInt64(), -3);
    EXPECT_EQ(UValue(-2.5).toInt64(), -2);
    EXPECT_EQ(UValue(true).toInt64(), 1);
    EXPECT_DOUBLE_EQ(UValue("2.5x").toDouble(), 2.5);
    EXPECT_DOUBLE_EQ(UValue(int64_t {1} << 40).toDouble(), 1099511627776.0);
    EXPECT_DOUBLE_EQ(UValue(7).toDouble(), 7.0);
    EXPECT_DOUBLE_EQ(UValue(false).toDouble(), 0.0);
    EXPECT_DOUBLE_EQ(UValue().toDouble(), 0.0);
}

TEST(UValueConversion, OutOfRangeDoubleGivesTheSmallestInteger)
{
    // C++ leaves the cast of such a double to an integer undefined, so the conversion has to
    // settle the result itself. Too large, too small and not a number all give the minimum of the
    // target type.
    for (const double d : {1e300, -1e300, std::nan("")}) {
        EXPECT_EQ(UValue(d).toInt(), std::numeric_limits<int32_t>::min()) << d;
        EXPECT_EQ(UValue(d).toInt64(), std::numeric_limits<int64_t>::min()) << d;
    }
}

TEST(UValueEquality, KindsAndPayloadsDecide)
{
    // A and B share the code and differ in the message; A and C share the message and differ in
    // the code. Comparing both pairs shows that the code alone decides.
    UValue errorA;
    errorA.setError(3, "first");
    UValue errorB;
    errorB.setError(3, "second");
    UValue errorC;
    errorC.setError(4, "first");
    const double nan = std::nan("");

    const struct {
        UValue a;
        UValue b;
        bool different;
    } cases[] = {
        {UValue(5), UValue(int64_t {5}), true}, // kinds differ
        {UValue(int64_t {5}), UValue(int64_t {5}), false},
        {UValue(int64_t {5}), UValue((int64_t {1} << 32) + 5), true},
        {UValue(), UValue(), false},
        {UValue(true), UValue(true), false},
        {UValue(true), UValue(false), true},
        {UValue(2.5), UValue(2.5), false},
        {UValue(nan), UValue(nan), true},
        {UValue(0.0), UValue(-0.0), false},
        {UValue("a"), UValue("a"), false},
        {UValue("a"), UValue("A"), true},
        {UValue(""), UValue(), true},
        {errorA, errorB, false}, // the message is not compared
        {errorA, errorC, true},
    };
    // Both operators are checked on each pair, since they have to stay exact opposites, even for
    // NaN, which differs from itself.
    for (const auto& c : cases) {
        EXPECT_EQ(c.a != c.b, c.different) << c.a.toString().str() << " / " << c.b.toString().str();
        EXPECT_EQ(c.a == c.b, !c.different);
    }
}

// Two objects whose addresses agree in their low 32 bits are still different.
TEST(UValueEquality, PointersCompareTheWholeAddress)
{
    // These addresses are compared but not read, so nothing has to exist there. The larger one
    // needs a 64-bit uintptr_t.
    const auto* low = reinterpret_cast<const void*>(uintptr_t {0x0000'1000});
    const auto* high = reinterpret_cast<const void*>(uintptr_t {0x7F00'0000'1000});
    EXPECT_TRUE(UValue(low) != UValue(high));
    EXPECT_FALSE(UValue(low) != UValue(low));
}

TEST(UValueEquality, EqualsTextOnlyForStringValues)
{
    // The value is not converted for this comparison: UValue(1) prints as "1" and Null prints as
    // "", yet neither equals that text.
    EXPECT_TRUE(UValue("edge") == "edge");
    EXPECT_FALSE(UValue("Edge") == "edge");
    EXPECT_FALSE(UValue("edge ") == "edge");
    EXPECT_FALSE(UValue(1) == "1");
    EXPECT_FALSE(UValue() == "");
    EXPECT_TRUE(UValue("") == "");
}

TEST(UValueError, MessageIsKeptOnlyWhenGiven)
{
    UValue value("was text");
    // An empty message counts as none, so the printed form falls back to the digits of the code.
    value.setError(12, "");
    EXPECT_EQ(value.kind(), UValue::Error);
    EXPECT_EQ(value.errorMessage().str(), "");
    EXPECT_EQ(value.toString().str(), "12");

    UValue withMessage;
    withMessage.setError(7, "disk full");
    EXPECT_EQ(withMessage.errorMessage().str(), "disk full");
    EXPECT_EQ(withMessage.toString().str(), "disk full");
    const UValue copy(withMessage);
    EXPECT_EQ(copy.errorMessage().str(), "disk full");
    EXPECT_EQ(copy.toInt(), 7);

    withMessage.makeText(true); // forced: the code's digits replace the message
    EXPECT_EQ(withMessage.toString().str(), "7");
    EXPECT_EQ(UValue("x").errorMessage().str(), "");
}

TEST(UValueLifetime, PointerIsCopiedAndNeverOwned)
{
    std::string target = "still here";
    {
        // Value and copy both end with this block. Were either to free its pointer, the check of
        // the target after the block would touch a dead object.
        UValue value(static_cast<const void*>(&target));
        const UValue copy(value);
        EXPECT_EQ(copy.kind(), UValue::Pointer);
        EXPECT_EQ(copy.toPointer(), &target);
    }
    EXPECT_EQ(target, "still here");
    EXPECT_EQ(UValue(3).toPointer(), nullptr);
}

TEST(UValueLifetime, AssignmentReplacesKindAndText)
{
    UValue value("first");
    const UValue& self = value;
    value = self; // assigning to itself changes nothing
    EXPECT_EQ(value.toString().str(), "first");

    value = UValue(2.5);
    EXPECT_EQ(value.kind(), UValue::Double);
    EXPECT_EQ(value.toString().str(), "2.5");

    value = "second";
    EXPECT_EQ(value.kind(), UValue::String);
    EXPECT_EQ(value.toString().str(), "second");

    UValue text("abc");
    // The argument may point into the very text being replaced, so an assignment that released the
    // old text before copying would read freed bytes.
    text = text.toString().c_str(); // a text may be assigned its own bytes
    EXPECT_EQ(text.toString().str(), "abc");

    value.clear();
    EXPECT_EQ(value.kind(), UValue::Null);
    EXPECT_EQ(value.toString().str(), "");
    EXPECT_EQ(UValue::null().kind(), UValue::Null);
}

TEST(UValueLifetime, MovingHandsOverTheTextAndLeavesNull)
{
    UValue source("moved text");
    UValue target(std::move(source));
    EXPECT_EQ(target.toString().str(), "moved text");
    EXPECT_EQ(source.kind(), UValue::Null); // NOLINT(bugprone-use-after-move)

    UValue error;
    error.setError(9, "why");
    // The target holds a text at this point; the move has to replace it and bring along the kind,
    // the code and the message.
    target = std::move(error);
    EXPECT_EQ(target.kind(), UValue::Error);
    EXPECT_EQ(target.errorMessage().str(), "why");
    EXPECT_EQ(target.toInt(), 9);
}

TEST(UValueMap, GetMapStringAnswersTheTextOrTheDefault)
{
    // Values that are not texts are answered in their printed form. A missing key gives the
    // default unchanged, its outer spaces included.
    const std::map<UString, UValue> map {{"name", UValue("Orvex")}, {"count", UValue(3)},
                                         {"ratio", UValue(0.5)}};
    EXPECT_EQ(UValue::getMapString(map, "name", "none").str(), "Orvex");
    EXPECT_EQ(UValue::getMapString(map, "count", "none").str(), "3");
    EXPECT_EQ(UValue::getMapString(map, "ratio", "none").str(), "0.5");
    EXPECT_EQ(UValue::getMapString(map, "missing", " as given ").str(), " as given ");
}

// The toolkit switches the process to the user's locale; number texts keep the
// '.' decimal mark all the same.
TEST(UValueLocale, NumbersKeepTheirPointUnderACommaLocale)
{
    test_locales::NumericLocale comma("de_DE");
    // Without the comma locale the checks below would run under a decimal point and prove nothing,
    // so the test is skipped.
    if (!comma.active())
        GTEST_SKIP() << "no de_DE locale can be built here";
    EXPECT_EQ(UValue(2.5).toString().str(), "2.5");
    EXPECT_DOUBLE_EQ(UValue("2.5").toDouble(), 2.5);
    double evaluated = 0;
    EXPECT_TRUE(Util::evaluate("10/4", evaluated));
    EXPECT_DOUBLE_EQ(evaluated, 2.5);
    double number = 0;
    // The C library's strtod stops at the point under a comma locale and would read 12 here.
    Util::evaluate("12.5", number);
    EXPECT_DOUBLE_EQ(number, 12.5);
}
