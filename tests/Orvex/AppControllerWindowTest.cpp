// The per-app controller with a main window on the test's X server: its
// context menu by the app's state, the rename in place and its failures, and
// starts of the process stand-in through the catalogue (the start guard on an
// injected clock, failed and busy apps, the administrator start through a
// stand-in pkexec, a sign-on app without a login, re-warming).
#include "WorkspaceTestSupport.h"

#include "AppManagerListener.h"
#include "ExecuteInfo.h"
#include "UInfoBox.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>

using namespace workspace_test;

namespace {

namespace fs = std::filesystem;

// An app whose process state and execute entry the test sets.
class StateApp : public App {
public:
    // Running without a live process is the hidden, pre-started state in which the menu adds
    // "AppRewarm"; running with one is an app shown in a window.
    bool running = false;
    bool live = false;
    std::unique_ptr<ExecuteInfo> entry;
    bool isRunning() override { return running; }
    bool hasLiveProcess() override { return live; }
    // An entry the test set wins whatever the flags ask for. While it is null the descriptor's own
    // entry is used, so the re-warm test first starts the program its descriptor names. The
    // pointer stays owned by this object and dies when entry is replaced.
    ExecuteInfo* getExecuteInfo(int flags) override { return entry ? entry.get() : App::getExecuteInfo(flags); }
};

// The start records the catalogue's listeners hear: "id stage result".
class StartsHeard : public AppManagerListener {
public:
    // Turns a record into one comparable line: stage 0 of event 10 for "ledger" gives "10 ledger
    // 0", and stage 1 with a true result gives "10 ledger 1 ok". The result is read at stage 1
    // only, so other stages carry no outcome.
    bool onAppManagerEvent(int eventId, UBag record) override
    {
        // Events other than the two start kinds are passed over with the same answer as recorded
        // ones, so the lines hold nothing but starts.
        if (eventId != 10 && eventId != 11)
            return true;
        std::lock_guard hold(lock);
        lines.push_back(std::to_string(eventId) + " " + record.get(UString("appid")).toString().str() + " " +
                        std::to_string(record.get(UString("stage")).toInt()) +
                        (record.get(UString("stage")).toInt() == 1
                             ? std::string(record.get(UString("result")).toBool() ? " ok" : " failed")
                             : std::string()));
        return true;
    }
    // Swaps the lines out under the lock, which leaves the list empty. Each call therefore returns
    // only what came since the last one, and the counts given to startsAfter begin at zero again.
    std::vector<std::string> take()
    {
        std::lock_guard hold(lock);
        std::vector<std::string> taken;
        taken.swap(lines);
        return taken;
    }
    size_t size()
    {
        std::lock_guard hold(lock);
        return lines.size();
    }

private:
    std::mutex lock;    // guards lines
    std::vector<std::string> lines;
};

class AppControllerWindowTest : public WindowFixture {
protected:
    void SetUp() override
    {
        WindowFixture::SetUp();
        manager()->addListener(&heard);
        // The clock reads the member now at every call, so a test moves time simply by adding to
        // it and never has to sleep.
        AppController::setClock([this] { return now; });
        workRoot = test_files::freshFolder();
        // The work path belongs to a shared context, so the old value is kept before it is
        // replaced and TearDown puts it back for the tests that follow.
        oldWork = AppContext::getInstance(true)->getWorkPath();
        AppContext::getInstance(true)->setWorkPath(test_files::u(workRoot / "work"));
    }
    void TearDown() override
    {
        // The manager was given the address of a fixture member, so the listener has to be taken
        // off before the fixture is destroyed.
        manager()->removeListener(&heard);
        WindowFixture::TearDown();
        AppContext::getInstance(true)->setWorkPath(oldWork);
    }

    // The text of the window's box of that id, empty when none is shown.
    std::string boxText(const char* id)
    {
        // The cast yields null both when no child has the id and when the child is not an info
        // box, so either case reads as "no box".
        auto* box = dynamic_cast<UInfoBox*>(wnd.getRootGroup()->findChild(UString("#") + id, false));
        return box ? box->getText().str() : std::string();
    }
    // Waits for the start records and then for the pool to rest.
    std::vector<std::string> startsAfter(size_t count)
    {
        // A missing record makes this wait run out after 30 seconds, but the method goes on, so
        // the caller's comparison still shows which lines did arrive.
        EXPECT_TRUE(eventually([&] { return heard.size() >= count; }, std::chrono::seconds(30)));
        // Reaching the count is not enough: letting the pool finish and pumping what is pending
        // gives a surplus record time to arrive, so that it lands in the returned lines and breaks
        // the caller's exact comparison.
        EXPECT_TRUE(app_test::waitForIdlePool());
        ui_test::pumpPending();
        return heard.take();
    }

