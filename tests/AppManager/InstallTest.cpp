// Installing, reinstalling, upgrading and switching the runtime of an app through the
// installer of each kind: the installer base and its factory, the records of each
// operation with scripted installers on a real user-app table, the folder installer's
// own records, and the upload of an installed app's descriptor and icon to the
// service stand-in.
#include "AppManager.h"

#include "AppCloner.h"
#include "AppExporter.h"
#include "AppLocalInstaller.h"
#include "AppUpgradeInstaller.h"
#include "OfflineChromeInstaller.h"
#include "SwitchJREInstaller.h"
#include "VPKDirInstaller.h"
#include "AppTestSupport.h"
#include "CatalogueTestSupport.h"
#include "InstallTestSupport.h"
#include "ServiceTestSupport.h"
#include "UserAppDao.h"
#include "UserAppManager.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <typeinfo>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using install_test::RecordLog;

namespace {

// Counts the objects of a derived installer that are alive.
int g_probesAlive = 0;

// The count rises in the constructor and falls in the destructor, so a test can see whether
// deleting through the base pointer also ran the derived destructor. run hands back its argument,
// which shows that a call got through to this class.
class ProbeInstaller : public Installer {
public:
    ProbeInstaller() { ++g_probesAlive; }
    ~ProbeInstaller() override { --g_probesAlive; }
    bool run(bool upgrade) override { return upgrade; }
};

// Adds two ways to make apps to the install fixture: newApp gives one that is not in the list yet,
// and list puts one there and optionally makes it the user's.
class Installing : public install_test::InstallTest {
protected:
    // `extra` is descriptor text added for the app, such as a version element. The caller owns the
    // result until it hands it on.
    static uptr<App> newApp(const std::string& id, const std::string& extra = "")
    {
        return manager()->createAppFromXml(UString(catalogue_test::descriptor(id, extra)));
    }
    // Lists a new app of the id; the user's app when `mine`.
    static App* list(const std::string& id, bool mine, const std::string& extra = "")
    {
        uptr<App> app = newApp(id, extra);
        // The raw pointer is read before addApp, which is handed the uptr itself and may leave it
        // empty.
        App* raw = app.get();
        EXPECT_TRUE(manager()->addApp(app, true));
        // Being listed and being the user's are separate states. Without this row an app is in the
        // list and still counts as new to the user, which is how the "foreign" case is set up.
        if (mine)
            UserAppManager::getInstance()->addUserApp(UString(id), UString("anonymous"));
        return raw;
    }
};

} // namespace

TEST(InstallerBase, CancelMarksAndTheBaseDeletesTheWholeInstaller)
{
    uptr<Installer> installer = std::make_unique<ProbeInstaller>();
    EXPECT_EQ(g_probesAlive, 1);
    EXPECT_FALSE(installer->isCancelled());
    EXPECT_TRUE(installer->cancel());
    // The second call must succeed like the first, so a caller may cancel again without checking
    // the mark.
    EXPECT_TRUE(installer->cancel());
    EXPECT_TRUE(installer->isCancelled());
    // Still runnable after a cancel.
    EXPECT_TRUE(installer->run(true));
    // The pointer is of the base type, so the count gets back to 0 only if the derived destructor
    // runs too.
    installer.reset();
    EXPECT_EQ(g_probesAlive, 0);
}

