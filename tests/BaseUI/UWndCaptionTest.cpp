// The caption bar of real windows: its height, layout, hit codes, painting
// (probed on the screen) and its buttons, driven by the X server's pointer.
#include "UIWindowSupport.h"

#include "UBitmap.h"
#include "UGroup.h"
#include "UImage.h"
#include "ULine.h"
#include "UText.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using ui_test::pumpUntil;

constexpr uint32_t captionRed = 0xFFB40014u;
constexpr uint32_t white = 0xFFFFFFFFu;
// The usual style for open(): both box flags are set, so the caption carries all three buttons.
constexpr uint32_t captionStyle = WS_CAPTION | WS_BORDER | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;

class CaptionWnd : public UWnd {
public:
    int onPaint() override
    {
        // Tests compare these counters with an earlier value to learn that something has happened,
        // instead of waiting a fixed time.
        ++paints;
        return UWnd::onPaint();
    }
    int onNcPaint() override
    {
        // The base class paints first. The call counts only when there was a painter for the
        // frame, so a call that could draw nothing does not pass for a painted caption.
        const int answer = UWnd::onNcPaint();
        if (getNonClientPainter())
            ++captionPaints;
        return answer;
    }
    int onCaptionButton(UShape* button, void* data) override
    {
        // Noted before the base class acts, since acting may close the window; the test for
        // closing reads the last entry afterwards.
        pressed.push_back(button->getID());
        return UWnd::onCaptionButton(button, data);
    }
    void onSize(int type, int width, int height) override
    {
        // Counted after the base class is done, so a raised count means that its handling of the
        // new size has finished.
        UWnd::onSize(type, width, height);
        ++sizes;
    }

    int paints = 0;
    int captionPaints = 0;
    int sizes = 0;
    std::vector<UString> pressed;
};

// A bitmap of one colour, with the top-right pixel of another.
std::shared_ptr<UBitmap> captionImage(int width, int height, uint32_t fill, uint32_t corner)
{
    UBitmap::Frame frame;
    frame.pixels.assign(static_cast<size_t>(width * height), fill);
    // Pixels run row by row from the top, so index width - 1 ends the first row: for 80 by 30,
    // entry 79 of 2400.
    frame.pixels[static_cast<size_t>(width - 1)] = corner;
    return std::make_shared<UBitmap>(width, height, std::vector<UBitmap::Frame> {std::move(frame)});
}

class CaptionWindowTest : public testing::Test {
protected:
    void SetUp() override
    {
        // A failed ASSERT in SetUp keeps the test body from running, so without an X server each
        // test fails here with this message.
        ASSERT_TRUE(ui_test::usePrivateDisplay()) << "no X server for the window tests";
        ui_test::useShippedTheme();
        ASSERT_NE(gdk_display_get_default(), nullptr);
    }

    // Opens the window at the rectangle and waits until its caption and
    // client area have both been painted there.
    static void open(CaptionWnd& wnd, const URect& rect, uint32_t style = captionStyle)
    {
        // An ASSERT that fails leaves only this function, not the test that called it.
        ASSERT_TRUE(wnd.create(style, 0, nullptr));
        wnd.moveWindow(rect);
        wnd.showWindow(SW_SHOW);
        // Creating, placing and painting a window are answered by the X server later, in no
        // promised order, so the wait asks for both paints and the final rectangle together.
        ASSERT_TRUE(pumpUntil(
            [&] { return wnd.paints > 0 && wnd.captionPaints > 0 && wnd.getWindowRect() == rect; }))
            << testing::PrintToString(wnd.getWindowRect()) << " " << wnd.clientToScreen(UPoint {0, 0}).x << "," << wnd.clientToScreen(UPoint {0, 0}).y;
        // Takes up the events still queued, so that counters and pixels read next are not changed
        // by leftovers of the opening.
        ui_test::pumpPending();
    }

    static UShape* captionShape(UWnd& wnd, const char* id)
    {
        // Buttons are looked up by id, as "#close". A button the style did not ask for gives null,
        // and the layout test uses that to check for its absence.
        return wnd.getCaptionGroup()->findChild(UString("#") + id, false);
    }
};

