// Loading the user's apps and the plug-ins at start-up, on the worker pool, from the
// work directory and the user-app table.
#include "CatalogueTestSupport.h"
#include "ServiceTestSupport.h"

#include "Plugin.h"
#include "ServerInvoker.h"
#include "USQLite.h"
#include "UserAppDao.h"
#include "UserAppManager.h"

#include <future>
#include <thread>

using namespace catalogue_test;

namespace {

// The helpers are static so that the captureless lambdas in the case tables below can call putApp
// without a fixture object.
class Loading : public app_test::CatalogueTest {
protected:
    void SetUp() override
    {
        CatalogueTest::SetUp();
        // Each test builds its own folders and, where it wants one, its own table. A leftover
        // Orvex.db would turn a test that expects the folder scan into one where the table
        // decides.
        clearWorkDirectory();
    }

    // The folder used while nobody is signed in, whose rows carry the user key "anonymous". A
    // signed-in user's apps lie under users/<key>/apps instead.
    static std::filesystem::path appsFolder() { return workPath() / "apps"; }

    // The text is written as it stands, so a test can also plant a damaged descriptor or one that
    // is none at all.
    static void putApp(const std::filesystem::path& folder, const std::string& text)
    {
        test_files::writeBytes(folder / "client.esc", text);
    }

    // ASSERT_TRUE leaves only this helper when it fails: the test is marked failed but its body
    // goes on. Tests that do not call this load by scanning the apps folder.
    static void createTable()
    {
        UserAppDao dao;
        ASSERT_TRUE(dao.createTable());
    }

    // Runs one of the asynchronous loads and waits for its report.
    static bool runLoad(void (AppManager::*load)(std::function<void(bool)>), std::thread::id* thread = nullptr)
    {
        // The promise is shared because std::function needs a copyable callback and a promise can
        // only be moved. The callback's own copy also keeps the promise alive if the wait below
        // times out and the report comes after this function has returned.
        auto done = std::make_shared<std::promise<std::pair<bool, std::thread::id>>>();
        std::future<std::pair<bool, std::thread::id>> report = done->get_future();
        (manager()->*load)([done](bool result) { done->set_value({result, std::this_thread::get_id()}); });
        // The limit turns a lost report into a failure instead of a hang. ASSERT macros need a
        // void function, hence ADD_FAILURE and an explicit false.
        if (report.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
            ADD_FAILURE() << "the load never reported";
            return false;
        }
        // The thread id was taken inside the callback, so it tells where the report was made, not
        // where the load was started.
        const auto [result, where] = report.get();
        if (thread)
            *thread = where;
        return result;
    }

    // Gives the ids in list order. Returning true from the visitor asks for the next app.
    static std::vector<std::string> listedIds()
    {
        std::vector<std::string> ids;
        manager()->forEachApp([&ids](App* app) {
            ids.push_back(app->getId().str());
            return true;
        });
        return ids;
    }

    // Reads the table through a connection of its own, so the answer is what the load really
    // stored. 0 is a row in use and -1 a removed one; 99 is this helper's own value for no row or
    // a failed query. With several rows of one pair only the first is read.
    static int statusOf(const std::string& appId, const std::string& userKey)
    {
        uptr<USQLite> database = USQLite::create(UString((workPath() / "Orvex.db").string()));
        UString error;
        USQLiteQuery query = database->query(UString("select status from UserApps where appid = ? and userid = ?"),
                                             {UValue(UString(appId)), UValue(UString(userKey))}, error);
        if (!query.isValid() || query.isEof())
            return 99;
        return query.getInt(0);
    }
};

TEST_F(Loading, WithoutTheTableEveryAppFolderLoadsOnAWorker)
{
    putApp(appsFolder() / "ledger", descriptor("ledger"));
    putApp(appsFolder() / "crm", descriptor("crm"));
    // The same id as the ledger folder, so only one of the two is listed. Which one depends on the
    // order of the scan, so the test checks the paths of crm alone.
    putApp(appsFolder() / "copy", descriptor("ledger"));
    std::filesystem::create_directories(appsFolder() / "empty");
    // An app in some user's own folder: with nobody signed in it must not appear.
    putApp(workPath() / "users" / "ce3" / "apps" / "mine", descriptor("mine"));

    std::thread::id worker;
    EXPECT_TRUE(runLoad(&AppManager::asyncLoadApps, &worker));
    EXPECT_NE(worker, std::this_thread::get_id());
    std::vector<std::string> ids = listedIds();
    // A directory is read in no fixed order, so the ids are sorted before they are compared.
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<std::string> {"crm", "ledger"}));
    App* crm = manager()->findApp("crm");
    ASSERT_NE(crm, nullptr);
    EXPECT_EQ(crm->getPath(), UString((appsFolder() / "crm").string()));
    EXPECT_EQ(crm->getFile(), UString((appsFolder() / "crm" / "client.esc").string()));
    EXPECT_EQ(crm->getAppManager(), manager());
}