TEST(InstallerBase, TheFactoryMakesTheInstallerOfEachKind)
{
    // A bare app is enough here, because the installers are only made and never run.
    uptr<App> source = std::make_unique<App>();
    // Install, Local, PackageFolder and Clone share event id 5, so the id cannot tell the kinds
    // apart. The class test uses typeid because it matches the exact class, while a dynamic_cast
    // to AppInstaller succeeds for every kind in the table.
    const struct {
        InstallerKind kind;
        int eventId;
        std::function<bool(Installer*)> isItsClass;
    } kinds[] = {
        {InstallerKind::Install, 5, [](Installer* made) { return typeid(*made) == typeid(AppInstaller); }},
        {InstallerKind::Local, 5, [](Installer* made) { return typeid(*made) == typeid(AppLocalInstaller); }},
        {InstallerKind::PackageFolder, 5, [](Installer* made) { return typeid(*made) == typeid(VPKDirInstaller); }},
        {InstallerKind::Upgrade, 8, [](Installer* made) { return typeid(*made) == typeid(AppUpgradeInstaller); }},
        {InstallerKind::SwitchJre, 17, [](Installer* made) { return typeid(*made) == typeid(SwitchJREInstaller); }},
        {InstallerKind::Export, 13, [](Installer* made) { return typeid(*made) == typeid(AppExporter); }},
        {InstallerKind::Clone, 5, [](Installer* made) { return typeid(*made) == typeid(AppCloner); }},
        {InstallerKind::BrowserRuntime, 18,
         [](Installer* made) { return typeid(*made) == typeid(OfflineChromeInstaller); }},
    };
    for (const auto& k : kinds) {
        SCOPED_TRACE(InstallerFactory::name(k.kind));
        EXPECT_EQ(InstallerFactory::eventId(k.kind), k.eventId);
        InstallerRequest request;
        request.kind = k.kind;
        request.source = source.get();
        uptr<Installer> made = InstallerFactory::create(request);
        ASSERT_NE(made, nullptr);
        EXPECT_TRUE(k.isItsClass(made.get()));
        // The event id is held in two places, the factory's lookup by kind and the installer made.
        // Both must agree, since callers wait for an end record by that id.
        auto* pipeline = dynamic_cast<AppInstaller*>(made.get());
        ASSERT_NE(pipeline, nullptr);
        EXPECT_EQ(pipeline->getEventId(), k.eventId);
        // A maker set for the kind is used until it is taken away again.
        InstallerFactory::setMaker(k.kind, [](const InstallerRequest&) -> uptr<Installer> {
            return std::make_unique<ProbeInstaller>();
        });
        made = InstallerFactory::create(request);
        EXPECT_NE(dynamic_cast<ProbeInstaller*>(made.get()), nullptr);
        // Makers are set on the factory itself and outlast the request, so a probe left here would
        // be made for this kind in later tests as well. The create that follows shows that the
        // kind's own class is back.
        InstallerFactory::setMaker(k.kind, nullptr);
        made = InstallerFactory::create(request);
        EXPECT_TRUE(made && k.isItsClass(made.get()));
    }
    // A clone needs the app it copies.
    InstallerRequest clone;
    // The request leaves its source unset, and create must answer that with null instead of an
    // installer that would have nothing to copy.
    clone.kind = InstallerKind::Clone;
    EXPECT_EQ(InstallerFactory::create(clone), nullptr);
}

