#include "UIWindowSupport.h"

#include "UAnimationManager.h"
#include "UGroup.h"
#include "UPainter.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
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

// While the window is off the screen its shapes ask for no repaint; what
// changed meanwhile shows when it is shown again.
TEST_F(UWndWindowTest, ShapesChangedWhileHiddenShowWhenTheWindowShowsAgain)
{
    TestWnd wnd;
    ASSERT_TRUE(wnd.create(WS_POPUP, 0, nullptr));
    wnd.moveWindow(URect(100, 100, 400, 300));
    UShape* shape = filled(URect(10, 10, 60, 40), red);
    wnd.getRootGroup()->addChild(shape);
    EXPECT_FALSE(wnd.isClientOnScreen());
    wnd.showWindow(SW_SHOW);
    ASSERT_TRUE(pumpUntil([&] { return wnd.paints > 0 && wnd.getWindowRect() == URect(100, 100, 400, 300); }));
    ui_test::pumpPending();
    EXPECT_TRUE(wnd.isClientOnScreen());
    EXPECT_EQ(ui_test::screenPixel(100 + 30, 100 + 20), red);

    wnd.showWindow(SW_HIDE);
    EXPECT_FALSE(wnd.isClientOnScreen());
    shape->setFill(static_cast<int32_t>(blue));
    wnd.getRootGroup()->addChild(filled(URect(100, 10, 150, 40), blue));
    const int before = wnd.paints;
    wnd.showWindow(SW_SHOW);
    ASSERT_TRUE(repainted(wnd, before));
    EXPECT_EQ(ui_test::screenPixel(100 + 30, 100 + 20), blue);
    EXPECT_EQ(ui_test::screenPixel(100 + 120, 100 + 20), blue);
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

// Sends the window manager's close request (the close button of a window
// manager's frame, or a taskbar's "close").
void requestClose(UWnd& wnd)
{
    GtkWidget* top = gtk_widget_get_toplevel(ui_test::canvasOf(wnd));
    GdkEvent* event = gdk_event_new(GDK_DELETE);
    event->any.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(top)));
    event->any.send_event = TRUE;
    gdk_event_put(event);
    gdk_event_free(event);
}

// True while the X server knows the window.
bool xWindowExists(UWndHandle handle)
{
    GdkDisplay* display = gdk_display_get_default();
    gdk_x11_display_error_trap_push(display);
    XWindowAttributes attributes;
    const Status status = XGetWindowAttributes(gdk_x11_display_get_xdisplay(display), static_cast<Window>(handle), &attributes);
    const bool failed = gdk_x11_display_error_trap_pop(display) != 0;
    return status != 0 && !failed;
}

TEST_F(UWndWindowTest, ClosingTheMainWindowEndsTheMessageLoop)
{
    TestWnd wnd;
    open(wnd, URect(50, 50, 250, 150));
    ASSERT_EQ(BaseUI::getMainWnd(), &wnd);
    const UWndHandle handle = wnd.getHandle();
    EXPECT_TRUE(xWindowExists(handle));
    requestClose(wnd);
    EXPECT_EQ(BaseUI::getInstance()->runMessageLoop(), 0);
    EXPECT_EQ(wnd.getHandle(), 0u);
    EXPECT_EQ(BaseUI::findWnd(handle), nullptr);
    EXPECT_EQ(BaseUI::getMainWnd(), nullptr);
    EXPECT_FALSE(xWindowExists(handle));
    // The object outlives its native window; the next window is the main one.
    TestWnd next;
    ASSERT_TRUE(next.create(WS_POPUP, 0, nullptr));
    EXPECT_EQ(BaseUI::getMainWnd(), &next);
}

TEST_F(UWndWindowTest, AutoDeletedWindowIsNotTouchedAfterItsClose)
{
    auto* wnd = new TestWnd;
    wnd->setAutoDelete(true);
    const std::shared_ptr<int> custom = wnd->custom;
    open(*wnd, URect(50, 50, 250, 150));
    const UWndHandle handle = wnd->getHandle();
    // Work still pending for it when it goes: a repaint and a queued message.
    wnd->invalidate();
    ASSERT_TRUE(wnd->postMessage(WM_USER + 500));
    EXPECT_EQ(wnd->sendMessage(WM_CLOSE), 0);
    EXPECT_EQ(BaseUI::findWnd(handle), nullptr);
    EXPECT_FALSE(xWindowExists(handle));
    ui_test::pumpPending();
    EXPECT_EQ(*custom, 0);
}

