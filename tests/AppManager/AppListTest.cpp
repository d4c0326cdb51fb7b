// The catalogue's app list: uninstalling an app or a plug-in on a real "Orvex.db" with
// its folders, rows, shortcuts, event, usage record and service notice; the counts;
// taking over the apps installed before a sign-in; the two search predicates.
#include "CatalogueTestSupport.h"
#include "ServiceTestSupport.h"

#include "MPUtil.h"
#include "Plugin.h"
#include "UserAppDao.h"
#include "UserAppManager.h"
#include "UTaskManager.h"
#include "Utilities.h"
#include "WideText.h"

#include <algorithm>
#include <atomic>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

using app_test::WorkFolderTest;

namespace {

namespace fs = std::filesystem;

// The removal records the listeners hear, each as "appid:result".
class Removals : public AppManagerListener {
public:
    // Records are kept as appid, result and stage, for example "ledger1:true:1". Events with
    // another id than 9 are passed over. The lock is needed because a removal started in the
    // background reports from another thread than the test's.
    bool onAppManagerEvent(int eventId, UBag record) override
    {
        if (eventId != 9)
            return true;
        std::lock_guard lock(mutex);
        heard.push_back(record.get(UString("appid")).toString().str() + ":"
                        + record.get(UString("result")).toString().str() + ":"
                        + record.get(UString("stage")).toString().str());
        return true;
    }
    // Swapping empties the list under the same lock, so a call returns what was heard since the
    // last call and one case does not see the records of another.
    std::vector<std::string> take()
    {
        std::lock_guard lock(mutex);
        std::vector<std::string> taken;
        taken.swap(heard);
        return taken;
    }

private:
    std::mutex mutex;    // guards heard
    std::vector<std::string> heard;
};

class AppList : public WorkFolderTest {
protected:
    void SetUp() override
    {
        WorkFolderTest::SetUp();
        ASSERT_TRUE(peer.ok());
        // Both service addresses point at the test's own peer before any test body runs, so
        // notices and usage records land in its log.
        ServerInvoker::getInstance()->setCloudUrl(UString(peer.base("primary")));
        ServerInvoker::getInstance()->setCloudBackupUrl(UString(peer.base("backup")));
        peer.answer(catalogue_test::kUsagePath, catalogue_test::kUsageAccepted);
        // The service client's background calls run on the UI task manager's thread.
        UTaskManager::createInstance();
        ASSERT_TRUE(UserAppDao().createTable());
        desktop = wideToUtf8(Utilities::getDesktopPath());
        // Everything in the desktop folder is deleted here, so the path has to lead to a folder
        // that belongs to the tests.
        fs::remove_all(desktop);
        fs::create_directories(desktop);
        manager()->addListener(&removals);
    }
    void TearDown() override
    {
        // The listener is a member of this fixture. It must leave the manager before the fixture
        // is destroyed, or a later event would reach a dead object.
        manager()->removeListener(&removals);
        WorkFolderTest::TearDown();
    }

    App* list(const std::string& id, const std::string& extra = "")
    {
        uptr<App> app = manager()->createAppFromXml(UString(catalogue_test::descriptor(id, extra)));
        EXPECT_TRUE(app);
        // The address is taken before addApp gets hold of the pointer. Tests go on using it after
        // a removal, which relies on the removed object staying alive.
        App* raw = app.get();
        EXPECT_TRUE(manager()->addApp(app, false));
        return raw;
    }

    // The user keys whose row of the app has the status.
    static std::vector<std::string> rowsOf(const std::string& id, int status)
    {
        // Status 0 marks a row in force and -1 one whose app the user has removed. The rows come
        // sorted by user, so lists to compare with must be sorted too.
        UserAppDao dao;
        std::vector<UserAppRecord> rows;
        dao.query(UString("select id, appid, userid, status from UserApps where appid = ? and status = ? order by userid"),
                  {UValue(UString(id)), UValue(status)}, rows);
        std::vector<std::string> keys;
        for (const UserAppRecord& row : rows)
            keys.push_back(row.userid.str());
        return keys;
    }

    // A desktop shortcut that starts a copy of the launcher in the folder.
    void shortcut(const std::string& name, const std::string& arguments, const fs::path& folder)
    {
        // The launcher's folder tells whose shortcut it is, and the arguments tell which app it
        // starts. Both differ between the shortcuts made below.
        ASSERT_TRUE(MPUtil::createShortcut(test_files::u(folder / "orvex-launcher"), UString(arguments),
                                           UString("{DESKTOPDIRECTORY}/" + name), UString(), test_files::u(folder)));
    }
    bool hasShortcut(const std::string& name) const { return fs::exists(desktop / (name + ".desktop")); }

