// The demo as a newcomer meets it: the real scripts/run, started against this
// build with its data in the test's own folder, on the test's X server. The
// demo user signs in on the login page with the keyboard, the apps the demo laid
// for the user show as tiles, a web app opens in a tab, a program and the Java
// app in windows of their own, and the close box's "Yes" ends the program, the
// script and everything they started.
#include "ProgramTestSupport.h"

#include <X11/Xlib.h>

#include <dirent.h>
#include <sys/prctl.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <iomanip>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace program_test;

// The colours of the screen the test looks for (0xRRGGBB).
constexpr uint32_t webTileBlue = 0x1A7CC6u;    // a web app's tile
constexpr uint32_t programTileGreen = 0x2EB85Cu;  // a program's tile
constexpr uint32_t javaTileOrange = 0xE76F00u;   // a Java app's tile
constexpr uint32_t pagePaleBlue = 0xDCE8F5u;     // a page of the browser stand-in
constexpr uint32_t yesOrange = 0xFF5630u;        // the question box's "Yes"
constexpr uint32_t newTabGrey = 0x606060u;       // the "+" of the new-tab button
constexpr uint32_t enterpriseBlue = 0x1F4E9Au;   // the letters of the demo enterprise's logo
// The demo's two programs fill their windows with these.
constexpr uint32_t ordersOrange = 0xE07020u;
constexpr uint32_t stockBlue = 0x2060C0u;
// The Java app's Swing window.
constexpr uint32_t swingGreen = 0x208040u;

pid_t parentOf(pid_t pid)
{
    // "PID (NAME) STATE PPID ...": the name may hold blanks and parentheses.
    const std::string stat = readText("/proc/" + std::to_string(pid) + "/stat");
    const size_t close = stat.rfind(')');
    if (close == std::string::npos)
        return 0;
    std::istringstream rest(stat.substr(close + 2));
    char state = 0;
    pid_t parent = 0;
    rest >> state >> parent;
    return parent;
}

// Whether the process descends from the ancestor.
bool descendsFrom(pid_t pid, pid_t ancestor)
{
    for (int depth = 0; pid > 1 && depth < 64; ++depth) {
        pid = parentOf(pid);
        if (pid == ancestor)
            return true;
    }
    return false;
}

std::vector<pid_t> allProcesses()
{
    std::vector<pid_t> pids;
    if (DIR* proc = opendir("/proc")) {
        while (dirent* entry = readdir(proc)) {
            const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
            if (pid > 0)
                pids.push_back(pid);
        }
        closedir(proc);
    }
    return pids;
}

// This process's children, zombies reaped first.
std::set<pid_t> children()
{
    std::set<pid_t> found;
    for (const pid_t pid : allProcesses()) {
        if (parentOf(pid) != getpid())
            continue;
        if (waitpid(pid, nullptr, WNOHANG) == pid)
            continue;
        found.insert(pid);
    }
    return found;
}

std::string commandLineOf(pid_t pid)
{
    std::string line = readText("/proc/" + std::to_string(pid) + "/cmdline");
    for (char& c : line)
        if (c == '\0')
            c = ' ';
    return line;
}

// The milliseconds since 1970 of the first log line that holds the text; -1 without one.
long long loggedAt(const std::string& log, const std::string& text)
{
    const size_t at = log.find(text);
    if (at == std::string::npos)
        return -1;
    const size_t begin = log.rfind('\n', at) == std::string::npos ? 0 : log.rfind('\n', at) + 1;
    // "2026-12-19 08:00:57.404 DEBUG ..."
    std::tm local {};
    std::istringstream stamp(log.substr(begin, 19));
    stamp >> std::get_time(&local, "%Y-%m-%d %H:%M:%S");
    if (stamp.fail())
        return -1;
    local.tm_isdst = -1;
    return static_cast<long long>(std::mktime(&local)) * 1000 + std::atoi(log.substr(begin + 20, 3).c_str());
}