TEST_F(UWndWindowTest, DestroyedWindowGetsNoneOfItsPendingWork)
{
    // Deleted before its first message ran: the after-create message is
    // pending, and so are a queued message and a repaint.
    auto* early = new TestWnd;
    const std::shared_ptr<int> earlyAfterCreates = early->afterCreates;
    const std::shared_ptr<int> earlyCustom = early->custom;
    ASSERT_TRUE(early->create(WS_POPUP | WS_VISIBLE, 0, nullptr));
    early->postMessage(WM_USER + 500);
    early->invalidate();
    delete early;

    // Destroyed but kept: the object lives on without its window.
    TestWnd kept;
    open(kept, URect(50, 50, 250, 150));
    EXPECT_EQ(*kept.afterCreates, 1);
    kept.postMessage(WM_USER + 500);
    kept.postMessage(WM_USER_RUN, 0, reinterpret_cast<intptr_t>(new std::function<void()>([&] { ++*kept.custom; })));
    kept.invalidate();
    const int paints = kept.paints;
    kept.destroyWindow();
    EXPECT_EQ(kept.getHandle(), 0u);
    EXPECT_FALSE(kept.postMessage(WM_USER + 500));

    // A window made afterwards sees its own work through, so the loop ran.
    TestWnd witness;
    open(witness, URect(300, 50, 400, 150));
    ASSERT_TRUE(witness.postMessage(WM_USER + 500));
    ASSERT_TRUE(pumpUntil([&] { return *witness.custom == 1; }));
    EXPECT_EQ(*earlyAfterCreates, 0);
    EXPECT_EQ(*earlyCustom, 0);
    EXPECT_EQ(*kept.custom, 0);
    EXPECT_EQ(kept.paints, paints);
}

TEST_F(UWndWindowTest, DeletingAWindowDestroysItsNativeWindowAndTreesOnce)
{
    struct Counted : UShape {
        explicit Counted(int* deaths)
            : deaths(deaths)
        {
        }
        ~Counted() override { ++*deaths; }
        int* deaths;
    };
    int rootDeaths = 0;
    int captionDeaths = 0;
    auto* wnd = new TestWnd;
    open(*wnd, URect(50, 50, 250, 150));
    wnd->getRootGroup()->addChild(new Counted(&rootDeaths));
    wnd->getCaptionGroup()->addChild(new Counted(&captionDeaths));
    const UWndHandle handle = wnd->getHandle();
    delete wnd;
    EXPECT_EQ(rootDeaths, 1);
    EXPECT_EQ(captionDeaths, 1);
    EXPECT_EQ(BaseUI::findWnd(handle), nullptr);
    EXPECT_FALSE(xWindowExists(handle));
    ui_test::pumpPending();
}

TEST_F(UWndWindowTest, LaterWindowsAreOwnedByTheMainWindow)
{
    TestWnd main;
    ASSERT_TRUE(main.create(WS_POPUP, 0, nullptr));
    EXPECT_EQ(main.getOwner(), nullptr);
    TestWnd second;
    ASSERT_TRUE(second.create(WS_POPUP, 0, nullptr));
    EXPECT_EQ(BaseUI::getMainWnd(), &main);
    EXPECT_EQ(second.getOwner(), &main);
    GtkWindow* secondTop = GTK_WINDOW(gtk_widget_get_toplevel(ui_test::canvasOf(second)));
    EXPECT_EQ(GTK_WIDGET(gtk_window_get_transient_for(secondTop)), gtk_widget_get_toplevel(ui_test::canvasOf(main)));
    // Destroying the second leaves the main window; the main window goes,
    // and windows it owns go with it.
    second.destroyWindow();
    EXPECT_EQ(BaseUI::getMainWnd(), &main);
    TestWnd third;
    ASSERT_TRUE(third.create(WS_POPUP, 0, nullptr));
    main.destroyWindow();
    EXPECT_EQ(BaseUI::getMainWnd(), nullptr);
    EXPECT_EQ(third.getHandle(), 0u);
}

TEST_F(UWndWindowTest, WindowsCarryTheirClassNameAndFirstCaption)
{
    TestWnd wnd;
    wnd.setCaption("First");
    ASSERT_TRUE(wnd.create(WS_POPUP, 0, nullptr));
    Display* display = gdk_x11_display_get_xdisplay(gdk_display_get_default());
    XClassHint hint {};
    ASSERT_NE(XGetClassHint(display, static_cast<Window>(wnd.getHandle()), &hint), 0);
    EXPECT_STREQ(hint.res_class, "QuarrinUWnd");
    XFree(hint.res_name);
    XFree(hint.res_class);
    GtkWindow* top = GTK_WINDOW(gtk_widget_get_toplevel(ui_test::canvasOf(wnd)));
    EXPECT_STREQ(gtk_window_get_title(top), "First");
    wnd.setCaption("Second");
    EXPECT_STREQ(gtk_window_get_title(top), "First");
}

