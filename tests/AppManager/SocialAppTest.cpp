// Starting the social app with single sign-on: its registered program, its program in
// the user's data folder, or the internal app the service describes, installed from
// the service stand-in or started as one of the user's apps.
#include "BrowserStandIns.h"
#include "CatalogueTestSupport.h"
#include "InstallTestSupport.h"
#include "ServiceTestSupport.h"

#include "DesktopPlatform.h"
#include "Registry.h"
#include "UserAppManager.h"

#include <csignal>
#include <cstdlib>

using install_test::RecordLog;

namespace {

namespace fs = std::filesystem;

const char* const kCommandKey = "Software\\Classes\\tessel\\shell\\open\\command";

class SocialApp : public install_test::InstallTest {
protected:
    void SetUp() override
    {
        InstallTest::SetUp();
        const fs::path fixtures = root / "fixtures";
        // The path is fixed before the descriptor is written, because the descriptor names it as
        // the main program.
        internalApp = root / "internal" / "brindle-app";
        test_files::writeBytes(fixtures / "app/internals/brindle/app.esc",
                               "<app><name>Brindle</name><id>brindle</id><start><profile><exe main=\""
                                   + internalApp.string() + "\"/></profile></start></app>");
        peer = std::make_unique<ServiceTestPeer>(fixtures);
        ASSERT_TRUE(signInToStandIn(*peer));
        // Read after signing in, since the tests compare this token with the one passed to the
        // started program.
        token = ServerInvoker::getInstance()->getAccessToken().str();
        ASSERT_FALSE(token.empty());
        browsers = std::make_unique<browser_test::BrowserStandIns>(root / "browsers");
        browsers->installAt(internalApp);
        // A command or folder left by an earlier run would be picked before the internal app, so
        // both are cleared here and again in TearDown.
        registry().deleteValue(HKEY_CURRENT_USER, kCommandKey, "");
        fs::remove_all(defaultFolder());
    }
    void TearDown() override
    {
        registry().deleteValue(HKEY_CURRENT_USER, kCommandKey, "");
        fs::remove_all(defaultFolder());
        EXPECT_TRUE(app_test::waitForIdlePool());
        ServerInvoker::getInstance()->logout();
        browsers.reset();
        InstallTest::TearDown();
    }

    static Registry& registry() { return Registry::instance(); }
    static fs::path defaultFolder() { return fs::path(DesktopPlatform::userDataFolder().str()) / "BrindleHub"; }

    // The stand-in as a program of its own (a copy: a link could be changed by others).
    fs::path placeProgram(const fs::path& path)
    {
        fs::create_directories(path.parent_path());
        fs::copy_file(std::string(ORVEX_PEER_DIR) + "/orvex_browser_peer", path, fs::copy_options::overwrite_existing);
        return path;
    }
    // Writes the key's default value in the usual form of a protocol handler: the quoted program,
    // then "%1" where the address goes.
    void registerHandler(const fs::path& program)
    {
        registry().writeValue(HKEY_CURRENT_USER, kCommandKey, "",
                              RegistryValue::string("\"" + program.string() + "\" \"%1\""));
    }
    std::string signOn() const { return "tessel://sso:" + token; }

    // Runs the task and answers its records.
    std::vector<UBag> startSocialApp()
    {
        // The log is local, so the pool is waited for before the records are read and the log goes
        // out of scope.
        RecordLog log;
        manager()->doStartBrindle(log.callback());
        EXPECT_TRUE(app_test::waitForIdlePool());
        return log.records();
    }

    // Joins stage, result and id with slashes. A record without an id ends in a bare slash, as in
    // "10/false/".
    static std::string stageOf(const UBag& record)
    {
        return record.get(UString("stage")).toString().str() + "/" + record.get(UString("result")).toString().str()
               + "/" + record.get(UString("id")).toString().str();
    }