// What saves killed midway left beside the descriptors goes when the apps load.
TEST_F(Loading, TemporaryFilesOfInterruptedSavesAreCleared)
{
    createTable();
    putApp(appsFolder() / "ledger", descriptor("ledger"));
    // Cut off in the middle of a tag, so it gives no app. Its folder must be cleared of the
    // temporary file all the same, and the descriptor itself must stay.
    putApp(appsFolder() / "garbled", "<app><id>garbled</i");
    for (const char* id : {"ledger", "garbled"}) {
        // Both apps get a row, because with a table present the rows decide which apps are the
        // user's.
        UserAppManager::getInstance()->addUserApp(id, "anonymous");
        test_files::writeBytes(appsFolder() / id / "client.esc.tmp-Q7r2Zx", "<app><i");
    }
    EXPECT_TRUE(manager()->loadApps());
    for (const char* id : {"ledger", "garbled"}) {
        SCOPED_TRACE(id);
        EXPECT_FALSE(std::filesystem::exists(appsFolder() / id / "client.esc.tmp-Q7r2Zx"));
        EXPECT_TRUE(std::filesystem::exists(appsFolder() / id / "client.esc"));
    }
    EXPECT_EQ(listedIds(), (std::vector<std::string> {"ledger"}));
}

TEST_F(Loading, TheTableChoosesTheUsersAppsAndRemovesThoseWhoseFilesAreGone)
{
    createTable();
    UserAppManager* users = UserAppManager::getInstance();
    putApp(appsFolder() / "ledger", descriptor("ledger"));
    putApp(appsFolder() / "crm", descriptor("crm"));
    putApp(appsFolder() / "stray", descriptor("stray"));
    putApp(appsFolder() / "dropped", descriptor("dropped"));
    // A folder without client.esc counts like a missing folder: the hollow row ends at -1, as the
    // gone row does.
    std::filesystem::create_directories(appsFolder() / "hollow");
    for (const char* id : {"ledger", "crm", "gone", "hollow", "dropped"})
        users->addUserApp(id, "anonymous");
    // The files of this app stay in place, so its absence from the list below comes from the row's
    // status alone.
    users->removeUserApp("dropped", "anonymous");

    EXPECT_TRUE(runLoad(&AppManager::asyncLoadApps));
    // With the table, the list follows the order in which the rows were added, so this comparison
    // needs no sorting.
    EXPECT_EQ(listedIds(), (std::vector<std::string> {"ledger", "crm"}));
    EXPECT_EQ(statusOf("ledger", "anonymous"), 0);
    EXPECT_EQ(statusOf("gone", "anonymous"), -1);
    EXPECT_EQ(statusOf("hollow", "anonymous"), -1);
    EXPECT_EQ(statusOf("dropped", "anonymous"), -1);
    // The load adds no row for a folder it finds without one: 99 means that the query found
    // nothing.
    EXPECT_EQ(statusOf("stray", "anonymous"), 99);
}

