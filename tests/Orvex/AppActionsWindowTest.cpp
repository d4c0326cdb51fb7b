// The per-app controller's update, maintenance and package actions with a
// main window on the test's X server: each action against the app's status
// when it runs, the removal question and the removed-apps list, shortcut
// results, update checks and their questions, an export into a real package,
// and the Java and Kirra controllers' menus.
#include "WorkspaceTestSupport.h"

#include "AppManagerListener.h"
#include "JavaAppController.h"
#include "KirraAppController.h"
#include "MainController.h"
#include "OSInfoImpl.h"
#include "ScriptedBoxBackend.h"
#include "ServerInvoker.h"
#include "UButton.h"
#include "UInfoBox.h"
#include "ULocalization.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

using namespace workspace_test;

namespace {

namespace fs = std::filesystem;

// Sets or clears the immutable mark of a file; false where the file system
// has none.
bool markImmutable(const fs::path& file, bool on)
{
    // Read access is enough, because the flags are changed through ioctl on the descriptor and not
    // by writing to the file.
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    int flags = 0;
    // The present flags are read first so that the others survive the change. If the read fails,
    // the && below skips the write, which would otherwise store flags worked out from zero.
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    ok = ok && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    ::close(fd);
    return ok;
}

// Puts into the folder what a removal cannot delete: a folder two names below
// a read-only one, and for root, whom modes do not stop, a file in it marked
// immutable. False where that cannot be made.
bool lockInside(const fs::path& folder)
{
    // The file has to be written before "data" loses its write permission in the next step, or its
    // folders could not be made.
    test_files::writeBytes(folder / "data" / "cache" / "held", "x");
    // Removing "cache" needs write permission on its parent "data". "held" itself may still be
    // deleted, since "cache" stays writable; what surely remains is the "cache" folder.
    fs::permissions(folder / "data", fs::perms::owner_read | fs::perms::owner_exec);
    return ::geteuid() != 0 || markImmutable(folder / "data" / "cache" / "held", true);
}

// Undoes lockInside() in the order that deletion needs: first the mark, then the modes, then the
// whole folder. Failures are ignored, so it also serves after a lockInside() that got only
// halfway.
void unlock(const fs::path& folder)
{
    std::error_code ignored;
    markImmutable(folder / "data" / "cache" / "held", false);
    fs::permissions(folder / "data", fs::perms::owner_all, ignored);
    fs::remove_all(folder, ignored);
}

// An app whose start state the test sets, and whose copy can be refused.
class StateApp : public App {
public:
    // Answered by isStarting(), so a case can have an app that is starting without any process
    // being run.
    bool starting = false;
    bool cloneable = true;
    bool isStarting() override { return starting; }
    // With cloneable off the caller gets null, which is how the retry test reaches the failure of
    // a copy.
    uptr<UObject> clone() override { return cloneable ? App::clone() : nullptr; }
};

// Gives each test a work path in a fresh folder. The path belongs to the one shared AppContext, so
// it is put back afterwards, or later tests in the same process would go on using this folder.
class AppActionsWindowTest : public WindowFixture {
protected:
    void SetUp() override
    {
        WindowFixture::SetUp();
        workRoot = test_files::freshFolder();
        oldWork = AppContext::getInstance(true)->getWorkPath();
        AppContext::getInstance(true)->setWorkPath(test_files::u(workRoot / "work"));
        fs::create_directories(workRoot / "work");
    }
    void TearDown() override
    {
        // The base fixture is taken down while the test's work path is still set; the old path
        // returns last.
        WindowFixture::TearDown();
        AppContext::getInstance(true)->setWorkPath(oldWork);
    }