    // The delete notices the service received, once `count` of them came.
    std::vector<std::string> deleteNotices(size_t count)
    {
        std::vector<std::string> lines;
        eventually([&] {
            // The whole log is read again at each try, so the lines of the try before must go or
            // they would be counted twice. If the notices do not all come in time, the list is
            // returned short and the caller's check fails.
            lines.clear();
            for (const std::string& line : peer.log())
                if (line.find("app/delete.rest") != std::string::npos)
                    lines.push_back(line);
            return lines.size() >= count;
        });
        return lines;
    }

    ServiceTestPeer peer;
    Removals removals;
    fs::path desktop;
};

} // namespace

TEST_F(AppList, RemovingAnAppTakesWhatIsTheUsersAndLeavesWhatAnotherUserStillHas)
{
    // Removal adds 0x200 to the status: 0x2 becomes 0x202 and 0x0 becomes 0x200. While another
    // user still has the app, the status, the list entry and the install folder stay as they were.
    const struct {
        const char* name;
        bool signedIn;
        bool otherUserHasIt;
        int statusBefore;
        bool listedAfter;
        int statusAfter;
        bool installKept;
    } cases[] = {
        {"the user's own app", true, false, 0x2, false, 0x202, false},
        {"an app another user still has", true, true, 0x2, true, 0x2, true},
        {"an app installed before any sign-in", false, false, 0x0, false, 0x200, false},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new id per case keeps rows, notices and usage records apart, as these pile up over the
        // whole test.
        const std::string id = "ledger" + std::to_string(++n);
        // The case before may have left a user signed in, so each case starts signed out.
        ServerInvoker::getInstance()->logout();
        if (c.signedIn) {
            ASSERT_TRUE(signInToStandIn(peer));
        }
        // The folder name is read after the sign-in, because it changes with the user. It also
        // serves as the user's key in the rows.
        const std::string me = getUserFolderName().str();
        App* app = list(id);
        app->setStatus(c.statusBefore);
        UserAppManager::getInstance()->addUserApp(UString(id), UString(me));
        if (c.otherUserHasIt)
            UserAppManager::getInstance()->addUserApp(UString(id), UString("bob"));
        const fs::path install = work / "apps" / id;
        const fs::path downloads = work / "downloads" / id;
        // Before any sign-in the user's apps folder is the apps folder itself.
        const fs::path data = c.signedIn ? work / "users" / me / "apps" / id : install;
        // For the anonymous user the last folder is the first one again, and the file is simply
        // written twice.
        for (const fs::path& folder : {install, downloads, data})
            test_files::writeBytes(folder / "sub/file", "x");
        // The user's shortcut (of the anonymous user: no "/login", outside "users"),
        // another user's and another app's.
        shortcut("Mine", c.signedIn ? id + " /login" : id, data);
        shortcut("Bobs", id + " /login", work / "users/bob/apps" / id);
        shortcut("Other app", c.signedIn ? "other /login" : "other", data);

        EXPECT_TRUE(manager()->removeApp(UString(id)));
        // Exactly one record is expected, even if several folders and shortcuts went.
        EXPECT_EQ(removals.take(), std::vector<std::string> {id + ":true:1"});
        EXPECT_EQ(manager()->findApp(UString(id)) != nullptr, c.listedAfter);
        // The app has left the list in two of the cases, yet the object can still be used by
        // whoever holds its address.
        EXPECT_TRUE(app->isAlive());
        EXPECT_EQ(app->getStatus(), c.statusAfter);
        EXPECT_EQ(fs::exists(install), c.installKept);
        // The download folder goes even when another user keeps the app, since what runs is the
        // installed copy.
        EXPECT_FALSE(fs::exists(downloads));
        // A signed-in user's data folder goes in any case. For the anonymous user it is the
        // install folder, so it shares that folder's fate.
        EXPECT_EQ(fs::exists(data), !c.signedIn && c.installKept);
        // The row is not deleted but set to -1. It records that this user removed the app, which
        // later keeps the app from being taken over again at a sign-in.
        EXPECT_EQ(rowsOf(id, -1), std::vector<std::string> {me});
        EXPECT_EQ(rowsOf(id, 0), c.otherUserHasIt ? std::vector<std::string> {"bob"} : std::vector<std::string> {});
        EXPECT_FALSE(hasShortcut("Mine"));
        EXPECT_TRUE(hasShortcut("Bobs"));
        EXPECT_TRUE(hasShortcut("Other app"));
        // The shortcuts of the next case have the same names, so those left standing here must not
        // be mistaken for them.
        fs::remove_all(desktop);
        fs::create_directories(desktop);
    }
    // Nothing of that name: one record, nothing else.
    EXPECT_TRUE(manager()->removeApp(UString("ghost")));
    EXPECT_EQ(removals.take(), std::vector<std::string> {"ghost:true:1"});
    // An app the user never had gets no row saying that it was removed.
    EXPECT_EQ(rowsOf("ghost", -1), std::vector<std::string> {});

    const std::vector<std::string> notices = deleteNotices(3);
    // The helper waits for at least three notices, and this line makes sure there were no more:
    // the unknown app caused none.
    EXPECT_EQ(notices.size(), 3u);
    EXPECT_NE(peer.lastRequest("app/delete.rest").body.find("\"appid\":\"ledger3\""), std::string::npos);
    EXPECT_EQ(catalogue_test::sentUsageIds(peer, 13), (std::vector<std::string> {"ledger1", "ledger2", "ledger3"}));
}