// Runs each operation of the manager against scripted installers and compares three views of it:
// the records given to the callback, those heard by the listeners, and what the installers were
// asked to do.
TEST_F(Installing, EachOperationReportsItsOutcome)
{
    // While this object lives, the factory makes scripted installers for these three kinds. Its
    // run log keeps growing over all cases, which is why the loop below remembers where each case
    // starts.
    install_test::ScriptedInstallers installers {InstallerKind::Install, InstallerKind::Upgrade,
                                                 InstallerKind::SwitchJre};
    App* mine = list("mine", true, "  <version>3.1</version>\n");
    App* foreign = list("foreign", false);
    // An empty `runs` means the operation was refused before an installer ran, and then the end
    // record comes alone, without a start. For example "mine:5:1:false:-6" is app "mine", event 5,
    // stage 1, result false, error -6. With no app the id is empty, as in ":5:1:false:-1".
    const struct {
        const char* name;
        std::function<void(AppEventCallback)> run;
        int eventId;    // whose end record ends the operation
        std::vector<std::string> records;    // "appid:" + described
        std::vector<std::string> runs;       // "kind:appid:owner:upgrade:useX64"
    } cases[] = {
        {"an install of an app the user has",
         [](AppEventCallback callback) { manager()->asyncInstallApp(newApp("mine"), std::move(callback)); }, 5,
         {"mine:5:1:false:-6"}, {}},
        {"an install of no app", [](AppEventCallback callback) {
             uptr<App> none;
             manager()->addInstalledApp(none, manager()->makeRelay(std::move(callback)));
         },
         5, {":5:1:false:-1"}, {}},
        {"an install of no app during the stop", [](AppEventCallback callback) {
             manager()->releasing = true;
             uptr<App> none;
             manager()->addInstalledApp(none, manager()->makeRelay(std::move(callback)));
             manager()->releasing = false;
         },
         5, {":5:1:false:-3"}, {}},
        {"an install of an app listed but not the user's",
         [](AppEventCallback callback) { manager()->asyncInstallApp(newApp("foreign"), std::move(callback)); }, 5,
         {"foreign:5:0", "foreign:5:1:true"}, {"install:foreign:anonymous:0:0"}},
        {"an install of a new app", [](AppEventCallback callback) {
             manager()->asyncInstallApp(newApp("fresh"), std::move(callback));
         },
         5, {"fresh:5:0", "fresh:5:1:true"}, {"install:fresh:anonymous:0:0"}},
        {"an upgrade of an app not listed",
         [](AppEventCallback callback) { manager()->asyncUpgradeApp(UString("ghost"), std::move(callback)); }, 8,
         {"ghost:8:1:false:-9"}, {}},
        {"an upgrade", [](AppEventCallback callback) { manager()->asyncUpgradeApp(UString("mine"), std::move(callback)); },
         8, {"mine:8:0", "mine:8:1:true"}, {"upgrade:mine:anonymous:1:0"}},
        {"a runtime switch of an app not listed",
         [](AppEventCallback callback) { manager()->asyncSwitchAppJre(UString("ghost"), true, std::move(callback)); },
         17, {":17:1:false:-16"}, {}},
        {"a switch to the 32-bit runtime",
         [](AppEventCallback callback) { manager()->asyncSwitchAppJre(UString("mine"), false, std::move(callback)); },
         17, {"mine:17:0", "mine:17:1:true"}, {"runtime switch:mine:anonymous:0:0"}},
        {"a switch to the 64-bit runtime",
         [](AppEventCallback callback) { manager()->asyncSwitchAppJre(UString("mine"), true, std::move(callback)); },
         17, {"mine:17:0", "mine:17:1:true"}, {"runtime switch:mine:anonymous:0:1"}},
    };
    // Index of the first run that belongs to the current case. The first three cases run nothing,
    // "foreign" makes it 1 and "fresh" 2; the refused upgrade of "ghost" leaves it at 2, so the
    // upgrade of "mine" reads from index 2.
    size_t runsBefore = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the owner an earlier case may have left, so that "anonymous" in a run proves that
        // this operation set it before the installer started.
        mine->setAttribute(UString("owner"), UValue());
        RecordLog log;
        c.run(log.callback());
        ASSERT_TRUE(log.waitForEnd(c.eventId));
        // The end record is sent from inside the installer's run, so the operation may still be
        // finishing when it arrives. Waiting for the pool lets the rest settle before the
        // comparison, and before the log that the callback points to goes out of scope.
        ASSERT_TRUE(app_test::waitForIdlePool());
        std::vector<std::string> records;
        for (const UBag& record : log.records())
            records.push_back(record.get(UString("appid")).toString().str() + ":" + install_test::describe(record));
        EXPECT_EQ(records, c.records);
        // The listeners heard the same records.
        std::vector<std::string> heardIds;
        for (const std::string& line : heard.take())
            heardIds.push_back(line.substr(line.find(':') + 1));
        // The two notations put the id on different sides of the first colon: a listener's line
        // "8:ghost" and the expected "ghost:8:1:false:-9" both reduce to "ghost". Order and number
        // of records are compared as well.
        std::vector<std::string> recordIds;
        for (const std::string& line : c.records)
            recordIds.push_back(line.substr(0, line.find(':')));
        EXPECT_EQ(heardIds, recordIds);

        std::vector<std::string> runs;
        const std::vector<install_test::InstallerRun> all = installers.runs();
        for (size_t i = runsBefore; i < all.size(); ++i)
            runs.push_back(std::string(InstallerFactory::name(all[i].kind)) + ":" + all[i].appId + ":" + all[i].owner
                           + ":" + std::to_string(all[i].upgrade) + ":" + std::to_string(all[i].useX64));
        runsBefore = all.size();
        EXPECT_EQ(runs, c.runs);
    }

    // The refused install left the user's app as it was; the app that was not the
    // user's gave way to the installed one, which is the user's now.
    EXPECT_EQ(manager()->findApp(UString("mine")), mine);
    App* installed = manager()->findApp(UString("foreign"));
    EXPECT_NE(installed, foreign);
    // The replaced app has left the list but must not have been destroyed, so a pointer to it that
    // is still held stays usable.
    EXPECT_TRUE(BaseUI::isObjectAlive(foreign, BaseUI::KindApp));
    // Index 0 is the run for "foreign", because the three cases before it started no installer.
    // The installer must have worked on the very object that is now listed.
    EXPECT_EQ(installers.runs()[0].app, installed);
    EXPECT_TRUE(UserAppManager::getInstance()->isUserApp(UString("foreign"), UString("anonymous")));
    // The scripted installer sets the status to 0 on success.
    EXPECT_EQ(installed->getStatus(), 0);
}