    std::unique_ptr<ServiceTestPeer> peer;
    std::unique_ptr<browser_test::BrowserStandIns> browsers;
    fs::path internalApp;
    std::string token;
};

TEST_F(SocialApp, TheProgramRoads)
{
    const fs::path registered = root / "registered" / "tessel";
    const fs::path fallback = fs::path(DesktopPlatform::userDataFolder().str()) / "BrindleHub" / "BrindleHub";
    struct Case {
        const char* name;
        std::function<void()> setUp;
        std::string started;    // the program that ran; empty: none
    };
    // The registered program wins when it can be used. It is passed over for the default one when
    // its group may write to it, when the file is gone, or when the command gives a relative path.
    const std::vector<Case> cases = {
        {"registered", [&] { registerHandler(placeProgram(registered)); }, "tessel"},
        {"registered and writable by its group, default present",
         [&] {
             registerHandler(placeProgram(registered));
             fs::permissions(registered, fs::perms::group_write, fs::perm_options::add);
             placeProgram(fallback);
         },
         "BrindleHub"},
        {"registered but gone, default present",
         [&] {
             registerHandler(registered);
             placeProgram(fallback);
         },
         "BrindleHub"},
        {"registered as a relative path, default present",
         [&] {
             registry().writeValue(HKEY_CURRENT_USER, kCommandKey, "", RegistryValue::string("\"tessel\" \"%1\""));
             placeProgram(fallback);
         },
         "BrindleHub"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both programs and the command are cleared, so a case cannot succeed through what the
        // previous one placed.
        fs::remove_all(registered.parent_path());
        fs::remove_all(fallback.parent_path());
        registry().deleteValue(HKEY_CURRENT_USER, kCommandKey, "");
        c.setUp();
        // Without deleting the notes of earlier starts, waitForStarts could be satisfied by the
        // previous case.
        fs::remove(root / "browsers" / "starts.txt");
        // Starting an outside program sends no records to the callback, unlike the internal app in
        // the tests below.
        EXPECT_TRUE(startSocialApp().empty());
        const std::vector<browser_test::Start> starts = browsers->waitForStarts(1);
        ASSERT_EQ(starts.size(), 1u);
        EXPECT_EQ(starts[0].program, c.started);
        EXPECT_EQ(starts[0].args, (std::vector<std::string> {signOn()}));
    }
    peer->answer(catalogue_test::kUsagePath, catalogue_test::kUsageAccepted);
    // One usage per case, four in all, under the same id whichever program ran.
    EXPECT_EQ(catalogue_test::sentUsageIds(*peer, 41), (std::vector<std::string>(cases.size(), "brindle")));
}

TEST_F(SocialApp, WithoutTheProgramTheInternalAppIsInstalledFromTheService)
{
    LogCapture capture;
    RecordLog log;
    manager()->doStartBrindle(log.callback());
    // The result is kept and asserted later, so even after a timeout the pool is waited for while
    // the log still exists.
    const bool ended = log.waitForEnd(5);
    ASSERT_TRUE(app_test::waitForIdlePool());
    const std::vector<UBag> records = log.records();
    ASSERT_TRUE(ended);
    // The checks below index the first two records and need at least one more from the
    // installation.
    ASSERT_GE(records.size(), 3u);
    // The first record carries no id; the second names brindle, once the descriptor is known.
    EXPECT_EQ(stageOf(records[0]), "10/false/");
    EXPECT_EQ(stageOf(records[1]), "3/false/brindle");
    // Every record of the installation carries the sign-on text; the last one ends it.
    for (size_t i = 2; i < records.size(); ++i)
        EXPECT_EQ(records[i].get(UString("param")).toString().str(), signOn());
    EXPECT_EQ(install_test::describe(records.back()), "5:1:true");
    EXPECT_NE(manager()->findUserApp(UString("brindle")), nullptr);
    // The token travels in the records' parameter but must not show up in the log.
    EXPECT_EQ(capture.text().find(token), std::string::npos);
}

TEST_F(SocialApp, TheUsersInternalAppIsStartedOrReportedBusy)
{
    LogCapture capture;
    // The internal app records how it was started and stays, as a program does (a start
    // that ends at once counts as failed), until the test ends it by its process id.
    const fs::path pidFile = root / "internal.pid";
    // Removed first, so the script becomes a file of its own instead of being written into
    // whatever installAt left there.
    fs::remove(internalApp);
    test_files::writeBytes(internalApp, "#!/bin/sh\necho $$ > '" + pidFile.string() + "'\n'" + std::string(ORVEX_PEER_DIR)
                                            + "/orvex_browser_peer' \"$@\"\nexec /bin/sleep 120 >/dev/null 2>&1\n");
    fs::permissions(internalApp, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    uptr<App> app = manager()->createAppFromXml(
        UString("<app><name>Brindle</name><id>brindle</id><start><profile><exe main=\"" + internalApp.string()
                + "\"/></profile></start></app>"));
    // Taken before the app is handed to addApp, because the test changes its status later on.
    App* listed = app.get();
    ASSERT_TRUE(manager()->addApp(app, true));
    // The app's folder is its program's working folder.
    fs::create_directories(listed->getInstallDir().str());
    // Listing the app in the manager is not enough: findUserApp is expected to find it once it is
    // tied to the current user's folder.
    UserAppManager::getInstance()->addUserApp(UString("brindle"), UString(getUserFolderName()));
    ASSERT_NE(manager()->findUserApp(UString("brindle")), nullptr);

    RecordLog started;
    manager()->doStartBrindle(started.callback());
    const bool ended = started.waitForEnd(10);
    const std::vector<UBag> records = started.records();
    ASSERT_TRUE(ended);
    EXPECT_EQ(stageOf(records.front()), "10/false/");
    // At stage 10 exactly a beginning and a successful end are reported.
    EXPECT_EQ(started.described(10), (std::vector<std::string> {"10:0", "10:1:true"}));
    const std::vector<browser_test::Start> starts = browsers->waitForStarts(1);
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].args, (std::vector<std::string> {signOn()}));

    // In this status the app is not started again: after the opening record comes result 3 at
    // stage 2 for brindle.
    listed->setStatus(0x100);
    const std::vector<UBag> busy = startSocialApp();
    ASSERT_EQ(busy.size(), 2u);
    EXPECT_EQ(stageOf(busy[1]), "2/3/brindle");
    // In this status the opening record is the only one.
    listed->setStatus(0x400);
    EXPECT_EQ(startSocialApp().size(), 1u);
    // Without a callback nothing is sent, and nothing fails.
    manager()->doStartBrindle(AppEventCallback());
    ASSERT_TRUE(app_test::waitForIdlePool());
    const int pid = std::atoi(test_files::readBytes(pidFile).c_str());
    // atoi gives 0 for an empty or unreadable file, and kill with 0 would hit the test's own
    // process group.
    ASSERT_GT(pid, 0);
    ::kill(pid, SIGKILL);
    const std::string logged = capture.text();
    const size_t at = logged.find(token);
    // On failure the message begins at the start of the line holding the token. If no line break
    // comes before it, rfind gives npos, and adding 1 wraps to 0, the start of the text.
    EXPECT_EQ(at, std::string::npos) << logged.substr(logged.rfind('\n', at) + 1, 400);
}

TEST_F(SocialApp, TheDescriptorAddressFollowsTheServiceAddress)
{
    struct Case {
        const char* base;
        bool ok;
        const char* address;
    };
    // Letter case is lowered throughout, path included, and a trailing slash is dropped, so both
    // spellings give one address without a doubled slash.
    const std::vector<Case> cases = {
        {"HTTP://Service.Test/Orvex/", true, "http://service.test/orvex/app/internals/brindle/app.esc"},
        {"http://service.test/orvex", true, "http://service.test/orvex/app/internals/brindle/app.esc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.base);
        ServerInvoker::getInstance()->setCloudUrl(UString(c.base));
        // The marker texts show that a successful call really wrote both results.
        UString address("untouched");
        UString id("untouched");
        EXPECT_EQ(AppManager::getBrindleDescriptor(address, id), c.ok);
        EXPECT_EQ(address, c.address);
        EXPECT_EQ(id, c.ok ? "brindle" : "untouched");
    }
}

} // namespace
