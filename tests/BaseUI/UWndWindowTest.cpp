#include "UIWindowSupport.h"

#include "UGroup.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <string>
#include <vector>

namespace {

using ui_test::pumpUntil;

constexpr uint32_t red = 0xFFE60012u;
constexpr uint32_t blue = 0xFF0052CCu;
constexpr uint32_t white = 0xFFFFFFFFu;

// A window that counts its paints and can have a caption band of its own
// (until the caption bar exists): the band moves the window.
class TestWnd : public UWnd {
public:
    int onPaint() override
    {
        const int answer = UWnd::onPaint();
        ++paints;
        return answer;
    }
    int onNcCalcSize(bool calcValidRects, URect* proposed) override
    {
        if (!calcValidRects || captionHeight == 0)
            return E_NOTIMPL;
        proposed->top += captionHeight;
        return 0;
    }
    int onNcHitTest(const UPoint& point) override
    {
        if (captionHeight && point.y - getWindowRect().top < captionHeight)
            return HTCAPTION;
        return E_NOTIMPL;
    }
    int onNcPaint() override
    {
        ++captionPaints;
        return UWnd::onNcPaint();
    }
    void onAfterCreate() override { ++*afterCreates; }
    void onSize(int type, int width, int height) override
    {
        UWnd::onSize(type, width, height);
        sizes.push_back(URect(0, 0, width, height));
    }
    const MessageEntry* getMessageTable() override
    {
        static const MessageEntry table[] = {
            {WM_USER + 500,
             [](UWnd* wnd, uintptr_t, intptr_t) {
                 ++*static_cast<TestWnd*>(wnd)->custom;
                 return 1;
             }},
            {WM_NCMOUSEMOVE,
             [](UWnd* wnd, uintptr_t, intptr_t) {
                 ++static_cast<TestWnd*>(wnd)->captionMoves;
                 return E_NOTIMPL;
             }},
            {0, nullptr},
        };
        return table;
    }

    int paints = 0;
    int captionHeight = 0;
    int captionPaints = 0;
    int captionMoves = 0;
    std::vector<URect> sizes;
    // Counters that outlive the window, to show nothing reached a deleted one.
    std::shared_ptr<int> afterCreates = std::make_shared<int>(0);
    std::shared_ptr<int> custom = std::make_shared<int>(0);
};

class UWndWindowTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(ui_test::usePrivateDisplay()) << "no X server for the window tests";
        ui_test::useShippedTheme();
        ASSERT_NE(gdk_display_get_default(), nullptr);
    }

    // Creates the window at the rectangle (screen coordinates), shows it and
    // waits for its first paint there.
    static void open(TestWnd& wnd, const URect& rect, uint32_t style = WS_POPUP | WS_THICKFRAME)
    {
        ASSERT_TRUE(wnd.create(style, 0, nullptr));
        wnd.moveWindow(rect);
        wnd.showWindow(SW_SHOW);
        ASSERT_TRUE(pumpUntil([&] { return wnd.paints > 0 && wnd.getWindowRect() == rect; }));
    }

    // Waits until the window painted again and its pixels reached the screen.
    static bool repainted(TestWnd& wnd, int before)
    {
        const bool painted = pumpUntil([&] { return wnd.paints > before; });
        ui_test::pumpPending();
        return painted;
    }
};

UShape* filled(const URect& bounds, uint32_t argb)
{
    auto* shape = new UShape;
    shape->setBounds(bounds);
    shape->setFill(static_cast<int32_t>(argb));
    return shape;
}

TEST_F(UWndWindowTest, OpensAndPaintsItsRootGroup)
{
    TestWnd wnd;
    ASSERT_TRUE(wnd.create(WS_POPUP, 0, nullptr));
    wnd.moveWindow(URect(100, 100, 400, 300));
    wnd.getRootGroup()->addChild(filled(URect(10, 10, 60, 40), red));
    EXPECT_FALSE(wnd.isVisible());
    wnd.showWindow(SW_SHOW);
    ASSERT_TRUE(pumpUntil([&] { return wnd.paints > 0 && wnd.getWindowRect() == URect(100, 100, 400, 300); }));
    ui_test::pumpPending();
    EXPECT_TRUE(wnd.isVisible());
    EXPECT_EQ(wnd.getClientRect(), URect(0, 0, 300, 200));
    EXPECT_EQ(wnd.getRootGroup()->getRect(), URect(0, 0, 300, 200));
    EXPECT_EQ(ui_test::screenPixel(100 + 30, 100 + 20), red);
    EXPECT_EQ(ui_test::screenPixel(100 + 200, 100 + 100), white);
    EXPECT_TRUE(wnd.getDirtyRect().isNull());
    // A change paints again, in place.
    const int before = wnd.paints;
    wnd.getRootGroup()->getChild(0)->setFill(static_cast<int32_t>(blue));
    ASSERT_TRUE(repainted(wnd, before));
    EXPECT_EQ(ui_test::screenPixel(100 + 30, 100 + 20), blue);
}

TEST_F(UWndWindowTest, ResizingLaysTheRootGroupOutAgain)
{
    TestWnd wnd;
    // Pinned to the right edge: it follows the size.
    auto* pinned = new UShape;
    pinned->setTop(10)->setHeight(20)->setWidth(20)->setToRight(10);
    pinned->setFill(static_cast<int32_t>(red));
    open(wnd, URect(100, 100, 400, 300));
    wnd.getRootGroup()->addChild(pinned);
    int before = wnd.paints;
    ASSERT_TRUE(repainted(wnd, before));
    EXPECT_EQ(ui_test::screenPixel(100 + 275, 100 + 20), red);

    before = wnd.paints;
    wnd.moveWindow(URect(100, 100, 600, 400));
    ASSERT_TRUE(pumpUntil([&] { return wnd.getRootGroup()->getRect() == URect(0, 0, 500, 300); }));
    ASSERT_TRUE(repainted(wnd, before));
    EXPECT_EQ(wnd.sizes.back(), URect(0, 0, 500, 300));
    EXPECT_EQ(wnd.getClientRect(), URect(0, 0, 500, 300));
    EXPECT_EQ(ui_test::screenPixel(100 + 475, 100 + 20), red);
    EXPECT_EQ(ui_test::screenPixel(100 + 275, 100 + 20), white);
    EXPECT_EQ(ui_test::screenPixel(100 + 450, 100 + 250), white);
}

