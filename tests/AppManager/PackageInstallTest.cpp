// Installing the apps of packages, as the import page asks for them: packages built at
// test time (ZIP archives and folders), a real user-app table, the installer that
// copies each app's folder, and scripted installers where the threads are counted.
#include "AppManager.h"

#include "AppTestSupport.h"
#include "AppsPackage.h"
#include "CatalogueTestSupport.h"
#include "InstallTestSupport.h"
#include "UserAppDao.h"
#include "UserAppManager.h"

#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using install_test::RecordLog;

namespace {

class PackageImport : public install_test::InstallTest {
protected:
    // The folder an import works in for one package, named after the package file without its
    // extension: "pack.vpk" gives import/pack below the temporary path. Packages of the same name
    // therefore share it, whatever folder they come from.
    static fs::path importFolder(const std::string& name)
    {
        return fs::path(AppContext::getInstance(true)->getTempPath().str()) / "import" / name;
    }
    // Asks the user-app table, not the catalogue, so a test can tell an app that is merely listed
    // from one that belongs to the user. The user is "anonymous", the owner these installs are
    // expected to record.
    static bool usersApp(const std::string& id)
    {
        return UserAppManager::getInstance()->isUserApp(UString(id), UString("anonymous"));
    }
    static std::vector<UString> ids(const std::vector<std::string>& texts)
    {
        std::vector<UString> list;
        for (const std::string& text : texts)
            list.push_back(UString(text));
        return list;
    }
};

using Files = std::vector<std::pair<std::string, std::string>>;
using install_test::manifest;

} // namespace