// A row stays the user's when its app cannot be judged now: the next start tries again.
TEST_F(Loading, RowsOfAppsThatCannotBeReadNowAreKept)
{
    createTable();
    // Each prepare function receives apps/<id> and makes one kind of app that cannot be listed.
    // For "unreadable", client.esc is a directory, so the name exists but cannot be read as a
    // file.
    const struct {
        const char* id;
        std::function<void(const std::filesystem::path&)> prepare;
    } cases[] = {
        {"foreign", [](const std::filesystem::path& folder) { putApp(folder, foreignDescriptor("foreign")); }},
        {"garbled", [](const std::filesystem::path& folder) { putApp(folder, "<app><id>garbled</i"); }},
        {"notes", [](const std::filesystem::path& folder) { putApp(folder, "plain notes, no descriptor"); }},
        {"unreadable",
         [](const std::filesystem::path& folder) { std::filesystem::create_directories(folder / "client.esc"); }},
        {"unsafe-id", [](const std::filesystem::path& folder) { putApp(folder, descriptor("../../unsafe")); }},
        {"../outside", [](const std::filesystem::path&) {
             // The id "../outside" joined to the apps folder leads to this place in the work
             // directory. The descriptor here is sound, so only the id can keep the app off the
             // list.
             putApp(workPath() / "outside", descriptor("outside"));
         }},
    };
    for (const auto& c : cases) {
        c.prepare(appsFolder() / c.id);
        UserAppManager::getInstance()->addUserApp(c.id, "anonymous");
    }
    // The capture starts before the load, so that the lines the load writes are in it.
    LogCapture capture;
    EXPECT_TRUE(manager()->loadApps());
    EXPECT_TRUE(listedIds().empty());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(statusOf(c.id, "anonymous"), 0);
    }
    // Each descriptor that gives no app is named in the log with the reason, and the
    // load says how many it skipped.
    const std::string log = capture.text();
    // Four of the six cases have a line of their own, which agrees with the count of 4 skipped
    // descriptors checked below. For "garbled" only the start of the XML error's name is compared,
    // so the test does not depend on which error the parser reports.
    const std::pair<const char*, const char*> reasons[] = {
        {"foreign", "it has no start profile for this system"},
        {"garbled", "it is no well-formed XML: Error=XML_ERROR_"},
        {"notes", "it cannot be read, or names no app"},
        {"unsafe-id", "its id names no folder an app may have"},
    };
    for (const auto& [id, reason] : reasons) {
        const std::string line = "app descriptor " + (appsFolder() / id / "client.esc").string() + " not loaded: " + reason;
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    }
    EXPECT_NE(log.find("apps loaded: 0 listed, 4 descriptors skipped"), std::string::npos) << log;

    // With its apps folder out of reach, nothing is concluded about the user's apps.
    std::filesystem::remove_all(appsFolder());
    // One missing app folder sets its row to -1, as the "gone" case above shows. Here the whole
    // apps folder is missing: the rows stay at 0 and the load still reports success.
    EXPECT_TRUE(manager()->loadApps());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(statusOf(c.id, "anonymous"), 0);
    }
}

TEST_F(Loading, ALaterLoadRefreshesListedAppsAndAddsNewOnes)
{
    createTable();
    putApp(appsFolder() / "ledger", descriptor("ledger", "  <version>1.0</version>\n"));
    UserAppManager::getInstance()->addUserApp("ledger", "anonymous");
    // A second row of the same pair, as older installations may hold.
    {
        uptr<USQLite> database = USQLite::create(UString((workPath() / "Orvex.db").string()));
        UString error;
        ASSERT_TRUE(database->exec(UString("insert into UserApps (appid, userid, status) values ('ledger', 'anonymous', 0)"),
                                   error));
    }
    EXPECT_TRUE(manager()->loadApps());
    // Two rows for one pair still give a single entry in the list.
    EXPECT_EQ(listedIds(), std::vector<std::string> {"ledger"});
    App* ledger = manager()->findApp("ledger");
    ASSERT_NE(ledger, nullptr);
    EXPECT_EQ(ledger->getVersion(), "1.0");

    // Overwrites the descriptor in the same folder, so the second load meets a listed app with a
    // newer version.
    putApp(appsFolder() / "ledger", descriptor("ledger", "  <version>2.0</version>\n"));
    putApp(appsFolder() / "crm", descriptor("crm"));
    UserAppManager::getInstance()->addUserApp("crm", "anonymous");
    EXPECT_TRUE(manager()->loadApps());
    EXPECT_EQ(listedIds(), (std::vector<std::string> {"ledger", "crm"}));
    // The refresh must change the listed object in place: the pointer taken before the second load
    // still has to be valid, and it now shows version 2.0.
    EXPECT_EQ(manager()->findApp("ledger"), ledger);
    EXPECT_EQ(ledger->getVersion(), "2.0");

    // One folder's app is listed once.
    EXPECT_FALSE(manager()->loadAppFromPath(UString((appsFolder() / "crm").string())));
    // A missing folder gives false just as an app already listed does, so the result alone does
    // not tell the two apart.
    EXPECT_FALSE(manager()->loadAppFromPath(UString((appsFolder() / "none").string())));
}

