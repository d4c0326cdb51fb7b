// The self-upgrade from the shell's side, in a real main window: a signed new
// program served over https (the HTTP stand-in) and announced by the service
// stand-in, checked by the app manager, then handed over to or refused. The
// started program is a script that writes down its arguments.
// Before the fixture: its X11 headers define names the registry uses.
#include "MPTool.h"

#include "LoginWindowFixture.h"

#include "AppTestSupport.h"
#include "UpgradeTestSupport.h"
#include "TestFiles.h"

#include "UProcessComm.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

namespace {

using namespace login_test;
namespace fs = std::filesystem;

// A program of the version that writes its arguments, one a line, beside itself; then
// it stays for the seconds given.
std::string recordingProgram(const std::string& version, int staySeconds = 0)
{
    std::string bytes = "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.argv\"\n";
    if (staySeconds > 0)
        bytes += "sleep " + std::to_string(staySeconds) + "\n";
    bytes += "exit 0\n";
    bytes += '\0';
    bytes += "@(#)OrvexProductVersion:" + version;
    bytes += '\0';
    return bytes;
}

std::string readText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Whether a child of this process runs the program now (or has just ended and waits to
// be reaped): its command name is the program file's name, cut as the system cuts it.
bool childRuns(const std::string& program)
{
    const std::string name = fs::path(program).filename().string().substr(0, 15);
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        const std::string stat = readText(entry.path() / "stat");
        const size_t open = stat.find('('), close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos)
            continue;
        std::istringstream rest(stat.substr(close + 2));
        std::string state;
        long parent = 0;
        rest >> state >> parent;
        if (parent == ::getpid() && stat.substr(open + 1, close - open - 1) == name)
            return true;
    }
    return false;
}

// The single-instance server of the test, which notes whether the new program was
// already running when it was closed.
class WatchedInstanceServer : public UProcessComm {
public:
    struct Seen {
        bool closed = false;
        bool programRanAtClose = false;
    };
    WatchedInstanceServer(std::string program, std::shared_ptr<Seen> seen)
        : m_program(std::move(program))
        , m_seen(std::move(seen))
    {
    }
    bool bind(const UString& name) override { return m_inner->bind(name); }
    bool connect(const UString& name) override { return m_inner->connect(name); }
    UString request(const UString& text) override { return m_inner->request(text); }
    void close() override
    {
        if (!m_seen->closed)
            m_seen->programRanAtClose = childRuns(m_program);
        m_seen->closed = true;
        m_inner->close();
    }

private:
    uptr<UProcessComm> m_inner = UProcessComm::create();
    std::string m_program;
    std::shared_ptr<Seen> m_seen;
};

class SelfUpgradeWindowTest : public LoginWindowFixture {
protected:
    void SetUp() override
    {
        LoginWindowFixture::SetUp();
        ASSERT_TRUE(server.ok());
        AppContext::getInstance(true)->setSetting(UString("UpgradePublicKey"),
                                                  UValue(UString(upgrade_test::publicKey("rsa"))));
    }
    void TearDown() override
    {
        AppContext::getInstance(true)->setSetting(UString("UpgradePublicKey"), UValue(UString()));
        AppManager::getInstance()->dropLatestRelease();
        LoginWindowFixture::TearDown();
    }
    // Serves the release signed by `signer` ("" unsigned) and announces it.
    std::string offer(const std::string& signer, int staySeconds = 0)
    {
        const std::string name = "orvex-" + release;
        server.put(name, recordingProgram(release, staySeconds), signer);
        peer.answer("update.xml", "<m><release><version>" + release + "</version><resource href=\""
                                      + server.url(name) + "\"/></release></m>");
        return server.url(name);
    }
    // The check of the release at the address, its result kept as the update check
    // keeps it; the checked program to `program`.
    bool checkRelease(const std::string& address, UString& program)
    {
        UString bundle;
        if (!AppManager::getInstance()->upgradeClient(true, UString(address), bundle, program))
            return false;
        controller->pendingVersion = UString(release);
        controller->pendingUrl = UString(address);
        controller->pendingBundle = bundle;
        controller->pendingExe = program;
        return true;
    }
    // Spoils the checked program: changed after its check, or made one that cannot run.
    static void spoil(const UString& program, bool changeAfter, bool notRunnable)
    {
        if (changeAfter)
            std::ofstream(program.str(), std::ios::app | std::ios::binary) << "tampered";
        if (notRunnable)
            ::chmod(program.c_str(), 0600);
    }
    // "UpgradeNow", refused: the client says so and stays.
    void upgradeRefused()
    {
        controller->startSelfUpgrade();
        ASSERT_TRUE(pumpUntil([&] { return boxText() == "Orvex download and update failed."; })) << boxText();
        EXPECT_EQ(boxText("U_WAIT"), "");
        EXPECT_FALSE(closed());
    }
    bool closed() { return controller->runningState == MainController::Closing && AppManager::getInstance()->exiting; }

    std::string release = "1000.0";
    upgrade_test::ReleaseServer server {test_files::freshFolder() / "served"};
};

} // namespace

TEST_F(SelfUpgradeWindowTest, ACheckedProgramIsStartedWithTheRunningProgramsPathAndTheClientCloses)
{
    UString program;
    ASSERT_TRUE(checkRelease(offer("rsa"), program));
    controller->startSelfUpgrade();
    ASSERT_TRUE(pumpUntil([&] { return fs::exists(program.str() + ".argv"); }));
    EXPECT_EQ(readText(program.str() + ".argv"), "/d\n" + MPTool::instance()->getProgramPath().str() + "\n");
    EXPECT_TRUE(closed());
}