// How many windows below the parent have the text in their name: the browser stand-in
// names each page's window by the page's address.
int windowsNamedWith(Display* display, Window parent, const std::string& text)
{
    Window root = 0, up = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, parent, &root, &up, &children, &count))
        return 0;
    int found = 0;
    for (unsigned i = 0; i < count; ++i) {
        char* name = nullptr;
        if (XFetchName(display, children[i], &name) && name) {
            found += std::string(name).find(text) != std::string::npos ? 1 : 0;
            XFree(name);
        }
        found += windowsNamedWith(display, children[i], text);
    }
    if (children)
        XFree(children);
    return found;
}

long long nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

class DemoRunProgramTest : public testing::Test, protected ProgramScreen {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(ui_test::usePrivateDisplay()) << "no X server for the demo";
        ASSERT_TRUE(open());
        // What the demo leaves running would come to this process once the
        // script has gone: nothing may.
        ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
        before = children();
        demo = sandbox() / "demo";
        setenv("ORVEX_BUILD_DIR", ORVEX_BINARY_DIR, 1);
        setenv("ORVEX_DEMO_DIR", demo.c_str(), 1);
        setenv("ORVEX_SKIP_SETUP", "1", 1);
    }
    void TearDown() override
    {
        // A failed test leaves nothing running either.
        for (const pid_t pid : leftovers())
            kill(pid, SIGKILL);
        eventually([&] { return leftovers().empty(); }, 5000);
        close();
        prctl(PR_SET_CHILD_SUBREAPER, 0);
    }

    // The processes of the demo still running: this process's children that
    // were not there before it started.
    std::vector<pid_t> leftovers()
    {
        std::vector<pid_t> left;
        for (const pid_t pid : children())
            if (!before.count(pid))
                left.push_back(pid);
        return left;
    }

    // The program the script started, once it says who it is in its work folder; 0 when
    // none did.
    pid_t startedProgram()
    {
        pid_t orvex = 0;
        const bool started = eventually([&] {
            orvex = static_cast<pid_t>(std::atoi(readText(work() / "procid").c_str()));
            return orvex > 0 && executableOf(orvex) == std::string(ORVEX_BINARY_DIR) + "/Orvex/orvex";
        }, 60000);
        return started ? orvex : 0;
    }

    fs::path work() const { return demo / "data" / "Orvex"; }
    std::string log() const { return programLog(work()); }

    // How many pixels of the colour the apps grid (below the banners) shows.
    int gridPixels(const ScreenRect& window, uint32_t rgb)
    {
        return countPixels(window.x + 1, window.y + 260, window.width - 2, 200, [rgb](uint32_t p) { return p == rgb; });
    }
    // A click on the first tile of the colour; false when the grid shows none.
    bool clickTile(const ScreenRect& window, uint32_t rgb)
    {
        int x = 0, y = 0;
        if (!findPixel(rgb, window.x + 1, window.y + 260, window.width - 2, 200, x, y))
            return false;
        click(x + 8, y + 8);
        return true;
    }

    // A click on the tile of the colour after `skip` others of it, left to right
    // along the grid's first row; false when the row shows no such tile.
    bool clickTileAfter(const ScreenRect& window, uint32_t rgb, int skip)
    {
        int from = window.x + 1;
        int x = 0, y = 0;
        for (int i = 0; i <= skip; ++i) {
            if (!findPixel(rgb, from, window.y + 260, window.x + window.width - 1 - from, 130, x, y))
                return false;
            from = x + 100;    // past this tile (tiles are 72 wide, 136 apart)
        }
        click(x + 8, y + 8);
        return true;
    }
    // Whether the page area shows a page of the browser stand-in.
    bool pageShown(const ScreenRect& frame)
    {
        const int area = (frame.width - 200) * (frame.height - 300);
        return countPixels(frame.x + 100, frame.y + 200, frame.width - 200, frame.height - 300,
                           [](uint32_t p) { return p == pagePaleBlue; })
            > area * 9 / 10;
    }

    std::set<pid_t> before;
    fs::path demo;
};

