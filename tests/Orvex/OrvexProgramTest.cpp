// The program itself, as users start it (ProgramTestSupport.h), with no
// session bus; the stand-in service answers the sign-in.
#include "FileLock.h"
#include "LoginDigestStore.h"
#include "KeyringSupport.h"
#include "NamedPipe.h"
#include "ServiceTestPeer.h"
#include "UCryptMD5.h"
#include "UCryptSha1.h"
#include "UProcessCommImpl.h"

#include "ProgramTestSupport.h"

#include <X11/Xlib.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace program_test;

constexpr uint32_t captionRed = 0xB40014u;
constexpr const char* sessionId = "t1";

class OrvexProgramTest : public testing::Test, protected ProgramScreen {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(ui_test::usePrivateDisplay()) << "no X server for the program";
        // The program's children see the test's own session, temporary folder
        // and no session bus.
        setenv("XDG_SESSION_ID", sessionId, 1);
        fs::create_directories(sandbox() / "tmp");
        setenv("TMPDIR", (sandbox() / "tmp").c_str(), 1);
        setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (sandbox() / "no-bus").string()).c_str(), 1);
        ASSERT_TRUE(open());
        program = placeProgram(sandbox() / "bin" / "orvex");
        writeSettings("");
    }
    void TearDown() override { close(); }

    // The lines, and for what they leave out a service and a push server that
    // nobody answers: the launch asks both, and no test reaches further than
    // its own loopback.
    static std::string withOfflineDefaults(const std::string& lines)
    {
        std::string all = lines;
        if (!all.empty() && all.back() != '\n')
            all += '\n';
        for (const char* line : {"OrvexCloud=http://127.0.0.1:1", "OrvexCloudBackup=http://127.0.0.1:1",
                                 "PushServer=ws://127.0.0.1:1"}) {
            const std::string key = std::string(line).substr(0, std::string(line).find('=') + 1);
            if (all.find(key) != 0 && all.find("\n" + key) == std::string::npos)
                all += std::string(line) + "\n";
        }
        return all;
    }
    void writeSettings(const std::string& lines)
    {
        fs::create_directories(workFolder());
        std::ofstream(workFolder() / "setting.cfg") << withOfflineDefaults(lines);
    }
    // The process id the instance wrote to "procid".
    pid_t instanceId(const fs::path& work = workFolder())
    {
        return static_cast<pid_t>(std::atoi(readText(work / "procid").c_str()));
    }
    bool isInstance(const Program& running) { return instanceId() == running.pid; }

    fs::path program;
};

} // namespace

TEST_F(OrvexProgramTest, TheFrameOpensMaximizedWithItsCaptionLogoAndStatusBarAndClosesToTheTaskBar)
{
    Program orvex(program, {});
    ASSERT_TRUE(orvex.started);
    Window window = 0;
    int x = 0, y = 0, width = 0, height = 0;
    ASSERT_TRUE(eventually([&] {
        return (window = programWindow(orvex.pid)) != 0 && windowRect(window, x, y, width, height)
            && width == DisplayWidth(display, 0) && pixel(x + width - 300, y + 20) == captionRed;
    })) << width << " x " << height;
    // The logo's white letters at the left of the band; the close glyph.
    EXPECT_GT(lightPixels(x + 2, y + 12, 56, 26), 30);
    EXPECT_GT(lightPixels(x + width - 36, y + 9, 20, 20), 8);
    // The status bar along the bottom, the home area above it.
    ASSERT_TRUE(eventually([&] { return pixel(x + width / 2, y + height - 4) == 0xF8F8F8u; }));
    EXPECT_EQ(pixel(x + 40, y + height / 3), 0xFFFFFFu);

    // Without "CloseExit" the close box sends the window away; the program lives on.
    click(x + width - 26, y + 19);
    ASSERT_TRUE(eventually([&] { return programWindow(orvex.pid) == 0; }));
    EXPECT_TRUE(orvex.running());
    kill(orvex.pid, SIGTERM);
    int code = -1;
    ASSERT_TRUE(orvex.ended(code));
    EXPECT_EQ(code, 0);
}