TEST_F(Loading, ASignedInUserLoadsFromTheirOwnFolder)
{
    ServiceTestPeer peer;
    ASSERT_TRUE(peer.ok());
    ServerInvoker* invoker = ServerInvoker::getInstance();
    // Both addresses are set before the login, which has to reach the test peer.
    invoker->setCloudUrl(UString(peer.base("primary")));
    invoker->setCloudBackupUrl(UString(peer.base("backup")));
    UString challenge;
    ASSERT_EQ(invoker->loginWithPassword("demo", "S3cret!pw", challenge), 0);
    // The folder name belongs to the current user, so it is read only after the login. Were it
    // still "anonymous", the rest would repeat the case of nobody signed in.
    const std::string key = getUserFolderName().str();
    ASSERT_NE(key, "anonymous");

    createTable();
    putApp(workPath() / "users" / key / "apps" / "ledger", descriptor("ledger"));
    putApp(appsFolder() / "crm", descriptor("crm"));
    UserAppManager::getInstance()->addUserApp("ledger", UString(key));
    UserAppManager::getInstance()->addUserApp("crm", "anonymous");
    EXPECT_TRUE(runLoad(&AppManager::asyncLoadApps));
    EXPECT_EQ(listedIds(), std::vector<std::string> {"ledger"});
    EXPECT_EQ(manager()->findApp("ledger")->getPath(),
              UString((workPath() / "users" / key / "apps" / "ledger").string()));
    // The other user's row is left alone, although this user's folder holds no crm. A load judges
    // only the rows of the user it loads for.
    EXPECT_EQ(statusOf("crm", "anonymous"), 0);
}

TEST_F(Loading, PluginsLoadFromTheirFoldersEvenWithTheSameId)
{
    const std::filesystem::path exts = workPath() / "exts";
    test_files::writeBytes(exts / "mail" / "ext.esc", pluginDescriptor("mail"));
    test_files::writeBytes(exts / "mail-copy" / "ext.esc", pluginDescriptor("mail"));
    // An app's descriptor under the plug-in's file name: it must give no plug-in, and the load
    // still reports success.
    test_files::writeBytes(exts / "broken" / "ext.esc", descriptor("broken"));
    std::filesystem::create_directories(exts / "empty");
    EXPECT_TRUE(runLoad(&AppManager::asyncLoadPlugins));
    std::vector<std::string> folders;
    // Both plug-ins have the id "mail", so only the folder name tells them apart. Apps differ
    // here: two folders with one id give one listed app.
    manager()->forEachPlugin([&folders](Plugin* plugin) {
        EXPECT_EQ(plugin->getId(), "mail");
        folders.push_back(Util::getFileName(plugin->getPath()).str());
        return true;
    });
    std::sort(folders.begin(), folders.end());
    EXPECT_EQ(folders, (std::vector<std::string> {"mail", "mail-copy"}));
}

TEST_F(Loading, TheFolderPictureIsWrittenFromTheIconUnlessTheFolderKeepsItsOwn)
{
    const std::string good = pngBytes();
    // A byte of the image data spoiled: the header still says PNG, the file is no image.
    std::string damaged = good;
    // The PNG signature takes 8 bytes and the IHDR chunk 25, so bytes 0 to 32 are the header and
    // byte 45 lies behind it. The xor flips one bit, so the byte is sure to change.
    damaged[45] = static_cast<char>(damaged[45] ^ 0x10);
    const std::string other = "other picture";
    // An app.png keeps logo.png from being written at all. A logo.png alone is replaced by the
    // icon, but with logo_tallisc.png beside it the folder keeps its own.
    const struct {
        const char* id;
        std::vector<const char*> files;    // besides the icon
        bool logoIsIcon;
        bool hasLogo;
        // A reference, so the strings above must outlive this table.
        const std::string& icon;
    } cases[] = {
        {"fresh", {}, true, true, good},
        {"app-picture", {"app.png"}, false, false, good},
        {"stale-logo", {"logo.png"}, true, true, good},
        {"kept-logo", {"logo.png", "logo_tallisc.png"}, false, true, good},
        // The icon does not load: the built-in picture of the kind would be written, and
        // never the broken file (no theme here, so nothing is).
        {"damaged-icon", {}, false, false, damaged},
        {"not-an-image", {}, false, false, other},
    };
    for (const auto& c : cases) {
        const std::filesystem::path folder = appsFolder() / c.id;
        putApp(folder, descriptor(c.id, "  <icon>icon.png</icon>\n"));
        test_files::writeBytes(folder / "icon.png", c.icon);
        // The files already in the folder get bytes that differ from the icon, so a kept logo.png
        // can be told from a rewritten one.
        for (const char* name : c.files)
            test_files::writeBytes(folder / name, other);
    }
    EXPECT_TRUE(manager()->loadApps());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        const std::filesystem::path logo = appsFolder() / c.id / "logo.png";
        EXPECT_EQ(std::filesystem::exists(logo), c.hasLogo);
        if (c.hasLogo) {
            // Compared in both directions: a stale logo must now equal the icon, and a kept one
            // must not. Where no logo is expected, logoIsIcon is not looked at.
            EXPECT_EQ(test_files::readBytes(logo) == c.icon, c.logoIsIcon);
        }
    }
}

