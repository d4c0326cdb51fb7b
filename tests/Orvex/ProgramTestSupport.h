#pragma once

// Tests of the program itself: `orvex` started as a user starts it, each test
// with a copy of the program of its own (a unique path, so that no other test's
// instance counts as this one's), on an X server of the test's own, with fresh
// data folders. Windows are found by their process id, probed on the screen and
// driven by the X server's own input (XTest), as a user drives them.
#include "UIWindowSupport.h"

#include <gtest/gtest.h>

// X11 after the test framework: its macros (None) would break the framework.
#include "ProcessWindows.h"

#include <X11/Xatom.h>
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace program_test {

namespace fs = std::filesystem;

// Polls until done answers true; the limit only ends a failing test.
inline bool eventually(const std::function<bool()>& done, int timeoutMs = 30000)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

inline fs::path sandbox()
{
    return fs::path(std::getenv("ORVEX_TEST_SANDBOX"));
}

inline fs::path workFolder()
{
    return fs::path(std::getenv("XDG_DATA_HOME")) / "Orvex";
}

inline std::string readText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Everything the program logged in the work folder.
inline std::string programLog(const fs::path& work = workFolder())
{
    std::string text;
    std::error_code error;
    for (const auto& entry : fs::recursive_directory_iterator(work / "log", error))
        if (entry.is_regular_file())
            text += readText(entry.path());
    return text;
}

// A copy of the program at the path (a hard link where it can be).
inline fs::path placeProgram(const fs::path& path)
{
    fs::create_directories(path.parent_path());
    const fs::path built = fs::path(ORVEX_BINARY_DIR) / "Orvex" / "orvex";
    std::error_code error;
    fs::remove(path, error);
    fs::create_hard_link(built, path, error);
    if (error)
        fs::copy_file(built, path, fs::copy_options::overwrite_existing);
    return path;
}

// The executable a process runs, or empty.
inline std::string executableOf(pid_t pid)
{
    std::error_code error;
    const fs::path target = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
    return error ? std::string() : target.string();
}

// A started program, ended (SIGKILL) when the object goes unless it ended.
class Program {
public:
    Program(const fs::path& program, const std::vector<std::string>& arguments)
    {
        std::vector<std::string> args {program.string()};
        args.insert(args.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (std::string& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        started = posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) == 0;
    }
    ~Program()
    {
        if (pid > 0 && !exited) {
            kill(pid, SIGCONT);
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    // True once the program ended; its exit code in `code` (-1 for a signal).
    bool ended(int& code, int timeoutMs = 30000)
    {
        int status = 0;
        exited = eventually([&] { return waitpid(pid, &status, WNOHANG) == pid; }, timeoutMs);
        code = exited && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return exited;
    }
    bool running() { return !exited && waitpid(pid, nullptr, WNOHANG) == 0; }

    pid_t pid = 0;
    bool started = false;
    bool exited = false;
};

// A screen rectangle in root coordinates.
struct ScreenRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const ScreenRect&) const = default;
};

inline void PrintTo(const ScreenRect& r, std::ostream* out)
{
    *out << r.width << " x " << r.height << " at " << r.x << ", " << r.y;
}

// Where the login page's 540 x 280 lie on the screen.
struct LoginPage {
    int left = 0;
    int top = 0;
};

// The test's connection to the X server: the program's windows, the screen's
// pixels, and a user's pointer and keys.
class ProgramScreen {
public:
    ProgramScreen() = default;
    ~ProgramScreen() { close(); }
    ProgramScreen(const ProgramScreen&) = delete;
    ProgramScreen& operator=(const ProgramScreen&) = delete;

    bool open() { return (display = XOpenDisplay(nullptr)) != nullptr; }
    void close()
    {
        if (display)
            XCloseDisplay(display);
        display = nullptr;
    }

    // The program's top-level window that the X server shows, or 0.
    Window programWindow(pid_t pid) { return x11_test::windowOfProcess(display, pid); }
    bool windowRect(Window window, int& x, int& y, int& width, int& height)
    {
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(display, window, &attributes))
            return false;
        Window child;
        XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child);
        width = attributes.width;
        height = attributes.height;
        return true;
    }
    ScreenRect windowRect(Window window)
    {
        ScreenRect r;
        if (!windowRect(window, r.x, r.y, r.width, r.height))
            return ScreenRect {};
        return r;
    }
    int screenWidth() { return DisplayWidth(display, DefaultScreen(display)); }
    int screenHeight() { return DisplayHeight(display, DefaultScreen(display)); }

    // The screen's pixel, 0xRRGGBB.
    uint32_t pixel(int x, int y)
    {
        XImage* image = XGetImage(display, DefaultRootWindow(display), x, y, 1, 1, AllPlanes, ZPixmap);
        if (!image)
            return 0;
        const uint32_t value = static_cast<uint32_t>(XGetPixel(image, 0, 0)) & 0xFFFFFFu;
        XDestroyImage(image);
        return value;
    }
    // How many pixels of the area pass the test (0xRRGGBB).
    int countPixels(int x, int y, int width, int height, const std::function<bool(uint32_t)>& test)
    {
        XImage* image = XGetImage(display, DefaultRootWindow(display), x, y, width, height, AllPlanes, ZPixmap);
        if (!image)
            return 0;
        int count = 0;
        for (int j = 0; j < height; ++j)
            for (int i = 0; i < width; ++i)
                count += test(static_cast<uint32_t>(XGetPixel(image, i, j)) & 0xFFFFFFu) ? 1 : 0;
        XDestroyImage(image);
        return count;
    }
    // How many pixels of the area are nearly white.
    int lightPixels(int x, int y, int width, int height)
    {
        return countPixels(x, y, width, height, [](uint32_t p) {
            return (p >> 16 & 0xFF) > 0xD0 && (p >> 8 & 0xFF) > 0xD0 && (p & 0xFF) > 0xD0;
        });
    }
    // The first pixel of the colour in the area, scanning rows top-down and
    // each row left to right; false when there is none.
    bool findPixel(uint32_t rgb, int x, int y, int width, int height, int& foundX, int& foundY)
    {
        XImage* image = XGetImage(display, DefaultRootWindow(display), x, y, width, height, AllPlanes, ZPixmap);
        if (!image)
            return false;
        bool found = false;
        for (int j = 0; j < height && !found; ++j)
            for (int i = 0; i < width && !found; ++i)
                if ((XGetPixel(image, i, j) & 0xFFFFFFu) == rgb) {
                    foundX = x + i;
                    foundY = y + j;
                    found = true;
                }
        XDestroyImage(image);
        return found;
    }

    void move(int x, int y)
    {
        XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
        XSync(display, False);
    }
    void button(bool down, unsigned number = 1)
    {
        XTestFakeButtonEvent(display, number, down ? True : False, CurrentTime);
        XSync(display, False);
    }
    // Whether no client holds the pointer (a move of a window under way holds
    // it until the program has seen the release): tried with a grab of ours,
    // let go at once.
    bool pointerFree()
    {
        if (XGrabPointer(display, DefaultRootWindow(display), False, ButtonPressMask, GrabModeAsync, GrabModeAsync,
                         0, 0, CurrentTime) != GrabSuccess)
            return false;
        XUngrabPointer(display, CurrentTime);
        XSync(display, False);
        return true;
    }
    void click(int x, int y)
    {
        XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
        XSync(display, False);
        XTestFakeButtonEvent(display, 1, True, CurrentTime);
        XTestFakeButtonEvent(display, 1, False, CurrentTime);
        XSync(display, False);
    }
    void key(const char* name)
    {
        const KeyCode code = XKeysymToKeycode(display, XStringToKeysym(name));
        XTestFakeKeyEvent(display, code, True, CurrentTime);
        XTestFakeKeyEvent(display, code, False, CurrentTime);
        XSync(display, False);
    }
    void keyWith(const char* modifier, const char* name)
    {
        const KeyCode held = XKeysymToKeycode(display, XStringToKeysym(modifier));
        XTestFakeKeyEvent(display, held, True, CurrentTime);
        key(name);
        XTestFakeKeyEvent(display, held, False, CurrentTime);
        XSync(display, False);
    }
    void type(const std::string& text)
    {
        for (char c : text)
            key(std::string(1, c).c_str());
    }
    // Any printable ASCII text, Shift held for the characters that need it;
    // "\n" is Return.
    void typeText(const std::string& text) { ui_test::xTypeText(display, text); }

    // Waits for the program's window and its login page in the middle of the
    // home area; the program logs into the work folder's log.
    bool waitForLoginPage(pid_t pid, LoginPage& page, const fs::path& work = workFolder())
    {
        Window window = 0;
        int x = 0, y = 0, width = 0, height = 0;
        if (!eventually([&] {
                return (window = programWindow(pid)) != 0 && windowRect(window, x, y, width, height)
                    && width == DisplayWidth(display, 0)
                    && programLog(work).find("need _startAppArgs") != std::string::npos;
            }))
            return false;
        if (!eventually([&] { return pixel(x + width / 2, y + height / 2) == 0xFFFFFFu; }))
            return false;
        const int clientTop = y + 41;
        const int areaHeight = height - 42 - 30;
        page.top = clientTop + (areaHeight - 280) / 2;
        page.left = x + 1 + (width - 2 - 540) / 2;
        return true;
    }
    // Types into a field (its edit 200 wide, 150 from the page's left): a
    // click opens its editor; the text typed replaces the field's.
    void fill(const LoginPage& page, int fieldTop, const std::string& text)
    {
        click(page.left + 250, page.top + fieldTop + 15);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        keyWith("Control_L", "a");
        type(text);
    }
    // "demo" and the password, then Enter, until the log shows the outcome;
    // tried again while the program is too busy to take the keys.
    bool signIn(const LoginPage& page, const std::string& password, const std::string& outcome,
                const fs::path& work = workFolder())
    {
        for (int attempt = 0; attempt < 5; ++attempt) {
            fill(page, 40, "demo");
            fill(page, 90, password);
            key("Return");
            if (eventually([&] { return programLog(work).find(outcome) != std::string::npos; }, 6000))
                return true;
        }
        return false;
    }

    Display* display = nullptr;
};

} // namespace program_test
