/*
 * Checks a progress bar through the colours of painted pixels and the text it writes into a bound
 * text shape. Type 0 draws a filling bar, type 1 a ring, and type 2 stands for types that draw
 * nothing. Each test puts its bar under the window's root at fixed bounds, sets a value, and then
 * paints or reads the state back. The status text hangs on a timer: most tests call its tick by
 * hand and read the return value as "keep running", and one lets the real timer fire in the main
 * loop.
 */
#include "UProgressBar.h"

#include "ControlTestSupport.h"
#include "UText.h"
#include "UtilText.h"

#include <glib.h>

#include <cmath>
#include <numbers>

namespace {

using ui_test::ControlTest;

// Opaque colours with alpha in the top byte. White is the background, so a white pixel means the
// control drew nothing there.
constexpr uint32_t white = 0xFFFFFFFFu;
constexpr uint32_t barGrey = 0xFF808080u;
constexpr uint32_t progressGreen = 0xFF008000u;

class UProgressBarTest : public ControlTest {
protected:
    // The root group takes the bar as its child; the pointer returned here is only borrowed.
    UProgressBar* place(const URect& bounds, int type = 0)
    {
        auto* bar = new UProgressBar;
        bar->setType(type);
        bar->setBounds(bounds);
        root->addChild(bar);
        return bar;
    }
    // The pixel at the angle (degrees clockwise from 3 o'clock) and radius
    // from the centre of a ring in the 40 x 40 square at (10, 10).
    uint32_t ringPixel(UMemDC& buffer, double degrees, double radius)
    {
        // Window y grows downwards, so a positive angle runs clockwise and 12 o'clock is -90. For
        // 45 degrees at radius 17.5 both offsets are about 12.37, and 30.5 + 12.37 floors to pixel
        // (42, 42).
        const double a = degrees * std::numbers::pi / 180;
        return buffer.getPixel(static_cast<int>(std::floor(30.5 + radius * std::cos(a))),
                               static_cast<int>(std::floor(30.5 + radius * std::sin(a))));
    }
};

TEST_F(UProgressBarTest, BarFillsItsPercentageOfTheWidth)
{
    struct BarCase {
        int value;
        int filled;    // pixels from the left edge
    };
    // The bar is 200 px wide, so one percent is 2 px: 33 fills 66 px, which makes x = 75 the last
    // green column and x = 76 the first grey one.
    const BarCase cases[] = {{33, 66}, {50, 100}, {1, 2}, {100, 200}};
    UProgressBar* bar = place(URect(10, 10, 210, 30));
    for (const BarCase& c : cases) {
        SCOPED_TRACE(c.value);
        ASSERT_TRUE(bar->setValue(c.value));
        UMemDC& buffer = paint();
        EXPECT_EQ(buffer.getPixel(10 + c.filled - 1, 20), progressGreen);
        // At 100 the next column would be x = 210, already outside the bar, where no grey is to be
        // expected.
        if (c.filled < 200) {
            EXPECT_EQ(buffer.getPixel(10 + c.filled, 20), barGrey);
        }
        EXPECT_EQ(buffer.getPixel(10 + c.filled / 2, 20), progressGreen);
    }
    bar->setValue(0);
    EXPECT_EQ(paint().getPixel(12, 20), barGrey);
}

TEST_F(UProgressBarTest, ValuesOutsideZeroToHundredAreRefused)
{
    UProgressBar* bar = place(URect(10, 10, 210, 30));
    UText text;
    bar->setTextShape(&text);
    // The refused values follow an accepted 40, so clamping them to 100 or 0 would show up as a
    // changed percentage or text.
    const std::pair<int, bool> cases[] = {{40, true}, {101, false}, {-1, false}, {100, true}, {0, true}};
    int shown = 0;
    for (const auto& [value, accepted] : cases) {
        EXPECT_EQ(bar->setValue(value), accepted) << value;
        if (accepted)
            shown = value;
        EXPECT_EQ(bar->getPercent(), shown) << value;
        EXPECT_EQ(text.getText(), UString::format("%d %%", shown)) << value;
    }
    EXPECT_EQ(text.getText(), UString("0 %"));
}

TEST_F(UProgressBarTest, ValueAsTextForControllerViews)
{
    UProgressBar* bar = place(URect(10, 10, 210, 30));
    static_cast<UShape*>(bar)->setValue("57");
    EXPECT_EQ(bar->getPercent(), 57);
    EXPECT_EQ(bar->getValue(), UString("57"));
    // An out-of-range number given as text is dropped as well, and 57 stays.
    static_cast<UShape*>(bar)->setValue("250");
    EXPECT_EQ(bar->getPercent(), 57);
}

TEST_F(UProgressBarTest, RingShowsTheArcFromTwelveOClockClockwise)
{
    // A quarter covers -90 to 0 degrees, so of the four diagonal samples only -45 is green. At 75
    // the arc reaches 180, and only -135 stays grey.
    UProgressBar* ring = place(URect(10, 10, 50, 50), 1);
    ring->setValue(25);
    UMemDC& buffer = paint();
    // Ring width 5: the track's middle lies 17.5 px from the centre.
    EXPECT_EQ(ringPixel(buffer, -45, 17.5), progressGreen);    // between 12 and 3 o'clock
    EXPECT_EQ(ringPixel(buffer, 45, 17.5), barGrey);
    EXPECT_EQ(ringPixel(buffer, 135, 17.5), barGrey);
    EXPECT_EQ(ringPixel(buffer, -135, 17.5), barGrey);
    EXPECT_EQ(ringPixel(buffer, 0, 8), white);    // inside the ring
    // The inner outline, light grey, lies just inside the track.
    const uint32_t inner = ringPixel(buffer, 45, 14.6);
    // The track's inner edge is at 17.5 - 2.5 = 15 px, and this sample at 14.6 px falls on the
    // outline. The test only demands that it differs from both neighbours, not an exact shade.
    EXPECT_NE(inner, white);
    EXPECT_NE(inner, barGrey);

    ring->setValue(75);
    UMemDC& later = paint();
    EXPECT_EQ(ringPixel(later, 45, 17.5), progressGreen);
    EXPECT_EQ(ringPixel(later, 135, 17.5), progressGreen);
    EXPECT_EQ(ringPixel(later, -135, 17.5), barGrey);
}

TEST_F(UProgressBarTest, RingIsASquareCentredInAWideBar)
{
    // 100 x 40: the square of 40 in the middle, so the ring's centre is
    // (60.5, 30.5) in the window.
    UProgressBar* ring = place(URect(10, 10, 110, 50), 1);
    ring->setValue(50);
    UMemDC& buffer = paint();
    // 60.5 + 17.5 = 78, the middle of the track. Half a ring runs from 12 to 6 o'clock over the
    // right side, which leaves 9 o'clock grey.
    EXPECT_EQ(buffer.getPixel(78, 30), progressGreen);    // 3 o'clock, on the track
    EXPECT_EQ(buffer.getPixel(42, 30), barGrey);    // 9 o'clock
    EXPECT_EQ(buffer.getPixel(20, 30), white);    // left of the square
}

TEST_F(UProgressBarTest, OtherTypesDrawNothing)
{
    // The value is well above zero, so a bar or ring drawn by mistake would leave coloured pixels
    // along the middle row.
    UProgressBar* bar = place(URect(10, 10, 210, 50), 2);
    bar->setValue(60);
    UMemDC& buffer = paint();
    for (int x = 8; x < 212; x += 4)
        ASSERT_EQ(buffer.getPixel(x, 30), white) << x;
}

TEST_F(UProgressBarTest, StatusTextAlternatesWithThePercentageWhileTheValueStandsStill)
{
    UProgressBar* bar = place(URect(10, 10, 210, 30));
    UText text;
    bar->setTextShape(&text);
    bar->setValue(40);
    bar->setStatusText("Installing");
    EXPECT_NE(bar->getStatusTimer(), 0u);
    EXPECT_EQ(text.getText(), UString("40 %"));
    // The first tick only records the value.
    EXPECT_TRUE(bar->onStatusTimer());
    EXPECT_EQ(text.getText(), UString("40 %"));
    // The value stays at 40 over these ticks, so each one swaps the two texts, beginning with the
    // status.
    const char* expected[] = {"Installing", "40 %", "Installing"};
    for (const char* shown : expected) {
        EXPECT_TRUE(bar->onStatusTimer());
        EXPECT_EQ(text.getText(), UString(shown));
    }
    // A value that moves pauses the alternation for one tick.
    bar->setValue(41);
    EXPECT_TRUE(bar->onStatusTimer());
    EXPECT_EQ(text.getText(), UString("41 %"));
    EXPECT_TRUE(bar->onStatusTimer());
    EXPECT_EQ(text.getText(), UString("Installing"));
    // Done: the next tick ends the timer and leaves 100 %.
    bar->setValue(100);
    EXPECT_FALSE(bar->onStatusTimer());
    EXPECT_EQ(text.getText(), UString("100 %"));
}

TEST_F(UProgressBarTest, StoppedBarEndsItsTimerUntilAValueClearsTheFlag)
{
    UProgressBar* bar = place(URect(10, 10, 210, 30));
    bar->setValue(10);
    // The flag is looked at on the next tick, which returns false to end the timer. Setting a
    // value then clears the flag.
    bar->setStopped(true);
    EXPECT_FALSE(bar->onStatusTimer());
    bar->setValue(20);
    EXPECT_FALSE(bar->isStopped());
}

TEST_F(UProgressBarTest, BarWithoutTextShapeKeepsValueAndStatus)
{
    UProgressBar* bar = place(URect(10, 10, 210, 30));
    bar->setValue(30);
    bar->setStatusText("Waiting");
    // Three ticks pass the recording one and go on into the alternation, which must cope with
    // having no text shape to write to.
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(bar->onStatusTimer());
    EXPECT_EQ(bar->getPercent(), 30);
    EXPECT_EQ(bar->getStatusText(), UString("Waiting"));
}

TEST_F(UProgressBarTest, StatusTimerRunsEverySecondAndDiesWithTheBar)
{
    UProgressBar* bar = place(URect(10, 10, 210, 30));
    UText text;
    bar->setTextShape(&text);
    bar->setValue(70);
    bar->setStatusText("Unpacking");
    const uint32_t timer = bar->getStatusTimer();
    // A second status text keeps the running timer.
    bar->setStatusText("Copying");
    EXPECT_EQ(bar->getStatusTimer(), timer);
    // Here the main loop delivers the ticks. The first only records 70 and the second shows the
    // status, so this waits for two of them.
    EXPECT_TRUE(ui_test::pumpUntil([&] { return text.getText() == "Copying"; }));
    // Proves the timer is still alive before the bar goes; otherwise the last check would also
    // pass for a timer that had ended by itself.
    ASSERT_NE(g_main_context_find_source_by_id(nullptr, timer), nullptr);
    bar->deleteLater(0);
    EXPECT_EQ(g_main_context_find_source_by_id(nullptr, timer), nullptr);
}

TEST_F(UProgressBarTest, ThemeEntryOfTheBarStyle)
{
    UProgressBar* bar = place(URect(10, 10, 210, 30));
    bar->setStyleName("bar");
    // The style replaces the grey that a bar has without one, as the defaults in the next test
    // show.
    EXPECT_EQ(static_cast<uint32_t>(bar->getBarColor()), white);
    EXPECT_EQ(static_cast<uint32_t>(bar->getProgressColor()), static_cast<uint32_t>(Util::parseColor("green")));
    EXPECT_EQ(static_cast<uint32_t>(bar->getStroke()), 0xFFD3D3D3u);
    EXPECT_EQ(bar->getAttribute("Height").toInt(), 8);
}

TEST_F(UProgressBarTest, MadeByClassName)
{
    uptr<UObject> made = UClass::createObject("UProgressBar");
    // The smart pointer keeps ownership; the cast only borrows the object and gives null if the
    // class name made another type.
    auto* bar = dynamic_cast<UProgressBar*>(made.get());
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(bar->isKindOf(URectangle::staticClass()));
    EXPECT_EQ(static_cast<uint32_t>(bar->getBarColor()), barGrey);
    EXPECT_EQ(static_cast<uint32_t>(bar->getProgressColor()), progressGreen);
    EXPECT_EQ(bar->getRX(), 4);
    EXPECT_EQ(bar->getType(), 0);
}

} // namespace
