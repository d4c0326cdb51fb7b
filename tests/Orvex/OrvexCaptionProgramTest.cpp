// The main window's caption as a user works it on a real `orvex`: each of its
// actions many times in a row, every time right, with the X server's own
// pointer. The suite also runs under openbox ("openbox." tests), whose focus
// clicks grab the pointer around a press.
#include "UProcessCommImpl.h"

#include "ProgramTestSupport.h"

#include <fstream>
#include <string>

namespace {

using namespace program_test;

constexpr int repeats = 20;
constexpr uint32_t captionRed = 0xB40014u;
constexpr const char* sessionId = "caption";
// The restored frame (900 x 650, first placed in the middle of the screen).
constexpr int restoredWidth = 900;
constexpr int restoredHeight = 650;
// The caption's boxes, by their middle's distance from the window's right
// edge, and the height of their middle.
constexpr int closeFromRight = 26;
constexpr int maxFromRight = 62;
constexpr int minFromRight = 98;
constexpr int boxMiddleY = 19;

class OrvexCaptionProgramTest : public testing::Test, protected ProgramScreen {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(ui_test::usePrivateDisplay()) << "no X server (or window manager) for the program";
        setenv("XDG_SESSION_ID", sessionId, 1);
        fs::create_directories(sandbox() / "tmp");
        setenv("TMPDIR", (sandbox() / "tmp").c_str(), 1);
        setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (sandbox() / "no-bus").string()).c_str(), 1);
        ASSERT_TRUE(open());
        fs::create_directories(workFolder());
        // A service and push server that nobody answers.
        std::ofstream(workFolder() / "setting.cfg")
            << "OrvexCloud=http://127.0.0.1:1\nOrvexCloudBackup=http://127.0.0.1:1\nPushServer=ws://127.0.0.1:1\n";
        program = placeProgram(sandbox() / "bin" / "orvex");
    }
    void TearDown() override { close(); }

    // The program's shown frame, or an empty rectangle while it shows none.
    ScreenRect frame()
    {
        const Window window = programWindow(orvex->pid);
        return window ? windowRect(window) : ScreenRect {};
    }
    ScreenRect screen() { return ScreenRect {0, 0, screenWidth(), screenHeight()}; }
    // The frame fills the screen (no panel takes a part) with its band painted.
    bool maximized()
    {
        const ScreenRect r = frame();
        return r == screen() && pixel(r.x + r.width / 2, r.y + 4) == captionRed;
    }
    bool restored()
    {
        const ScreenRect r = frame();
        return r.width == restoredWidth && r.height == restoredHeight && pixel(r.x + r.width / 2, r.y + 4) == captionRed;
    }
    bool gone() { return frame().width == 0; }

    // Starts the program and waits for its frame, maximized, with the status
    // bar painted.
    void start()
    {
        orvex = std::make_unique<Program>(program, std::vector<std::string> {});
        ASSERT_TRUE(orvex->started);
        ASSERT_TRUE(eventually([&] {
            const ScreenRect r = frame();
            return maximized() && pixel(r.x + r.width / 2, r.y + r.height - 4) == 0xF8F8F8u;
        })) << "no maximized frame";
        // The caption takes the pointer once its boxes light up under it.
        const ScreenRect r = frame();
        move(r.x + r.width - maxFromRight, r.y + boxMiddleY);
        ASSERT_TRUE(eventually([&] { return pixel(r.x + r.width - maxFromRight - 9, r.y + 10) != captionRed; }));
    }
    // What another start of the program does: asks the instance to bring its
    // window forward.
    void askToOpen()
    {
        UProcessCommImpl client;
        ASSERT_TRUE(client.connect(UString("Quarrin_Orvex_") + sessionId));
        EXPECT_EQ(client.request(UString("{\"identifier\": \"open\"}")), UString("OK"));
    }
    void clickBox(int fromRight)
    {
        const ScreenRect r = frame();
        click(r.x + r.width - fromRight, r.y + boxMiddleY);
    }
    // A place on the band that no caption item covers: left of the boxes.
    void bandPoint(int& x, int& y)
    {
        const ScreenRect r = frame();
        x = r.x + r.width - 200;
        y = r.y + 20;
    }

    fs::path program;
    std::unique_ptr<Program> orvex;
};

} // namespace