TEST_F(OrvexProgramTest, ALaterStartHandsItsCommandLineToTheInstanceAndEndsWithOne)
{
    Program first(program, {});
    ASSERT_TRUE(eventually([&] { return isInstance(first) && programWindow(first.pid) != 0; }));
    const fs::path request = sandbox() / "my apps" / "x y.esc";
    fs::create_directories(request.parent_path());
    std::ofstream(request) << "<app/>";

    int code = -1;
    Program open(program, {});
    ASSERT_TRUE(open.ended(code));
    EXPECT_EQ(code, 1);
    Program command(program, {"/-c", request.string()});
    ASSERT_TRUE(command.ended(code));
    EXPECT_EQ(code, 1);

    EXPECT_TRUE(isInstance(first)) << "the instance stays the instance";
    // The instance's log is written by a thread of its own: the lines come.
    const auto logged = [](const std::string& line) {
        return eventually([&] { return programLog().find(line) != std::string::npos; });
    };
    EXPECT_TRUE(logged("onProcessRequest: {\"identifier\": \"open\"}")) << programLog();
    // The argument with blanks arrived whole.
    EXPECT_TRUE(logged("Process command line: /-c \"" + request.string() + "\"")) << programLog();
    EXPECT_TRUE(logged("request app size: 1, first app: " + request.string())) << programLog();
}

TEST_F(OrvexProgramTest, ANumberTheRunningInstanceAnswersBecomesTheExitCode)
{
    // The test plays the running instance of the session.
    const std::string lock = NamedPipe::folder() + "/XXX_051730C4-C823-4BA5-965D-F768C1E1FBBB_" + sessionId + ".lock";
    const FileLock held(lock, FileLock::Wait::No);
    ASSERT_TRUE(held.isLocked());
    UProcessCommImpl instance;
    std::vector<std::string> requests;
    instance.requestHandler = [&](const UString& text) {
        requests.push_back(text.str());
        return UString(text.str().find("hello") != std::string::npos ? "Orvex" : "7");
    };
    ASSERT_TRUE(instance.bind(UString("Quarrin_Orvex_") + sessionId));

    Program later(program, {"orvex://start/app1"});
    int code = -1;
    ASSERT_TRUE(later.ended(code));
    EXPECT_EQ(code, 7);
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1], "{\"identifier\": \"command\", \"commandLine\": \"orvex://start/app1\"}");
}

// The ten seconds the later start gives the instance in all are checked on a
// clock of the test's own (MainControllerTest); here the program's outcome.
TEST_F(OrvexProgramTest, ALaterStartGivesUpOnASilentInstanceAndEndsWithOne)
{
    Program first(program, {});
    ASSERT_TRUE(eventually([&] { return isInstance(first) && programWindow(first.pid) != 0; }));
    // Stopped: it holds the lock and the pipe but answers nothing.
    kill(first.pid, SIGSTOP);
    Program later(program, {"/s"});
    int code = -1;
    // Ten seconds for each of its eleven attempts would be nearly two minutes.
    const bool ended = later.ended(code, 60000);
    kill(first.pid, SIGCONT);
    ASSERT_TRUE(ended);
    EXPECT_EQ(code, 1) << "another live instance";
    EXPECT_NE(programLog().find("maybe other orvex instance is running, retry: 9"), std::string::npos)
        << "every attempt was made";
}

TEST_F(OrvexProgramTest, TheCopySwitchPlacesTheProgramAndTheCopyReplacesTheStarter)
{
    const fs::path target = sandbox() / "installed" / "orvex";
    fs::create_directories(target.parent_path());
    Program starter(program, {"/d", target.string()});
    int code = -1;
    ASSERT_TRUE(starter.ended(code));
    EXPECT_EQ(code, 1) << "a started copy ends the starter";
    ASSERT_TRUE(fs::exists(target));
    EXPECT_EQ(fs::file_size(target), fs::file_size(program));
    EXPECT_NE(fs::status(target).permissions() & fs::perms::owner_exec, fs::perms::none);
    // The copy, started with "/t" and the starter's id, became the instance.
    pid_t copy = 0;
    ASSERT_TRUE(eventually([&] {
        copy = instanceId();
        return copy > 0 && executableOf(copy) == target.string();
    }));
    EXPECT_TRUE(eventually([] { return programLog().find("the preprocess first arg is : /t") != std::string::npos; }));
    kill(copy, SIGTERM);
    EXPECT_TRUE(eventually([&] { return kill(copy, 0) != 0; }));
}