// Rounds of the demo's end after use, each a run of its own (so that they may run
// side by side): an end that crashed shows as the script's status.
class DemoExitProgramTest : public DemoRunProgramTest, public testing::WithParamInterface<int> {};

} // namespace

TEST_F(DemoRunProgramTest, TheDemoUserSignsInSeesTheTilesOpensAWebAppAProgramAndTheJavaAppAndTheDemoEndsCleanly)
{
    Program run("/bin/bash", {std::string(ORVEX_SOURCE_DIR) + "/scripts/run"});
    ASSERT_TRUE(run.started);

    const pid_t orvex = startedProgram();
    ASSERT_GT(orvex, 0) << "no program started; its log:\n" << log();
    LoginPage page;
    ASSERT_TRUE(waitForLoginPage(orvex, page, work())) << log();
    const Window window = programWindow(orvex);
    const ScreenRect frame = windowRect(window);

    ASSERT_TRUE(signIn(page, "demo", "user login finished, user id is : 10001", work())) << log();
    // The user's apps: three web apps, two programs and a Java app, shown
    // within a second of the sign-in.
    ASSERT_TRUE(eventually([&] {
        return gridPixels(frame, webTileBlue) >= 3 * 3500 && gridPixels(frame, programTileGreen) >= 2 * 1000
            && gridPixels(frame, javaTileOrange) >= 3500;
    })) << log();
    const long long shown = nowMs();
    const long long signedIn = loggedAt(log(), "user login finished, user id is : 10001");
    ASSERT_GT(signedIn, 0);
    EXPECT_LE(shown - signedIn, 1000) << "the tiles came " << shown - signedIn << " ms after the sign-in";

    // The enterprise's default app the user did not remove comes a moment later,
    // at the grid's front; then a web app's page opens in a tab, shown by the
    // browser stand-in.
    ASSERT_TRUE(eventually([&] { return gridPixels(frame, webTileBlue) >= 4 * 3500; })) << log();
    ASSERT_TRUE(clickTile(frame, webTileBlue));
    const int pageArea = (frame.width - 200) * (frame.height - 300);
    EXPECT_TRUE(eventually([&] {
        return countPixels(frame.x + 100, frame.y + 200, frame.width - 200, frame.height - 300,
                           [](uint32_t p) { return p == pagePaleBlue; })
            > pageArea * 9 / 10;
    })) << log();

    // The logo brings the home view back; a program opens in a window of its own.
    click(frame.x + 30, frame.y + 20);
    ASSERT_TRUE(eventually([&] { return gridPixels(frame, programTileGreen) >= 2 * 1000; })) << log();
    ASSERT_TRUE(clickTile(frame, programTileGreen));
    pid_t peer = 0;
    Window peerWindow = 0;
    ASSERT_TRUE(eventually([&] {
        for (const pid_t pid : allProcesses())
            if (executableOf(pid).ends_with("/orvex_window_peer") && descendsFrom(pid, getpid()))
                peer = pid;
        return peer > 0 && (peerWindow = programWindow(peer)) != 0;
    })) << log();
    EXPECT_NE(peerWindow, window);
    ScreenRect own;
    EXPECT_TRUE(eventually([&] {
        own = windowRect(peerWindow);
        const int area = own.width * own.height;
        const auto filled = [](uint32_t p) { return p == ordersOrange || p == stockBlue; };
        return area > 0 && countPixels(own.x, own.y, own.width, own.height, filled) > area * 9 / 10;
    })) << "the program's window does not show";

    // The Java app: its Swing window on the desktop, green, beside the main window.
    ASSERT_TRUE(clickTile(frame, javaTileOrange));
    const int swingArea = 240 * 160;
    EXPECT_TRUE(eventually([&] {
        return countPixels(0, 0, screenWidth(), screenHeight(), [](uint32_t p) { return p == swingGreen; })
            > swingArea * 8 / 10;
    }, 60000)) << "the Swing window does not show; the log:\n" << log();

    // The close box asks; "Yes" ends the program, and the script with it.
    click(frame.x + frame.width - 26, frame.y + 19);
    int yesX = 0, yesY = 0;
    ASSERT_TRUE(eventually([&] {
        return findPixel(yesOrange, frame.x + frame.width / 2, frame.y + frame.height - 90, frame.width / 2 - 1, 58,
                         yesX, yesY);
    })) << log();
    click(yesX + 10, yesY + 8);
    int code = -1;
    ASSERT_TRUE(run.ended(code, 60000)) << log();
    EXPECT_EQ(code, 0) << log();
    EXPECT_NE(log().find("Orvex Start closed"), std::string::npos);

    // Nothing of the demo runs on: the stand-ins, the program's apps, the keyring.
    std::vector<pid_t> left;
    EXPECT_TRUE(eventually([&] { return (left = leftovers()).empty(); }, 20000)) << [&] {
        std::string names;
        for (const pid_t pid : left)
            names += "\n" + std::to_string(pid) + ": " + commandLineOf(pid);
        return names;
    }();
}

