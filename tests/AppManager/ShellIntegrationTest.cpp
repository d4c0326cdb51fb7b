// The catalogue's side of the desktop: the scheme and descriptor files registered for the
// program, and desktop shortcuts that start an app through a copy of the launcher.
#include "AppTestSupport.h"
#include "DesktopTestSupport.h"
#include "InstallTestSupport.h"

#include "DesktopEntry.h"
#include "UResourceStore.h"
#include "Utilities.h"
#include "WideText.h"

#include <sys/stat.h>

using namespace desktop_test;

namespace {

// Written as the launcher resource and later compared byte for byte with the copy in an app's
// folder.
const std::string kLauncherBytes = "#!/bin/sh\necho launcher\n";
const std::string kClasses = "Software\\Classes";
const std::string kEmulation =
    "Software\\Microsoft\\Internet Explorer\\Main\\FeatureControl\\FEATURE_BROWSER_EMULATION";

// Gives each test a work folder, an emptied desktop and a resource store that holds a launcher.
// Tests list apps with listNamed, ask the manager for shortcuts and then look at the files on the
// desktop.
class ShellIntegration : public DesktopTest {
protected:
    void SetUp() override
    {
        // The base runs first, because the folders below are made under its root.
        DesktopTest::SetUp();
        AppManager::release();
        AppManager::setUserAppTest(nullptr);
        app_test::setLanguage("zh-Hans");
        // Port 1 on the loopback address normally has no listener, so a service call made by
        // accident fails on this machine.
        ServerInvoker::getInstance()->setCloudUrl(UString("http://127.0.0.1:1"));
        ServerInvoker::getInstance()->setCloudBackupUrl(UString("http://127.0.0.1:1"));
        AppContext* context = AppContext::getInstance(true);
        // Read before setWorkPath replaces it, so that TearDown can put it back.
        oldWorkPath = context->getWorkPath();
        work = root / "work";
        fs::create_directories(work);
        context->setWorkPath(test_files::u(work));
        desktop = wideToUtf8(Utilities::getDesktopPath());
        // Tests compare the whole desktop listing and count on names such as "Ledger.desktop"
        // being free, so files left from an earlier test would break them.
        fs::remove_all(desktop);
        fs::create_directories(desktop);
        useResources(true);
    }
    void TearDown() override
    {
        // Background requests run on the pool and use the manager, so the pool has to be idle
        // before the manager is released.
        EXPECT_TRUE(app_test::waitForIdlePool());
        AppManager::release();
        // One test signs a user in. If that lasted, shortcuts made by later tests would carry
        // "/login".
        ServerInvoker::getInstance()->clearAccount();
        AppContext::getInstance(true)->setWorkPath(oldWorkPath);
        DesktopTest::TearDown();
    }

    // A resource store with, or without, the launcher program.
    void useResources(bool withLauncher)
    {
        // Two separate folders, because SetUp has already put a launcher into "resources": "bare"
        // never receives one.
        const fs::path folder = root / (withLauncher ? "resources" : "bare");
        fs::create_directories(folder / "misc");
        if (withLauncher)
            test_files::writeBytes(folder / "misc" / "orvex-launcher", kLauncherBytes);
        AppContext::getInstance(true)->setResourceStore(std::make_unique<UResourceStore>(test_files::u(folder)));
    }

    // Lists an app of that name installed in a folder of its own.
    App* listNamed(const char* id, const char* name)
    {
        uptr<App> app = std::make_unique<App>();
        app->setId(UString(id));
        app->setLocalizedName(UString(name));
        const fs::path folder = work / "apps" / id;
        fs::create_directories(folder);
        app->setPath(test_files::u(folder));
        // Taken before addApp, which gets the owning pointer by reference and may empty it. Use
        // the result only while the manager still lists the app.
        App* raw = app.get();
        EXPECT_TRUE(AppManager::getInstance()->addApp(app, false));
        return raw;
    }

    // The shortcut files on the desktop, by name.
    std::vector<std::string> shortcuts() const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(desktop))
            names.push_back(entry.path().filename().string());
        // Directory iteration has no fixed order, and the tests compare the names as vectors.
        std::sort(names.begin(), names.end());
        return names;
    }

    static AppManager* manager() { return AppManager::getInstance(); }

    fs::path work;
    std::string desktop;

private:
    UString oldWorkPath;
};

} // namespace

