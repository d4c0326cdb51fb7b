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

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

using namespace login_test;
namespace fs = std::filesystem;

// A program of the version that writes its arguments, one a line, beside itself.
std::string recordingProgram(const std::string& version)
{
    std::string bytes = "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.argv\"\nexit 0\n";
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
    std::string offer(const std::string& signer)
    {
        const std::string name = "orvex-" + release;
        server.put(name, recordingProgram(release), signer);
        peer.answer("update.xml", "<m><release><version>" + release + "</version><resource href=\""
                                      + server.url(name) + "\"/></release></m>");
        return server.url(name);
    }
    bool closed() { return controller->runningState == MainController::Closing && AppManager::getInstance()->exiting; }

    std::string release = "1000.0";
    upgrade_test::ReleaseServer server {test_files::freshFolder() / "served"};
};

} // namespace

TEST_F(SelfUpgradeWindowTest, ACheckedProgramIsStartedWithTheRunningProgramsPathAndTheClientCloses)
{
    const std::string address = offer("rsa");
    UString bundle, program;
    ASSERT_TRUE(AppManager::getInstance()->upgradeClient(true, UString(address), bundle, program));
    controller->pendingVersion = UString(release);
    controller->pendingUrl = UString(address);
    controller->pendingBundle = bundle;
    controller->pendingExe = program;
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
        if (c.changeAfter)
            std::ofstream(program.str(), std::ios::app | std::ios::binary) << "tampered";
        if (c.notRunnable)
            ::chmod(program.c_str(), 0600);
        controller->startSelfUpgrade();
        ASSERT_TRUE(pumpUntil([&] { return boxText() == "Orvex download and update failed."; })) << boxText();
        EXPECT_EQ(boxText("U_WAIT"), "");
        EXPECT_FALSE(closed());
        if (ready) {
            EXPECT_FALSE(fs::exists(program.str() + ".argv"));
        }
        BaseUI::getInstance()->showBox(UString(), BaseUI::BoxError, nullptr, nullptr);
    }
}
