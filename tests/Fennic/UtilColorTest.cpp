/*
 * Pins down the 32-bit ARGB values Util::parseColor gives for '#' digits and for colour names, and
 * the digit arithmetic of Util::parseHex. Tables of text and expected value go through one shared
 * helper. An unknown name gives 0, which differs from black, 0xFF000000.
 */
#include "UtilText.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

struct ColourCase {
    const char* text;
    uint32_t argb;
};

void expectColours(const ColourCase* begin, const ColourCase* end)
{
    for (const ColourCase* c = begin; c != end; ++c)
        EXPECT_EQ(static_cast<uint32_t>(Util::parseColor(c->text)), c->argb) << "'" << c->text << "'";
}

} // namespace

TEST(UtilColor, HashDigitsGiveOpaqueOrOwnAlpha)
{
    const ColourCase cases[] = {
        {"#FF0000", 0xFFFF0000},
        {"#80ff0000", 0x80FF0000},
        {" #00ff00 ", 0xFF00FF00},
        {"\t#0000FF\r\n", 0xFF0000FF},
        {"#fff", 0xFF000FFF},  // no short form
        {"#", 0xFF000000},
        {"#00000000", 0x00000000},
        {"#fffffff", 0x0FFFFFFF}, // eight code points with the '#': its own alpha
    };
    expectColours(std::begin(cases), std::end(cases));
}

// Theme colours written with a doubled '#' keep the values they have always had.
TEST(UtilColor, ByteThatIsNoDigitAddsWhatTheDigitArithmeticGives)
{
    // A '#' counts as its character code less that of '0': 35 - 48 = -13. In "##ffe60012" the
    // second '#' is the ninth digit from the end, so its -13 is added unshifted: 0x12 - 13 = 5,
    // hence 0xFFE60005.
    const ColourCase cases[] = {
        {"##ffe60012", 0xFFE60005},
        {"##ffbdbdbd", 0xFFBDBDB0},
        {"#1ffffffff", 0x00000000}, // the ninth digit from the end wraps round unshifted
    };
    expectColours(std::begin(cases), std::end(cases));
    EXPECT_EQ(Util::parseHex("#"), -13);
    EXPECT_EQ(static_cast<uint32_t>(Util::parseHex("0123abcd")), 0x0123ABCDu);
    EXPECT_EQ(Util::parseHex(""), 0);
}

TEST(UtilColor, NamesAreLookedUpIgnoringCase)
{
    // Names bring their own alpha: transparent is white with alpha 0. Hex digits without a '#' are
    // looked up as a name and give 0.
    const ColourCase cases[] = {
        {"red", 0xFFFF0000},         {"RED", 0xFFFF0000},          {"Red", 0xFFFF0000},
        {"lightGray", 0xFFD3D3D3},   {" White ", 0xFFFFFFFF},      {"black", 0xFF000000},
        {"transparent", 0x00FFFFFF}, {"darkseagreen", 0xFF8FBC8B}, {"aqua", 0xFF00FFFF},
        {"cyan", 0xFF00FFFF},        {"fuchsia", 0xFFFF00FF},      {"magenta", 0xFFFF00FF},
        {"aliceblue", 0xFFF0F8FF},   {"yellowgreen", 0xFF9ACD32},  {"rebeccapurple", 0},
        {"grey", 0},                 {"lightgrey", 0},             {"FFB7B7B7", 0},
        {"none", 0},                 {"", 0},                      {"rgb(1,2,3)", 0},
    };
    expectColours(std::begin(cases), std::end(cases));
}
