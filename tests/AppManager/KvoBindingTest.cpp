// Binding a Kirra client's account to the identity service's user: the binding dialog's
// command as a table, through a Java runtime whose "java" records what it is given, then
// the real dialog stand-in ("java -jar") on the machine's runtime.
#include "JavaTestSupport.h"
#include "ServiceTestSupport.h"

#include "AppManager.h"
#include "KirraApp.h"
#include "LightApp.h"
#include "MPUtil.h"
#include "Registry.h"

#include <sys/stat.h>

#include <string>
#include <vector>

using java_test::JavaTest;

namespace {

namespace fs = std::filesystem;

// Each test lists an app with the manager and starts the binding by the app's id. The dialog runs
// as a process of its own, so its result is read from a file that it leaves in the client's
// folder.
class KvoBinding : public JavaTest {
protected:
    void SetUp() override
    {
        JavaTest::SetUp();
        ASSERT_TRUE(peer.ok());
        // Only the path is built here. The recording java never opens the archive, so only the
        // test that uses a real runtime copies a file there.
        jar = (work / "apps/Orvex_Agent/agent/bindingUI.jar").string();
    }

    // A Kirra client on the Java runtime at `home` (none: the machine's).
    KirraApp* listKirra(const std::string& id, const std::string& home)
    {
        auto app = load<KirraApp>("<app codebase=\"" + codebase + "\"><id>" + id + "</id><start><profile><java main=\"erp.Main\""
                                  + (home.empty() ? "" : " jrepath=\"" + home + "\"") + "/></profile></start></app>");
        // The plain pointer is taken before the app is handed over. The manager then owns the app,
        // and the pointer is good only for as long as the manager keeps it.
        KirraApp* raw = app.get();
        uptr<App> owned(app.release());
        EXPECT_TRUE(manager()->addApp(owned, false));
        return raw;
    }

    // A Java home whose "java" writes its working folder and arguments, one line each,
    // to "binding.txt" in that folder.
    fs::path recordingJavaHome()
    {
        const fs::path home = root / "recording-java";
        java_test::makeJavaHome(home, "17.0.2", "x86_64");
        // The record is written under another name and then renamed, so whoever waits for
        // binding.txt never reads half of it. Quoting "$@" keeps an argument with blanks on one
        // line, and the relative name puts the file into the folder the process was started in.
        test_files::writeBytes(home / "bin/java",
                               "#!/bin/sh\n{ echo \"cwd=$PWD\"; for a in \"$@\"; do echo \"arg=$a\"; done; } > binding.txt.part\n"
                               "mv binding.txt.part binding.txt\n");
        fs::permissions(home / "bin/java", fs::perms::owner_all);
        return home;
    }

    // The lines "binding.txt" of the folder holds, once it is there.
    static std::vector<std::string> waitForBinding(const fs::path& folder)
    {
        std::vector<std::string> lines;
        // The result of the wait is not looked at; if the file never appears, the caller's
        // comparison of the lines is what fails.
        eventually([&] { return fs::exists(folder / "binding.txt"); }, std::chrono::seconds(120));
        // The pairs are joined again in file order. The key "arg" occurs several times, and both
        // the number and the order of its lines matter.
        for (const auto& [key, value] : java_test::readRecord(folder / "binding.txt"))
            lines.push_back(key + "=" + value);
        return lines;
    }

    ServiceTestPeer peer;
    const std::string codebase = "http://erp.example.test:8080/erp";
    std::string jar;
};

} // namespace