TEST_F(UWndWindowTest, SmallestSizeFollowsTheMinimumTrackingSize)
{
    TestWnd wnd;
    ASSERT_TRUE(wnd.create(WS_POPUP | WS_THICKFRAME, 0, nullptr));
    UMinMaxInfo info;
    wnd.sendMessage(WM_GETMINMAXINFO, 0, reinterpret_cast<intptr_t>(&info));
    EXPECT_EQ(info.minTrackWidth, 1);    // the platform's own
    wnd.setMinTrackSize(250, 150);
    info = UMinMaxInfo();
    wnd.sendMessage(WM_GETMINMAXINFO, 0, reinterpret_cast<intptr_t>(&info));
    EXPECT_EQ(info.minTrackWidth, 250);
    EXPECT_EQ(info.minTrackHeight, 150);
    wnd.moveWindow(URect(50, 50, 150, 100));
    wnd.showWindow(SW_SHOW);
    ASSERT_TRUE(pumpUntil([&] { return wnd.paints > 0 && wnd.getWindowRect().width() == 250; }));
    EXPECT_EQ(wnd.getWindowRect().height(), 150);
}

TEST_F(UWndWindowTest, CaptionBandDragMovesTheWindow)
{
    TestWnd wnd;
    wnd.captionHeight = 30;
    open(wnd, URect(100, 100, 400, 300));
    const int first = wnd.paints;
    wnd.getRootGroup()->addChild(filled(URect(0, 0, 20, 20), red));
    ASSERT_TRUE(repainted(wnd, first));
    // The client area lies below the band.
    EXPECT_EQ(wnd.getClientRect(), URect(0, 0, 300, 170));
    EXPECT_EQ(wnd.clientToScreen(UPoint {0, 0}), (UPoint {100, 130}));
    EXPECT_EQ(ui_test::screenPixel(105, 135), red);
    EXPECT_EQ(ui_test::screenPixel(105, 115), white);

    // Press on the band and drag, as a user would: the move begins once the
    // mouse went on with the button held (the pointer is then the move's),
    // and the window follows from there.
    GdkDisplay* display = gdk_display_get_default();
    ui_test::xPointerMove(200, 115);
    ui_test::xPointerButton(true);
    ui_test::xPointerMove(220, 130);
    ASSERT_TRUE(pumpUntil([&] { return gdk_display_device_is_grabbed(display, ui_test::pointerDevice()); }));
    ui_test::xPointerMove(260, 160);
    ASSERT_TRUE(pumpUntil([&] { return wnd.getWindowRect() == URect(160, 145, 460, 345); }))
        << "window at " << wnd.getWindowRect().left << "," << wnd.getWindowRect().top;
    // After the release (once the move let the pointer go) the band sees the
    // mouse again, and the window stays.
    ui_test::xPointerButton(false);
    ui_test::xSettle();
    ui_test::xSettle();
    const int moves = wnd.captionMoves;
    ui_test::xPointerMove(300, 160);
    ASSERT_TRUE(pumpUntil([&] { return wnd.captionMoves > moves; }));
    EXPECT_EQ(wnd.getWindowRect(), URect(160, 145, 460, 345));
    const int before = wnd.paints;
    wnd.invalidate();
    ASSERT_TRUE(repainted(wnd, before));
    EXPECT_EQ(ui_test::screenPixel(165, 180), red);
}

TEST_F(UWndWindowTest, DoubleClickOnTheBareCaptionMaximisesAndRestores)
{
    TestWnd wnd;
    wnd.captionHeight = 30;
    open(wnd, URect(100, 100, 400, 300), WS_POPUP | WS_THICKFRAME | WS_CAPTION);
    const URect work = UWnd::getWorkArea(nullptr);
    auto doubleClick = [](int x, int y) {
        ui_test::xPointerMove(x, y);
        for (int i = 0; i < 2; ++i) {
            ui_test::xPointerButton(true);
            ui_test::xPointerButton(false);
        }
    };
    doubleClick(200, 110);
    ASSERT_TRUE(pumpUntil([&] { return wnd.isMaximized() && wnd.getWindowRect() == work; }));
    EXPECT_FALSE(wnd.getStyle() & WS_THICKFRAME);
    EXPECT_TRUE(wnd.getStyle() & WS_MAXIMIZE);
    ASSERT_TRUE(pumpUntil([&] { return !wnd.sizes.empty() && wnd.sizes.back() == URect(0, 0, work.width(), work.height() - 30); }));
    // Clicks go where the window's parts are laid out now.
    ASSERT_TRUE(pumpUntil([&] { return gtk_widget_get_allocated_width(ui_test::canvasOf(wnd)) == work.width(); }));
    // The band of a maximised window moves nothing; a double click restores.
    doubleClick(300, 10);
    ASSERT_TRUE(pumpUntil([&] { return !wnd.isMaximized() && wnd.getWindowRect() == URect(100, 100, 400, 300); }));
    EXPECT_TRUE(wnd.getStyle() & WS_THICKFRAME);
}

} // namespace
