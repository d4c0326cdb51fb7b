/*
 * Each test sets up a shape, paints it onto an in-memory canvas and reads single pixels back,
 * taking an untouched pixel to be white. Others ask the class registry for objects and base names,
 * or check when an off-screen buffer reaches its target. Shape and registry tests share a fixture
 * that loads the theme first; the buffer test runs without it.
 */
#include "UEllipse.h"
#include "UITestSupport.h"
#include "ULine.h"
#include "UMemDC.h"
#include "UPainter.h"
#include "USpace.h"

using ui_test::Canvas;

namespace {

// Colours are 0xAARRGGBB, so red sits in bits 16 to 23 and blue in the lowest eight.
constexpr uint32_t white = 0xFFFFFFFFu;
constexpr uint32_t red = 0xFFFF0000u;
constexpr uint32_t blue = 0xFF0000FFu;

class SmallShapesTest : public testing::Test {
protected:
    void SetUp() override { ui_test::useShippedTheme(); }
};

// Where a line of each shape of rectangle lies: one pixel wide, through the
// middle of the shorter side, at whole pixels.
TEST_F(SmallShapesTest, LineRunsThroughTheMiddleOfItsLongerSide)
{
    struct Case {
        URect bounds;
        UPoint on[2];
        UPoint off[2];
    };
    // Right and bottom edges are exclusive: 10 to 210 covers pixels 10 to 209. For the square the
    // middle is 40 + 40 / 2 = 60, so row 60 is drawn and rows 59 and 61 stay white.
    const Case cases[] = {
        // 200 x 1: horizontal along its top row.
        {URect(10, 20, 210, 21), {{10, 20}, {209, 20}}, {{10, 19}, {10, 21}}},
        // 1 x 50: vertical.
        {URect(30, 10, 31, 60), {{30, 10}, {30, 59}}, {{29, 30}, {31, 30}}},
        // Square: horizontal through the middle.
        {URect(40, 40, 80, 80), {{40, 60}, {79, 60}}, {{60, 59}, {60, 61}}},
    };
    for (const Case& c : cases) {
        // A fresh canvas for each case keeps an earlier line from colouring a pixel that must be
        // white.
        Canvas canvas(300, 100);
        ULine line;
        line.setBounds(c.bounds);
        line.setLineColor(int32_t(red));
        line.paint(canvas.painter);
        for (const UPoint& p : c.on)
            EXPECT_EQ(canvas.at(p.x, p.y), red) << p.x << "," << p.y;
        for (const UPoint& p : c.off)
            EXPECT_EQ(canvas.at(p.x, p.y), white) << p.x << "," << p.y;
    }
}

TEST_F(SmallShapesTest, LineWithoutColourPaintsOnlyTheShape)
{
    Canvas canvas;
    ULine line;
    line.setBounds(URect(10, 10, 110, 11));
    line.setFill(int32_t(blue));
    line.paint(canvas.painter);
    EXPECT_EQ(canvas.at(50, 10), blue);
    // Nothing is painted after this; only the stored value is checked, and 0 must read back as 0.
    line.setLineColor(0);
    EXPECT_EQ(line.getLineColor(), 0);
}

TEST_F(SmallShapesTest, DashedLineLeavesGaps)
{
    Canvas canvas(100, 20);
    ULine line;
    line.setBounds(URect(0, 5, 100, 6));
    line.setLineColor(int32_t(red));
    line.setDashStyle(1);
    line.paint(canvas.painter);
    int drawn = 0;
    for (int x = 0; x < 100; ++x)
        drawn += canvas.at(x, 5) == red ? 1 : 0;
    // Dash 3, gap 1: three quarters drawn.
    EXPECT_GT(drawn, 60);
    // A period of 4 fits 25 times into 100 pixels, giving about 75 red ones. The bounds leave room
    // for blended dash ends, while a solid line would count 100 and fail.
    EXPECT_LT(drawn, 90);
}

TEST_F(SmallShapesTest, SeparatorTakesItsColourFromTheTheme)
{
    ULine line("separator");
    EXPECT_EQ(uint32_t(line.getLineColor()), 0xFFD3D3D3u);
}

TEST_F(SmallShapesTest, EllipseWithStrokeOnlyDrawsTheOutline)
{
    Canvas canvas;
    UEllipse ellipse;
    ellipse.setBounds(URect(20, 20, 120, 80));
    ellipse.setStroke(int32_t(red));
    ellipse.setStrokeWidth(2);
    ellipse.paint(canvas.painter);
    EXPECT_EQ(canvas.at(70, 50), white);    // inside: not filled
    EXPECT_EQ(canvas.at(21, 21), white);    // the rectangle's corner: not drawn
    // Row 21 lies just below the top of the outline, where red may be blended with white. Hence
    // the test compares channels instead of expecting pure red.
    const uint32_t edge = canvas.at(70, 21);
    EXPECT_NE(edge, white);
    EXPECT_GT(edge >> 16 & 0xFF, edge & 0xFF);    // reddish
    ellipse.setFill(int32_t(blue));
    ellipse.paint(canvas.painter);
    EXPECT_EQ(canvas.at(70, 50), blue);
}

TEST_F(SmallShapesTest, SpaceFromTheRegistryIsDisabledWithNoWidthLimits)
{
    uptr<UObject> object = UClass::createObject("USpace");
    // The cast gives null for an object of another class, and the assertion then ends the test
    // before the pointer is used.
    auto* space = dynamic_cast<USpace*>(object.get());
    ASSERT_NE(space, nullptr);
    EXPECT_EQ(space->getMinWidth(), -1);
    EXPECT_EQ(space->getMaxWidth(), -1);
    EXPECT_TRUE(space->isDisabled());
    EXPECT_TRUE(space->isKindOf(UShape::staticClass()));
}

TEST_F(SmallShapesTest, ShapeClassesAreRegisteredWithTheirBases)
{
    const std::pair<const char*, const char*> records[] = {
        {"UStyleObject", "UObject"}, {"UShape", "UStyleObject"}, {"UGroup", "UShape"}, {"ULine", "UShape"},
        {"UEllipse", "UShape"},      {"USpace", "UShape"},       {"ULayout", "UStyleObject"}, {"UWnd", "UStyleObject"},
    };
    for (const auto& [name, base] : records) {
        UClass* record = UClass::forName(name);
        ASSERT_NE(record, nullptr) << name;
        EXPECT_EQ(record->getBaseName(), UString(base)) << name;
        uptr<UObject> object = UClass::createObject(name);
        ASSERT_NE(object, nullptr) << name;
        // Compares pointers: the object must report the very record that the lookup by name
        // returned.
        EXPECT_EQ(object->getClass(), record) << name;
    }
}

TEST(UMemDC, FlushesOntoItsTargetOnlyWhenAsked)
{
    Canvas target(50, 50);
    {
        UMemDC buffer(&target.painter, URect(10, 10, 30, 30));
        // Declared after the buffer, so it is destroyed before the buffer is.
        UPainter painter(buffer);
        painter.fillRect(URect(0, 0, 100, 100), red);    // clipped to the buffer
        EXPECT_EQ(buffer.getPixel(10, 10), red);
        EXPECT_EQ(buffer.getPixel(9, 9), 0u);    // outside the buffer
    }
    EXPECT_EQ(target.at(15, 15), white);
    {
        UMemDC buffer(&target.painter, URect(10, 10, 30, 30));
        UPainter painter(buffer);
        painter.fillRect(URect(20, 20, 30, 30), blue);
        buffer.setFlush(true);
    }
    // The whole rectangle is copied, transparent parts included.
    EXPECT_EQ(target.at(25, 25), blue);
    // Inside the buffer but outside the blue square, so the buffer still holds 0 here. The copy
    // replaces the target's white instead of blending over it.
    EXPECT_EQ(target.at(15, 15), 0u);
    EXPECT_EQ(target.at(35, 35), white);
}

} // namespace