TEST_F(OrvexProgramTest, AProgramInTheTemporaryFolderHandsOverToItsInstalledCopyAndEndsWithThree)
{
    const fs::path temporary = placeProgram(sandbox() / "tmp" / "download" / "orvex");
    Program downloaded(temporary, {});
    int code = -1;
    ASSERT_TRUE(downloaded.ended(code));
    EXPECT_EQ(code, 3);
    // Without an autostart entry the copy goes to the desktop.
    const fs::path installed = fs::path(std::getenv("HOME")) / "Desktop" / "orvex";
    pid_t copy = 0;
    ASSERT_TRUE(eventually([&] {
        copy = instanceId();
        return copy > 0 && executableOf(copy) == installed.string();
    }));
    kill(copy, SIGTERM);
    EXPECT_TRUE(eventually([&] { return kill(copy, 0) != 0; }));
}

TEST_F(OrvexProgramTest, AProgramInTheTemporaryFolderWithoutAPermanentPlaceStartsThereAsTheInstance)
{
    // A clone below the temporary folder with its desktop there too: a copy on that desktop
    // would be in the temporary folder again and hand over again, without end.
    const fs::path userDirs = fs::path(std::getenv("XDG_CONFIG_HOME")) / "user-dirs.dirs";
    std::ofstream(userDirs) << "XDG_DESKTOP_DIR=\"" << (sandbox() / "tmp" / "Desktop").string() << "\"\n";
    const fs::path temporary = placeProgram(sandbox() / "tmp" / "clone" / "orvex");
    Program orvex(temporary, {});
    EXPECT_TRUE(eventually([&] { return isInstance(orvex) && programWindow(orvex.pid) != 0; })) << programLog();
    EXPECT_TRUE(orvex.running());
    EXPECT_FALSE(fs::exists(sandbox() / "tmp" / "Desktop" / "orvex"));
    EXPECT_TRUE(eventually([] { return programLog().find("is temporary too: it starts where it is") != std::string::npos; }))
        << programLog();
    EXPECT_EQ(programLog().find("DuplicateAndReload:"), std::string::npos) << programLog();
    fs::remove(userDirs);
}

TEST_F(OrvexProgramTest, AProgramWithSettingsBesideItKeepsItsDataThere)
{
    const fs::path portable = placeProgram(sandbox() / "portable" / "orvex");
    std::ofstream(portable.parent_path() / "setting.cfg") << withOfflineDefaults("");
    Program orvex(portable, {});
    ASSERT_TRUE(eventually([&] { return instanceId(portable.parent_path()) == orvex.pid; }));
    EXPECT_FALSE(fs::exists(workFolder() / "procid"));
    EXPECT_TRUE(eventually([&] { return fs::exists(portable.parent_path() / "log"); }));
}

TEST_F(OrvexProgramTest, TheLoginPageRefusesAWrongPasswordAndSignsTheDemoUserIn)
{
    ServiceTestPeer service;
    ASSERT_TRUE(service.ok());
    service.command("account demo demo");
    writeSettings("OrvexCloud=" + service.base("primary") + "\nOrvexCloudBackup=" + service.base("backup")
                  + "\nUseVellumFirst=1\n");
    Program orvex(program, {});
    LoginPage page;
    ASSERT_TRUE(waitForLoginPage(orvex.pid, page));
    ASSERT_TRUE(signIn(page, "wrong", "Login failed!")) << programLog();
    EXPECT_EQ(programLog().find("user login finished"), std::string::npos);
    ASSERT_TRUE(signIn(page, "demo", "user login finished, user id is : 10001")) << programLog();
    const PeerRequest login = service.lastRequest("user/loginwithca.rest");
    EXPECT_NE(login.body.find("\"username\":\"demo\""), std::string::npos) << login.body;
}

