// Warm apps with real programs: the record of warm use that keeps at most three apps
// running hidden, the warm pass after start-up with the available memory injected,
// and the setting "WarmApps" that carries the choice to the next run.
#include "AppProcessSupport.h"

#include <atomic>
#include <set>

using namespace process_test;

namespace {

namespace fs = std::filesystem;

// An app whose one entry runs a sleeper and can be warmed; whether its arguments ask
// to be warmed is the test's choice.
class WarmApp : public ProcessApp {
public:
    bool autoWarm = true;
    bool isAutoWarm() override { return autoWarm; }
};

// The fields are filled by position in the tables below, so their order matters. The three flags
// are independent reasons for being passed over: warmable goes into the exe element, autoWarm into
// the override of WarmApp, and users decides whether the id enters userApps.
struct Listed {
    const char* id;
    bool warmable;
    bool autoWarm;
    bool users;
};

class WarmApps : public ProcessTest {
protected:
    void SetUp() override
    {
        ProcessTest::SetUp();
        context = AppContext::getInstance(true);
        oldWork = context->getWorkPath();
        context->setWorkPath(test_files::u(test_files::freshFolder() / "work"));
        // The setting lives in the data folder, which every test shares.
        setSetting("");
        // The lambda reads userApps under the mutex because the warm pass can also run on a pool
        // thread, as in the last test, while the fixture belongs to the test thread.
        AppManager::setUserAppTest([this](const UString& appId, const UString&) {
            std::lock_guard lock(mutex);
            return userApps.count(appId.str()) != 0;
        });
    }
    void TearDown() override
    {
        ProcessTest::TearDown();
        setSetting("");
        context->setWorkPath(oldWork);
    }

    // A fresh catalogue with these apps, a clock that counts one millisecond per
    // reading, and the memory figures given.
    void prepare(const std::vector<Listed>& listed, uint32_t availableMb)
    {
        // The pointers in apps are raw and the objects behind them were handed to the manager.
        // They are stopped through these pointers first, then the list is emptied, and only then
        // is the manager released, so that no entry outlives its owner.
        for (ProcessApp* app : apps)
            app->killAll();
        apps.clear();
        AppManager::release();
        {
            std::lock_guard lock(mutex);
            userApps.clear();
        }
        // No two readings are equal, so "least recently started" has one answer however fast the
        // starts follow each other. The counter goes on across prepare calls: the first reading of
        // a test is 1001, and a later catalogue starts from a higher value.
        manager()->setWarmClock([this] { return ++now; });
        // Only the figure written through the pointer varies between cases; the returned one stays
        // at 16384.
        manager()->setMemoryStatus([availableMb](uint32_t* available) {
            *available = availableMb;
            return 16384u;
        });
        for (const Listed& l : listed) {
            auto app = std::make_unique<WarmApp>();
            app->autoWarm = l.autoWarm;
            uptr<UXmlDocument> document = UXmlDocument::create();
            // The sleeper runs for 120000 ms, longer than the checks take, so a process found gone
            // was stopped and did not simply finish.
            const std::string text = std::string("<app><id>") + l.id + "</id><name>" + l.id
                + "</name><openMode>disembed</openMode><start><profile><exe main=\"" + peerPath("orvex-process-peer")
                + "\" commandline=\"--sleep 120000\" warmable=\"" + (l.warmable ? "1" : "0")
                + "\"/></profile></start></app>";
            ASSERT_TRUE(document->parse(UString(text)));
            ASSERT_TRUE(app->load(document->getRoot()));
            // The raw pointer is noted before release() empties app; afterwards the manager's side
            // owns the object and the fixture only looks at it.
            apps.push_back(app.get());
            uptr<App> owned(app.release());
            EXPECT_TRUE(manager()->addApp(owned, false));
            if (l.users) {
                std::lock_guard lock(mutex);
                userApps.insert(l.id);
            }
        }
    }

    App* app(const char* id) { return manager()->findApp(UString(id)); }
    // Gives null for an app that is not a ProcessApp; the tests use it only with ids they have
    // listed.
    ProcessApp* processApp(const char* id) { return dynamic_cast<ProcessApp*>(app(id)); }

    // The listed apps that run hidden, warmed, in list order.
    std::vector<std::string> warmRunning()
    {
        std::vector<std::string> ids;
        // The result follows the order of the catalogue, not of the starts. That is why a table
        // row can expect {"a", "c"} here and "c,a" in the setting, where the most recent comes
        // first.
        for (ProcessApp* listed : apps)
            if (listed->isAlive() && listed->isRunning() && !listed->hasLiveProcess())
                ids.push_back(listed->getId().str());
        return ids;
    }