TEST_F(Installing, AReinstallRemovesTheAppAndInstallsACopyOfItsDescriptor)
{
    install_test::ScriptedInstallers installers {InstallerKind::Install};
    // The version, the owner and the file below are markers. The version must survive into the new
    // app, while the odd owner and the old file must be gone afterwards.
    App* mine = list("mine", true, "  <version>3.1</version>\n");
    mine->setAttribute(UString("owner"), UValue("someone else"));
    test_files::writeBytes(work / "apps/mine/old.txt", "installed before");

    RecordLog log;
    // The copy is made before the reinstall takes the listed app away. clone returns the general
    // object type, so ownership is released and taken up again as an App.
    uptr<UObject> copy = mine->clone();
    manager()->asyncReinstallApp(uptr<App>(dynamic_cast<App*>(copy.release())), log.callback());
    ASSERT_TRUE(log.waitForEnd(5));
    ASSERT_TRUE(app_test::waitForIdlePool());
    EXPECT_EQ(log.described(5, "mine"), (std::vector<std::string> {"5:0", "5:1:true"}));
    // The removal first, heard by the listeners only; then the install.
    EXPECT_EQ(heard.take(), (std::vector<std::string> {"9:mine", "5:mine", "5:mine"}));
    App* reinstalled = manager()->findApp(UString("mine"));
    ASSERT_NE(reinstalled, nullptr);
    EXPECT_NE(reinstalled, mine);
    EXPECT_EQ(reinstalled->getVersion(), "3.1");
    EXPECT_EQ(reinstalled->getAttribute(UString("owner")).toString(), "anonymous");
    EXPECT_FALSE(fs::exists(work / "apps/mine/old.txt"));
    EXPECT_TRUE(UserAppManager::getInstance()->isUserApp(UString("mine"), UString("anonymous")));

    // Given no app, a reinstall does nothing.
    manager()->asyncReinstallApp(nullptr, log.callback());
    ASSERT_TRUE(app_test::waitForIdlePool());
    // The log was not cleared, so the 2 are the start and end of the reinstall above; a third
    // record would mean that the null app was acted on.
    EXPECT_EQ(log.records().size(), 2u);
    EXPECT_TRUE(heard.take().empty());
}

// No scripted installers are set here, so the real ones run. Unlike the operations refused for an
// unlisted app, these do start, and so they report stage 0 before they fail with -7.
TEST_F(Installing, AnUpgradeWithoutItsSourceAndARuntimeSwitchOfAnAppThatIsNoJavaAppFail)
{
    list("mine", true);
    test_files::writeBytes(work / "apps/mine/keep.txt", "installed before");
    const struct {
        const char* name;
        std::function<void(AppEventCallback)> run;
        int eventId;
    } cases[] = {
        {"an upgrade", [](AppEventCallback callback) { manager()->asyncUpgradeApp(UString("mine"), std::move(callback)); },
         8},
        {"a runtime switch",
         [](AppEventCallback callback) { manager()->asyncSwitchAppJre(UString("mine"), true, std::move(callback)); },
         17},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordLog log;
        c.run(log.callback());
        ASSERT_TRUE(app_test::waitForIdlePool());
        const std::string id = std::to_string(c.eventId);
        EXPECT_EQ(log.described(c.eventId), (std::vector<std::string> {id + ":0", id + ":1:false:-7"}));
        EXPECT_EQ(log.records().back().get(UString("appid")).toString(), "mine");
        // Neither takes away what was installed.
        EXPECT_EQ(test_files::readBytes(work / "apps/mine/keep.txt"), "installed before");
    }
}