TEST_F(CaptionWindowTest, HeightComesFromThePropertyOrTheImage)
{
    // A property below 40 counts as unset and gives 41, while 40 itself is taken as it is. An
    // image needs its own height plus 1, and the larger value wins: 30 + 1 stays under 41, 50 + 1
    // beats both 41 and 40.
    const struct {
        int property;    // 0: unset
        int imageHeight;    // 0: no image
        int expected;
    } cases[] = {
        {39, 0, 41}, {40, 0, 40}, {0, 0, 41}, {60, 0, 60}, {0, 30, 41}, {0, 50, 51}, {40, 50, 51},
    };
    for (const auto& c : cases) {
        // A new window for each case, so no property or image is carried over from the one before.
        CaptionWnd wnd;
        // A style of no theme entry: the window's own properties answer.
        wnd.setStyleName("plain");
        if (c.property)
            wnd.setAttribute("CaptionHeight", UValue(int32_t(c.property)));
        if (c.imageHeight)
            wnd.setCaptionImage(captionImage(100, c.imageHeight, captionRed, captionRed));
        // The property and the image are in place before the window is created; the height is then
        // read without showing it.
        ASSERT_TRUE(wnd.create(captionStyle, 0, nullptr));
        EXPECT_EQ(wnd.getCaptionHeight(false), c.expected) << c.property << " " << c.imageHeight;
        // The buttons stay centred on the property's height.
        const int fromProperty = c.property < 40 ? 41 : c.property;
        // For 41 or 40 the top is 20 - 10 - 1 = 9, for 60 it is 19. The case of 40 with an image
        // of 50 still expects 9: a band made taller by its image does not move the buttons.
        EXPECT_EQ(captionShape(wnd, "close")->getY(), fromProperty / 2 - 10 - 1);
    }
    // Without WS_CAPTION there is no band and there are no caption items, so callers must expect
    // null here.
    CaptionWnd popup;
    ASSERT_TRUE(popup.create(WS_POPUP, 0, nullptr));
    EXPECT_EQ(popup.getCaptionHeight(false), 0);
    EXPECT_EQ(popup.getCaptionItems(), nullptr);
}

TEST_F(CaptionWindowTest, ButtonsLineUpFromTheRightAndClientAreaSitsInsideTheFrame)
{
    // The window is 300 wide. The close button starts 36 before the right edge, at 264, and each
    // further button another 36 to the left, at 228 and 192.
    const struct {
        uint32_t boxes;
        std::vector<std::pair<const char*, int>> lefts;    // button, left edge
    } cases[] = {
        {WS_MAXIMIZEBOX | WS_MINIMIZEBOX, {{"close", 264}, {"max", 228}, {"min", 192}}},
        // Without a maximise button the minimise button takes its place.
        {WS_MINIMIZEBOX, {{"close", 264}, {"min", 228}}},
        {0, {{"close", 264}}},
    };
    for (const auto& c : cases) {
        CaptionWnd wnd;
        open(wnd, URect(100, 100, 400, 300), WS_CAPTION | WS_BORDER | WS_THICKFRAME | c.boxes);
        for (const auto& [id, left] : c.lefts) {
            UShape* button = captionShape(wnd, id);
            ASSERT_NE(button, nullptr) << id;
            EXPECT_EQ(button->getX(), left) << id;
            EXPECT_EQ(button->getWidth(), 20);
        }
        EXPECT_EQ(captionShape(wnd, "max") != nullptr, (c.boxes & WS_MAXIMIZEBOX) != 0);
        EXPECT_EQ(captionShape(wnd, "min") != nullptr, (c.boxes & WS_MINIMIZEBOX) != 0);
        // The caption band of 41 and a frame of 1 on the other sides.
        EXPECT_EQ(wnd.getClientRect(), URect(0, 0, 298, 158));
        // The client's origin is the window's corner at 100,100 moved by the left frame of 1 and
        // the band of 41. Its size above is 300 - 2 by 200 - 41 - 1.
        EXPECT_EQ(wnd.clientToScreen(UPoint {0, 0}), (UPoint {101, 141}));
    }
}

TEST_F(CaptionWindowTest, HitCodesNameTheButtonsAndLeaveTheEdgesToTheBorders)
{
    CaptionWnd wnd;
    open(wnd, URect(100, 100, 400, 300));
    // Points count from the window's corner; the loop adds 100 to make screen positions. Buttons
    // are hit at their middle, 264 + 10 for close. At height 20, x 3 and x 297 are left to the
    // borders, as E_NOTIMPL, and so is 150,100, which lies in the client area.
    const struct {
        int x;
        int y;
        int expected;
    } cases[] = {
        {274, 20, HTCLOSE}, {238, 20, HTMAXBUTTON}, {202, 20, HTMINBUTTON},
        {100, 20, HTCAPTION}, {4, 5, HTCAPTION}, {295, 5, HTCAPTION},
        {2, 20, E_NOTIMPL}, {3, 20, E_NOTIMPL}, {297, 20, E_NOTIMPL}, {150, 100, E_NOTIMPL},
    };
    for (const auto& c : cases)
        EXPECT_EQ(wnd.onNcHitTest(UPoint {100 + c.x, 100 + c.y}), c.expected) << c.x << "," << c.y;
}