TEST_F(OrvexCaptionProgramTest, TheMaximiseBoxRestoresAndMaximisesTheWindowEveryTime)
{
    start();
    for (int i = 0; i < repeats; ++i) {
        clickBox(maxFromRight);
        ASSERT_TRUE(eventually(([&] { return restored(); }), 10000)) << "restore " << i;
        clickBox(maxFromRight);
        ASSERT_TRUE(eventually(([&] { return maximized(); }), 10000)) << "maximise " << i;
    }
}

TEST_F(OrvexCaptionProgramTest, TheMinimiseBoxSendsTheWindowAwayEveryTimeAndItComesBackMaximized)
{
    start();
    for (int i = 0; i < repeats; ++i) {
        clickBox(minFromRight);
        ASSERT_TRUE(eventually(([&] { return gone(); }), 10000)) << "minimise " << i;
        askToOpen();
        ASSERT_TRUE(eventually(([&] { return maximized(); }), 10000)) << "back " << i;
    }
}

TEST_F(OrvexCaptionProgramTest, TheCloseBoxSendsTheWindowToTheTaskBarEveryTime)
{
    start();
    for (int i = 0; i < repeats; ++i) {
        clickBox(closeFromRight);
        ASSERT_TRUE(eventually(([&] { return gone(); }), 10000)) << "close " << i;
        ASSERT_TRUE(orvex->running());
        askToOpen();
        ASSERT_TRUE(eventually(([&] { return maximized(); }), 10000)) << "back " << i;
    }
}

TEST_F(OrvexCaptionProgramTest, ADragOfTheBandMovesTheWindowByTheDragEveryTime)
{
    start();
    clickBox(maxFromRight);
    ASSERT_TRUE(eventually(([&] { return restored(); }), 10000));
    for (int i = 0; i < repeats; ++i) {
        const ScreenRect before = frame();
        // Down and right, then back: the window stays on the screen.
        const int dx = i % 2 ? -40 : 40;
        const int dy = i % 2 ? -30 : 30;
        int x = 0;
        int y = 0;
        bandPoint(x, y);
        move(x, y);
        button(true);
        for (int step = 1; step <= 4; ++step)
            move(x + dx * step / 4, y + dy * step / 4);
        // The window follows the pointer before the button goes up; the hand
        // keeps moving a little, as a user's does, until the move has taken
        // the pointer.
        ASSERT_TRUE(eventually(([&] {
            move(x + dx + 1, y + dy);
            move(x + dx, y + dy);
            return frame().x == before.x + dx && frame().y == before.y + dy;
        }), 10000)) << "drag " << i << ": " << testing::PrintToString(frame());
        button(false);
        // The next press comes once the move let the pointer go.
        ASSERT_TRUE(eventually(([&] { return restored() && pointerFree(); }), 10000));
        EXPECT_EQ(frame(), (ScreenRect {before.x + dx, before.y + dy, before.width, before.height})) << "drag " << i;
    }
}

TEST_F(OrvexCaptionProgramTest, ADoubleClickOnTheBandMaximisesAndRestoresEveryTime)
{
    start();
    clickBox(maxFromRight);
    ASSERT_TRUE(eventually(([&] { return restored(); }), 10000));
    for (int i = 0; i < repeats; ++i) {
        int x = 0;
        int y = 0;
        bandPoint(x, y);
        click(x, y);
        click(x, y);
        ASSERT_TRUE(eventually(([&] { return maximized(); }), 10000)) << "maximise " << i;
        bandPoint(x, y);
        click(x, y);
        click(x, y);
        ASSERT_TRUE(eventually(([&] { return restored(); }), 10000)) << "restore " << i;
    }
}

TEST_F(OrvexCaptionProgramTest, TheBoxesLightUpUnderThePointerAndGoDarkWhenItLeavesAlsoAfterAClick)
{
    start();
    const ScreenRect r = frame();
    // A box's corner shows its hover fill over the band's red.
    const auto lit = [&](int fromRight) { return pixel(r.x + r.width - fromRight - 9, r.y + 10) != captionRed; };
    for (int i = 0; i < 3; ++i) {
        for (const int box : {closeFromRight, maxFromRight, minFromRight}) {
            move(r.x + r.width - box, r.y + boxMiddleY);
            ASSERT_TRUE(eventually(([&] { return lit(box); }), 10000)) << box;
            move(r.x + r.width / 2, r.y + r.height / 2);
            ASSERT_TRUE(eventually(([&] { return !lit(box); }), 10000)) << box;
        }
        // A click in the client area (a window manager grabs the pointer
        // around it), then the boxes again.
        click(r.x + r.width / 2, r.y + r.height / 2);
    }
}