TEST_F(AppList, OnlyFoldersThatAreOneNameBelowTheirRootAreDeletedAndNoLinkIsFollowed)
{
    // This folder stands for data that belongs to no app. Its file must outlive every case.
    const fs::path outside = root / "outside";
    test_files::writeBytes(outside / "keep.txt", "keep");
    const struct {
        const char* name;
        std::string path;          // the app's "Path"; its download folder when it lies there
        bool link;                 // the download folder is a link to `outside`
        bool downloadsGone;
    } cases[] = {
        {"a link is removed, not followed", "", true, true},
        {"a folder two names below the root is kept", (work / "downloads/a/b").string(), false, false},
        // Such a path is no download folder of the app's: its own goes, that one stays.
        {"a folder that climbs out of the root is kept", (work / "downloads/../outside").string(), false, false},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string id = "app" + std::to_string(++n);
        App* app = list(id);
        // Without a path of its own the app uses the usual folder, "downloads" and its id.
        const fs::path downloads = c.path.empty() ? work / "downloads" / id : fs::path(c.path);
        app->setPath(UString(downloads.string()));
        if (c.link) {
            // A link can be made only in a folder that exists.
            fs::create_directories(downloads.parent_path());
            fs::create_directory_symlink(outside, downloads);
        } else if (!fs::exists(downloads)) {
            // A file inside makes the folder one that would have to be emptied first, so a refusal
            // to delete it is seen clearly.
            test_files::writeBytes(downloads / "file", "x");
        }
        test_files::writeBytes(work / "apps" / id / "client.esc", "x");

        // A folder kept is named to the user; the app is removed all the same.
        EXPECT_TRUE(manager()->removeApp(UString(id)));
        EXPECT_EQ(removals.take(), std::vector<std::string> {id + ":true:1"});
        EXPECT_EQ(manager()->findApp(UString(id)), nullptr);
        // symlink_status looks at the link itself. Plain exists would follow it and answer for the
        // target, so a link left behind whose target was gone would pass as removed.
        EXPECT_EQ(!fs::exists(fs::symlink_status(downloads)), c.downloadsGone);
        EXPECT_FALSE(fs::exists(work / "apps" / id));
        // If the removal had gone through the link, this file would be missing.
        EXPECT_EQ(test_files::readBytes(outside / "keep.txt"), "keep");
    }
}