// Each row builds a package, imports its ticked ids and then compares four things: the records
// sent, the catalogue, the user-app table and the files on disk. The rows share one fixture and
// nothing is removed between them, so each uses its own ids and package name, and the checks after
// the loop can still look at what earlier rows installed.
TEST_F(PackageImport, EachPackageReportsWhatBecameOfEveryTickedApp)
{
    const std::string png = catalogue_test::pngBytes();
    static const char nulText[] = "<?xml version=\"1.0\"?><apps><app><id>nulapp</id><name>a\0b</name></app></apps>";
    // The length is passed explicitly because a string built from the bare pointer would end at
    // the NUL inside the name. Subtracting 1 drops only the terminator the compiler appends.
    const std::string nul(nulText, sizeof nulText - 1);
    const auto descriptor = [](const std::string& id) { return catalogue_test::descriptor(id); };
    // Expected records are written as type:stage:success:code. Type 15 is the package and 5 an
    // app; stage 0 is a start and 1 an end. So "5:1:false:-1" is an app that ended in failure with
    // code -1, and the code is absent when there is none to report.
    const struct {
        const char* name;
        const char* package;    // the file or folder name below the test's folder
        bool zip;               // a ZIP archive, else a folder (both: nothing when empty)
        Files files;
        std::vector<std::string> ticked;
        // One failed app makes the whole package end as false, yet the others still install: with
        // "gamma", ".." and "a/b" ticked, the package ends "15:1:false" while gamma ends
        // "5:1:true".
        std::vector<std::string> packageRecords;
        // Keyed by app id; an id that sends no record must not appear at all, as with "ghost". For
        // theta, ticked twice, the three "5:0" are two registrations and one installer start,
        // followed by a single end.
        std::map<std::string, std::vector<std::string>> appRecords;
        std::vector<std::string> installed;
    } cases[] = {
        {"two apps, one with client.esc only and another id",
         "good.vpk",
         true,
         {{"MANIFEST.xml", manifest({{"alpha", "Alpha &amp; Co"}, {"beta", ""}})},
          {"apps/alpha/app.esc", descriptor("alpha")},
          {"apps/alpha/logo.png", png},
          {"apps/alpha/data/readme.txt", "kept"},
          {"apps/beta/client.esc", descriptor("other-id")}},
         {"alpha", "beta"},
         {"15:0", "15:1:true"},
         {{"alpha", {"5:0", "5:0", "5:1:true"}}, {"beta", {"5:0", "5:0", "5:1:true"}}},
         {"alpha", "beta"}},
        {"no descriptors", "ghosts.vpk", true, {{"MANIFEST.xml", manifest({{"ghost", "G"}})}}, {"ghost"},
         {"15:0", "15:1:false:-1"}, {}, {}},
        {"ids that name no folder of their own",
         "unsafe.vpk",
         true,
         {{"MANIFEST.xml", manifest({{"gamma", "G"}, {"..", "Up"}, {"a/b", "Deep"}})},
          {"apps/gamma/app.esc", descriptor("gamma")},
          {"apps/a/b/app.esc", descriptor("deep")},
          {"app.esc", descriptor("up")}},
         {"gamma", "..", "a/b"},
         {"15:0", "15:1:false"},
         {{"gamma", {"5:0", "5:0", "5:1:true"}}, {"..", {"5:1:false:-1"}}, {"a/b", {"5:1:false:-1"}}},
         {"gamma"}},
        {"a NUL in a name", "nul.vpk", true, {{"MANIFEST.xml", nul}, {"apps/nulapp/app.esc", descriptor("nulapp")}},
         {"nulapp"}, {"15:0", "15:1:false:-1"}, {}, {}},
        {"a text file", "notes.vpk", false, {}, {"notes"}, {"15:0", "15:1:false:-20"}, {}, {}},
        {"a folder",
         "folder.vpk",
         false,
         {{"MANIFEST.xml", manifest({{"delta", "Delta"}})}, {"apps/delta/app.esc", descriptor("delta")}},
         {"delta"},
         {"15:0", "15:1:true"},
         {{"delta", {"5:0", "5:0", "5:1:true"}}},
         {"delta"}},
        {"a ticked id the package lacks",
         "lacking.vpk",
         true,
         {{"MANIFEST.xml", manifest({{"epsilon", "E"}})}, {"apps/epsilon/app.esc", descriptor("epsilon")}},
         {"epsilon", "omega"},
         {"15:0", "15:1:false"},
         {{"epsilon", {"5:0", "5:0", "5:1:true"}}, {"omega", {"5:1:false:-1"}}},
         {"epsilon"}},
        {"a path that names nothing", "missing.vpk", false, {}, {"x"}, {"15:0", "15:1:false:-1"}, {}, {}},
        {"an id ticked twice: listed twice, installed once",
         "twice.vpk",
         true,
         {{"MANIFEST.xml", manifest({{"theta", "T"}})}, {"apps/theta/app.esc", descriptor("theta")}},
         {"theta", "theta"},
         {"15:0", "15:1:true"},
         {{"theta", {"5:0", "5:0", "5:0", "5:1:true"}}},
         {"theta"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path package = root / c.package;
        // The extension doesn't decide what is built: "folder.vpk" becomes a directory and
        // "notes.vpk" a plain text file. For "missing.vpk" no branch applies, so its path names
        // nothing.
        if (c.zip)
            ASSERT_TRUE(install_test::writeZip(package, c.files));
        else if (!c.files.empty())
            install_test::writeFolder(package, c.files);
        else if (std::string(c.package) == "notes.vpk")
            test_files::writeBytes(package, "just some notes\n");
        RecordLog log;
        // Empties what the listeners gathered in earlier rows, so that the count compared below
        // belongs to this import alone.
        heard.take();
        // The checks follow without waiting, so this call must not return before the last record
        // has been delivered and the files are in place.
        manager()->doImportApps(ids(c.ticked), test_files::u(package), log.callback());

        EXPECT_EQ(log.described(15), c.packageRecords);
        std::map<std::string, std::vector<std::string>> appRecords;
        for (const std::string& id : log.appIds(5))
            appRecords[id] = log.described(5, id.c_str());
        // Comparing whole maps also catches records for an id the row doesn't expect, which
        // looking up the expected ids one by one would miss.
        EXPECT_EQ(appRecords, c.appRecords);
        // The listeners heard each record once.
        EXPECT_EQ(heard.take().size(), log.records().size());
        for (const std::string& id : c.installed) {
            App* app = manager()->findApp(UString(id));
            ASSERT_NE(app, nullptr) << id;
            EXPECT_EQ(app->getStatus(), 0) << id;
            EXPECT_TRUE(usersApp(id)) << id;
            EXPECT_EQ(app->getAttribute(UString("owner")).toString(), "anonymous");
            // The installed folder has a client.esc even when the package brought only app.esc, as
            // alpha's did.
            EXPECT_TRUE(fs::is_regular_file(work / "apps" / id / "client.esc")) << id;
        }
        // An id that sent records but isn't listed as installed has failed, and a failed app must
        // leave neither a catalogue entry nor a row in the user-app table.
        for (const auto& [id, records] : c.appRecords) {
            if (std::find(c.installed.begin(), c.installed.end(), id) == c.installed.end()) {
                EXPECT_EQ(manager()->findApp(UString(id)), nullptr) << id;
                EXPECT_FALSE(usersApp(id)) << id;
            }
        }
    }

    // What the first package brought: the manifest's name, the folder's files, and the
    // descriptor that was there ("client.esc" only for beta, which names another id).
    EXPECT_EQ(manager()->findApp(UString("alpha"))->getNameHans(), "Alpha & Co");
    EXPECT_EQ(test_files::readBytes(work / "apps/alpha/data/readme.txt"), "kept");
    EXPECT_TRUE(fs::is_regular_file(work / "apps/alpha/logo.png"));
    EXPECT_TRUE(fs::is_regular_file(work / "apps/alpha/app.esc"));
    // Beta's package had only client.esc, and installing must not invent the other descriptor
    // beside it.
    EXPECT_FALSE(fs::exists(work / "apps/beta/app.esc"));
    // The app is listed under the manifest's id, "beta"; the id inside its descriptor must not
    // create a second entry.
    EXPECT_EQ(manager()->findApp(UString("other-id")), nullptr);
    // Nothing was made of the ids that name no folder.
    EXPECT_EQ(manager()->findApp(UString("deep")), nullptr);
    // The descriptor "up" lies at the package's root, which is where apps/../app.esc leads.
    // Finding it in the catalogue would mean that the id ".." had been followed as a path.
    EXPECT_EQ(manager()->findApp(UString("up")), nullptr);
    EXPECT_FALSE(fs::exists(work / "apps" / "a"));
    // The same id used as a target would put its files in the work folder itself, since apps/.. is
    // that folder.
    EXPECT_FALSE(fs::exists(work / "app.esc"));
}

// Importing an app the user already has goes through the same records as a first install, but the
// catalogue then hands out a new object.
TEST_F(PackageImport, AnAppTheUserHasIsReplacedByThePackagesAndEveryAppKeepsItsOwnFolder)
{
    const App* before = listApp("zeta");
    UserAppManager::getInstance()->addUserApp(UString("zeta"), UString("anonymous"));
    const fs::path package = root / "replace.vpk";
    ASSERT_TRUE(install_test::writeZip(package, {{"MANIFEST.xml", manifest({{"zeta", "Z"}})},
                                                 {"apps/zeta/app.esc", catalogue_test::descriptor("zeta")}}));
    RecordLog log;
    manager()->doImportApps(ids({"zeta"}), test_files::u(package), log.callback());
    EXPECT_EQ(log.described(5, "zeta"), (std::vector<std::string> {"5:0", "5:0", "5:1:true"}));
    App* after = manager()->findApp(UString("zeta"));
    ASSERT_NE(after, nullptr);
    // Comparing addresses is meaningful only because the old object is still alive, as checked
    // below; a freed one could have its address reused by the new app.
    EXPECT_NE(after, before);
    // The object it replaced stays alive for whoever still holds it.
    EXPECT_TRUE(BaseUI::isObjectAlive(before, BaseUI::KindApp));
}

TEST_F(PackageImport, TwoPackagesOfOneNameImportedInTurnInstallTheSecondsApps)
{
    // Writes pack.vpk into the named folder below the test's root, so two calls give different
    // files with one name. The version and the data tell the two contents apart, and the extra
    // file exists only to show whether anything of the first package is left behind.
    const auto package = [&](const char* folder, const char* version, const char* data, bool extra) {
        Files files = {{"MANIFEST.xml", manifest({{"same", "Same"}})},
                       {"apps/same/app.esc", catalogue_test::descriptor("same", std::string("  <version>") + version
                                                                                   + "</version>\n")},
                       {"apps/same/data.txt", data}};
        if (extra)
            files.push_back({"apps/same/only-in-first.txt", "old"});
        const fs::path path = root / folder / "pack.vpk";
        EXPECT_TRUE(install_test::writeZip(path, files));
        return path;
    };
    const fs::path first = package("first", "1", "one", true);
    const fs::path second = package("second", "2", "two", false);

    RecordLog log;
    manager()->doImportApps(ids({"same"}), test_files::u(first), log.callback());
    ASSERT_EQ(log.described(15).back(), "15:1:true");
    EXPECT_EQ(manager()->findApp(UString("same"))->getVersion(), "1");
    EXPECT_EQ(test_files::readBytes(work / "apps/same/data.txt"), "one");

    // Without this, the last package record could still be the first import's success, and the
    // check after the second import would prove nothing.
    log.clear();
    manager()->doImportApps(ids({"same"}), test_files::u(second), log.callback());
    ASSERT_EQ(log.described(15).back(), "15:1:true");
    EXPECT_EQ(manager()->findApp(UString("same"))->getVersion(), "2");
    EXPECT_EQ(test_files::readBytes(work / "apps/same/data.txt"), "two");
    // The package brings only app.esc, so the new version showing up in client.esc proves that
    // this file is written again on a second install rather than kept from the first.
    EXPECT_NE(test_files::readBytes(work / "apps/same/client.esc").find("<version>2</version>"), std::string::npos);
    // The import folder holds the second package only.
    EXPECT_FALSE(fs::exists(importFolder("pack") / "apps/same/only-in-first.txt"));
    EXPECT_EQ(test_files::readBytes(importFolder("pack") / "apps/same/data.txt"), "two");
}

// Scripted installers stand in for the real ones, so the test can hold them at a gate, count how
// many run at once and make a chosen one fail. The import runs on its own thread while this one
// controls the gate.
TEST_F(PackageImport, ThirtyAppsInstallOnBoundedThreadsAndEveryRecordArrives)
{
    install_test::ScriptedInstallers installers {InstallerKind::PackageFolder};
    installers.fail("app17");
    // The gate has to be closed before the import starts; otherwise early installers could finish
    // before the others begin, and the full number might never run together.
    installers.closeGate();
    std::vector<std::pair<std::string, std::string>> entries;
    Files files;
    std::vector<std::string> ticked;
    for (int i = 0; i < 30; ++i) {
        const std::string id = "app" + std::to_string(i);
        entries.push_back({id, "App " + std::to_string(i)});
        files.push_back({"apps/" + id + "/app.esc", catalogue_test::descriptor(id)});
        ticked.push_back(id);
    }
    files.push_back({"MANIFEST.xml", manifest(entries)});
    const fs::path package = root / "thirty";
    install_test::writeFolder(package, files);

    // No more threads can be busy than there are apps, hence the limit of 30. The asserts below
    // keep the bound between 1 and 8, so there are more apps than threads and some of them have to
    // wait their turn.
    const int bound = std::min(AppManager::packageInstallThreads(), 30);
    ASSERT_GE(bound, 1);
    ASSERT_LE(bound, 8);
    RecordLog log;
    // The import blocks while the gate is closed, so it can't run on the thread that opens it.
    // Until the join, checks must be EXPECT and not ASSERT: an early return would destroy a thread
    // that is still joinable, which ends the process.
    std::thread importing([&] { manager()->doImportApps(ids(ticked), test_files::u(package), log.callback()); });
    // Every thread the import may use is busy, and the gate holds them.
    EXPECT_TRUE(installers.waitForRunning(bound));
    // Must come before the join, or the held installers and this thread would wait for each other.
    installers.openGate();
    importing.join();

    // The peak equals the bound, which shows both that the import used every thread it may and
    // that it never went beyond them.
    EXPECT_EQ(installers.mostRunning(), bound);
    std::set<std::thread::id> threads;
    std::vector<std::string> installed;
    for (const install_test::InstallerRun& run : installers.runs()) {
        threads.insert(run.thread);
        installed.push_back(run.appId);
        EXPECT_EQ(run.owner, "anonymous");
        EXPECT_EQ(run.kind, InstallerKind::PackageFolder);
    }
    // Thirty runs on at most this many thread ids means that threads are reused for further apps
    // instead of one being started for each.
    EXPECT_LE(threads.size(), static_cast<size_t>(bound));
    // Installers finish in no fixed order, so both lists are sorted before comparing. The sort is
    // by text, with "app10" before "app2", which does no harm because both sides use it. Equal
    // lists mean each app was installed exactly once, app17's failing run included.
    std::sort(installed.begin(), installed.end());
    std::vector<std::string> expected = ticked;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(installed, expected);
    // Each app's records in order: registered, then its installer's start and end.
    for (const std::string& id : ticked) {
        // The scripted failure is reported with code -7 for app17 alone; the other 29 apps must
        // still end in success.
        const std::string end = id == "app17" ? "5:1:false:-7" : "5:1:true";
        EXPECT_EQ(log.described(5, id.c_str()), (std::vector<std::string> {"5:0", "5:0", end})) << id;
    }
    EXPECT_EQ(log.described(15), (std::vector<std::string> {"15:0", "15:1:false"}));
}

// Here nobody ticks ids: the request names only the package, and the apps come from its manifest.
// "nodesc" has no descriptor in the package, so it is dropped before installing.
TEST_F(PackageImport, APackageRequestInstallsEveryAppItsManifestKeeps)
{
    // The consent function is static and outlasts this test, so it is set to agree here and
    // cleared again once the request has been processed.
    AppManager::setRequestConsent([](const UString&) { return true; });
    const fs::path package = root / "request.vpk";
    ASSERT_TRUE(install_test::writeZip(package, {{"MANIFEST.xml", manifest({{"eta", "Eta"}, {"nodesc", "N"}})},
                                                 {"apps/eta/client.esc", catalogue_test::descriptor("eta")}}));
    RecordLog log;
    std::vector<UString> requests {test_files::u(package)};
    AppEventCallback callback = log.callback();
    manager()->dynamicProcessApps(requests, callback);
    AppManager::setRequestConsent(nullptr);
    // The dropped entry doesn't count as a failure, so the package ends as true. This differs from
    // a ticked id the package lacks, which makes the package end as false.
    EXPECT_EQ(log.described(15), (std::vector<std::string> {"15:0", "15:1:true"}));
    EXPECT_EQ(log.appIds(5), std::vector<std::string> {"eta"});
    EXPECT_NE(manager()->findApp(UString("eta")), nullptr);
}

// Calls the installing step directly with entries made by hand, so the folder it reads is already
// in its unpacked form and no ticked ids are involved.
TEST_F(PackageImport, TheInstallationOfUnpackedEntriesEndsAsItsPackageAllows)
{
    const fs::path text = root / "text.vpk";
    test_files::writeBytes(text, "not an archive");
    const fs::path folder = root / "both";
    // "client.esc" is the one read when both are there.
    install_test::writeFolder(folder, {{"MANIFEST.xml", manifest({{"iota", "I"}})},
                                       {"apps/iota/client.esc", catalogue_test::descriptor("iota", "  <version>C</version>\n")},
                                       {"apps/iota/app.esc", catalogue_test::descriptor("iota", "  <version>A</version>\n")}});
    ManifestAppInfo iota;
    iota.id = "iota";
    // An empty entry list is a success, as nothing in it can fail, while an empty path fails
    // without a code and a file that is no archive fails with -20.
    const struct {
        const char* name;
        std::string path;
        std::vector<ManifestAppInfo> entries;
        std::vector<std::string> records;
    } cases[] = {
        {"an empty path", "", {iota}, {"15:0", "15:1:false"}},
        {"a file that is no archive", text.string(), {iota}, {"15:0", "15:1:false:-20"}},
        {"no entry", folder.string(), {}, {"15:0", "15:1:true"}},
        {"an entry with both descriptors", folder.string(), {iota}, {"15:0", "5:0", "5:0", "5:1:true", "15:1:true"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordLog log;
        manager()->installAppPackages(c.entries, UString(c.path), log.callback());
        std::vector<std::string> records;
        // Records of stage 2 are left out, so only starts and ends are compared. Package and app
        // records stay in one list here, which also fixes their order: the package starts before
        // its app and ends after it.
        for (const UBag& record : log.records())
            if (record.get(UString("stage")).toInt() != 2)
                records.push_back(install_test::describe(record));
        EXPECT_EQ(records, c.records);
    }
    // The two descriptors differ only in their version, so "C" shows that client.esc was read and
    // app.esc was not.
    EXPECT_EQ(manager()->findApp(UString("iota"))->getVersion(), "C");
}