TEST_F(UWndWindowTest, ChildWindowIsAnXWindowThatHostsAnotherProgramsWindow)
{
    TestWnd parent;
    open(parent, URect(100, 100, 500, 400));
    parent.getRootGroup()->addChild(filled(URect(0, 0, 400, 300), red));
    TestWnd page;
    ASSERT_TRUE(page.create(WS_CHILD | WS_VISIBLE, 0, &parent));
    EXPECT_EQ(page.getOwner(), &parent);
    page.moveWindow(URect(50, 40, 250, 140));
    page.getRootGroup()->addChild(filled(URect(0, 0, 200, 100), blue));
    ASSERT_TRUE(pumpUntil([&] { return gtk_widget_get_allocated_height(ui_test::canvasOf(page)) == 100; }));
    // Painted where it was placed.
    const int before = page.paints;
    page.invalidate();
    ASSERT_TRUE(repainted(page, before));
    EXPECT_EQ(page.getClientRect(), URect(0, 0, 200, 100));
    EXPECT_EQ(page.getWindowRect(), URect(150, 140, 350, 240));
    EXPECT_EQ(page.sizes.back(), URect(0, 0, 200, 100));
    EXPECT_EQ(ui_test::screenPixel(160, 150), blue);
    EXPECT_EQ(ui_test::screenPixel(120, 120), red);    // the parent around it

    // Another program (another X client) puts its window into the page.
    ASSERT_TRUE(xWindowExists(page.getHandle()));
    Display* other = XOpenDisplay(nullptr);
    ASSERT_NE(other, nullptr);
    const Window foreign = XCreateSimpleWindow(other, DefaultRootWindow(other), 0, 0, 80, 60, 0, 0, 0x00FF00);
    XMapWindow(other, foreign);
    XReparentWindow(other, foreign, static_cast<Window>(page.getHandle()), 10, 10);
    XSync(other, False);
    Window rootWindow = 0;
    Window parentWindow = 0;
    Window* children = nullptr;
    unsigned count = 0;
    ASSERT_NE(XQueryTree(other, foreign, &rootWindow, &parentWindow, &children, &count), 0);
    if (children)
        XFree(children);
    EXPECT_EQ(parentWindow, static_cast<Window>(page.getHandle()));
    XDestroyWindow(other, foreign);
    XCloseDisplay(other);

    // Hiding the page hides it; the parent's destruction takes the page along.
    page.showWindow(SW_HIDE);
    EXPECT_FALSE(page.isVisible());
    const UWndHandle pageHandle = page.getHandle();
    parent.destroyWindow();
    EXPECT_EQ(page.getHandle(), 0u);
    EXPECT_EQ(BaseUI::findWnd(pageHandle), nullptr);
}

TEST_F(UWndWindowTest, CentredOnTheScreenOrOnItsOwner)
{
    TestWnd main;
    open(main, URect(0, 0, 400, 300));
    const URect work = UWnd::getWorkArea(nullptr);
    main.centerWindow();
    const int x = (work.left + work.right) / 2 - 200;
    const int y = (work.top + work.bottom) / 2 - 150;
    ASSERT_TRUE(pumpUntil([&] { return main.getWindowRect() == URect(x, y, x + 400, y + 300); }));
    // An owned window is centred on its visible owner.
    TestWnd owned;
    ASSERT_TRUE(owned.create(WS_POPUP, 0, nullptr));
    owned.moveWindow(URect(0, 0, 100, 50));
    owned.centerWindow();
    EXPECT_EQ(owned.getWindowRect(), URect(x + 150, y + 125, x + 250, y + 175));
    // Never past the work area's edges.
    main.moveWindow(URect(work.right - 100, work.bottom - 50, work.right + 300, work.bottom + 250));
    ASSERT_TRUE(pumpUntil([&] { return main.getWindowRect().left == work.right - 100; }));
    owned.centerWindow();
    EXPECT_EQ(owned.getWindowRect(), URect(work.right - 100, work.bottom - 50, work.right, work.bottom));
}