TEST_F(AppList, AnAppRemovedWhileOtherThreadsHoldItStaysSafeForThem)
{
    // This plain address is what the threads below hold. Nothing in it keeps the app alive, so the
    // manager must.
    App* app = list("held");
    UserAppManager::getInstance()->addUserApp(UString("held"), UString("anonymous"));
    std::atomic<bool> stop {false};
    std::atomic<int> reads {0};
    std::vector<std::thread> holders;
    // Three readers run before, during and after the removal, so that it meets them at different
    // points of their loop.
    for (int i = 0; i < 3; ++i)
        holders.emplace_back([&] {
            // What a task that looked the app up before the removal goes on doing.
            while (!stop) {
                // ADD_FAILURE notes the failure and lets the loop run on, so the thread still ends
                // by the stop flag.
                if (app->getId() != "held" || app->getNameHans().isEmpty())
                    ADD_FAILURE() << "the held app changed";
                app->getStatus();
                app->getInstallDir();
                ++reads;
            }
        });
    std::promise<bool> done;
    manager()->asyncRemoveApp(UString("held"), [&done](bool result) { done.set_value(result); });
    auto answer = done.get_future();
    // The wait has a limit, so a removal that blocks on the readers fails the test instead of
    // hanging it.
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_TRUE(answer.get());
    const int before = reads.load();
    // A hundred more reads after the removal has answered prove that the readers used the app once
    // it was out of the list, and not just before.
    EXPECT_TRUE(eventually([&] { return reads.load() > before + 100; }));
    stop = true;
    // The threads use local variables of this test, so they must all have ended before it returns.
    for (std::thread& holder : holders)
        holder.join();
    EXPECT_EQ(manager()->findApp(UString("held")), nullptr);
    EXPECT_TRUE(app->isAlive());
}

TEST_F(AppList, RemovingAPluginTakesItsFolderOnly)
{
    auto plugin = std::make_unique<Plugin>();
    plugin->setId(UString("tool"));
    Plugin* raw = plugin.get();
    ASSERT_TRUE(manager()->addPlugin(plugin));
    const fs::path folder = work / "exts/tool";
    test_files::writeBytes(folder / "ext.esc", "x");
    // The folder comes from the id: "tool" lies at exts/tool below the work folder.
    EXPECT_EQ(raw->getInstallDir(), test_files::u(folder));

    std::promise<bool> done;
    manager()->asyncRemovePlugin(UString("tool"), [&done](bool result) { done.set_value(result); });
    auto answer = done.get_future();
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_TRUE(answer.get());
    EXPECT_FALSE(fs::exists(folder));
    // The root that other plug-ins share has to stay, even when its last folder goes.
    EXPECT_TRUE(fs::exists(work / "exts"));
    EXPECT_EQ(manager()->findPlugin(UString("tool")), nullptr);
    EXPECT_TRUE(raw->isAlive());
    EXPECT_EQ(raw->getStatus(), 0x200);
    // Removing a plug-in that is no longer listed counts as success and is reported to the
    // listeners again. That makes two records below but one usage record, because nothing was
    // removed the second time.
    EXPECT_TRUE(manager()->removePlugin(UString("tool")));
    EXPECT_EQ(removals.take(), (std::vector<std::string> {"tool:true:1", "tool:true:1"}));
    EXPECT_EQ(catalogue_test::sentUsageIds(peer, 13), std::vector<std::string> {"tool"});
}