TEST_F(CaptionWindowTest, BandIsPaintedWithTheThemeColourButtonsAndFrame)
{
    CaptionWnd wnd;
    open(wnd, URect(100, 100, 400, 300));
    // The theme's caption colour, the bottom line, the client's white, and
    // the frame's colour on the left edge below the caption.
    EXPECT_EQ(ui_test::screenPixel(100 + 100, 100 + 20), captionRed);
    // Row 40 is the last of the 41 rows of the band, so the bottom line is part of the caption and
    // not of the client area.
    EXPECT_EQ(ui_test::screenPixel(100 + 100, 100 + 40), 0xFFD3D3D3u);
    EXPECT_EQ(ui_test::screenPixel(100 + 150, 100 + 100), white);
    EXPECT_EQ(ui_test::screenPixel(100, 100 + 100), 0xFFC3C3C3u);
    // Right and bottom are exclusive: the last pixel of a window of 300 by 200 is 299,199.
    EXPECT_EQ(ui_test::screenPixel(100 + 299, 100 + 199), 0xFFC3C3C3u);
    // The close glyph's white strokes cross in the middle of its button.
    const uint32_t cross = ui_test::screenPixel(100 + 274, 100 + 19);
    // Each colour channel need only be nearly full, as smoothed strokes may mix in a little of the
    // band's colour.
    EXPECT_GT(cross >> 16 & 0xFF, 0xE0u);
    EXPECT_GT(cross >> 8 & 0xFF, 0xE0u);
    EXPECT_GT(cross & 0xFF, 0xE0u);
}

TEST_F(CaptionWindowTest, CaptionColourSetAsANumberFillsTheBand)
{
    CaptionWnd wnd;
    // Without the theme, whose colour would win.
    wnd.setStyleEnabled(false);
    // Colours are signed 32-bit numbers in this interface, and an opaque one has its top bit set,
    // hence the cast. It is set before the window opens, so the first paint already uses it.
    wnd.setCaptionColor(static_cast<int32_t>(0xFF2040A0u));
    open(wnd, URect(100, 100, 400, 300));
    EXPECT_EQ(ui_test::screenPixel(100 + 100, 100 + 20), 0xFF2040A0u);
}

TEST_F(CaptionWindowTest, HoverOverTheCloseButtonTurnsItRed)
{
    CaptionWnd wnd;
    open(wnd, URect(100, 100, 400, 300));
    // This point is inside the close button, near its left edge at 264 and its top at 9, and away
    // from the glyph, so it shows the button's background.
    const uint32_t before = ui_test::screenPixel(100 + 266, 100 + 12);
    EXPECT_EQ(before, captionRed);
    // Read before the pointer moves; otherwise the repaint could come first and the wait would
    // miss it.
    const int paints = wnd.captionPaints;
    ui_test::xPointerMove(100 + 274, 100 + 20);
    ASSERT_TRUE(pumpUntil([&] { return wnd.captionPaints > paints && ui_test::screenPixel(100 + 266, 100 + 12) != before; }));
    EXPECT_EQ(ui_test::screenPixel(100 + 266, 100 + 12), 0xFFFF0000u);
    // Into the client area: leaving the caption has to end the hover as well, though no other
    // button is entered.
    ui_test::xPointerMove(100 + 150, 100 + 100);
    ASSERT_TRUE(pumpUntil([&] { return ui_test::screenPixel(100 + 266, 100 + 12) == captionRed; }));
}

TEST_F(CaptionWindowTest, MaximiseButtonTogglesTheSizeAndTheSizingFrame)
{
    CaptionWnd wnd;
    open(wnd, URect(100, 100, 400, 300));
    const URect work = UWnd::getWorkArea(nullptr);
    // The button events carry no position of their own, so the pointer has to be on the button
    // before the press.
    ui_test::xPointerMove(100 + 238, 100 + 20);
    ui_test::xSettle();
    ui_test::xPointerButton(true);
    ui_test::xPointerButton(false);
    // State and rectangle may change at different moments, so both are awaited.
    ASSERT_TRUE(pumpUntil([&] { return wnd.isMaximized() && wnd.getWindowRect() == work; }));
    EXPECT_FALSE(wnd.getStyle() & WS_THICKFRAME);
    ASSERT_EQ(wnd.pressed.size(), 1u);
    EXPECT_EQ(wnd.pressed[0], UString("max"));
    // The button shows the restore look and sits at the new right edge.
    ASSERT_TRUE(pumpUntil([&] { return captionShape(wnd, "max")->getStyleName() == "resbox"; }));
    // The caption is laid out anew for the wide window, by the same rule of 36 from the right
    // edge.
    ASSERT_TRUE(pumpUntil([&] { return captionShape(wnd, "close")->getX() == work.width() - 36; }));
    // The maximise button starts 72 before the right edge and is 20 wide, so + 10 hits its middle;
    // with a width of 1000 that is 938.
    const int maxLeft = work.left + work.width() - 72 + 10;
    ui_test::xPointerMove(maxLeft, work.top + 20);
    ui_test::xSettle();
    ui_test::xPointerButton(true);
    ui_test::xPointerButton(false);
    // The second press has to bring back the exact rectangle from before, and the sizing frame
    // with it.
    ASSERT_TRUE(pumpUntil([&] { return !wnd.isMaximized() && wnd.getWindowRect() == URect(100, 100, 400, 300); }));
    EXPECT_TRUE(wnd.getStyle() & WS_THICKFRAME);
    ASSERT_TRUE(pumpUntil([&] { return captionShape(wnd, "max")->getStyleName() == "maxbox"; }));
}