TEST_F(KvoBinding, TheDialogGetsTheClientsFolderTheUsersAccountAndTheServerEachAsOneArgument)
{
    // The capture has to exist before the first binding, since the log lines of all cases are
    // checked together at the end.
    LogCapture capture;
    const fs::path home = recordingJavaHome();
    // The mobile number is used only if a file named after it with .unc lies in the client's
    // folder. Otherwise the e-mail address is taken, whether or not it has such a file. Without a
    // signed-in user the account is empty even though the mobile file exists.
    const struct {
        const char* name;
        bool signedIn;
        std::vector<std::string> files;
        std::string account;
    } cases[] = {
        {"the mobile number with its sign-on file", true, {"13800000000.unc", "demo@example.test.unc"}, "13800000000"},
        {"the mobile number without its file: the e-mail address", true, {}, "demo@example.test"},
        {"only the e-mail file: the e-mail address", true, {"demo@example.test.unc"}, "demo@example.test"},
        {"nobody signed in: an empty account", false, {"13800000000.unc"}, ""},
    };
    std::vector<std::string> logged;
    // The counter gives each case its own id and so its own folder; a binding.txt left by an
    // earlier case cannot end the wait of a later one.
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A blank in the folder: still one argument.
        const std::string id = "erp " + std::to_string(++n);
        KirraApp* app = listKirra(id, home.string());
        const fs::path install = app->getInstallDir().str();
        fs::create_directories(install);
        for (const std::string& file : c.files)
            test_files::writeBytes(install / file, "");
        // The previous case may have left a user signed in, and the last case depends on there
        // being none.
        ServerInvoker::getInstance()->logout();
        if (c.signedIn) {
            ASSERT_TRUE(signInToStandIn(peer));
        }
        manager()->doBindKvoUser(UString(id));
        // An empty account must still be passed, as a line "arg=" with nothing behind it;
        // otherwise the server address would move into its place.
        EXPECT_EQ(waitForBinding(install), (std::vector<std::string> {"cwd=" + install.string(), "arg=-jar", "arg=" + jar,
                                                                      "arg=" + install.string(), "arg=" + c.account,
                                                                      "arg=" + codebase}));
        // The log joins the arguments with single blanks, without quotes and with one blank at the
        // end, so an empty account shows as two blanks in a row.
        logged.push_back("Bind KVO cmd : -jar " + jar + " " + install.string() + " " + c.account + " " + codebase + " ");
    }
    // The log, as written once the logger has stopped.
    const std::string text = capture.text();
    for (const std::string& line : logged)
        EXPECT_NE(text.find(line), std::string::npos) << line;
}

TEST_F(KvoBinding, NothingStartsForAnUnknownIdAWebAppOrAClientWithoutAJavaRuntime)
{
    LogCapture capture;
    ASSERT_TRUE(signInToStandIn(peer));
    auto web = load<LightApp>("<app><id>web</id><start><profile><url main=\"http://w.test/\"/></profile></start></app>");
    uptr<App> owned(web.release());
    ASSERT_TRUE(manager()->addApp(owned, false));
    // The machine's runtimes are those of an empty folder, and the client's own is gone.
    auto saved = Registry::install(Registry::create((root / "registry").string(), (root / "no-jvm").string()));
    KirraApp* app = listKirra("erp", (root / "gone-java").string());
    // The last case is meaningful only if no runtime can be found for this client, so that is made
    // certain first.
    ASSERT_TRUE(app->getJavaHome(nullptr, true).isEmpty());

    const struct {
        const char* id;
        const char* logged;
    } cases[] = {
        {"ghost", "App id: ghost, Bind KVO user failed, error: can't found app."},
        {"web", "App id: web, Bind KVO user failed, error: it's not a Kirra app."},
        {"erp", "App id: erp, Bind KVO user failed, error: can't find java home."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        manager()->doBindKvoUser(UString(c.id));
    }
    // The registry is shared by the whole process, so the one saved above is put back before the
    // results are checked.
    Registry::install(std::move(saved));
    const std::string text = capture.text();
    for (const auto& c : cases)
        EXPECT_NE(text.find(c.logged), std::string::npos) << c.logged;
    // Each of the three ids must have stopped before the command was put together, so its log line
    // may not appear even once.
    EXPECT_EQ(text.find("Bind KVO cmd"), std::string::npos);
    EXPECT_FALSE(fs::exists(fs::path(app->getInstallDir().str()) / "binding.txt"));
}

TEST_F(KvoBinding, ThePostedBindingRunsTheAgentsDialogOnTheClientsRuntime)
{
    LogCapture capture;
    const java_test::StandIns& jars = java_test::standIns();
    fs::create_directories(fs::path(jar).parent_path());
    // copy_file does not create folders, so the parent has to be made before it.
    fs::copy_file(jars.bindingJar, jar);
    ASSERT_TRUE(signInToStandIn(peer));
    const UString installed = MPUtil::findJavaHome(UString());
    ASSERT_FALSE(installed.isEmpty()) << "no Java runtime is installed";
    KirraApp* app = listKirra("erp", installed.str());
    const fs::path install = app->getInstallDir().str();
    fs::create_directories(install);

    // This call only posts the work, which is why the test waits for the file before it reads the
    // log.
    manager()->asyncBindKvoUser(UString("erp"));
    // A real runtime uses up "-jar" and the archive's path itself, so the dialog sees three
    // arguments where the recording java saw five. The folder holds no .unc file, hence the e-mail
    // address.
    EXPECT_EQ(waitForBinding(install), (std::vector<std::string> {"cwd=" + install.string(), "arg=" + install.string(),
                                                                  "arg=demo@example.test", "arg=" + codebase}));
    EXPECT_NE(capture.text().find("App id: erp Binding KVO user. "), std::string::npos);
}