    // Lists a StateApp made from a descriptor and creates its folder under the apps path. The
    // manager owns the app from then on. The returned pointer is only borrowed and must not be
    // used once the app may have been removed.
    StateApp* listState(const std::string& id, const std::string& name)
    {
        auto app = std::make_unique<StateApp>();
        uptr<UXmlDocument> document = UXmlDocument::create();
        EXPECT_TRUE(document->parse(UString(exeDescriptor(id, name))));
        EXPECT_TRUE(app->load(document->getRoot()));
        fs::create_directories((AppManager::getAppsPath() + "/" + id).str());
        // Taken before release(), which leaves app empty.
        StateApp* raw = app.get();
        uptr<App> listed(app.release());
        EXPECT_TRUE(manager()->addApp(listed, false));
        return raw;
    }
    // Gives an empty string when no such box is found, so "" in the tables of cases stands for "no
    // box". A box with no text would look the same.
    std::string boxText(const char* id)
    {
        auto* box = dynamic_cast<UInfoBox*>(wnd.getRootGroup()->findChild(UString("#") + id, false));
        return box ? box->getText().str() : std::string();
    }
    UInfoBox* question() { return dynamic_cast<UInfoBox*>(wnd.getRootGroup()->findChild(UString("#U_QUESTION"), false)); }
    // Shows both kinds of box with an empty text and lets the window settle. Cases that share a
    // window call this at their end, so that an old box cannot pass for the next case's.
    void closeBoxes()
    {
        BaseUI::getInstance()->showBox(UString(), BaseUI::BoxInformation, nullptr, nullptr);
        BaseUI::getInstance()->showBox(UString(), BaseUI::BoxQuestion, nullptr, nullptr);
        settle();
    }
    // Layout and painting come first so that the shape's rectangle is current. The click goes to
    // the middle: edges at 100 and 180 give 140. Moving, pressing and releasing at one point makes
    // it a click, and pumping delivers it before the method returns.
    void click(UShape* shape)
    {
        wnd.getRootGroup()->relayout();
        wnd.getRootGroup()->repaintNow();
        const URect r = shape->toWindowRect(shape->getRect());
        const int x = (r.left + r.right) / 2;
        const int y = (r.top + r.bottom) / 2;
        input.move(x, y);
        input.press(x, y);
        input.release(x, y);
        ui_test::pumpPending();
    }
    static std::string tr(const char* key) { return ULocalization::tr(UString(key)).str(); }

    fs::path workRoot;
    UString oldWork;
};

// A file that does not exist gives an empty string, so callers can poll a path before anything has
// been written there.
std::string readText(const UString& path)
{
    std::ifstream in(path.str());
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Turns the menu into one string that a case can compare whole, order included. An item without an
// id becomes "|": AppRemove, an item with no id, then Retry would read "AppRemove,|,Retry".
std::string joinedMenu(AppController& controller, bool* shown = nullptr)
{
    std::vector<UMenuItem> items;
    const bool answer = controller.getContextMenuItems(nullptr, items);
    if (shown)
        *shown = answer;
    std::string text;
    for (const UMenuItem& item : items)
        text += (text.empty() ? "" : ",") + (item.id.isEmpty() ? std::string("|") : item.id.str());
    return text;
}

} // namespace

TEST_F(AppActionsWindowTest, EachActionReadsTheStatusWhenItRuns)
{
    // A result of -1 is a refusal, which either explains itself in a box or, with an empty box
    // text, stays silent. A result of 0 shows nothing. The same action can fall on both sides:
    // BindKVOUser is refused with status 0x1 and gives 0 with 0x300.
    const struct {
        const char* action;
        int status;
        bool starting;
        int result;
        const char* box;
    } cases[] = {
        {"AppClearCache", 0, true, -1, "ExitAppToClearCache"},
        {"AppClearCache", 0x400, false, -1, ""},
        {"AppRemove", 0, true, -1, "AppRunningNoRemove"},
        {"AppRemove", 0x200, false, -1, ""},
        {"BindKVOUser", 0x1, false, -1, "The download was cut short."},
        {"BindKVOUser", 0x300, false, 0, ""},
        {"AppUpgrade", 0x100, false, 0, ""},
        {"AppCheck", 0x500, false, 0, ""},
        {"Export", 0x300, false, 0, ""},
        {"Clone", 0x500, false, 0, ""},
        {"Retry", 0x101, false, 0, ""},
    };
    StateApp* app = listState("status", "Status");
    // This text should surface only in the BindKVOUser case with status 0x1, whose box repeats it
    // word for word.
    app->setInstallError(UString("The download was cut short."));
    // One controller serves all cases while the app's status changes beneath it, so a status
    // remembered from construction or from an earlier action would fail here.
    AppController controller(app);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.action) + " status " + std::to_string(c.status));
        app->setStatus(c.status);
        app->starting = c.starting;
        EXPECT_EQ(controller.execAction(UString(c.action)), c.result);
        settle();
        EXPECT_EQ(boxText("U_INFO"), c.box);
        EXPECT_EQ(question(), nullptr);
        closeBoxes();
    }
    // Waiting for the pool first gives work started by an action time to finish. Only then does
    // finding the same app show that no refused removal went through after all.
    EXPECT_TRUE(app_test::waitForIdlePool());
    EXPECT_EQ(manager()->findApp(UString("status")), app);
}