TEST_F(UWndWindowTest, ActivateShowsAndFocusesTheWindow)
{
    TestWnd wnd;
    ASSERT_TRUE(wnd.create(WS_POPUP, 0, nullptr));
    wnd.moveWindow(URect(100, 100, 300, 200));
    EXPECT_FALSE(wnd.isVisible());
    EXPECT_FALSE(wnd.getRootGroup()->isInActiveWindow());
    wnd.activate();
    EXPECT_TRUE(wnd.isVisible());
    EXPECT_TRUE(wnd.getStyle() & WS_VISIBLE);
    ASSERT_TRUE(pumpUntil([&] { return UWnd::getActiveWindowHandle() == wnd.getHandle(); }));
    EXPECT_TRUE(wnd.getRootGroup()->isInActiveWindow());
    wnd.getRootGroup()->setHidden(true);
    EXPECT_FALSE(wnd.getRootGroup()->isInActiveWindow());
    // Minimised (without a window manager: hidden), activate brings it back.
    wnd.showWindow(SW_SHOWMINIMIZED);
    EXPECT_TRUE(wnd.isMinimized());
    EXPECT_TRUE(wnd.getStyle() & WS_MINIMIZE);
    wnd.activate();
    EXPECT_FALSE(wnd.isMinimized());
    EXPECT_TRUE(wnd.getStyle() & WS_THICKFRAME);
    ASSERT_TRUE(pumpUntil([&] { return UWnd::getActiveWindowHandle() == wnd.getHandle(); }));
}

// Input from GDK's events, as the X server would send them.

constexpr uint32_t grey = 0xFFC3C3C3u;
constexpr uint32_t green = 0xFF36B37Eu;

// A field that takes the keyboard focus and shows it with a green glow along
// its edges while it has it, as edits do.
class GlowField : public UShape {
public:
    explicit GlowField(const URect& bounds)
    {
        setBounds(bounds);
        setFill(static_cast<int32_t>(grey));
    }
    bool isEditable() override { return true; }
    bool beginEdit(const URect&) override
    {
        editing = true;
        redraw();
        return true;
    }
    bool isEditing() override { return editing; }
    bool endEdit(bool cancel) override
    {
        editing = false;
        return UShape::endEdit(cancel);
    }
    void paint(UPainter& painter) override
    {
        UShape::paint(painter);
        if (editing)
            painter.fillRect(getRect(), green);
    }
    bool editing = false;
};

class UWndInputWindowTest : public UWndWindowTest {
protected:
    void SetUp() override
    {
        UWndWindowTest::SetUp();
        if (HasFatalFailure())
            return;
        open(wnd, URect(200, 100, 600, 400));
    }
    // Waits until a paint after `before` reached the screen, then answers the
    // screen's pixel at the client point.
    uint32_t pixelAfterPaint(int before, int x, int y)
    {
        EXPECT_TRUE(repainted(wnd, before));
        return ui_test::screenPixel(200 + x, 100 + y);
    }

    TestWnd wnd;
    ui_test::SyntheticInput input {wnd};
};

TEST_F(UWndInputWindowTest, ClickAndDragReachTheShapes)
{
    std::vector<std::string> events;
    auto* button = filled(URect(20, 20, 120, 60), red);
    for (const char* name : {"press", "click", "dragstart", "dragging", "dragend"})
        button->addEventHandler(name, [&events, name](UShape*, void*) {
            events.push_back(name);
            return 0;
        });
    wnd.getRootGroup()->addChild(button);

    input.move(50, 40);
    input.press(50, 40);
    input.release(53, 41);
    ASSERT_TRUE(pumpUntil([&] { return events.size() == 2; }));
    EXPECT_EQ(events, (std::vector<std::string> {"press", "click"}));

    events.clear();
    input.press(50, 40);
    input.move(60, 40);
    input.move(90, 45);
    input.move(200, 150);    // the drag goes on outside the shape
    input.release(200, 150);
    ASSERT_TRUE(pumpUntil([&] { return !events.empty() && events.back() == "dragend"; }));
    EXPECT_EQ(events, (std::vector<std::string> {"press", "dragstart", "dragging", "dragging", "dragend"}));
    EXPECT_EQ(wnd.getPressedShape(), nullptr);
    // The GDK double-click events of the client area are no messages.
    const int clicks = static_cast<int>(std::count(events.begin(), events.end(), "click"));
    EXPECT_EQ(clicks, 0);
}