TEST_F(OrvexProgramTest, ALoginWithAutoLoginSignsTheNextStartInByItselfAndDigestsInTheSettingsAreNeverUsed)
{
    if (!keyringDaemonsInstalled())
        GTEST_SKIP() << "no keyring daemon on this machine";
    // The programs this test starts find the keyring on the test's own bus.
    const std::unique_ptr<PrivateKeyring> keyring = startPrivateKeyring();
    ASSERT_NE(keyring, nullptr);
    ServiceTestPeer service;
    ASSERT_TRUE(service.ok());
    // The program signs in to the stand-in: its logins are remembered at that address.
    uptr<LoginDigestStore> store = LoginDigestStore::create(UString(service.base("primary")));
    service.command("account demo demo");
    writeSettings("OrvexCloud=" + service.base("primary") + "\nOrvexCloudBackup=" + service.base("backup")
                  + "\nUseVellumFirst=1\n");
    const std::string md5 = UCryptMD5().digest(UString("demo")).str();
    const std::string sha1 = UCryptSha1().digest(UString("demo")).str();
    {
        Program first(program, {});
        LoginPage page;
        ASSERT_TRUE(waitForLoginPage(first.pid, page));
        // "Auto Login": its box turns red once checked.
        const auto autoChecked = [&] {
            const uint32_t p = pixel(page.left + 293, page.top + 151);
            return (p >> 16 & 0xFF) > 150 && (p >> 8 & 0xFF) < 90 && (p & 0xFF) < 90;
        };
        for (int attempt = 0; attempt < 5 && !autoChecked(); ++attempt) {
            click(page.left + 293, page.top + 151);
            eventually(autoChecked, 2000);
        }
        ASSERT_TRUE(autoChecked());
        ASSERT_TRUE(signIn(page, "demo", "user login finished, user id is : 10001")) << programLog();
        UString keptMd5, keptSha1;
        ASSERT_TRUE(eventually([&] { return store->load("demo", keptMd5, keptSha1); }));
        EXPECT_EQ(keptMd5, UString("{" + md5 + "}"));
        EXPECT_EQ(keptSha1, UString("{" + sha1 + "}"));
        kill(first.pid, SIGTERM);
        int code = -1;
        ASSERT_TRUE(first.ended(code));
    }
    const std::string settings = readText(workFolder() / "setting.cfg");
    EXPECT_NE(settings.find("LastLoginUser=demo"), std::string::npos) << settings;
    EXPECT_EQ(settings.find(md5), std::string::npos) << settings;
    EXPECT_EQ(settings.find(sha1), std::string::npos) << settings;

    // Digests of another password, planted in the settings as an old version
    // kept them: never sent, and gone after the start.
    const std::string planted = UCryptMD5().digest(UString("planted")).str();
    std::ofstream(workFolder() / "setting.cfg", std::ios::app)
        << "LoginString={" << planted << "}\nLoginShaString={" << UCryptSha1().digest(UString("planted")).str()
        << "}\n";
    service.command("clearlog");
    Program second(program, {});
    ASSERT_TRUE(eventually([&] {
        const std::string log = programLog();
        size_t count = 0;
        for (size_t at = log.find("user login finished"); at != std::string::npos;
             at = log.find("user login finished", at + 1))
            ++count;
        return count == 2;
    })) << programLog();
    const PeerRequest login = service.lastRequest("user/loginwithca.rest");
    EXPECT_NE(login.body.find("\"password\":\"" + md5 + "\""), std::string::npos) << login.body;
    EXPECT_NE(login.body.find("\"shaPwd\":\"" + sha1 + "\""), std::string::npos) << login.body;
    EXPECT_EQ(login.body.find(planted), std::string::npos) << login.body;
    const std::string after = readText(workFolder() / "setting.cfg");
    EXPECT_EQ(after.find("LoginString"), std::string::npos) << after;
    EXPECT_EQ(after.find("LoginShaString"), std::string::npos) << after;
    EXPECT_NE(programLog().find("a remembered login found in the settings was removed unused"), std::string::npos);
    // Only the one login of the start reached the stand-in.
    size_t logins = 0;
    for (const std::string& line : service.log())
        logins += line.find("/api/user/loginwithca.rest") != std::string::npos;
    EXPECT_EQ(logins, 1u);
    kill(second.pid, SIGTERM);
    int code = -1;
    EXPECT_TRUE(second.ended(code));
}