TEST_F(AppActionsWindowTest, RemovalAsksAndOnlyYesRemovesAndListsTheApp)
{
    // The second case answers Yes, but the status changes while the question is open, and nothing
    // may be removed. So the status has to be read again at the answer, not only when the question
    // is asked.
    const struct {
        const char* name;
        int button;    // 0 Yes, 1 No
        int statusMeanwhile;
        bool removed;
        bool locked;    // the app's folder holds what cannot be deleted
    } cases[] = {
        {"no", 1, 0, false, false},
        {"busy when answered", 0, 0x200, false, false},
        {"yes", 0, 0, true, false},
        {"yes, with a folder that cannot be deleted", 0, 0, true, true},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // An id of each case's own: a listing of an earlier case must not pass for this one's.
        const std::string id = "gone-" + std::to_string(++n);
        StateApp* app = listState(id, "Gone");
        // The address ends in the case's id, and "/" plus that id is what the test later looks for
        // in the removed-apps list.
        app->setAddress(UString("http://127.0.0.1:9/" + id));
        const fs::path folder = (AppManager::getAppsPath() + "/" + id).str();
        // Where the folder cannot be locked, the case is left out instead of failing. What was
        // already locked is undone first, so that the folder can be deleted.
        if (c.locked && !lockInside(folder)) {
            unlock(folder);
            std::cerr << "no file that cannot be deleted can be made here: " << c.name << " left out\n";
            continue;
        }
        AppController controller(app);
        ASSERT_EQ(controller.execAction(UString("AppRemove")), 1);
        settle();
        ASSERT_NE(question(), nullptr);
        EXPECT_EQ(question()->getText().str(),
                  UString::format(tr("ConfirmDeleteApp").c_str(), "Gone").str());
        // Must stand between the question and the click: set earlier, a busy status would stop the
        // action before it asks. The app is still listed here, so the pointer is good; after the
        // click it may not be.
        app->setStatus(c.statusMeanwhile);
        click(question()->getButtonShapes()[c.button]);
        ASSERT_TRUE(ui_test::pumpUntil([&] { return question() == nullptr; }));
        // The removal ends on the UI thread, which is pumped meanwhile.
        if (c.removed) {
            // The entry in the list is the sign that the removal has finished, so it is waited for
            // before the app's absence is checked. Cases without a removal have nothing to wait
            // for and only settle.
            EXPECT_TRUE(ui_test::pumpUntil([&] { return readText(removedAppsPath()).find("/" + id) != std::string::npos; },
                                           30000));
        }
        settle();
        EXPECT_EQ(manager()->findApp(UString(id)) == nullptr, c.removed);
        const bool listed = readText(removedAppsPath()).find("/" + id) != std::string::npos;
        EXPECT_EQ(listed, c.removed);
        if (c.locked) {
            // The removal happened; what stayed is named.
            EXPECT_TRUE(fs::exists(folder / "data" / "cache"));
            // The box about the leftover folder may come later than the list entry, so it gets a
            // wait of its own.
            ASSERT_TRUE(ui_test::pumpUntil([&] { return !boxText("U_INFO").empty(); }));
            EXPECT_EQ(boxText("U_INFO"), UString::format(tr("AppRemoveLeftover").c_str(), folder.c_str()).str());
            unlock(folder);
        }
        closeBoxes();
    }
}