    StartsHeard heard;
    // Counted in milliseconds; only the tests change it, so two calls without an addition in
    // between happen at the same instant.
    uint64_t now = 100000;
    fs::path workRoot;
    UString oldWork;
};

// Returns the ids in menu order and, when asked, the controller's own answer whether a menu is to
// be shown. The two are separate: an app being installed gives both an empty list and false.
std::vector<std::string> menuIds(AppController& controller, bool* shown = nullptr)
{
    std::vector<UMenuItem> items;
    const bool answer = controller.getContextMenuItems(nullptr, items);
    if (shown)
        *shown = answer;
    std::vector<std::string> ids;
    for (const UMenuItem& item : items) {
        EXPECT_TRUE(item.text.isEmpty()) << "the menu shows the localized id";
        ids.push_back(item.id.str());
    }
    return ids;
}

} // namespace

TEST_F(AppControllerWindowTest, TheMenuOffersWhatTheAppsStateAllows)
{
    // The lists are compared whole, so a row fixes the order of the entries as well as their
    // presence.
    const std::vector<std::string> plain = {"AppDetail", "AppRename", "AppCheck",  "AppShortcut",
                                            "AppRemove", "Export",    "Clone"};
    // The status is a set of bits: 0x1 failed, 0x2 update waiting, 0x100 installing, 0x200
    // removing. The row with 0x101 has both the failed and the installing bit and still gets the
    // menu of a failed app, so failure is decided before busyness. With 0x2 the upgrade entry
    // takes the place of the check, and an empty codebase drops both. The category rows show that
    // the match which hides "AppClearCache" is case-sensitive: "Corbel" hides it, "CORBEL" does
    // not.
    const struct {
        const char* name;
        int status;
        const char* codebase;
        bool running, live;
        const char* entryKind;
        const char* category;
        bool shown;
        std::vector<std::string> ids;
    } cases[] = {
        {"failed install", 0x1, "http://h/a", false, false, "exe", "", true, {"AppRemove", "Retry"}},
        {"failed while installing", 0x101, "http://h/a", false, false, "exe", "", true, {"AppRemove", "Retry"}},
        {"installing", 0x100, "http://h/a", false, false, "exe", "", false, {}},
        {"removing", 0x200, "http://h/a", false, false, "exe", "", false, {}},
        {"idle", 0, "http://h/a", false, false, "exe", "", true, plain},
        {"update waiting", 0x2, "http://h/a", false, false, "exe", "", true,
         {"AppDetail", "AppRename", "AppUpgrade", "AppShortcut", "AppRemove", "Export", "Clone"}},
        {"no codebase", 0x2, "", false, false, "exe", "", true,
         {"AppDetail", "AppRename", "AppShortcut", "AppRemove", "Export", "Clone"}},
        {"warm only", 0, "http://h/a", true, false, "exe", "", true,
         {"AppDetail", "AppRename", "AppCheck", "AppRewarm", "AppShortcut", "AppRemove", "Export", "Clone"}},
        {"running with a window", 0, "http://h/a", true, true, "exe", "", true, plain},
        {"web app", 0, "http://h/a", false, false, "url", "LIGHT", true,
         {"AppDetail", "AppRename", "AppCheck", "AppShortcut", "AppRemove", "Export", "Clone", "AppClearCache"}},
        {"web app of Corbel", 0, "http://h/a", false, false, "url", "Corbel", true, plain},
        {"web app of Corbel cloud", 0, "http://h/a", false, false, "url", "Corbel cloud", true, plain},
        {"web app of CORBEL", 0, "http://h/a", false, false, "url", "CORBEL", true,
         {"AppDetail", "AppRename", "AppCheck", "AppShortcut", "AppRemove", "Export", "Clone", "AppClearCache"}},
    };
    // App and controller are built anew for each row, so no status or entry carries over from the
    // row before.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StateApp app;
        app.setId(UString("probe"));
        app.setStatus(c.status);
        app.setCodebase(UString(c.codebase));
        app.setCategory(UString(c.category));
        app.running = c.running;
        app.live = c.live;
        // Only the kind is filled in; the entry names no program, which is enough because the menu
        // is asked for but nothing is started.
        app.entry = std::make_unique<ExecuteInfo>();
        app.entry->kind = UString(c.entryKind);
        AppController controller(&app);
        bool shown = false;
        EXPECT_EQ(menuIds(controller, &shown), c.ids);
        EXPECT_EQ(shown, c.shown);
    }
}