TEST_F(ShellIntegration, TheSchemeIsRegisteredAgainOnlyAfterTheProgramMoved)
{
    ASSERT_TRUE(registry().createKey(HKEY_CURRENT_USER, kEmulation));
    const std::string program = MPTool::instance()->getProgramPath().str();
    const std::string command = kClasses + "\\orvex\\shell\\open\\command";

    // Never registered, then registered by an older copy elsewhere: both count as moved.
    for (const char* before : {"", "\"/opt/old/orvex\" \"%1\""}) {
        SCOPED_TRACE(before);
        // The empty case leaves the command unwritten. The second pass overwrites what the first
        // one registered with another program's path.
        if (*before)
            writeText(command, "", before);
        manager()->registerShellIntegration();
        // The result is compared with the bare program path, although a stored command may carry
        // quotes and "%1".
        EXPECT_EQ(MPUtil::getUrlProtocolCommand(UString("orvex")).str(), program);
        EXPECT_TRUE(text(kClasses + "\\.esc", "").has_value());
        EXPECT_TRUE(text(kClasses + "\\.escr", "").has_value());
        EXPECT_TRUE(number(kEmulation, "SkiffIE.exe").has_value());
    }

    // Unchanged: only the browser emulation is written.
    ASSERT_TRUE(registry().deleteValue(HKEY_CURRENT_USER, kEmulation, "SkiffIE.exe"));
    // Counted after the delete above, so the delete is not part of the difference. A difference of
    // one, together with the value being back, shows that no scheme or descriptor key was written
    // again.
    const int before = storeChanges();
    manager()->registerShellIntegration();
    EXPECT_EQ(storeChanges() - before, 1);
    EXPECT_TRUE(number(kEmulation, "SkiffIE.exe").has_value());
}

TEST_F(ShellIntegration, ShortcutsOfOneNameCountAndASecondRequestForTheSameAppWritesNothing)
{
    listNamed("one", "Ledger");
    listNamed("two", "Ledger");
    listNamed("three", "Ledger");
    listNamed("marks", "a/b:c?d");
    // The rows build on each other. "one" takes the plain name and "two" gets (1); the repeat of
    // "one" finds its own shortcut and answers -1 without using up a number, so "three" gets (2).
    // In "a/b:c?d" each of the three marks becomes a space. An unknown or empty id answers -4.
    const struct {
        const char* id;
        int result;
        const char* file;
    } cases[] = {
        {"one", 1, "Ledger.desktop"},
        {"two", 1, "Ledger(1).desktop"},
        {"one", -1, nullptr},
        {"three", 1, "Ledger(2).desktop"},
        {"marks", 1, "a b c d.desktop"},
        {"nobody", -4, nullptr},
        {"", -4, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        const auto before = shortcuts();
        EXPECT_EQ(manager()->createAppShortcut(UString(c.id)), c.result);
        const auto after = shortcuts();
        if (c.file) {
            EXPECT_EQ(after.size(), before.size() + 1);
            EXPECT_TRUE(fs::exists(fs::path(desktop) / c.file));
        } else {
            // The whole listing is compared, so a stray file under any name would show.
            EXPECT_EQ(after, before);
        }
    }
}

TEST_F(ShellIntegration, AShortcutStartsTheLauncherCopyWithTheIdAndLoginWhileSignedIn)
{
    App* app = listNamed("ledger", "Ledger");
    EXPECT_EQ(manager()->createAppShortcut(UString("ledger")), 1);
    // Called directly with result 0, so the test needs no server to be signed in.
    ServerInvoker::getInstance()->afterLogin(0, UString("demo"));
    // Signed in, the arguments differ: the old shortcut is no match and a second one
    // takes the next name.
    EXPECT_EQ(manager()->createAppShortcut(UString("ledger")), 1);
    // This time the arguments match those of "Ledger(1).desktop", so nothing new is made.
    EXPECT_EQ(manager()->createAppShortcut(UString("ledger")), -1);

    const fs::path launcher = fs::path(app->getPath().str()) / "orvex-launcher";
    const struct {
        const char* file;
        const char* arguments;
    } cases[] = {{"Ledger.desktop", "ledger"}, {"Ledger(1).desktop", "ledger /login"}};
    // Both shortcuts must point at the same launcher copy in the app's folder and differ only in
    // their arguments.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const UString path(desktop + "/" + c.file);
        EXPECT_TRUE(MPUtil::shortcutHasArguments(path, UString(c.arguments)));
        EXPECT_TRUE(MPUtil::shortcutHasWorkDir(path, app->getPath()));
        DesktopEntry entry;
        ASSERT_TRUE(entry.read(path.str()));
        EXPECT_EQ(entry.get(DesktopEntry::kShortcutTarget), launcher.string());
    }
    EXPECT_EQ(test_files::readBytes(launcher), kLauncherBytes);
    struct stat status {};
    ASSERT_EQ(::stat(launcher.c_str(), &status), 0);
    // The mask 07777 also covers the set-id and sticky bits, so the mode must be exactly 0755.
    // Without the execute bits the shortcut could not start the copy.
    EXPECT_EQ(status.st_mode & 07777, 0755u);
    // No temporary file of the write is left beside it.
    for (const auto& entry : fs::directory_iterator(launcher.parent_path()))
        EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
}