TEST_F(SelfUpgradeWindowTest, AMissingProgramIsDownloadedFirstThenHandedOver)
{
    const std::string address = offer("rsa");
    controller->pendingVersion = UString(release);
    controller->pendingUrl = UString(address);
    controller->pendingBundle = UString("/gone/bundle");
    controller->pendingExe = UString("/gone/orvex");
    controller->startSelfUpgrade();
    EXPECT_EQ(boxText("U_WAIT"), "Orvex download and updating ...");
    ASSERT_TRUE(pumpUntil([&] { return closed(); }));
    const fs::path downloaded =
        fs::path(AppContext::getInstance(true)->getTempPath().str()) / ("Orvex_" + release + ".bin.argv");
    ASSERT_TRUE(pumpUntil([&] { return fs::exists(downloaded); }));
    EXPECT_EQ(readText(downloaded), "/d\n" + MPTool::instance()->getProgramPath().str() + "\n");
}

TEST_F(SelfUpgradeWindowTest, NothingIsStartedWhenTheProofFailsAndTheClientStaysOpen)
{
    const struct {
        const char* name;
        const char* signer;
        bool downloaded;    // the check succeeds first
        bool changeAfter;   // the file is changed after the check
        bool notRunnable;   // the file cannot be started
    } cases[] = {
        {"a signature of another key", "other", false, false, false},
        {"a file changed after the check", "rsa", true, true, false},
        {"a start that fails", "rsa", true, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AppManager::getInstance()->dropLatestRelease();
        // A release of its own: no earlier download of another case is used again.
        release = "1000." + std::to_string(&c - cases + 1);
        const std::string address = offer(c.signer);
        UString bundle, program;
        const bool ready = AppManager::getInstance()->upgradeClient(true, UString(address), bundle, program);
        ASSERT_EQ(ready, c.downloaded);
        controller->pendingVersion = UString(release);
        controller->pendingUrl = UString(address);
        controller->pendingBundle = ready ? bundle : UString();
        controller->pendingExe = ready ? program : UString();
        spoil(program, c.changeAfter, c.notRunnable);
        upgradeRefused();
        if (ready) {
            EXPECT_FALSE(fs::exists(program.str() + ".argv"));
        }
        BaseUI::getInstance()->showBox(UString(), BaseUI::BoxError, nullptr, nullptr);
    }
}

TEST_F(SelfUpgradeWindowTest, TheInstancePipeIsClosedBeforeTheNewProgramStarts)
{
    // Closed after the start, the new program could meet the old instance's pipe and
    // hand its start over to the instance that is about to end. The new program stays a
    // moment, so that a close after its start would find it running.
    UString program;
    ASSERT_TRUE(checkRelease(offer("rsa", 3), program));
    auto seen = std::make_shared<WatchedInstanceServer::Seen>();
    auto server = std::make_unique<WatchedInstanceServer>(program.str(), seen);
    ASSERT_TRUE(server->bind(controller->pipeName()));
    controller->instanceServer = std::move(server);
    controller->startSelfUpgrade();
    ASSERT_TRUE(pumpUntil([&] { return fs::exists(program.str() + ".argv"); }));
    EXPECT_TRUE(closed());
    EXPECT_TRUE(seen->closed);
    EXPECT_FALSE(seen->programRanAtClose);
    EXPECT_EQ(controller->instanceServer, nullptr);
}

// A recorded program that fails its check at the hand-over.
struct FailedCheck {
    const char* name;
    bool changeAfter;    // the file is changed after the check
    bool notRunnable;    // the file cannot be started
};

void PrintTo(const FailedCheck& check, std::ostream* out)
{
    *out << check.name;
}

class SelfUpgradeAfterAFailedCheck : public SelfUpgradeWindowTest, public testing::WithParamInterface<FailedCheck> {};

TEST_P(SelfUpgradeAfterAFailedCheck, TheNextUpgradeFetchesTheProgramAgainAndHandsOver)
{
    const FailedCheck& c = GetParam();
    release = c.changeAfter ? "1001.1" : "1001.2";
    UString program;
    ASSERT_TRUE(checkRelease(offer("rsa"), program));
    spoil(program, c.changeAfter, c.notRunnable);
    upgradeRefused();
    BaseUI::getInstance()->showBox(UString(), BaseUI::BoxError, nullptr, nullptr);
    // "UpgradeNow" once more: the release is fetched and checked again, then handed over.
    fs::remove(program.str() + ".argv");
    controller->startSelfUpgrade();
    ASSERT_TRUE(pumpUntil([&] { return closed(); })) << boxText();
    ASSERT_TRUE(pumpUntil([&] { return fs::exists(program.str() + ".argv"); }));
    EXPECT_EQ(readText(program.str() + ".argv"), "/d\n" + MPTool::instance()->getProgramPath().str() + "\n");
}

INSTANTIATE_TEST_SUITE_P(Cases, SelfUpgradeAfterAFailedCheck,
                         testing::Values(FailedCheck{"ChangedAfterTheCheck", true, false},
                                         FailedCheck{"NotRunnable", false, true}),
                         [](const testing::TestParamInfo<FailedCheck>& info) { return std::string(info.param.name); });
