// The program itself: `orvex` started as a user starts it, on an X server of
// this test's own, its window found by its process id, its caption bar probed
// on the screen and driven by the X server's pointer.
#include "UIWindowSupport.h"

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace {

constexpr uint32_t captionRed = 0xB40014u;
constexpr int mainWidth = 1000;
constexpr int mainHeight = 680;

// Polls until done answers true; the limit only ends a failing test.
bool eventually(const std::function<bool()>& done, int timeoutMs = 30000)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

class OrvexProgramWindowTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(ui_test::usePrivateDisplay()) << "no X server for the program";
        m_display = XOpenDisplay(nullptr);
        ASSERT_NE(m_display, nullptr);
        const std::string program = std::string(ORVEX_BINARY_DIR) + "/Orvex/orvex";
        char* const argv[] = {const_cast<char*>(program.c_str()), nullptr};
        ASSERT_EQ(posix_spawn(&m_pid, program.c_str(), nullptr, nullptr, argv, environ), 0);
    }
    void TearDown() override
    {
        if (m_pid > 0 && !m_exited) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        if (m_display)
            XCloseDisplay(m_display);
    }

    // The program's top-level window that the X server shows, or 0.
    Window programWindow()
    {
        const Atom pidAtom = XInternAtom(m_display, "_NET_WM_PID", False);
        Window root = DefaultRootWindow(m_display);
        Window parent;
        Window* children = nullptr;
        unsigned count = 0;
        Window found = 0;
        if (!XQueryTree(m_display, root, &root, &parent, &children, &count))
            return 0;
        for (unsigned i = 0; i < count && !found; ++i) {
            Atom type;
            int format;
            unsigned long items;
            unsigned long after;
            unsigned char* data = nullptr;
            if (XGetWindowProperty(m_display, children[i], pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &items,
                                   &after, &data) == Success && data && items == 1) {
                XWindowAttributes attributes;
                if (static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data)) == m_pid
                    && XGetWindowAttributes(m_display, children[i], &attributes)
                    && attributes.map_state == IsViewable)
                    found = children[i];
            }
            if (data)
                XFree(data);
        }
        if (children)
            XFree(children);
        return found;
    }

    // The window's rectangle on the screen.
    bool windowRect(Window window, int& x, int& y, int& width, int& height)
    {
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(m_display, window, &attributes))
            return false;
        Window child;
        XTranslateCoordinates(m_display, window, DefaultRootWindow(m_display), 0, 0, &x, &y, &child);
        width = attributes.width;
        height = attributes.height;
        return true;
    }

    // The screen's pixel, 0xRRGGBB.
    uint32_t pixel(int x, int y)
    {
        XImage* image = XGetImage(m_display, DefaultRootWindow(m_display), x, y, 1, 1, AllPlanes, ZPixmap);
        if (!image)
            return 0;
        const uint32_t value = static_cast<uint32_t>(XGetPixel(image, 0, 0)) & 0xFFFFFFu;
        XDestroyImage(image);
        return value;
    }

    // How many pixels of the area are nearly white.
    int lightPixels(int x, int y, int width, int height)
    {
        XImage* image = XGetImage(m_display, DefaultRootWindow(m_display), x, y, width, height, AllPlanes, ZPixmap);
        if (!image)
            return 0;
        int count = 0;
        for (int j = 0; j < height; ++j)
            for (int i = 0; i < width; ++i) {
                const unsigned long p = XGetPixel(image, i, j);
                count += (p >> 16 & 0xFF) > 0xD0 && (p >> 8 & 0xFF) > 0xD0 && (p & 0xFF) > 0xD0 ? 1 : 0;
            }
        XDestroyImage(image);
        return count;
    }

    // The caption button whose middle is there shows its glyph: the program has laid
    // out and painted its caption for the window's present size, so a click there
    // meets the button. The window's new size alone does not say so.
    bool buttonShown(int middleX, int middleY)
    {
        return lightPixels(middleX - 10, middleY - 10, 20, 20) > 8;
    }

    void click(int x, int y)
    {
        XTestFakeMotionEvent(m_display, -1, x, y, CurrentTime);
        XSync(m_display, False);
        XTestFakeButtonEvent(m_display, 1, True, CurrentTime);
        XTestFakeButtonEvent(m_display, 1, False, CurrentTime);
        XSync(m_display, False);
    }

    // True once the program ended; its exit status in `status`.
    bool ended(int& status)
    {
        const bool done = eventually([&] { return waitpid(m_pid, &status, WNOHANG) == m_pid; });
        m_exited = done;
        return done;
    }

    Display* m_display = nullptr;
    pid_t m_pid = 0;
    bool m_exited = false;
};

TEST_F(OrvexProgramWindowTest, ShowsItsCaptionBarAndClosesByItsCloseButton)
{
    Window window = 0;
    ASSERT_TRUE(eventually([&] { return (window = programWindow()) != 0; }));
    int x = 0, y = 0, width = 0, height = 0;
    ASSERT_TRUE(eventually([&] {
        return windowRect(window, x, y, width, height) && width == mainWidth && height == mainHeight
            && pixel(x + width - 150, y + 20) == captionRed;
    }));
    // The caption band: its background image at the left (darker than the
    // band), the white title over it, the close glyph, the bottom line; the
    // white client area below.
    const uint32_t left = pixel(x + 2, y + 30);
    EXPECT_LT(left >> 16 & 0xFF, captionRed >> 16 & 0xFF);
    EXPECT_GT(lightPixels(x + 16, y + 8, 130, 26), 40);
    EXPECT_GT(lightPixels(x + width - 36, y + 9, 20, 20), 8);
    EXPECT_EQ(pixel(x + width / 2, y + 40), 0xD3D3D3u);
    EXPECT_EQ(pixel(x + width / 2, y + height / 2), 0xFFFFFFu);

    // Maximise fills the screen; the same button, at its new place, restores.
    click(x + width - 62, y + 19);
    int mx = 0, my = 0, mw = 0, mh = 0;
    ASSERT_TRUE(eventually([&] { return windowRect(window, mx, my, mw, mh) && mw > width && mh > height; }));
    ASSERT_TRUE(eventually([&] { return pixel(mx + mw - 150, my + 20) == captionRed; }));
    ASSERT_TRUE(eventually([&] { return buttonShown(mx + mw - 62, my + 19); }));
    click(mx + mw - 62, my + 19);
    ASSERT_TRUE(eventually([&] { return windowRect(window, mx, my, mw, mh) && mw == width && mh == height; }));
    ASSERT_TRUE(eventually([&] { return pixel(x + width - 150, y + 20) == captionRed; }));

    ASSERT_TRUE(eventually([&] { return buttonShown(x + width - 26, y + 19); }));
    click(x + width - 26, y + 19);
    int status = -1;
    ASSERT_TRUE(ended(status));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(OrvexProgramWindowTest, MinimisesByItsButtonAndEndsCleanlyWhenAskedToStop)
{
    Window window = 0;
    ASSERT_TRUE(eventually([&] { return (window = programWindow()) != 0; }));
    int x = 0, y = 0, width = 0, height = 0;
    ASSERT_TRUE(eventually([&] {
        return windowRect(window, x, y, width, height) && pixel(x + width - 150, y + 20) == captionRed;
    }));
    click(x + width - 98, y + 19);
    ASSERT_TRUE(eventually([&] { return programWindow() == 0; }));
    kill(m_pid, SIGTERM);
    int status = -1;
    ASSERT_TRUE(ended(status));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

} // namespace