TEST_F(DemoRunProgramTest, TheCaptionShowsTheLogoClearOfTheTabsSignedOutAndInAndThePlusOpensTheStartPage)
{
    Program run("/bin/bash", {std::string(ORVEX_SOURCE_DIR) + "/scripts/run"});
    ASSERT_TRUE(run.started);
    const pid_t orvex = startedProgram();
    ASSERT_GT(orvex, 0) << "no program started; its log:\n" << log();
    LoginPage page;
    ASSERT_TRUE(waitForLoginPage(orvex, page, work())) << log();
    const ScreenRect frame = windowRect(programWindow(orvex));

    // Pixels of the caption band between two distances from the window's left edge.
    const auto band = [&](int from, int to, const std::function<bool(uint32_t)>& test) {
        return countPixels(frame.x + from, frame.y + 1, to - from, 39, test);
    };
    const auto is = [](uint32_t rgb) { return [rgb](uint32_t p) { return p == rgb; }; };
    // The logo's box, and the "+" of the new-tab button (its grey), which lies right of
    // the tabs: the rightmost grey pixel of the band left of the caption's boxes.
    constexpr int boxLeft = 12, boxRight = 71;
    const auto plusRight = [&] {
        for (int x = frame.width - 200; x > 0; --x)
            if (band(x, x + 1, is(newTabGrey)) > 0)
                return x;
        return 0;
    };

    // Signed out: the program's white logo in its box, off the window's edge, and the
    // "+" right of it.
    EXPECT_TRUE(eventually([&] { return band(boxLeft, boxRight, is(0xFFFFFFu)) > 100; })) << log();
    EXPECT_EQ(band(1, boxLeft - 2, is(0xFFFFFFu)), 0);
    EXPECT_EQ(band(1, boxRight + 3, is(newTabGrey)), 0) << "the + lies over the logo";
    EXPECT_GT(plusRight(), boxRight);

    // Signed in: the enterprise's logo that the service sends, in the same box.
    ASSERT_TRUE(signIn(page, "demo", "user login finished, user id is : 10001", work())) << log();
    EXPECT_TRUE(eventually([&] { return band(boxLeft, boxRight, is(enterpriseBlue)) > 200; })) << log();
    EXPECT_EQ(band(1, boxLeft - 2, is(0xFFFFFFu)), 0);
    EXPECT_EQ(band(1, boxRight + 3, is(newTabGrey)), 0) << "the + lies over the logo";

    // The "+" opens the enterprise's start page in a new tab, each time: the page shows
    // (the browser stand-in's pale blue) and the button moves on by one tab.
    const int pageArea = (frame.width - 200) * (frame.height - 300);
    const auto pageShown = [&] {
        return countPixels(frame.x + 100, frame.y + 200, frame.width - 200, frame.height - 300, is(pagePaleBlue))
            > pageArea * 9 / 10;
    };
    for (int tabs = 1; tabs <= 2; ++tabs) {
        SCOPED_TRACE(tabs);
        const int before = plusRight();
        ASSERT_GT(before, 0);
        click(frame.x + before - 4, frame.y + 25);
        EXPECT_TRUE(eventually([&] { return plusRight() == before + 224; })) << plusRight() << " " << log();
        EXPECT_TRUE(eventually(pageShown)) << log();
    }
    // Both are the start page the demo's service names (signed in, through its sign-on
    // address): the browser names a page's window with the page's title.
    int startPages = 0;
    EXPECT_TRUE(eventually([&] {
        return (startPages = windowsNamedWith(display, DefaultRootWindow(display), "Enterprise start page")) == 2;
    })) << startPages << " " << log();
}