TEST_F(Installing, TheFolderInstallerReportsItsStartAndEndAndLeavesNoHalfInstall)
{
    const fs::path source = root / "source";
    test_files::writeBytes(source / "app.esc", catalogue_test::descriptor("folderapp"));
    test_files::writeBytes(source / "lib/data.bin", "data");
    App* app = nullptr;
    {
        uptr<App> loaded = manager()->loadAppFromDescriptor(test_files::u(source / "app.esc"), false);
        ASSERT_NE(loaded, nullptr);
        app = loaded.get();
        ASSERT_TRUE(manager()->addApp(loaded, false));
    }
    // A status other than 0 beforehand makes the outcome visible: success takes 0x12 to 0, and the
    // failing install further down takes it to 0x13.
    app->setStatus(0x12);
    app->setAttribute(UString("owner"), UValue("anonymous"));
    RecordLog log;
    AppLocalInstaller installer(app, log.callback());
    // The installer is run directly on the test's thread, not through the manager, so its records
    // are read as soon as it returns.
    EXPECT_TRUE(installer.run(false));
    std::vector<UBag> records;
    // Records of stage 2 may come between start and end, and their number is not fixed here, so
    // they are dropped before the count.
    for (const UBag& record : log.records())
        if (record.get(UString("stage")).toInt() != 2)
            records.push_back(record);
    ASSERT_EQ(records.size(), 2u);
    const UBag start = records[0];
    const UBag end = records[1];
    EXPECT_EQ(install_test::describe(start), "5:0");
    EXPECT_EQ(start.get(UString("id")).toString(), "folderapp");
    EXPECT_EQ(start.get(UString("appName")).toString(), "folderapp app");
    EXPECT_EQ(install_test::describe(end), "5:1:true");
    EXPECT_EQ(end.get(UString("owner")).toString(), "anonymous");
    EXPECT_EQ(app->getStatus(), 0);
    EXPECT_EQ(app->getInstallProgress(), 100);
    EXPECT_EQ(test_files::readBytes(work / "apps/folderapp/lib/data.bin"), "data");
    // The descriptor is "app.esc" in the source folder and "client.esc" once installed.
    EXPECT_TRUE(fs::is_regular_file(work / "apps/folderapp/client.esc"));

    // An app the list no longer holds is not written: the folder it would have made is
    // not left behind.
    uptr<App> unlisted = manager()->loadAppFromDescriptor(test_files::u(source / "app.esc"), false);
    // Same source as before, but under an id that was never given to addApp, so being absent from
    // the list is what makes this install fail.
    unlisted->setId(UString("unlisted"));
    unlisted->setStatus(0x12);
    log.clear();
    EXPECT_FALSE(AppLocalInstaller(unlisted.get(), log.callback()).run(false));
    EXPECT_EQ(log.described(5), (std::vector<std::string> {"5:0", "5:1:false:-7"}));
    EXPECT_EQ(unlisted->getStatus(), 0x13);
    EXPECT_FALSE(fs::exists(work / "apps/unlisted"));
}