    std::vector<std::string> warmIds() { return app_test::strings(manager()->getWarmAppIds()); }

    int warmStart(const char* id) { return manager()->startApp(UString(id), UString(), UString(), 2, UString(), -1); }

    static std::string setting()
    {
        return AppContext::getInstance(true)->getSetting(UString("WarmApps")).toString().str();
    }
    static void setSetting(const std::string& value)
    {
        AppContext::getInstance(true)->setSetting(UString("WarmApps"), UValue(UString(value)));
    }

    AppContext* context = nullptr;
    std::mutex mutex;    // guards userApps
    std::set<std::string> userApps;
    // Atomic because the clock may be read on the test thread and on a pool thread.
    std::atomic<int64_t> now {1000};

private:
    UString oldWork;
};

} // namespace

TEST_F(WarmApps, BeyondThreeTheOldestHiddenAppIsStoppedWhileAppsInUseStay)
{
    // The limit is three and w4 is the fourth start. In the first row w1 is the oldest and goes.
    // In the second w1 is as old but in use, so the next oldest, w2, goes instead. In the third,
    // forgetting the removed w1 does not stand in for stopping an app: w2 goes as well, and two
    // ids remain.
    const std::vector<Listed> four = {
        {"w1", true, true, true}, {"w2", true, true, true}, {"w3", true, true, true}, {"w4", true, true, true}};
    const struct {
        const char* name;
        int firstFlags;           // how w1 is started: 2 warm, 0 by the user
        bool removeFirst;         // w1 is removed before w4 starts
        std::vector<std::string> stopped;
        std::vector<std::string> remembered;    // most recent first
    } cases[] = {
        {"the least recently started hidden app goes", 2, false, {"w1"}, {"w4", "w3", "w2"}},
        {"an app the user has in front stays, however old", 0, false, {"w2"}, {"w4", "w3", "w1"}},
        {"a removed app is forgotten without counting", 2, true, {"w2"}, {"w4", "w3"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        prepare(four, 8192);
        ASSERT_EQ(manager()->startApp(UString("w1"), UString(), UString(), c.firstFlags, UString(), -1), 1);
        ASSERT_EQ(warmStart("w2"), 1);
        ASSERT_EQ(warmStart("w3"), 1);
        // The process ids are taken while all three apps run, since a stopped or removed app can
        // no longer be asked for its process.
        std::map<std::string, unsigned> pids;
        for (const char* id : {"w1", "w2", "w3"}) {
            AppProcessPtr record = processApp(id)->onlyStarted();
            ASSERT_TRUE(record);
            pids[id] = pidOf(record);
        }
        if (c.removeFirst) {
            ASSERT_TRUE(manager()->removeApp(UString("w1")));
        }
        ASSERT_EQ(warmStart("w4"), 1);
        for (const char* id : {"w1", "w2", "w3"}) {
            // A stopped process may need a moment to end, hence the wait; a survivor is checked
            // once. The removed w1 is not in the stopped column, yet its process has to be gone
            // too.
            const bool stopped = std::count(c.stopped.begin(), c.stopped.end(), id) != 0;
            if (stopped || (c.removeFirst && std::string(id) == "w1"))
                EXPECT_TRUE(waitUntil([&] { return processGone(pids[id]); })) << id;
            else
                EXPECT_FALSE(processGone(pids[id])) << id;
        }
        EXPECT_EQ(warmIds(), c.remembered);
    }
}

TEST_F(WarmApps, TheWarmPassStartsWhatMemoryAllowsAndTheSettingKeepsWhatItCouldNot)
{
    const struct {
        const char* name;
        std::vector<Listed> listed;
        // The rows expect one app for 0, 1024 and 1536 MB and two for 2560 MB, so one app is
        // warmed even when the figure is 0.
        uint32_t availableMb;
        // An empty text means a first run, where candidates come from the catalogue. In the first
        // row a is taken although it does not ask to be warmed, b is not warmable, c is not the
        // user's, d is taken, and e finds the two places filled.
        std::string before;                     // "WarmApps" before the pass
        std::vector<const char*> warmedFirst;   // warm-started before the pass (history)
        std::vector<std::string> warm;          // running hidden after the pass
        // Recent apps come first, then those of the old setting that were out of reach. "x,y,z"
        // becomes "z,x": z was warmed, x belongs to another user and is kept, y does not ask and
        // is dropped. With 1536 MB "a,b,c" shrinks to "a", as b and c were within reach and only
        // memory was short.
        std::string after;                      // "WarmApps" after setWarmApps
    } cases[] = {
        {"first run: the first warmable apps of the user, two for 2.5 GB",
         {{"a", true, false, true}, {"b", false, true, true}, {"c", true, true, false}, {"d", true, true, true},
          {"e", true, true, true}},
         2560, "", {}, {"a", "d"}, "d,a"},
        {"first run with little memory: one", {{"a", true, true, true}, {"b", true, true, true}}, 1024, "", {}, {"a"},
         "a"},
        {"memory that cannot be read: one", {{"a", true, true, true}, {"b", true, true, true}}, 0, "", {}, {"a"}, "a"},
        {"an app of the setting that is not installed is kept for later",
         {{"a", true, true, true}}, 8192, "a,b", {}, {"a"}, "a,b"},
        {"1.5 GB: one app, even with three candidates",
         {{"a", true, true, true}, {"b", true, true, true}, {"c", true, true, true}}, 1536, "a,b,c", {}, {"a"}, "a"},
        {"another user's app is kept for later, one that does not ask to be warmed is left",
         {{"x", true, true, false}, {"y", true, false, true}, {"z", true, true, true}}, 8192, "x,y,z", {}, {"z"},
         "z,x"},
        {"an app running warm counts; the recent ones come before the setting",
         {{"a", true, true, true}, {"b", true, true, true}, {"c", true, true, true}}, 2560, "c,b", {"a"},
         {"a", "c"}, "c,a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        prepare(c.listed, 0);
        manager()->setMemoryStatus([&c](uint32_t* available) {
            *available = c.availableMb;
            return 16384u;
        });
        // Written in every case, even when empty, because the previous case left its own result in
        // the setting.
        setSetting(c.before);
        std::map<std::string, unsigned> earlier;
        for (const char* id : c.warmedFirst) {
            ASSERT_EQ(warmStart(id), 1);
            // In the last row a already fills one of the two places, so the pass adds c and leaves
            // b. Comparing process ids shows that a was not stopped and started again.
            earlier[id] = pidOf(processApp(id)->onlyStarted());
        }
        manager()->warmApps();
        EXPECT_EQ(warmRunning(), c.warm);
        // What ran warm before the pass is the same program still.
        for (const auto& [id, pid] : earlier)
            EXPECT_EQ(pidOf(processApp(id.c_str())->onlyStarted()), pid) << id;
        manager()->setWarmApps();
        EXPECT_EQ(setting(), c.after);
    }
}

TEST_F(WarmApps, WithoutAnyWarmUseTheSettingStaysAsItWas)
{
    // Nothing is started in this catalogue, so the record is empty and setWarmApps must not
    // replace the setting with an empty list.
    prepare({{"a", true, true, true}}, 8192);
    setSetting("kept,as,it,was");
    manager()->setWarmApps();
    EXPECT_EQ(setting(), "kept,as,it,was");
    // Five recent apps at most, then room for none of those that could not be warmed.
    prepare({{"a", true, true, true}, {"b", true, true, true}, {"c", true, true, true}, {"d", true, true, true},
             {"e", true, true, true}, {"f", true, true, true}},
            8192);
    // Starts by the user, flag 0, enter the same record. Of six, a is the oldest and falls out,
    // which leaves f,e,d,c,b. The setting still holds the four names from above; they are not
    // installed and would otherwise be kept, but five recent apps leave no room.
    for (const char* id : {"a", "b", "c", "d", "e", "f"})
        ASSERT_EQ(manager()->startApp(UString(id), UString(), UString(), 0, UString(), -1), 1);
    manager()->setWarmApps();
    EXPECT_EQ(setting(), "f,e,d,c,b");
}

TEST_F(WarmApps, TheWarmPassRunsOnTheWorkerPool)
{
    prepare({{"a", true, true, true}}, 8192);
    manager()->asyncWarmApps();
    // The pass has only been queued when asyncWarmApps returns, so the pool must be idle before
    // the running apps are read.
    ASSERT_TRUE(app_test::waitForIdlePool());
    EXPECT_EQ(warmRunning(), std::vector<std::string> {"a"});
}