TEST_F(AppControllerWindowTest, ARenameIsKeptInTheDescriptorOrUndone)
{
    App* app = listExe("ledger", "Ledger");
    const fs::path folder = workRoot / "ledger";
    fs::create_directories(folder);
    app->setPath(test_files::u(folder));
    AppController controller(app);
    int edits = 0;
    // Counts only the request to open the edit field. The comparison adds 1 for "renameApp_Edit"
    // and 0 for any other name the controller may send through the same handler.
    controller.setEventHandler([&edits](UController*, const UString& name, const UValue&) {
        edits += name == "renameApp_Edit";
        return 1;
    });
    // The action itself changes no name: it asks for the edit field, and the new name comes back
    // later through onNotify as "AppNewName".
    EXPECT_EQ(controller.execAction(UString("AppRename")), 1);
    EXPECT_EQ(edits, 1);

    // A notification under another name is answered with 0 and must leave the app's name alone.
    EXPECT_EQ(controller.onNotify(UString("OtherName"), UValue(UString("x"))), 0);
    EXPECT_EQ(controller.onNotify(UString("AppNewName"), UValue(UString("Books"))), 1);
    EXPECT_EQ(app->getLocalizedName(), UString("Books"));
    // The file is read back from disk and then parsed as a descriptor, so the test covers both
    // that the name was written and that it can be loaded again.
    std::ifstream saved(folder / "client.esc");
    std::string text((std::istreambuf_iterator<char>(saved)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("Books"), std::string::npos);
    // As the catalogue reads the descriptor at the next start.
    EXPECT_EQ(app_test::appFromText(text)->getLocalizedName(), UString("Books"));

    // A name with a markup character is refused with -1 before anything is kept. The failures
    // further down answer 0 instead, so a caller can tell a bad name from one that could not be
    // stored.
    EXPECT_EQ(controller.onNotify(UString("AppNewName"), UValue(UString("A<B"))), -1);
    EXPECT_EQ(app->getLocalizedName(), UString("Books"));
    EXPECT_EQ(boxText("U_INFO"), "AppRenameFail");

    // The descriptor cannot be written: the name on disk stays, and so does
    // the app's.
    app->setPath(test_files::u(workRoot / "missing" / "folder"));
    // The last part of the app's path is made a regular file, so opening a descriptor below it
    // fails even for a user whom permissions would not stop.
    fs::create_directories(workRoot / "missing");
    std::ofstream(workRoot / "missing" / "folder") << "a file where the folder should be";
    EXPECT_EQ(controller.onNotify(UString("AppNewName"), UValue(UString("Other"))), 0);
    EXPECT_EQ(app->getLocalizedName(), UString("Books"));
    EXPECT_EQ(boxText("U_INFO"), "SaveClientEscFail");

    // While the installer works on the app, its descriptor is the installer's.
    app->setPath(test_files::u(folder));
    // The path leads to the writable folder again, so the refusal below can only come from the
    // installing bit.
    app->setStatus(0x100);
    EXPECT_EQ(controller.onNotify(UString("AppNewName"), UValue(UString("Busy"))), 0);
    EXPECT_EQ(app->getLocalizedName(), UString("Books"));
}

TEST_F(AppControllerWindowTest, StartsCloserThanTwoSecondsAreOneStart)
{
    App* app = listExe("ledger", "Ledger");
    AppController controller(app);
    EXPECT_EQ(controller.execAction(UString("AppStart")), 1);
    EXPECT_EQ(startsAfter(2), (std::vector<std::string> {"10 ledger 0", "10 ledger 1 ok"}));
    // Ended, so that the next start starts it anew.
    app->terminate();
    // The clock stands at 101500, 1500 after the first start, so this start is refused with 0.
    now += 1500;
    EXPECT_EQ(controller.execAction(UString("AppStart")), 0);
    // At 102500 it is 2500 since the accepted start but only 1000 since the refused one. That the
    // next call succeeds shows that a refused start does not begin the two seconds anew.
    now += 1000;
    EXPECT_EQ(controller.execAction(UString("AppStart")), 1);
    // Exactly two lines also prove that the refused call started nothing, since its records would
    // have been collected here too.
    EXPECT_EQ(startsAfter(2), (std::vector<std::string> {"10 ledger 0", "10 ledger 1 ok"}));
    // The administrator start is not guarded.
    EXPECT_EQ(boxText("U_WAIT"), "");
}

TEST_F(AppControllerWindowTest, FailedAndBusyAppsAreNotStarted)
{
    App* app = listExe("ledger", "Ledger");
    AppController controller(app);
    // A failed install answers -1 and shows the stored install error as its reason, whereas the
    // busy app below is turned down with 0.
    app->setStatus(0x1);
    app->setInstallError(UString("The download was cut short."));
    EXPECT_EQ(controller.execAction(UString("AppStart")), -1);
    EXPECT_EQ(boxText("U_INFO"), "The download was cut short.");
    // Steps well past the two-second guard, so the 0 that follows is owed to the status and not to
    // the earlier attempt.
    now += 5000;
    // 0x300 is the installing and the removing bit together; both the plain and the administrator
    // start must respect it.
    app->setStatus(0x300);
    EXPECT_EQ(controller.execAction(UString("AppStart")), 0);
    EXPECT_EQ(controller.execAction(UString("AppRunAsAdmin")), 0);
    // A start that was wrongly queued would report from the pool, so the pool has to be idle
    // before an empty list means anything.
    EXPECT_TRUE(app_test::waitForIdlePool());
    EXPECT_TRUE(heard.take().empty());
}

TEST_F(AppControllerWindowTest, AnAdministratorStartGoesThroughPkexecUnguarded)
{
    // A pkexec of the test's own records what it was asked and runs it.
    const fs::path bin = workRoot / "bin";
    fs::create_directories(bin);
    const fs::path asked = workRoot / "pkexec-asked";
    {
        // The block closes the stream, so the script is complete on disk and no longer open for
        // writing when it is executed.
        std::ofstream script(bin / "pkexec");
        // The script writes its arguments to the file first and then replaces itself with the
        // command it was given, so the app really runs and the start can report success.
        script << "#!/bin/sh\necho \"$@\" > '" << asked.string() << "'\nexec \"$@\"\n";
    }
    fs::permissions(bin / "pkexec", fs::perms::owner_all);
    const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    // The test's folder goes in front, so a lookup by name finds this script before a pkexec
    // installed on the machine.
    setenv("PATH", (bin.string() + ":" + oldPath).c_str(), 1);

    App* app = listExe("ledger", "Ledger");
    AppController controller(app);
    EXPECT_EQ(controller.execAction(UString("AppStart")), 1);
    EXPECT_EQ(startsAfter(2), (std::vector<std::string> {"10 ledger 0", "10 ledger 1 ok"}));
    EXPECT_FALSE(fs::exists(asked)) << "a plain start is not elevated";
    // The clock has not moved since the plain start, so a guarded start would be refused here; the
    // 1 shows that this one is not.
    EXPECT_EQ(controller.execAction(UString("AppRunAsAdmin")), 1);
    EXPECT_EQ(startsAfter(2), (std::vector<std::string> {"10 ledger 0", "10 ledger 1 ok"}));
    // Restored before the ASSERT below, because a failing ASSERT leaves the test at once and would
    // keep the changed path for later tests.
    setenv("PATH", oldPath.c_str(), 1);
    ASSERT_TRUE(fs::exists(asked));
    std::ifstream read(asked);
    std::string line;
    std::getline(read, line);
    EXPECT_EQ(line, std::string(ORVEX_PEER_DIR) + "/orvex-process-peer --sleep 120000");
}

TEST_F(AppControllerWindowTest, ASignOnAppWaitsForTheLoginThenStartsAndSetsUpTheDefaultApps)
{
    App* app = listExe("cloud", "Cloud");
    // The flag, the exact category and the address together make the controller ask for a login.
    // The second app further down differs in the category and starts directly.
    app->setSso(true);
    app->setCategory(UString("CORBEL"));
    app->setAddress(UString("http://h/talliscloudapp.jsp"));
    std::vector<bool> setups;
    // Replaces the set-up step with one that only notes its argument, so the test sees how often
    // it ran and with which flag.
    AppController::setDefaultAppsSetup([&setups](bool checkRemoved) { setups.push_back(checkRemoved); });
    AppController controller(app);
    ASSERT_FALSE(ServerInvoker::getInstance()->isLoggedIn());
    // The answer is 1 although no process starts: the request was taken and now waits for the
    // login.
    EXPECT_EQ(controller.execAction(UString("AppStart")), 1);
    EXPECT_TRUE(app_test::waitForIdlePool());
    EXPECT_TRUE(heard.take().empty()) << "nothing starts before the login";

    // What the login page runs once the user signed in.
    AppController::launchAfterLogin(UString("cloud"), false);
    EXPECT_EQ(startsAfter(2), (std::vector<std::string> {"10 cloud 0", "10 cloud 1 ok"}));
    // One activation for the start's two records, and the default apps once after it.
    ASSERT_TRUE(ui_test::pumpUntil([&] { return !setups.empty(); }));
    // The first set-up has been seen by now; draining the pool and the events gives a second one
    // the chance to show, so the comparison below proves there was just one.
    EXPECT_TRUE(app_test::waitForIdlePool());
    ui_test::pumpPending();
    EXPECT_EQ(setups, (std::vector<bool> {true}));
    // An id the catalogue does not know and an empty id are both passed over without a start
    // record.
    AppController::launchAfterLogin(UString("gone"), false);
    AppController::launchAfterLogin(UString(), false);
    EXPECT_TRUE(app_test::waitForIdlePool());
    EXPECT_TRUE(heard.take().empty());

    // Only the exact category "CORBEL" asks for a login at that address.
    App* other = listExe("corbel", "Corbel");
    other->setSso(true);
    other->setCategory(UString("Corbel"));
    other->setAddress(UString("http://h/talliscloudapp.jsp"));
    AppController direct(other);
    EXPECT_EQ(direct.execAction(UString("AppStart")), 1);
    EXPECT_EQ(startsAfter(2), (std::vector<std::string> {"10 corbel 0", "10 corbel 1 ok"}));
}

TEST_F(AppControllerWindowTest, ARewarmStartsAHiddenAppAgainAndTellsTheOutcome)
{
    uptr<App> owned(new StateApp);
    // The typed pointer is taken before the app is handed to the catalogue, because the test keeps
    // switching its process state afterwards.
    auto* app = static_cast<StateApp*>(owned.get());
    uptr<UXmlDocument> document = UXmlDocument::create();
    ASSERT_TRUE(document->parse(UString(exeDescriptor("warm", "Warm"))));
    ASSERT_TRUE(app->load(document->getRoot()));
    fs::create_directories((AppManager::getAppsPath() + "/warm").str());
    ASSERT_TRUE(manager()->addApp(owned, false));
    AppController controller(app);

    // Shown in a window, or not running at all: nothing to re-warm.
    for (const auto& [running, live] : {std::pair {false, false}, std::pair {true, true}}) {
        app->running = running;
        app->live = live;
        EXPECT_EQ(controller.execAction(UString("AppRewarm")), 1);
        EXPECT_EQ(boxText("U_WAIT"), "");
    }
    EXPECT_TRUE(app_test::waitForIdlePool());
    EXPECT_TRUE(heard.take().empty());

    app->running = true;
    app->live = false;
    EXPECT_EQ(controller.execAction(UString("AppRewarm")), 1);
    // The waiting box is up as soon as the action returns, before any event is pumped.
    EXPECT_EQ(boxText("U_WAIT"), "AppRewarming");
    // Warm starts are reported under event 11, ordinary ones under 10, with the same two stages.
    EXPECT_EQ(startsAfter(2), (std::vector<std::string> {"11 warm 0", "11 warm 1 ok"}));
    // Waits for both changes, the waiting box gone and the outcome shown, since the process
    // records can arrive before the window has been updated.
    ASSERT_TRUE(ui_test::pumpUntil([&] { return boxText("U_WAIT").empty() && !boxText("U_INFO").empty(); }));
    EXPECT_EQ(boxText("U_INFO"), "[Warm]" + ULocalization::tr(UString("AppRewarmOK")).str());

    // An entry without a program: the warm start fails.
    app->entry = std::make_unique<ExecuteInfo>();
    app->entry->kind = UString("exe");
    EXPECT_EQ(controller.execAction(UString("AppRewarm")), 1);
    EXPECT_EQ(startsAfter(2), (std::vector<std::string> {"11 warm 0", "11 warm 1 failed"}));
    // The box may still hold the success text of the first re-warm, so the wait is for the exact
    // failure text and not merely for a box.
    ASSERT_TRUE(ui_test::pumpUntil([&] { return boxText("U_INFO") == "OperationFail"; }));
    EXPECT_EQ(boxText("U_WAIT"), "");
}