TEST_P(DemoExitProgramTest, TheEndWithPagesAProgramAndTheJavaAppOpenIsClean)
{
    Program run("/bin/bash", {std::string(ORVEX_SOURCE_DIR) + "/scripts/run"});
    ASSERT_TRUE(run.started);
    pid_t orvex = 0;
    ASSERT_TRUE(eventually([&] {
        orvex = static_cast<pid_t>(std::atoi(readText(work() / "procid").c_str()));
        return orvex > 0 && executableOf(orvex) == std::string(ORVEX_BINARY_DIR) + "/Orvex/orvex";
    }, 60000)) << log();
    LoginPage page;
    ASSERT_TRUE(waitForLoginPage(orvex, page, work())) << log();
    const ScreenRect frame = windowRect(programWindow(orvex));
    ASSERT_TRUE(signIn(page, "demo", "user login finished, user id is : 10001", work())) << log();
    ASSERT_TRUE(eventually([&] {
        return gridPixels(frame, webTileBlue) >= 4 * 3500 && gridPixels(frame, programTileGreen) >= 2 * 1000
            && gridPixels(frame, javaTileOrange) >= 3500;
    })) << log();

    // Three web apps in tabs, the logo bringing the home view back between them.
    for (int tile = 0; tile < 3; ++tile) {
        ASSERT_TRUE(clickTileAfter(frame, webTileBlue, tile)) << tile;
        ASSERT_TRUE(eventually([&] { return pageShown(frame); })) << tile << log();
        click(frame.x + 30, frame.y + 20);
        ASSERT_TRUE(eventually([&] { return gridPixels(frame, webTileBlue) >= 4 * 3500; })) << log();
    }
    // A program in a window of its own, and the Java app's Swing window.
    ASSERT_TRUE(clickTile(frame, programTileGreen));
    ASSERT_TRUE(eventually([&] {
        return countPixels(0, 0, screenWidth(), screenHeight(),
                           [](uint32_t p) { return p == ordersOrange || p == stockBlue; })
            > 150 * 80;
    })) << log();
    ASSERT_TRUE(clickTile(frame, javaTileOrange));
    ASSERT_TRUE(eventually([&] {
        return countPixels(0, 0, screenWidth(), screenHeight(), [](uint32_t p) { return p == swingGreen; })
            > 240 * 160 * 8 / 10;
    }, 60000)) << log();

    // The close box, "Yes": the program ends by itself, and the script with it.
    click(frame.x + frame.width - 26, frame.y + 19);
    int yesX = 0, yesY = 0;
    ASSERT_TRUE(eventually([&] {
        return findPixel(yesOrange, frame.x + frame.width / 2, frame.y + frame.height - 90, frame.width / 2 - 1, 58,
                         yesX, yesY);
    })) << log();
    click(yesX + 10, yesY + 8);
    int code = -1;
    ASSERT_TRUE(run.ended(code, 60000)) << log();
    EXPECT_EQ(code, 0) << "the program's end, as the script saw it; the log:\n" << log();
    EXPECT_NE(log().find("Orvex closed!"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Rounds, DemoExitProgramTest, testing::Range(1, 21));
