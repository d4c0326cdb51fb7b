// The launch of the real program against the service stand-in: the launcher's
// path in the registry, the user-app rows once the apps are in, the push
// server and its addresses asked of the service, and whether the window comes
// forward after loading. Each test has its own X server, data folders and copy
// of the program.
#include "MPTool.h"
#include "ServiceTestPeer.h"
#include "UIWindowSupport.h"
#include "USQLite.h"

#include <gtest/gtest.h>

// X11 after the test framework: its macros (None) would break the framework.
#include "ProcessWindows.h"

#include <X11/Xlib.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

bool waitFor(const std::function<bool()>& done, int timeoutMs = 30000)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

fs::path work()
{
    return fs::path(std::getenv("XDG_DATA_HOME")) / "Orvex";
}

// A running program, ended when the object goes.
struct Launched {
    pid_t pid = 0;
    ~Launched()
    {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
};

class LaunchProgramTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(ui_test::usePrivateDisplay()) << "no X server for the program";
        setenv("XDG_SESSION_ID", "launch", 1);
        // The program's folder is no temporary one (a program started from
        // there hands over to an installed copy).
        const fs::path temporary = fs::path(std::getenv("ORVEX_TEST_SANDBOX")) / "tmp";
        fs::create_directories(temporary);
        setenv("TMPDIR", temporary.c_str(), 1);
        setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (work() / "no-bus").string()).c_str(), 1);
        display = XOpenDisplay(nullptr);
        ASSERT_NE(display, nullptr);
        ASSERT_TRUE(peer.ok());
        // The program's own file (a link of the built one) under a path of this test.
        program = fs::path(std::getenv("ORVEX_TEST_SANDBOX")) / "bin" / "Orvex-Launch";
        fs::create_directories(program.parent_path());
        fs::create_hard_link(fs::path(ORVEX_BINARY_DIR) / "Orvex" / "orvex", program);
        fs::create_directories(work() / "apps" / "ledger");
        std::ofstream(work() / "apps" / "ledger" / "client.esc")
            << "<app><name>Ledger</name><id>ledger</id><start><profile><exe main=\"/opt/ledger/run\"/>"
               "</profile></start></app>";
        std::ofstream(work() / "setting.cfg") << "OrvexCloud=" << peer.base("primary") << "\nOrvexCloudBackup="
                                               << peer.base("backup") << "\nPushServer=ws://127.0.0.1:1\n";
    }
    void TearDown() override
    {
        if (display)
            XCloseDisplay(display);
    }

    void start(Launched& launched, const std::vector<std::string>& arguments)
    {
        std::vector<std::string> args {program.string()};
        args.insert(args.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (std::string& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        ASSERT_EQ(posix_spawn(&launched.pid, argv[0], nullptr, nullptr, argv.data(), environ), 0);
    }

    // The app's row of the user "anonymous" once the launch wrote it.
    static bool hasUserAppRow(const char* appId)
    {
        if (!fs::exists(work() / "Orvex.db"))
            return false;
        uptr<USQLite> database = USQLite::create(UString((work() / "Orvex.db").string()));
        return database
            && database->queryInt(UString("SELECT COUNT(*) FROM UserApps WHERE appid = ? AND userid = ? AND status = 0"),
                                  {UValue(UString(appId)), UValue(UString("anonymous"))})
            == 1;
    }
    static std::string programLog()
    {
        std::string text;
        std::error_code error;
        for (const auto& entry : fs::recursive_directory_iterator(work() / "log", error)) {
            std::ifstream in(entry.path(), std::ios::binary);
            text += std::string(std::istreambuf_iterator<char>(in), {});
        }
        return text;
    }
    bool requested(const std::string& path)
    {
        for (const std::string& line : peer.log())
            if (line.find(path) != std::string::npos)
                return true;
        return false;
    }

    ServiceTestPeer peer;
    Display* display = nullptr;
    fs::path program;
};

} // namespace