TEST_F(AppList, WhoHearsTheRemovalMayLookTheListsUpFromAnotherThread)
{
    // A card hears the end of its object on the removing thread and waits for
    // the UI thread, which may be looking an object up in the lists meanwhile.
    const struct {
        const char* name;
        bool plugin;
    } cases[] = {{"an app", false}, {"a plug-in", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Apps and plug-ins share this base type, so one listener serves both cases.
        UModel* object = nullptr;
        if (c.plugin) {
            auto plugin = std::make_unique<Plugin>();
            plugin->setId(UString("gone"));
            object = plugin.get();
            ASSERT_TRUE(manager()->addPlugin(plugin));
        } else {
            object = list("gone");
        }
        // Starts as false, so the check below also fails if the end of the object is never
        // announced.
        std::atomic<bool> lookedUp {false};
        object->addListener(2, [&](UModel*, const UString& name) {
            if (name == "MODEL-DESTROY") {
                // Left to itself: a lookup that waits on a held list ends
                // once the removal has let go of it.
                auto looked = std::make_shared<std::promise<void>>();
                // The thread is detached and may outlive this listener, so it holds its own share
                // of the promise.
                std::future<void> answer = looked->get_future();
                // Another thread is needed: the removing thread could enter a lock it already
                // holds if that lock is recursive, and the test would then prove nothing.
                std::thread([looked] {
                    manager()->findApp(UString("other"));
                    manager()->findPlugin(UString("other"));
                    looked->set_value();
                }).detach();
                // If the removal announced the end while holding a list, the lookup would wait for
                // it and this wait for the lookup. The limit turns that deadlock into a plain
                // false after 20 seconds.
                lookedUp = answer.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
            }
            return true;
        });
        EXPECT_TRUE(c.plugin ? manager()->removePlugin(UString("gone")) : manager()->removeApp(UString("gone")));
        EXPECT_TRUE(lookedUp);
        // The records are of no interest here and are dropped so that they do not pile up.
        removals.take();
    }
}

TEST_F(AppList, CountsOfAppsAndOfPendingUpdates)
{
    EXPECT_EQ(manager()->getAppCount(), 0);
    EXPECT_EQ(manager()->getUpdatableAppCount(), 0);
    EXPECT_EQ(manager()->getUpdatableInternalAppCount(), 0);
    // All apps but "foreign" count as the user's own.
    AppManager::setUserAppTest([](const UString& appId, const UString&) { return appId != "foreign"; });
    // Bit 0x2 marks a pending update, whatever other bits are set, so 0x102 counts and 0x100 does
    // not. The first count wants apps of the user that are neither internal nor updating
    // themselves, which leaves "pending" and "installing-and-pending". The internal count is left
    // with "internal-pending".
    const struct {
        const char* id;
        int status;
        bool internal, autoUpdate;
    } apps[] = {
        {"pending", 0x2, false, false},        {"installing-and-pending", 0x102, false, false},
        {"updates-itself", 0x2, false, true},  {"foreign", 0x2, false, false},
        {"current", 0x0, false, false},        {"internal-pending", 0x2, true, false},
        {"internal-current", 0x100, true, false},
    };
    for (const auto& a : apps) {
        App* app = list(a.id);
        app->setStatus(a.status);
        app->setInternal(a.internal);
        app->setAutoUpdate(a.autoUpdate);
    }
    // The plain count takes in all seven, the foreign and the internal ones included.
    EXPECT_EQ(manager()->getAppCount(), 7);
    EXPECT_EQ(manager()->getUpdatableAppCount(), 2);
    EXPECT_EQ(manager()->getUpdatableInternalAppCount(), 1);
}

TEST_F(AppList, AfterASignInTheAppsInstalledBeforeItBecomeTheUsers)
{
    UserAppManager* rows = UserAppManager::getInstance();
    // An app installed earlier consists of its descriptor on disk and a row of the anonymous user.
    // It is not put on the manager's list here, so finding it there later shows that the takeover
    // did that.
    const auto install = [this, rows](const std::string& id, const std::string& extra) {
        test_files::writeBytes(work / "apps" / id / "client.esc", catalogue_test::descriptor(id, extra));
        rows->addUserApp(UString(id), UString("anonymous"));
    };
    // The icon is named with a folder, but its local file is pic.png directly in the app's folder,
    // and that is the file to be carried over.
    install("pictured", "  <icon>images/pic.png</icon>\n");
    test_files::writeBytes(work / "apps/pictured/logo.png", catalogue_test::pngBytes());
    test_files::writeBytes(work / "apps/pictured/pic.png", catalogue_test::pngBytes());
    install("plain", "");
    install("removed-before", "");
    install("already-mine", "");

    std::atomic<int> called {0};
    // A good result adds 1 and a bad one 100, so a total of 1 can mean nothing but a single call
    // with true.
    const auto callback = [&called](bool result) { called += result ? 1 : 100; };
    // Nobody signed in: nothing to take over to, and no word.
    manager()->doLoadUserApps(callback);
    EXPECT_EQ(called, 0);
    EXPECT_FALSE(fs::exists(work / "users"));

    ASSERT_TRUE(signInToStandIn(peer));
    const std::string me = getUserFolderName().str();
    // Adding and then removing leaves a row of status -1: this user once had the app and gave it
    // up.
    rows->addUserApp(UString("removed-before"), UString(me));
    rows->removeUserApp(UString("removed-before"), UString(me));
    // A row of the user's own, but no files in the user's folder. The takeover must skip the app,
    // so the folder has to be missing afterwards too.
    rows->addUserApp(UString("already-mine"), UString(me));

    manager()->asyncLoadUserApps(callback);
    // The loading runs on the pool, so the folders and rows are looked at once the pool has
    // nothing left to do.
    ASSERT_TRUE(app_test::waitForIdlePool());
    EXPECT_EQ(called, 1);
    const fs::path mine = work / "users" / me / "apps";
    // The descriptor is copied byte for byte, and the anonymous user's file stays where it was.
    EXPECT_EQ(test_files::readBytes(mine / "pictured/client.esc"), test_files::readBytes(work / "apps/pictured/client.esc"));
    EXPECT_TRUE(fs::exists(mine / "pictured/logo.png"));
    EXPECT_EQ(test_files::readBytes(mine / "pictured/pic.png"), catalogue_test::pngBytes());
    EXPECT_TRUE(fs::exists(mine / "plain/client.esc"));
    // This app had no logo, and the missing file neither stops the takeover nor leaves an empty
    // one behind.
    EXPECT_FALSE(fs::exists(mine / "plain/logo.png"));
    EXPECT_FALSE(fs::exists(mine / "removed-before"));
    EXPECT_FALSE(fs::exists(mine / "already-mine"));
    // The user's folder name may sort before or after "anonymous", so the pair is put in the order
    // that the query uses.
    std::vector<std::string> both = {"anonymous", me};
    std::sort(both.begin(), both.end());
    EXPECT_EQ(rowsOf("pictured", 0), both);
    EXPECT_EQ(rowsOf("plain", 0), both);
    // The earlier removal stands: the sign-in does not turn the row back into a live one.
    EXPECT_EQ(rowsOf("removed-before", -1), std::vector<std::string> {me});
    EXPECT_NE(manager()->findApp(UString("pictured")), nullptr);
    EXPECT_NE(manager()->findApp(UString("plain")), nullptr);
    EXPECT_EQ(manager()->findApp(UString("removed-before")), nullptr);

    // Once everything is the user's, nothing is taken over again; without any
    // anonymous app, there is no word either.
    EXPECT_FALSE(manager()->adoptAnonymousApp(UString("plain")));
    // With these rows gone no anonymous app is left, which is the case the last call needs.
    for (const char* id : {"pictured", "plain", "removed-before", "already-mine"})
        rows->removeUserApp(UString(id), UString("anonymous"));
    manager()->doLoadUserApps(callback);
    // The total is unchanged, so neither a good nor a bad result was reported.
    EXPECT_EQ(called, 1);
}

TEST_F(AppList, TheAddressFieldFindsTheUsersInstalledAppsAndTheMarketFindsAllButInternalOnes)
{
    // "foreign" is listed but not the user's. That should hide it from the address field and not
    // from the market.
    AppManager::setUserAppTest([](const UString& appId, const UString&) { return appId != "foreign"; });
    App* plain = list("plain");
    plain->setNameHans(UString("Ledger 总账"));
    App* internal = list("internal");
    internal->setNameHans(UString("Ledger tool"));
    internal->setInternal(true);
    App* foreign = list("foreign");
    foreign->setNameEng(UString("Ledger book"));
    App* market = list("market");
    market->setNameHans(UString("Shop"));
    market->setMarketApp(true);
    // The name of this app does not contain the search word, so a hit on "Ledger" must come from
    // the vendor.
    market->setAttribute(UString("Vendor"), UValue("Quarrin Ledger Soft"));
    App* lower = list("lower");
    lower->setNameHans(UString("Notes"));
    // Here the word stands in a description and in lower case, which tests a further field and the
    // case rule together.
    lower->setDescriptionHant(UString("a ledger in lower case"));
    // An offer of the service, not installed.
    uptr<App> offer = manager()->createAppFromXml(UString(catalogue_test::descriptor("offer")));
    offer->setNameHans(UString("Ledger offer"));
    // Hits are appended in the order of this list, so the expected lists below follow it.
    const std::vector<App*> all = {plain, internal, foreign, market, lower, offer.get()};

    // The search minds case: "Ledger" does not find "lower", and "ledger" finds nothing else. For
    // "Ledger" the address field leaves out the foreign app and the offer, which the market shows.
    // The internal app carries the word in its name and is missing from both.
    const struct {
        const char* key;
        std::vector<App*> installed;
        std::vector<App*> offered;
    } cases[] = {
        {"Ledger", {plain, market}, {plain, foreign, market, offer.get()}},
        {"ledger", {lower}, {lower}},
        {"Quarrin", {market}, {market}},
        {"总账", {plain}, {plain}},
        {"nothing", {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        // New lists for each key, since the predicates add to what is already there.
        std::vector<App*> installed, offered;
        for (App* app : all) {
            // The return value is true for a miss as well, so it does not tell whether the app
            // matched. That shows in the list alone.
            EXPECT_TRUE(AppManager::matchSearchText(app, UString(c.key), installed));
            EXPECT_TRUE(AppManager::matchMarketSearchText(app, UString(c.key), offered));
        }
        EXPECT_EQ(installed, c.installed);
        EXPECT_EQ(offered, c.offered);
    }
}