// The pictures of a load's apps are written by several threads; every one is there when
// the load ends, that of an app dropped for a listed id included.
TEST_F(Loading, EveryPictureIsWrittenBeforeTheLoadEnds)
{
    createTable();
    const std::string icon = pngBytes();
    std::vector<std::string> folders;
    for (int i = 0; i < 40; ++i) {
        const std::string id = "app" + std::to_string(i);
        folders.push_back(id);
        putApp(appsFolder() / id, descriptor(id, "  <icon>icon.png</icon>\n"));
        test_files::writeBytes(appsFolder() / id / "icon.png", icon);
        UserAppManager::getInstance()->addUserApp(UString(id), UString("anonymous"));
    }
    // A folder whose descriptor holds a listed id: only the folder scan meets it.
    putApp(appsFolder() / "twin", descriptor("app7", "  <icon>icon.png</icon>\n"));
    test_files::writeBytes(appsFolder() / "twin" / "icon.png", icon);
    // Holds the folder list by reference, so "twin", added further down, is covered by the later
    // call. Comparing the bytes, not just looking for the file, also catches a picture only partly
    // written.
    auto pictures = [&folders] {
        std::vector<std::string> written;
        for (const std::string& folder : folders)
            if (std::filesystem::exists(appsFolder() / folder / "logo.png")
                && test_files::readBytes(appsFolder() / folder / "logo.png") == test_files::readBytes(appsFolder() / folder / "icon.png"))
                written.push_back(folder);
        return written;
    };

    EXPECT_TRUE(runLoad(&AppManager::asyncLoadApps));
    EXPECT_EQ(listedIds().size(), 40u);
    // The twin folder is not in the list yet, so this checks only the forty apps that have rows.
    EXPECT_EQ(pictures(), folders);

    // Without the table every folder is scanned.
    AppManager::release();
    std::filesystem::remove(workPath() / "Orvex.db");
    // The first load's pictures are removed, so those found below were written by the second.
    for (const std::string& folder : folders)
        std::filesystem::remove(appsFolder() / folder / "logo.png");
    folders.push_back("twin");
    EXPECT_TRUE(runLoad(&AppManager::asyncLoadApps));
    // 41 folders hold 40 different ids, since twin and app7 share one. One of the two is dropped
    // from the list, yet both pictures are expected.
    EXPECT_EQ(listedIds().size(), 40u);
    std::vector<std::string> expected = folders;
    std::sort(expected.begin(), expected.end());
    std::vector<std::string> written = pictures();
    std::sort(written.begin(), written.end());
    EXPECT_EQ(written, expected);
}

TEST_F(Loading, NothingIsFetchedWhileTheListIsHeld)
{
    // A server that really offers the icon: that no request reaches it shows the load did not ask,
    // not that a fetch failed.
    DescriptorServer server;
    ASSERT_TRUE(server.ok());
    server.put("icon", pngBytes());
    // An icon address without a dot reads as a built-in name: it must not be fetched.
    putApp(appsFolder() / "remote", descriptor("remote", "  <icon>" + server.localhostBase() + "/files/icon</icon>\n"));
    EXPECT_TRUE(manager()->loadApps());
    // The app is listed even though its picture is not there.
    EXPECT_EQ(listedIds(), std::vector<std::string> {"remote"});
    EXPECT_TRUE(server.targets().empty());
    EXPECT_FALSE(std::filesystem::exists(appsFolder() / "remote" / "logo.png"));
}

} // namespace