TEST_F(ShellIntegration, AnExistingLauncherIsKeptAndAMissingOneAnswersMinusTwo)
{
    App* app = listNamed("ledger", "Ledger");
    const fs::path launcher = fs::path(app->getPath().str()) / "orvex-launcher";
    // Differs from kLauncherBytes, so overwriting the file would show in the comparison below.
    test_files::writeBytes(launcher, "mine");
    EXPECT_EQ(manager()->createAppShortcut(UString("ledger")), 1);
    EXPECT_EQ(test_files::readBytes(launcher), "mine");

    listNamed("other", "Other");
    // Swapped only now, because the first half needs a store that does have a launcher, to show
    // that the existing file wins over it.
    useResources(false);
    EXPECT_EQ(manager()->createAppShortcut(UString("other")), -2);
    // A failed request must leave neither a shortcut without a target nor a partial launcher.
    EXPECT_FALSE(fs::exists(fs::path(desktop) / "Other.desktop"));
    EXPECT_FALSE(fs::exists(work / "apps" / "other" / "orvex-launcher"));
}

TEST_F(ShellIntegration, RequestsAtOnceForAppsOfOneNameGetNamesOfTheirOwn)
{
    constexpr int kApps = 6;
    std::mutex lock;
    std::condition_variable done;
    std::vector<int> results;
    for (int i = 0; i < kApps; ++i) {
        const std::string id = "same" + std::to_string(i);
        listNamed(id.c_str(), "Same");
        // The callback holds references to the locals above, so the test has to wait for all six
        // results before it returns. Notifying under the lock means the callback has finished with
        // `done` before the waiter can go on.
        manager()->asyncCreateAppShortcut(UString(id), [&](int result) {
            std::lock_guard hold(lock);
            results.push_back(result);
            done.notify_all();
        });
    }
    {
        std::unique_lock hold(lock);
        // The predicate also covers callbacks that ran before the wait began.
        ASSERT_TRUE(done.wait_for(hold, std::chrono::seconds(60), [&] { return results.size() == kApps; }));
    }
    EXPECT_EQ(results, std::vector<int>(kApps, 1));
    // Checked besides the results: two requests that picked the same name could both answer 1 and
    // yet leave only five files.
    EXPECT_EQ(shortcuts().size(), static_cast<size_t>(kApps));
}

TEST_F(ShellIntegration, TheBrowserRuntimeIsSetUpAgainThroughItsInstaller)
{
    install_test::ScriptedInstallers installers({InstallerKind::BrowserRuntime});
    install_test::HeardRecords heard;
    manager()->addListener(&heard);
    listNamed("web", "Web");
    install_test::RecordLog log;
    manager()->asyncResetupApp(UString("web"), log.callback());
    ASSERT_TRUE(log.waitForEnd(18));
    EXPECT_EQ(log.described(18), (std::vector<std::string> {"18:0", "18:1:true"}));
    // The callback's last record may arrive before the listener has heard everything, so the pool
    // is left to finish before the listener's records are taken.
    EXPECT_TRUE(app_test::waitForIdlePool());
    EXPECT_EQ(heard.take(), (std::vector<std::string> {"18:web", "18:web"}));

    // No app: no installer and no record.
    manager()->doResetupApp(UString("nobody"), log.callback());
    // Both totals still include the first half: one installer run and two records, so the unknown
    // id added nothing.
    EXPECT_EQ(installers.runs().size(), 1u);
    EXPECT_EQ(log.records().size(), 2u);
    // The listener is a local object and must be taken off the manager before it is destroyed.
    manager()->removeListener(&heard);
}

// "/ic" with an app's folder: the folder is taken in again and the app gets a
// shortcut only with the user's consent; a refusal makes neither.
TEST_F(ShellIntegration, AShortcutRequestMakesTheShortcutOnlyWithTheUsersConsent)
{
    App* app = listNamed("ledger", "Ledger");
    const fs::path folder(app->getPath().str());
    // The descriptor carries the id of the app already listed, "ledger", and lies in that app's
    // own folder.
    test_files::writeBytes(folder / "client.esc",
                           "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<app><name>Ledger</name><id>ledger</id>"
                           "<start><profile><url main=\"http://ledger.test/\"/></profile></start></app>\n");
    // Refusal comes first, because the shortcut made after consent would stay on the desktop and
    // the check for an empty one would fail.
    for (const bool given : {false, true}) {
        SCOPED_TRACE(given);
        std::vector<std::string> asked;
        AppManager::setRequestConsent([&asked, given](const UString& request) {
            asked.push_back(request.str());
            return given;
        });
        std::vector<UBag> records;
        manager()->doDynamicProcessAppWithShortcut({test_files::u(folder)},
                                                   [&records](UBag& record) { records.push_back(record); });
        // The function refers to `asked`, which ends with this pass of the loop, so it must not
        // stay set.
        AppManager::setRequestConsent(nullptr);
        // Consent is asked exactly once, and the request is the folder's path, whichever answer is
        // given.
        EXPECT_EQ(asked, std::vector<std::string> {folder.string()});
        if (given) {
            EXPECT_EQ(shortcuts(), std::vector<std::string> {"Ledger.desktop"});
        } else {
            EXPECT_TRUE(shortcuts().empty());
            EXPECT_TRUE(records.empty()) << "nothing is taken in";
        }
    }
}