TEST_F(CaptionWindowTest, MinimiseAndCloseButtonsAct)
{
    CaptionWnd wnd;
    open(wnd, URect(100, 100, 400, 300));
    // Minimising is started by calling the handler directly; the close button below takes the
    // whole way through the pointer.
    wnd.onCaptionButton(captionShape(wnd, "min"), nullptr);
    ASSERT_TRUE(pumpUntil([&] { return wnd.isMinimized(); }));
    wnd.activate();
    ASSERT_TRUE(pumpUntil([&] { return !wnd.isMinimized(); }));

    ui_test::xPointerMove(100 + 274, 100 + 20);
    ui_test::xSettle();
    ui_test::xPointerButton(true);
    ui_test::xPointerButton(false);
    // Closing sets the handle to 0. The object itself lives on the stack, so its list of presses
    // can still be read.
    ASSERT_TRUE(pumpUntil([&] { return wnd.getHandle() == 0; }));
    EXPECT_EQ(wnd.pressed.back(), UString("close"));
    // Closing the main window asked the message loop to end: it ends at once.
    EXPECT_EQ(BaseUI::getInstance()->runMessageLoop(), 0);
}

TEST_F(CaptionWindowTest, CaptionImageFillsTheBandWithItsCornerColour)
{
    CaptionWnd wnd;
    wnd.setStyleName("plain");
    wnd.setAttribute("CaptionHeight", UValue(int32_t(41)));
    wnd.setCaption("Title");
    // Blue with a white top-right pixel.
    wnd.setCaptionImage(captionImage(80, 30, 0xFF0052CCu, white));
    open(wnd, URect(100, 100, 400, 300));
    // The border takes the colour of the image's top-right pixel, not the blue that fills the
    // rest.
    EXPECT_EQ(wnd.getBorderColor(), static_cast<int32_t>(white));
    // The image at the bottom-left of the band, white right of it.
    EXPECT_EQ(ui_test::screenPixel(100 + 40, 100 + 30), 0xFF0052CCu);
    // The image ends at x 80, so x 150 shows the fill beside it, which is again the corner's
    // colour.
    EXPECT_EQ(ui_test::screenPixel(100 + 150, 100 + 20), white);
    // The title lies over the image, as wide as the image (at least 70).
    auto* title = dynamic_cast<UText*>(wnd.getCaptionItems()->title);
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->getText(), UString("Title"));
    // Starts at 16 and is 80 wide like the image, hence 96. The height of 40 leaves out the bottom
    // line of the band of 41.
    EXPECT_EQ(title->getRect(), URect(16, 0, 96, 40));
}

TEST_F(CaptionWindowTest, ResizingKeepsOneBottomLineAcrossTheWidth)
{
    CaptionWnd wnd;
    open(wnd, URect(100, 100, 400, 300));
    // Five widths, 320 to 480, each different from the one before, so every step brings a real
    // change of size.
    for (int width = 320; width <= 480; width += 40) {
        const int sizes = wnd.sizes;
        wnd.moveWindow(URect(100, 100, 100 + width, 300));
        ASSERT_TRUE(pumpUntil([&] { return wnd.sizes > sizes; }));
        ASSERT_TRUE(pumpUntil([&] { return captionShape(wnd, "close")->getX() == width - 36; }));
    }
    int lines = 0;
    ULine* line = nullptr;
    UGroup* caption = wnd.getCaptionGroup();
    // Counts the lines left in the caption: a relayout that added a new one instead of moving the
    // old would leave more than one.
    for (int i = 0; i < caption->getChildCount(); ++i) {
        if (auto* l = dynamic_cast<ULine*>(caption->getChild(i))) {
            ++lines;
            line = l;
        }
    }
    EXPECT_EQ(lines, 1);
    ASSERT_NE(line, nullptr);
    // As wide as the last size, 480, and one pixel high in the band's last row.
    EXPECT_EQ(line->getRect(), URect(0, 40, 480, 41));
}

} // namespace