TEST_F(AppActionsWindowTest, ShortcutResultsShowTheirBox)
{
    App* app = listExe("short", "Short");
    AppController controller(app);
    // The codes are handed straight to the result handler, so each outcome can be had without
    // making a shortcut. -2 and -3 share one box, while -1 has its own.
    const struct {
        int code;
        const char* box;
    } cases[] = {{-1, "AppShortcutExists"}, {1, "AppShortcutCreateOK"}, {-2, "AppShortcutCreateFail"}, {-3, "AppShortcutCreateFail"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        controller.onShortcutResult(c.code);
        settle();
        EXPECT_EQ(boxText("U_INFO"), c.box);
        closeBoxes();
    }
    // Without the launcher program in the resources the real request fails.
    EXPECT_EQ(controller.execAction(UString("AppShortcut")), 0);
    // The action's return value does not tell the outcome; that arrives later as a box, so the
    // test pumps until one has text.
    ASSERT_TRUE(ui_test::pumpUntil([&] { return !boxText("U_INFO").empty(); }, 20000));
    EXPECT_NE(boxText("U_INFO"), "AppShortcutCreateOK");
}

TEST_F(AppActionsWindowTest, OneUpdateCheckAtATimeAndItsAnswer)
{
    App* app = listExe("check", "Check");
    AppController controller(app);
    EXPECT_EQ(controller.execAction(UString("AppCheck")), 1);
    // The first check's answer may come at any time; the refusal is told at once.
    EXPECT_EQ(controller.execAction(UString("AppCheck")), -1);
    // The count rises when an answer has been handled. It is waited for before the box is read,
    // since the check runs on after execAction() has returned.
    ASSERT_TRUE(ui_test::pumpUntil([&] { return root.count("checkApp_OK") == 1; }, 20000));
    settle();
    EXPECT_FALSE(controller.isCheckingUpdate());
    EXPECT_EQ(boxText("U_INFO"), UString::format(tr("AppHasNoUpdate").c_str(), "Check").str());
    closeBoxes();

    // Each case shows either the question or the information box, not both. The version goes into
    // the question in brackets, "(2.0)", and an empty version leaves the brackets out too. An app
    // that updates by itself is told there is no update even when there is one.
    const struct {
        const char* name;
        bool hasUpdate;
        bool autoUpdate;
        const char* latest;
        std::string question;
        std::string info;
    } cases[] = {
        {"update with a version", true, false, "2.0", UString::format(tr("AppHasUpdate").c_str(), "Check", "(2.0)").str(), ""},
        {"update without a version", true, false, "", UString::format(tr("AppHasUpdate").c_str(), "Check", "").str(), ""},
        {"updates by itself", true, true, "2.0", "", UString::format(tr("AppHasNoUpdate").c_str(), "Check").str()},
        {"none", false, false, "2.0", "", UString::format(tr("AppHasNoUpdate").c_str(), "Check").str()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        app->setAutoUpdate(c.autoUpdate);
        app->setLatestVer(UString(c.latest));
        controller.onCheckResult(c.hasUpdate);
        settle();
        EXPECT_EQ(question() ? question()->getText().str() : std::string(), c.question);
        EXPECT_EQ(boxText("U_INFO"), c.info);
        closeBoxes();
    }
    // One from the real check and four from the cases: every result is reported, whether or not an
    // update was found.
    EXPECT_EQ(root.count("checkApp_OK"), 5);
}

TEST_F(AppActionsWindowTest, ExportWritesAPackageAndCancelWritesNothing)
{
    ui_test::ScopedScriptedBoxes boxes;
    App* app = listExe("pack", "Pack");
    app->saveClientDescriptor(UString());
    AppController controller(app);
    // An empty path stands for a cancelled file dialog. The action still answers 1, so only the
    // missing box shows that nothing was exported.
    boxes->chosenPath = UString();
    EXPECT_EQ(controller.execAction(UString("Export")), 1);
    settle();
    EXPECT_EQ(boxText("U_INFO"), "");

    const fs::path package = workRoot / "out" / "pack.vpk";
    fs::create_directories(package.parent_path());
    // The chosen name has no extension, yet the file expected is "pack.vpk": the export adds the
    // extension itself.
    boxes->chosenPath = test_files::u(workRoot / "out" / "pack");
    EXPECT_EQ(controller.execAction(UString("Export")), 1);
    ASSERT_TRUE(ui_test::pumpUntil([&] { return !boxText("U_INFO").empty(); }, 30000));
    EXPECT_EQ(boxText("U_INFO"), "ExportOK");
    EXPECT_TRUE(fs::is_regular_file(package));
    EXPECT_GT(fs::file_size(package), 0u);
    // Other records of the export show nothing.
    closeBoxes();
    // A failed result at this stage must stay silent. The earlier box was closed first, so any
    // text found afterwards would come from this record.
    UBag record;
    record[UString("eventID")] = UValue(13);
    record[UString("stage")] = UValue(1);
    record[UString("result")] = UValue(false);
    controller.onExportEvent(record);
    settle();
    EXPECT_EQ(boxText("U_INFO"), "");
}

TEST_F(AppActionsWindowTest, RetryWithoutACopyFails)
{
    StateApp* app = listState("retry", "Retry");
    // In the status test Retry gives 0 and no box with status 0x101. With 0x1 it gets as far as
    // copying the app, and the refused copy turns into -1 and a box.
    app->setStatus(0x1);
    app->cloneable = false;
    AppController controller(app);
    EXPECT_EQ(controller.execAction(UString("Retry")), -1);
    settle();
    EXPECT_EQ(boxText("U_INFO"), "OperationFail");
}

TEST_F(AppActionsWindowTest, JavaAndKirraMenusFollowSystemRuntimeAndVersion)
{
    // The part common to every menu here except the failed ones, which hold only removal and
    // retry.
    const std::string base = "AppDetail,AppRename,AppShortcut,AppRemove,Export,Clone";
    const struct {
        const char* name;
        const char* className;
        const char* arch;
        int jreArch;
        const char* version;
        const char* category;
        int status;
        // The switch to 64 bits needs version 5.7 or later, compared number by number: 5.10 passes
        // because 10 is more than 7, though as text it would sort before 5.7, and a bare 5 does
        // not pass. The separator stays even when no switch follows it. For Kirra the category
        // "Kirra Cloud" lifts the version limit, and a missing version still offers AppRunAsAdmin.
        std::string expected;
    } cases[] = {
        {"32-bit system", "JavaApp", "x86", 1, "6.5", "", 0, base},
        {"64-bit runtime", "JavaApp", "amd64", 1, "5.6", "", 0, base + ",|,SwitchToJre32"},
        {"5.6 on 32-bit runtime", "JavaApp", "amd64", 2, "5.6", "", 0, base + ",|"},
        {"5.7", "JavaApp", "amd64", 0, "5.7", "", 0, base + ",|,SwitchToJre64"},
        {"5.7.1", "JavaApp", "amd64", 2, "5.7.1", "", 0, base + ",|,SwitchToJre64"},
        {"5.10 by its numbers", "JavaApp", "amd64", 2, "5.10", "", 0, base + ",|,SwitchToJre64"},
        {"10.0 by its numbers", "JavaApp", "amd64", 2, "10.0", "", 0, base + ",|,SwitchToJre64"},
        {"5", "JavaApp", "amd64", 2, "5", "", 0, base + ",|"},
        {"failed", "JavaApp", "amd64", 2, "6.5", "", 0x1, "AppRemove,Retry"},
        {"kirra 5.6", "KirraApp", "amd64", 2, "5.6", "", 0, base + ",|,AppClearCache"},
        {"kirra 6.5", "KirraApp", "amd64", 2, "6.5", "", 0, base + ",|,SwitchToJre64,AppRunAsAdmin,AppClearCache"},
        {"kirra without version", "KirraApp", "amd64", 0, "", "", 0, base + ",|,AppRunAsAdmin,AppClearCache"},
        {"kirra cloud", "KirraApp", "amd64", 2, "5.6", "Kirra Cloud", 0,
         base + ",|,SwitchToJre64,AppRunAsAdmin,AppClearCache"},
        {"kirra failed", "KirraApp", "amd64", 2, "6.5", "", 0x1, "AppRemove,Retry"},
    };
    // The architecture is shared by everything that reads osInfo, so each pass puts it back right
    // after its menu has been built.
    const UString arch = osInfo->arch;
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        App* app = listExe("java-" + std::to_string(n++), "Java", c.className);
        app->setProductVersion(UString(c.version));
        app->setCategory(UString(c.category));
        app->setStatus(c.status);
        // The app's class name decides which controller is made. The cast to JavaAppController
        // also succeeds for Kirra, which derives from it, so the exact kind is checked separately
        // below.
        uptr<UController> made = AppsPageView::makeTileController(app);
        auto* controller = dynamic_cast<JavaAppController*>(made.get());
        ASSERT_NE(controller, nullptr);
        EXPECT_EQ(dynamic_cast<KirraAppController*>(controller) != nullptr, std::string(c.className) == "KirraApp");
        // The bind's own answer first, then the case's.
        EXPECT_TRUE(app_test::waitForIdlePool());
        ui_test::pumpPending();
        controller->setJreArch(c.jreArch);
        osInfo->arch = UString(c.arch);
        EXPECT_EQ(joinedMenu(*controller), c.expected);
        osInfo->arch = arch;
    }
}

namespace {

// The final record of each runtime switch the catalogue's listeners hear.
class SwitchesHeard : public AppManagerListener {
public:
    // Events may come from a pool thread while the test polls size(), hence the lock. Records of
    // other events or stages are passed over, so one switch adds one result.
    bool onAppManagerEvent(int eventId, UBag record) override
    {
        if (eventId == 17 && record.get(UString("stage")).toInt() == 1) {
            std::lock_guard hold(lock);
            results.push_back(record.get(UString("result")).toBool());
        }
        return true;
    }
    size_t size()
    {
        std::lock_guard hold(lock);
        return results.size();
    }
    std::mutex lock;    // guards results
    std::vector<bool> results;
};

} // namespace

TEST_F(AppActionsWindowTest, OnlyASuccessfulRuntimeSwitchChangesTheArchitecture)
{
    // The two directions are not alike: a successful switch to 32 bits leaves the architecture
    // unknown, while one to 64 bits records Jre64.
    const struct {
        const char* action;
        int32_t before;
        int32_t afterSuccess;
    } cases[] = {
        {"SwitchToJre32", JavaAppController::Jre64, JavaAppController::JreUnknown},
        {"SwitchToJre64", JavaAppController::Jre32, JavaAppController::Jre64},
    };
    SwitchesHeard heard;
    manager()->addListener(&heard);
    App* app = listExe("switch", "Switch", "JavaApp");
    uptr<UController> made = AppsPageView::makeTileController(app);
    auto* controller = dynamic_cast<JavaAppController*>(made.get());
    ASSERT_NE(controller, nullptr);
    EXPECT_TRUE(app_test::waitForIdlePool());
    ui_test::pumpPending();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.action);
        // Read before the action, so the wait below ends only on a record of this switch and not
        // on one left from the case before.
        const size_t count = heard.size();
        controller->setJreArch(c.before);
        EXPECT_EQ(controller->execAction(UString(c.action)), 1);
        ASSERT_TRUE(ui_test::pumpUntil([&] { return heard.size() > count; }, 30000));
        EXPECT_TRUE(app_test::waitForIdlePool());
        settle();
        // The test does not demand that the switch succeeds. It takes the result the listener
        // heard and expects the new value after a success and the unchanged one after a failure.
        EXPECT_EQ(controller->getJreArch(), heard.results.back() ? c.afterSuccess : c.before);
    }
    manager()->removeListener(&heard);
}