TEST_F(OrvexProgramTest, UninstallTakesTheDesktopIntegrationAwayAndTheProgramFileAfterTheEnd)
{
    const fs::path installed = placeProgram(sandbox() / "installed" / "orvex");
    Program orvex(installed, {});
    Window window = 0;
    int x = 0, y = 0, width = 0, height = 0;
    ASSERT_TRUE(eventually([&] {
        return isInstance(orvex) && (window = programWindow(orvex.pid)) != 0 && windowRect(window, x, y, width, height)
            && width == DisplayWidth(display, 0);
    }));
    // The start registered the program's autostart.
    const fs::path autostart = fs::path(std::getenv("XDG_CONFIG_HOME")) / "autostart" / "Orvex.desktop";
    ASSERT_TRUE(eventually([&] { return fs::exists(autostart); }));

    // A later start asks the instance to uninstall: it asks the user.
    Program later(installed, {"/u"});
    int code = -1;
    ASSERT_TRUE(later.ended(code));
    EXPECT_EQ(code, 1);
    // The question's Yes is its default button, the rightmost, above the status bar.
    int yesX = -1, yesY = -1;
    ASSERT_TRUE(eventually([&] {
        for (int row = y + height - 32; row > y + height - 120 && yesX < 0; row -= 4)
            for (int column = x + width - 2; column > x + width - 300; column -= 2)
                if (pixel(column, row) == 0xFF5630u) {
                    yesX = column - 20;
                    yesY = row;
                    break;
                }
        return yesX >= 0;
    }));
    click(yesX, yesY);
    ASSERT_TRUE(orvex.ended(code));
    EXPECT_EQ(code, 0);
    EXPECT_FALSE(fs::exists(installed)) << "the program file goes after the end";
    EXPECT_FALSE(fs::exists(autostart));
}


TEST_F(OrvexProgramTest, TheScriptConsoleRunsAPrintAndTheProgramEndsCleanlyWhileAStartedCommandStillPrints)
{
    Program orvex(program, {});
    Window window = 0;
    int x = 0, y = 0, width = 0, height = 0;
    ASSERT_TRUE(eventually([&] {
        return isInstance(orvex) && (window = programWindow(orvex.pid)) != 0 && windowRect(window, x, y, width, height)
            && width == DisplayWidth(display, 0) && pixel(x + width / 2, y + height - 4) == 0xF8F8F8u;
    }));

    // "New Script", posted to the window by another program of the user.
    UProcessCommImpl client;
    client.replyTimeoutMs = 10000;
    ASSERT_TRUE(client.connect(UString("Quarrin_Orvex_") + sessionId));
    EXPECT_EQ(client.request(UString("{\"identifier\": \"menucommand\", \"command\": 32804}")), UString("OK"));
    // The console's toolbar: Run is the button with the green triangle.
    constexpr uint32_t runGreen = 0x2E9A3Eu;
    int runX = 0, runY = 0;
    // The page slides in from the right: the button counts once it stands
    // still and the toolbar reaches the window's left edge.
    ASSERT_TRUE(eventually([&] {
        const int lastX = runX;
        const int lastY = runY;
        return findPixel(runGreen, x, y + 40, 400, 200, runX, runY) && runX == lastX && runY == lastY
            && pixel(x + 4, runY) == 0xF8F8F8u;
    }));
    runY += 4;

    // The editor takes the keyboard when the slide has ended, which the screen
    // does not show: a click into it (below the toolbar) gives it the keys that
    // follow, whenever the program gets to them.
    const auto dark = [](uint32_t rgb) { return (rgb >> 16) < 0x80 && (rgb >> 8 & 0xFF) < 0x80 && (rgb & 0xFF) < 0x80; };
    const int textTop = runY + 20;
    const int blank = countPixels(x + 2, textTop, 600, 60, dark);
    click(x + 200, runY + 120);
    // A script that starts a command printing in the background, then prints
    // itself.
    typeText("os.execute('for i in $(seq 600); do echo tick || exit; sleep 0.05; done &')\nprint('started')");
    // Its two lines stand in the editor before Run is pressed.
    int lastDark = -1;
    ASSERT_TRUE(eventually([&] {
        const int now = countPixels(x + 2, textTop, 600, 60, dark);
        const bool settled = now == lastDark && now > blank + 300;
        lastDark = now;
        return settled;
    })) << "the typed script does not show in the editor";
    click(runX, runY);
    // The output pane (100 pixels above the status bar) shows green lines.
    const auto green = [](uint32_t rgb) { return (rgb >> 8 & 0xFF) > 0x50 && (rgb >> 16) < 0x50 && (rgb & 0xFF) < 0x50; };
    ASSERT_TRUE(eventually([&] {
        return windowRect(window, x, y, width, height) && countPixels(x + 1, y + height - 30 - 100, 300, 98, green) > 20;
    }));

    // Closed while the command still prints into the console: a clean end.
    kill(orvex.pid, SIGTERM);
    int code = -1;
    ASSERT_TRUE(orvex.ended(code));
    EXPECT_EQ(code, 0);
}