TEST_F(Installing, AnAppThatLeavesTheListBeforeItsInstallWritesIsNotWritten)
{
    const fs::path source = root / "source";
    test_files::writeBytes(source / "app.esc", catalogue_test::descriptor("leaving"));
    const struct {
        const char* name;
        bool replaced;    // else removed
    } cases[] = {{"removed", false}, {"replaced by another install", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        uptr<App> loaded = manager()->loadAppFromDescriptor(test_files::u(source / "app.esc"), false);
        App* app = loaded.get();
        ASSERT_TRUE(manager()->addApp(loaded, true));
        const fs::path folder = work / "apps/leaving";
        // Both cases use the same folder, so files from an earlier turn would spoil the existence
        // checks below.
        fs::remove_all(folder);
        RecordLog log;
        // The callback runs inside the installer's run, between its start record and its first
        // write, which places the change to the list exactly in that gap without a second thread.
        // The record is logged first, so the log stays complete when the callback returns early.
        AppEventCallback callback = [&, c](UBag& record) {
            log.callback()(record);
            // Only the start triggers the change. Acting on the end record too would remove or
            // replace the app a second time.
            if (record.get(UString("stage")).toInt() != 0)
                return;
            // While the installer starts, the app goes, or another takes its place and
            // its own install has begun in the folder.
            if (!c.replaced) {
                manager()->removeApp(UString("leaving"));
                return;
            }
            // The newcomer has the same id, so looking up the id alone would still find an app.
            // The installer has to notice that the listed object is no longer its own.
            uptr<App> other = newApp("leaving");
            manager()->addApp(other, true);
            test_files::writeBytes(folder / "theirs.txt", "the other install's");
        };
        EXPECT_FALSE(AppLocalInstaller(app, callback).run(false));
        EXPECT_EQ(log.described(5), (std::vector<std::string> {"5:0", "5:1:false:-7"}));
        // The installer works with a plain pointer, so the app has to outlive its place in the
        // list.
        EXPECT_TRUE(app->isAlive());
        EXPECT_FALSE(fs::exists(folder / "client.esc"));
        EXPECT_FALSE(fs::exists(folder / "app.esc"));
        // The failed install must clean up without touching a folder that another install now
        // uses: the other's file is there exactly when the app was replaced.
        EXPECT_EQ(fs::exists(folder / "theirs.txt"), c.replaced);
    }
}

namespace {

// Counts over the whole log of the peer, so the log must be cleared before the step whose uploads
// are wanted.
size_t countUploads(ServiceTestPeer& peer)
{
    const std::vector<std::string> log = peer.log();
    return std::count_if(log.begin(), log.end(), [](const std::string& line) {
        return line.find(" POST /api/app/register.rest") != std::string::npos;
    });
}

} // namespace

TEST_F(Installing, AnInstalledAppOfASignedInUserIsRegisteredWithItsDescriptorAndIcon)
{
    ServiceTestPeer peer;
    ASSERT_TRUE(peer.ok());
    // The app's folder: its descriptor names an icon file that lies beside it, or one
    // that is missing.
    const auto folder = [&](const std::string& id, const char* icon, bool iconThere, const char* attributes = "") {
        const fs::path path = root / "sources" / id;
        test_files::writeBytes(path / "app.esc",
                               catalogue_test::descriptor(id, std::string("  <icon>") + icon + "</icon>\n", attributes));
        if (iconThere)
            test_files::writeBytes(path / icon, catalogue_test::pngBytes());
        return (path / "app.esc").string();
    };
    // The four source folders are written while this table is built, before the first case runs.
    // The first two cases have both files in place, so it is the missing sign-in or the internal
    // mark that prevents the upload.
    const struct {
        const char* name;
        std::string descriptor;
        bool signedIn;
        std::vector<std::string> uploaded;    // the file names, in order
    } cases[] = {
        {"signed out", folder("outapp", "logo.png", true), false, {}},
        {"an internal app", folder("innerapp", "logo.png", true, " internal=\"true\""), true, {}},
        {"an icon that is not there", folder("noicon", "logo.png", false), true, {"app.esc"}},
        {"descriptor and icon", folder("iconapp", "icon.png", true), true, {"app.esc", "icon.png"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts signed out, so a sign-in from the case before cannot carry over.
        ServerInvoker::getInstance()->logout();
        if (c.signedIn) {
            ASSERT_TRUE(signInToStandIn(peer));
        }
        // Without this, the last case would count the one upload of the case before as well and
        // see 3 instead of 2.
        peer.command("clearlog");
        RecordLog log;
        manager()->asyncInstallAppByUrl(UString(c.descriptor), log.callback());
        ASSERT_TRUE(log.waitForEnd(5));
        // The install succeeds in all four cases, whether or not anything is uploaded.
        EXPECT_EQ(install_test::describe(log.records().back()), "5:1:true");
        // The upload, when there is one, runs on the pool.
        ASSERT_TRUE(app_test::waitForIdlePool());
        // Each file goes in a request of its own, so the number of requests equals the number of
        // file names: 2 for descriptor and icon.
        EXPECT_EQ(countUploads(peer), c.uploaded.size());
        if (c.uploaded.empty())
            continue;
        // Only the latest request is looked at in detail. It must carry the last expected file,
        // "icon.png" when there is an icon and "app.esc" when it is missing, under the id of the
        // installed app.
        const PeerRequest last = peer.lastRequest("app/register.rest");
        ASSERT_EQ(last.files.size(), 1u);
        EXPECT_EQ(last.files[0].filename, c.uploaded.back());
        EXPECT_EQ(last.query.at("appid"), log.records().back().get(UString("appid")).toString().str());
    }
    // The invoker is shared beyond this test, so the sign-in is ended here and later tests start
    // signed out.
    ServerInvoker::getInstance()->logout();
}