TEST_F(AppActionsWindowTest, AutoCleanClearsTheCacheAfterTheUpgradesFinalRecord)
{
    const struct {
        bool autoClean;
        bool cleared;
    } cases[] = {{false, false}, {true, true}};
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.autoClean);
        App* app = listExe("clean" + std::to_string(n++), "Clean");
        app->setAutoClean(c.autoClean);
        AppController controller(app);
        EXPECT_EQ(controller.execAction(UString("AppUpgrade")), 1);
        // Nothing is cleared while the upgrade runs: the box comes only after
        // its final record, which the pool's end guarantees.
        EXPECT_EQ(boxText("U_INFO"), "");
        EXPECT_TRUE(app_test::waitForIdlePool());
        // Either text proves that the clearing ran after the upgrade; whether it succeeded does
        // not matter here.
        const std::string cleared = "[Clean]" + tr("AppCacheClearOK");
        const std::string failed = "[Clean]" + tr("AppCacheClearFail");
        // The limits serve opposite ends: with the option on, up to 20 seconds for the box to
        // come; with it off, a full second in which it must not.
        const bool shown = ui_test::pumpUntil(
            [&] { return boxText("U_INFO") == cleared || boxText("U_INFO") == failed; }, c.cleared ? 20000 : 1000);
        EXPECT_EQ(shown, c.cleared);
        closeBoxes();
    }
}
