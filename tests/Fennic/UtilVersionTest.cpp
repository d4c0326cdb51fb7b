/*
 * Covers two separate parts of Util: ordering version texts and computing arithmetic expressions.
 * Versions are tested as whole texts and then by the segment comparison, whose rules explain the
 * whole-text rows. Expressions are tested from end to end and also by stage, the conversion to
 * postfix and the evaluation of postfix, so a failure can be traced to one of them. Malformed
 * input has to end in a false answer, and nesting depth must not matter.
 */
#include "UtilText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

TEST(UtilVersion, IsNewerVersionComparesSegmentByNumberOrBytes)
{
    // The answer is strict, so equal versions give false. '-', '_' and '+' all separate segments:
    // "1.0_3" against "1.0+2" is decided by 3 > 2. Segments that are not numeric go by bytes,
    // which puts "beta2" above "beta10" because '2' is above '1'.
    const struct {
        const char* a;
        const char* b;
        bool newer;
    } cases[] = {
        {"1.10", "1.9", true},
        {"2.0.1", "2.0", true},
        {"2.0", "2.0.1", false},
        {"2.0", "2.0", false},
        {"1.0", "1.0-beta", true},        // a release is newer than its pre-release
        {"1.0-beta", "1.0", false},
        {"1.0-2", "1.0-10", false},       // numeric segments
        {"1.0-beta2", "1.0-beta10", true}, // byte-wise segments
        {"1.2-5", "1.2.0-3", true},       // the first segments compare equal
        {"1.0_3", "1.0+2", true},
        {"0.1", "", true},
        {"", "0.1", false},
        {"", "", false},
        {"10", "9", true},
        {"b", "a", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Util::isNewerVersion(c.a, c.b), c.newer) << "'" << c.a << "' vs '" << c.b << "'";
}

TEST(UtilVersion, CompareVersionPartReadsNumericSegmentsPartByPart)
{
    // The order of the arguments matters beyond the sign: "1.2" against "1.2.1" gives 0, but the
    // reverse gives 1. Code that sorts with this comparison cannot rely on swapped arguments
    // giving the opposite answer.
    const struct {
        const char* a;
        const char* b;
        int sign;
    } cases[] = {
        {" 1.2 ", "1.2", 0},  // blanks around allowed
        {"1.2", "1.2.", 0},   // fewer parts that agree compare equal
        {"1.2.", "1.2", 1},   // more parts on a's side
        {"1.2", "1.2.1", 0},
        {"1.2.1", "1.2", 1},
        {"1.10", "1.9", 1},
        {"1.9", "1.10", -1},
        {"007", "7", 0},
        {"9999999999", "9999999998", 1}, // 64-bit parts
        {"beta2", "beta10", 1},
        {"beta", "beta", 0},
        {"1.x", "1.2", 1},    // not numeric: bytes
        {".", "1", -1},       // dots alone are no number
        {"", "1", -1},
    };
    for (const auto& c : cases) {
        const int r = Util::compareVersionPart(c.a, c.b);
        // Only the sign is compared, so the size of the result is not promised.
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << "'" << c.a << "' vs '" << c.b << "'";
    }
}

TEST(UtilExpression, EvaluateComputesArithmeticLeftToRight)
{
    // Operators of equal rank group from the left: 7-2-1 is 4, not 6, and 8/4/2 is 1, not 4. In
    // "1.5.2+1" the first number is read as 1.5 and the rest of it is ignored.
    const struct {
        const char* expression;
        double value;
    } cases[] = {
        {"2 * (3 + 4) - 5", 9},
        {"10/4", 2.5},
        {"7-2-1", 4},
        {"8/4/2", 1},
        {"2+3*4", 14},
        {"12.5", 12.5},
        {" 4 2 ", 42},           // blanks are removed first
        {"1.5.2+1", 2.5},        // a number reads as far as it can
        {"(((1)))", 1},
        {"8192*0.75-512", 5632}, // a memory option over the machine's megabytes
    };
    for (const auto& c : cases) {
        double value = -1;
        EXPECT_TRUE(Util::evaluate(c.expression, value)) << c.expression;
        EXPECT_DOUBLE_EQ(value, c.value) << c.expression;
    }

    // Division by zero counts as success and yields infinity, so a caller that needs a finite
    // number has to check for it.
    double value = 0;
    EXPECT_TRUE(Util::evaluate("1/0", value));
    EXPECT_TRUE(std::isinf(value));
}

// Malformed expressions end with false; none may crash.
TEST(UtilExpression, MalformedExpressionAnswersFalse)
{
    // There is no unary sign, so "-1" fails for want of a left operand. In "1)+(2" the parentheses
    // balance by count but not by order. A placeholder in braces has to be replaced before the
    // call.
    for (const char* expression : {"", " ", "-1", "1+", "+", "*2", "1+*2", ")", "(", "1)", "(1", "1)+(2",
                                   "()", "abc", "2 x 3", "1 % 2", "{TotalMem}*0.5", "0.5*\xC3\xA9"}) {
        double value = 123;
        EXPECT_FALSE(Util::evaluate(expression, value)) << "'" << expression << "'";
    }
    double value = 123;
    EXPECT_TRUE(Util::evaluate(".", value)); // a lone "." is a number: 0
    EXPECT_EQ(value, 0);
}

TEST(UtilExpression, InfixToPostfixKeepsOperatorOrder)
{
    // Each token is followed by a blank, including the last. For "1-2+3" the minus must be written
    // out before the plus is stored; otherwise "1 2 3 + -" would give -4 instead of 2.
    const struct {
        const char* infix;
        const char* postfix;
    } cases[] = {
        {"2*(3+4)-5", "2 3 4 + * 5 - "},
        {"1+2*3", "1 2 3 * + "},
        {"1-2+3", "1 2 - 3 + "},
        {"(1+2)", "1 2 + "},
        {"12.5/0.5", "12.5 0.5 / "},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Util::infixToPostfix(c.infix).str(), c.postfix) << c.infix;
}

TEST(UtilExpression, EvaluatePostfixRefusesUnknownOperatorsAndMissingOperands)
{
    // The operand that comes first is the left one, so "3 4 -" is -1. Operands left over are no
    // error: "1 2" answers the last one.
    const struct {
        const char* postfix;
        bool ok;
        double value;
    } cases[] = {
        {"3 4 +", true, 7},  {"3 4 -", true, -1}, {"3 4 * 2 /", true, 6},
        {"3 4 %", false, 0}, {"3 +", false, 0},   {"+", false, 0},
        {"", false, 0},      {"1 2", true, 2},   {"3 4 ( +", false, 0},
    };
    for (const auto& c : cases) {
        double value = 0;
        EXPECT_EQ(Util::evaluatePostfix(c.postfix, value), c.ok) << c.postfix;
        if (c.ok) {
            EXPECT_DOUBLE_EQ(value, c.value) << c.postfix;
        }
    }
}

TEST(UtilExpression, DeepNestingEndsWithoutRecursion)
{
    // With one call per parenthesis this would need 200000 nested frames, so both stages have to
    // keep their pending work outside the call stack.
    const int depth = 200000;
    const std::string expression = std::string(depth, '(') + "1+1" + std::string(depth, ')');
    double value = 0;
    EXPECT_TRUE(Util::evaluate(expression.c_str(), value));
    EXPECT_EQ(value, 2);
}