TEST_F(UWndInputWindowTest, WheelScrollsTheListUnderTheMouse)
{
    UAnimationManager::createInstance();
    auto* list = new UGroup;
    list->setBounds(URect(0, 0, 200, 200));
    list->setScrollable(true);
    // Red rows 0..100 then blue rows to 600.
    list->addChild(filled(URect(0, 0, 200, 100), red));
    list->addChild(filled(URect(0, 100, 200, 600), blue));
    list->setContentSize(200, 600);
    wnd.getRootGroup()->addChild(list);
    int before = wnd.paints;
    EXPECT_EQ(pixelAfterPaint(before, 50, 50), red);

    input.move(50, 50);
    input.wheel(50, 50, -1);    // one notch towards the user: down by 120
    ASSERT_TRUE(pumpUntil([&] { return list->getVScrollPos() == 120; }));
    ASSERT_TRUE(pumpUntil([&] { return ui_test::screenPixel(250, 150) == blue; }));

    input.wheel(50, 50, 1);
    ASSERT_TRUE(pumpUntil([&] { return list->getVScrollPos() == 0; }));
    // Pulled past the top, it bounces back.
    input.wheel(50, 50, 1);
    ASSERT_TRUE(pumpUntil([&] { return list->getBounceTimer() != 0; }));
    ASSERT_TRUE(pumpUntil([&] { return list->getVScrollPos() == 0 && list->getBounceTimer() == 0; }));
    ASSERT_TRUE(pumpUntil([&] { return ui_test::screenPixel(250, 150) == red; }));
    UAnimationManager::destroyInstance();
}

TEST_F(UWndInputWindowTest, TabMovesTheFocusGlowInTheWindowsOrder)
{
    auto* a = new GlowField(URect(10, 10, 60, 40));
    auto* group = new UGroup;
    auto* b = new GlowField(URect(80, 10, 130, 40));
    auto* c = new GlowField(URect(150, 10, 200, 40));
    wnd.getRootGroup()->addChild(a);
    wnd.getRootGroup()->addChild(group);
    group->addChild(b);
    group->addChild(c);
    wnd.getRootGroup()->addChild(filled(URect(220, 10, 270, 40), red));
    GtkWidget* canvas = ui_test::canvasOf(wnd);
    GtkWindow* top = GTK_WINDOW(gtk_widget_get_toplevel(canvas));
    ASSERT_EQ(gtk_window_get_focus(top), canvas);

    // Where the glow is: which of a, b and c shows green on the screen.
    auto glowing = [&]() {
        std::string which;
        for (const auto& [name, x] : {std::pair {"a", 30}, {"b", 100}, {"c", 170}}) {
            if (ui_test::screenPixel(200 + x, 100 + 20) == green)
                which += name;
        }
        return which;
    };
    const struct {
        guint keyval;
        guint modifiers;
        UShape* focus;
        const char* glow;
    } steps[] = {
        {GDK_KEY_Tab, 0, a, "a"},
        {GDK_KEY_Tab, 0, c, "c"},    // a group is entered at its second child
        {GDK_KEY_Tab, 0, b, "b"},
        {GDK_KEY_ISO_Left_Tab, GDK_SHIFT_MASK, c, "c"},    // Shift+Tab moves on as well
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.glow);
        input.key(step.keyval, step.modifiers);
        ASSERT_TRUE(pumpUntil([&] { return wnd.getFocusShape() == step.focus; }));
        ASSERT_TRUE(pumpUntil([&] { return glowing() == step.glow; })) << glowing();
        // GTK's own focus chain never saw the Tab.
        EXPECT_EQ(gtk_window_get_focus(top), canvas);
    }
    // A press moves the focus to the field under the mouse.
    input.press(30, 20);
    input.release(30, 20);
    ASSERT_TRUE(pumpUntil([&] { return wnd.getFocusShape() == a; }));
    ASSERT_TRUE(pumpUntil([&] { return glowing() == "a"; })) << glowing();
    // A press where nothing can take it ends the focus.
    input.press(245, 20);
    input.release(245, 20);
    ASSERT_TRUE(pumpUntil([&] { return wnd.getFocusShape() == nullptr; }));
    ASSERT_TRUE(pumpUntil([&] { return glowing().empty(); })) << glowing();
}

TEST_F(UWndInputWindowTest, KeysReachTheWindowAsVirtualKeys)
{
    std::vector<uint32_t> keys;
    struct KeyWnd : TestWnd {
        int onKey(uint32_t virtualKey, bool down) override
        {
            if (down)
                seen->push_back(virtualKey);
            return UWnd::onKey(virtualKey, down);
        }
        std::vector<uint32_t>* seen = nullptr;
    };
    KeyWnd keyWnd;
    keyWnd.seen = &keys;
    open(keyWnd, URect(50, 500, 250, 600));
    ui_test::SyntheticInput keyInput(keyWnd);
    for (const guint keyval : {GDK_KEY_a, GDK_KEY_F12, GDK_KEY_Return, GDK_KEY_exclam})
        keyInput.key(keyval);
    ASSERT_TRUE(pumpUntil([&] { return keys.size() == 3; }));
    EXPECT_EQ(keys, (std::vector<uint32_t> {'A', VK_F12, VK_RETURN}));
}

} // namespace
