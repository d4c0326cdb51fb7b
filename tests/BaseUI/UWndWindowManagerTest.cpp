// What a window manager does to the toolkit's windows, with the X server's own
// pointer: its grabs around a click are no leave of the pointer, its
// minimising and restoring reach the window's state and WM_SIZE types, and a
// window minimised by the toolkit comes back as it was. The suite runs on a
// bare X server and under openbox ("openbox." tests); steps that need a
// manager are left out without one.
#include "UIWindowSupport.h"

#include "UGroup.h"

#include <gtest/gtest.h>

#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <tuple>
#include <vector>

extern char** environ;

namespace {

using ui_test::pumpUntil;

constexpr uint32_t captionStyle = WS_CAPTION | WS_BORDER | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;

class StateWnd : public UWnd {
public:
    void onSize(int type, int width, int height) override
    {
        UWnd::onSize(type, width, height);
        sizeTypes.push_back(type);
    }
    std::vector<int> sizeTypes;
};

// Runs xdotool with the arguments and answers whether it ended well; the UI
// thread's loop runs meanwhile, as the window must answer the manager.
bool xdotool(const std::vector<std::string>& arguments)
{
    std::vector<std::string> args {"xdotool"};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, "xdotool", nullptr, nullptr, argv.data(), environ) != 0)
        return false;
    int status = 0;
    pumpUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; });
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

class WindowManagerWindowTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(ui_test::usePrivateDisplay()) << "no X server (or window manager) for the window tests";
        ui_test::useShippedTheme();
    }

    static void open(StateWnd& wnd, const URect& rect)
    {
        ASSERT_TRUE(wnd.create(captionStyle, 0, nullptr));
        wnd.moveWindow(rect);
        wnd.activate();
        ASSERT_TRUE(pumpUntil([&] {
            return wnd.isVisible() && wnd.getWindowRect() == rect && UWnd::getActiveWindowHandle() == wnd.getHandle();
        }));
        ui_test::xSettle();
    }
    static UShape* captionShape(UWnd& wnd, const char* id)
    {
        return wnd.getCaptionGroup()->findChild(UString("#") + id, false);
    }
    static std::string idOf(const UWnd& wnd) { return std::to_string(wnd.getHandle()); }
};

} // namespace

TEST_F(WindowManagerWindowTest, AGrabOfThePointerIsNoLeaveButAMoveOutOfTheWindowIs)
{
    StateWnd wnd;
    open(wnd, URect(100, 100, 400, 300));
    UShape* close = captionShape(wnd, "close");
    ASSERT_NE(close, nullptr);
    ui_test::xPointerMove(100 + 274, 100 + 20);
    ASSERT_TRUE(pumpUntil([&] { return wnd.getHoverShape() == close && close->getStyleState() == 1; }));

    // Another client grabs the pointer and lets it go, as a window manager
    // does around a click: X reports a leave and an enter of the grab.
    Display* other = XOpenDisplay(nullptr);
    ASSERT_NE(other, nullptr);
    ASSERT_EQ(XGrabPointer(other, DefaultRootWindow(other), False, ButtonPressMask, GrabModeAsync, GrabModeAsync,
                           0, 0, CurrentTime),
              GrabSuccess);
    XSync(other, False);
    ui_test::xSettle();
    XUngrabPointer(other, CurrentTime);
    XSync(other, False);
    XCloseDisplay(other);
    ui_test::xSettle();
    EXPECT_EQ(wnd.getHoverShape(), close);
    EXPECT_EQ(close->getStyleState(), 1);

    // The button still clicks after the grab.
    ui_test::xPointerButton(true);
    ui_test::xPointerButton(false);
    ASSERT_TRUE(pumpUntil([&] { return wnd.getHandle() == 0; }));
    // Closing the main window asked the message loop to end: it ends at once.
    EXPECT_EQ(BaseUI::getInstance()->runMessageLoop(), 0);
}