TEST_F(LaunchProgramTest, TheLaunchWritesThePathListsTheAppsAndAsksForThePushServer)
{
    const struct {
        const char* name;
        std::function<void(const fs::path&)> before;
    } cases[] = {
        {"missing", [](const fs::path&) { MPTool::instance()->writeRegistry(UString("PathName"), UValue(), UString("Orvex")); }},
        {"a number", [](const fs::path&) { MPTool::instance()->writeRegistry(UString("PathName"), UValue(int32_t(5)), UString("Orvex")); }},
        {"other letter case",
         [](const fs::path& path) {
             std::string upper = path.string();
             for (char& c : upper)
                 c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
             MPTool::instance()->writeRegistry(UString("PathName"), UValue(UString(upper)), UString("Orvex"));
         }},
    };
    for (const auto& c : cases) {
        c.before(program);
        fs::remove(work() / "Orvex.db");
        Launched launched;
        start(launched, {"/s"});
        ASSERT_TRUE(waitFor([] { return hasUserAppRow("ledger"); })) << c.name;
        ASSERT_TRUE(waitFor([&] { return requested("user/iplabel.rest"); })) << c.name;
        EXPECT_TRUE(requested("user/pushserver.rest")) << c.name;
        const UValue path = MPTool::instance()->readRegistry(UString("PathName"), UString("Orvex"));
        EXPECT_EQ(path.kind(), UValue::String) << c.name;
        EXPECT_EQ(path.toString().str(), program.string()) << c.name;
        kill(launched.pid, SIGTERM);
        EXPECT_TRUE(waitFor([&] { return waitpid(launched.pid, nullptr, WNOHANG) == launched.pid; })) << c.name;
        launched.pid = 0;
    }
}

TEST_F(LaunchProgramTest, TheWindowComesForwardAfterLoadingUnlessTheStartIsSilent)
{
    const struct {
        std::vector<std::string> arguments;
        bool shown;
    } cases[] = {
        {{}, true},
        {{"/s"}, false},
        {{"orvex://silencestart"}, false},
    };
    for (const auto& c : cases) {
        fs::remove(work() / "Orvex.db");
        Launched launched;
        start(launched, c.arguments);
        const std::string name = c.arguments.empty() ? "(none)" : c.arguments.front();
        // The rows are written after the window's decision was taken.
        ASSERT_TRUE(waitFor([] { return hasUserAppRow("ledger"); })) << name;
        if (c.shown)
            EXPECT_TRUE(waitFor([&] { return x11_test::windowOfProcess(display, launched.pid) != 0; })) << name;
        else
            EXPECT_EQ(x11_test::windowOfProcess(display, launched.pid), 0u) << name;
        kill(launched.pid, SIGTERM);
        EXPECT_TRUE(waitFor([&] { return waitpid(launched.pid, nullptr, WNOHANG) == launched.pid; })) << name;
        launched.pid = 0;
    }
}

TEST_F(LaunchProgramTest, AStartRequestOfTheCommandLineWaitsUntilTheAppsAreTheUsersAndFindsItsApp)
{
    // A work folder whose apps have no rows yet (a first start, or a table made anew):
    // the launch writes them after the load, and the request must not be looked up
    // before.
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE(run);
        fs::remove(work() / "Orvex.db");
        fs::remove_all(work() / "log");
        Launched launched;
        start(launched, {"/s", "orvex://start/ledger"});
        ASSERT_TRUE(waitFor([] { return programLog().find("The request app ") != std::string::npos; })) << programLog();
        EXPECT_NE(programLog().find("The request app orvex://start/ledger is found, id ledger"), std::string::npos)
            << programLog();
        EXPECT_EQ(programLog().find("The request app ledger is not found"), std::string::npos) << programLog();
        kill(launched.pid, SIGTERM);
        EXPECT_TRUE(waitFor([&] { return waitpid(launched.pid, nullptr, WNOHANG) == launched.pid; }));
        launched.pid = 0;
    }
}