TEST_F(WindowManagerWindowTest, TheHoverGoesWhenThePointerLeavesTheWindowAlsoWithTheButtonHeld)
{
    StateWnd wnd;
    open(wnd, URect(100, 100, 400, 300));
    UShape* max = captionShape(wnd, "max");
    ASSERT_NE(max, nullptr);
    // Out over the top edge of the caption, and over the client area's edge.
    for (const auto& [inX, inY, outX, outY] : {std::tuple {100 + 238, 100 + 20, 100 + 238, 60},
                                               std::tuple {100 + 150, 100 + 100, 30, 100 + 100}}) {
        ui_test::xPointerMove(100 + 238, 100 + 20);
        ASSERT_TRUE(pumpUntil([&] { return max->getStyleState() == 1; }));
        ui_test::xPointerMove(inX, inY);
        ui_test::xPointerMove(outX, outY);
        ASSERT_TRUE(pumpUntil([&] { return wnd.getHoverShape() == nullptr && max->getStyleState() == 0; }))
            << outX << "," << outY;
    }

    // Pressed and taken out of the window: no hover, and the release out
    // there is no click.
    ui_test::xPointerMove(100 + 238, 100 + 20);
    ui_test::xSettle();
    ui_test::xPointerButton(true);
    ASSERT_TRUE(pumpUntil([&] { return max->getStyleState() == 2; }));
    ui_test::xPointerMove(100 + 238, 60);
    ASSERT_TRUE(pumpUntil([&] { return max->getStyleState() == 0 && wnd.getHoverShape() == nullptr; }));
    ui_test::xPointerButton(false);
    ui_test::xSettle();
    EXPECT_FALSE(wnd.isMaximized());
    EXPECT_EQ(wnd.getWindowRect(), URect(100, 100, 400, 300));
}

TEST_F(WindowManagerWindowTest, AMaximisedWindowMinimisedAndActivatedComesBackMaximised)
{
    StateWnd wnd;
    open(wnd, URect(100, 100, 400, 300));
    const URect work = UWnd::getWorkArea(nullptr);
    wnd.showWindow(SW_SHOWMAXIMIZED);
    ASSERT_TRUE(pumpUntil([&] { return wnd.isMaximized() && wnd.getWindowRect() == work; }));
    wnd.showWindow(SW_SHOWMINIMIZED);
    ASSERT_TRUE(pumpUntil([&] { return wnd.isMinimized() && !wnd.sizeTypes.empty() && wnd.sizeTypes.back() == SIZE_MINIMIZED; }));
    wnd.activate();
    ASSERT_TRUE(pumpUntil([&] { return !wnd.isMinimized() && !wnd.sizeTypes.empty() && wnd.sizeTypes.back() == SIZE_MAXIMIZED; }));
    EXPECT_TRUE(wnd.isMaximized());
    EXPECT_EQ(wnd.getWindowRect(), work);
    // The maximise button restores it from there.
    wnd.onCaptionButton(captionShape(wnd, "max"), nullptr);
    ASSERT_TRUE(pumpUntil([&] { return !wnd.isMaximized() && wnd.getWindowRect() == URect(100, 100, 400, 300); }));
}

TEST_F(WindowManagerWindowTest, TheManagersMinimiseAndActivateKeepTheWindowsStateInStep)
{
    if (!ui_test::underWindowManager())
        GTEST_SKIP() << "only a window manager minimises a window from outside";
    StateWnd wnd;
    open(wnd, URect(100, 100, 400, 300));
    for (const bool maximised : {false, true}) {
        if (maximised) {
            wnd.showWindow(SW_SHOWMAXIMIZED);
            ASSERT_TRUE(pumpUntil([&] { return wnd.isMaximized(); }));
        }
        ASSERT_TRUE(xdotool({"windowminimize", idOf(wnd)}));
        ASSERT_TRUE(pumpUntil([&] { return wnd.isMinimized() && wnd.sizeTypes.back() == SIZE_MINIMIZED; }))
            << maximised;
        EXPECT_EQ(wnd.isMaximized(), maximised);
        EXPECT_TRUE(wnd.isVisible()) << "a minimised window counts as shown";
        ASSERT_TRUE(xdotool({"windowactivate", idOf(wnd)}));
        const int expected = maximised ? SIZE_MAXIMIZED : SIZE_RESTORED;
        ASSERT_TRUE(pumpUntil([&] { return !wnd.isMinimized() && wnd.sizeTypes.back() == expected; })) << maximised;
        EXPECT_EQ(wnd.isMaximized(), maximised);
        ASSERT_TRUE(pumpUntil([&] { return UWnd::getActiveWindowHandle() == wnd.getHandle(); }));
    }
}
