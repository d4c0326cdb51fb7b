// Warming and the app's processes with real programs: reusing a running process
// (activating it, finding it warm, embedding its window into a page), the queries,
// stopping, and embedding a started program's window (a GTK stand-in's, a real Swing
// frame's) into a page window under X11, with and without a window manager.
#include "UIWindowSupport.h"

#include "AppProcessSupport.h"
#include "ServiceTestSupport.h"

#include "AppIpc.h"
#include "UProcess.h"
#include "WindowEmbedder.h"

#include <filesystem>

using namespace process_test;

namespace {

class AppWarm : public ProcessTest {
protected:
    static std::filesystem::path sandbox() { return std::getenv("ORVEX_TEST_SANDBOX"); }

    // A program with a top-level window of its own, shown or hidden; it tells the test
    // through a file that the window is there.
    std::string windowedSleeper(const char* option, const std::string& name)
    {
        const std::filesystem::path ready = sandbox() / name;
        std::filesystem::remove(ready);
        readyFiles.push_back(ready);
        return std::string(option) + " " + ready.string() + " --sleep 120000";
    }
    // False, saying why, when the program ended instead.
    testing::AssertionResult windowReady(ProcessApp* app)
    {
        AppProcessPtr record = app->onlyStarted();
        if (!record)
            return testing::AssertionFailure() << "no process";
        waitUntil([&] { return std::filesystem::exists(readyFiles.back()) || !record->isProcessRunning(); });
        if (!record->isProcessRunning())
            return testing::AssertionFailure() << "the program ended with " << record->process->getExitCode();
        if (!std::filesystem::exists(readyFiles.back()))
            return testing::AssertionFailure() << "no window within the time";
        return testing::AssertionSuccess();
    }

    // What the tab manager does when a page closes: the page's window gives the
    // embedded window back to the desktop, then the process stops on a thread.
    static void closePage(ProcessApp* app, const std::string& key, unsigned long pageWindow)
    {
        AppProcessPtr record = app->findProcess(UString(key));
        WindowEmbedder::release(pageWindow, false);
        if (record)
            std::thread(closePageProcess, record).detach();
    }

    std::vector<std::filesystem::path> readyFiles;
};

// Programs with windows of their own, on the test process's own X server.
class AppWarmWindowTest : public AppWarm {};

const std::string kSleeper = "--sleep 120000";

} // namespace

TEST_F(AppWarm, AWarmStartFindsTheWarmProcessAlreadyThere)
{
    LogCapture capture;
    ProcessApp* app = keep(makeApp("warmed", {{"exe", peerPath("orvex-process-peer"), kSleeper, 1}}, "disembed"));
    ASSERT_EQ(app->warm(2, UString(), UString(), UString(), -1), 1);
    ASSERT_EQ(app->startedCount(), 1u);
    EXPECT_EQ(app->onlyStarted()->process->getUserData(), 2);
    EXPECT_EQ(app->warm(2, UString(), UString(), UString(), -1), 0);
    EXPECT_EQ(app->startedCount(), 1u);
    EXPECT_NE(capture.text().find("try to warm app warmed but app is already warmd"), std::string::npos);
    // A warmed process does not count as one the user started.
    EXPECT_FALSE(app->hasLiveProcess());
}

TEST_F(AppWarmWindowTest, ASecondStartOfAnAppInItsOwnWindowBringsThatWindowForward)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no display";
    ProcessApp* app = keep(makeApp("own-window", {{"exe", peerPath("orvex-process-peer"),
                                                   windowedSleeper("--hidden-window", "own-ready")}},
                                   "disembed"));
    ASSERT_EQ(app->warm(0, UString(), UString(), UString(), -1), 1);
    ASSERT_TRUE(windowReady(app));
    AppProcessPtr record = app->onlyStarted();
    ASSERT_TRUE(record);
    EXPECT_FALSE(record->process->isWindowVisible());
    pauses.clear();
    EXPECT_EQ(app->warm(0, UString(), UString(), UString(), -1), 0);
    EXPECT_EQ(app->startedCount(), 1u);
    EXPECT_EQ(pauses, std::vector<int32_t>({2000}));
    EXPECT_TRUE(waitUntil([&] { return record->process->isWindowVisible(); }));
}

TEST_F(AppWarm, AnActivationThatFindsNoWindowIsAFailedStart)
{
    ProcessApp* app = keep(makeApp("no-window", {{"exe", peerPath("orvex-process-peer"), kSleeper}}, "disembed"));
    ASSERT_EQ(app->warm(0, UString(), UString(), UString(), -1), 1);
    EXPECT_EQ(app->warm(0, UString(), UString(), UString(), -1), -1);
    EXPECT_EQ(app->startedCount(), 1u);
}

TEST_F(AppWarm, AStartForAPageWithItsProcessActivatesThatProcess)
{
    auto page = tabs().addPage("tab-1", 0x1f);
    ProcessApp* app = keep(makeApp("ledger", {{"java", peerPath("orvex_ipc_peer"), "--report"}}));
    ASSERT_EQ(app->warm(0, UString(), UString(), UString("tab-1"), -1), 1);
    AppProcessPtr record = app->findProcess(UString("tab-1"));
    ASSERT_TRUE(tabs().waitReady(record->ipcName));

    EXPECT_EQ(app->warm(0, UString("open voucher 42"), UString(), UString("tab-1"), -1), 0);
    EXPECT_TRUE(tabs().waitExact("got-request:{\"identifier\":\"appcommand\", \"hwnd\":\"31\", \"command\":\"open voucher 42\"}"));
    EXPECT_EQ(page->getArguments(), UString("open voucher 42"));
    EXPECT_EQ(app->findProcess(UString("tab-1")), record);
    EXPECT_EQ(app->pageCount(), 1u);

    // A program that no longer answers, and shows no window: the start fails, and the
    // page keeps its arguments.
    auto silent = tabs().addPage("tab-2", 0x2f);
    ProcessApp* other = keep(makeApp("silent", {{"java", peerPath("orvex_ipc_peer"), "--never-reply --ready"}}));
    ASSERT_EQ(other->warm(0, UString(), UString(), UString("tab-2"), -1), 1);
    ASSERT_TRUE(tabs().waitReady(other->findProcess(UString("tab-2"))->ipcName));
    EXPECT_EQ(other->warm(0, UString("again"), UString(), UString("tab-2"), -1), -1);
    EXPECT_TRUE(silent->getArguments().isEmpty());
    EXPECT_EQ(other->pageCount(), 1u);
}

TEST_F(AppWarm, ANormalStartAlsoWarmsTheWarmableEntry)
{
    // Of two kinds: a running process of the same kind would count as the warm one.
    ProcessApp* app = keep(makeApp("pair", {{"java", peerPath("orvex-process-peer"), kSleeper + " --print normal", 0},
                                            {"exe", peerPath("orvex-process-peer"), kSleeper + " --print warm", 1}},
                                   "disembed"));
    ASSERT_EQ(app->warm(0, UString(), UString(), UString(), -1), 1);
    std::vector<AppProcessPtr> records = app->startedRecords();
    ASSERT_EQ(records.size(), 2u);
    std::map<std::string, int> flagsByEntry;
    for (const AppProcessPtr& record : records)
        flagsByEntry[commandLineOf(pidOf(record)).back()] = record->process->getUserData();
    EXPECT_EQ(flagsByEntry, (std::map<std::string, int>{{"normal", 0}, {"warm", 2}}));
    EXPECT_TRUE(app->hasLiveProcess());

    // A warm start warms nothing further.
    ProcessApp* warmOnly = keep(makeApp("pair2", {{"exe", peerPath("orvex-process-peer"), kSleeper, 0},
                                                  {"exe", peerPath("orvex-process-peer"), kSleeper, 1}},
                                        "disembed"));
    ASSERT_EQ(warmOnly->warm(2, UString(), UString(), UString(), -1), 1);
    EXPECT_EQ(warmOnly->startedCount(), 1u);
}

TEST_F(AppWarm, AHiddenProcessOfTheOtherModeMakesRoomForANewStart)
{
    ProcessApp* app = keep(makeApp("switch", {{"exe", peerPath("orvex-process-peer"), kSleeper}}, "embed"));
    ASSERT_EQ(app->warm(0, UString(), UString(), UString(), -1), 1);
    AppProcessPtr old = app->onlyStarted();
    ASSERT_TRUE(old);
    EXPECT_TRUE(old->embedded);
    const unsigned oldPid = pidOf(old);
    EXPECT_TRUE(app->isRunning());    // running without a window

    app->setOpenMode(UString("disembed"));
    ASSERT_EQ(app->warm(0, UString(), UString(), UString(), -1), 1);
    EXPECT_TRUE(waitUntil([&] { return processGone(oldPid); }));
    EXPECT_TRUE(waitUntil([&] { return app->startedCount() == 1; }));
    AppProcessPtr fresh = app->onlyStarted();
    ASSERT_TRUE(fresh);
    EXPECT_FALSE(fresh->embedded);
    EXPECT_NE(pidOf(fresh), oldPid);
}

TEST_F(AppWarm, AProcessWhoseWindowNeverShowsIsReplacedForThePage)
{
    // Embedded, without a page, and without any window.
    ProcessApp* app = keep(makeApp("windowless", {{"java", peerPath("orvex_ipc_peer"), "--report"}}));
    ASSERT_EQ(app->warm(0, UString(), UString(), UString(), -1), 1);
    AppProcessPtr old = app->onlyStarted();
    ASSERT_TRUE(tabs().waitReady(old->ipcName));
    const unsigned oldPid = pidOf(old);

    tabs().addPage("tab-w", 0x5a);
    pauses.clear();
    ASSERT_EQ(app->warm(0, UString(), UString(), UString("tab-w"), -1), 1);
    EXPECT_FALSE(tabs().waitMessage("got-request:{\"identifier\":\"waitWndReady\"}").empty());
    // Four looks for the window, two and one second apart.
    {
        std::lock_guard lock(pauseMutex);
        const std::vector<int32_t> looks = {2000, 1000};
        EXPECT_NE(std::search(pauses.begin(), pauses.end(), looks.begin(), looks.end()), pauses.end());
    }
    // The old program was asked to go, and a new one lives in the page.
    EXPECT_TRUE(tabs().waitExact("got-request:{\"identifier\":\"appexit\", \"hwnd\":\"0x0\", \"exitCode\":\"1\"}"));
    EXPECT_TRUE(waitUntil([&] { return processGone(oldPid); }));
    AppProcessPtr fresh = app->findProcess(UString("tab-w"));
    ASSERT_TRUE(fresh);
    EXPECT_NE(pidOf(fresh), oldPid);
}

TEST_F(AppWarm, TheSocialAppKeepsItsProcessesWhenTerminated)
{
    ProcessApp* social = keep(makeApp("brindle", {{"exe", peerPath("orvex-process-peer"), kSleeper}}, "disembed"));
    ProcessApp* plain = keep(makeApp("plain", {{"exe", peerPath("orvex-process-peer"), kSleeper}}, "disembed"));
    ASSERT_EQ(social->warm(0, UString(), UString(), UString(), -1), 1);
    ASSERT_EQ(plain->warm(0, UString(), UString(), UString(), -1), 1);
    const unsigned plainPid = pidOf(plain->onlyStarted());
    social->terminate();
    plain->terminate();
    EXPECT_EQ(social->startedCount(), 1u);
    EXPECT_TRUE(social->onlyStarted()->isProcessRunning());
    EXPECT_EQ(plain->startedCount(), 0u);
    EXPECT_TRUE(waitUntil([&] { return processGone(plainPid); }));
}

TEST_F(AppWarm, TerminatingAnEmbeddedProcessAsksItToExitThroughItsChannel)
{
    ProcessApp* app = keep(makeApp("polite", {{"java", peerPath("orvex_ipc_peer"), "--report"}}));
    ASSERT_EQ(app->warm(0, UString(), UString(), UString(), -1), 1);
    ASSERT_TRUE(tabs().waitReady(app->onlyStarted()->ipcName));
    const unsigned pid = pidOf(app->onlyStarted());
    app->terminate();
    EXPECT_TRUE(tabs().waitExact("got-request:{\"identifier\":\"appexit\", \"hwnd\":\"0x0\", \"exitCode\":\"0\"}"));
    EXPECT_TRUE(waitUntil([&] { return processGone(pid); }));
}

TEST_F(AppWarmWindowTest, QueriesTellWindowsFromHiddenAndPagedProcesses)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no display";
    ProcessApp* shown = keep(makeApp("shown", {{"exe", peerPath("orvex-process-peer"),
                                                windowedSleeper("--window", "shown-ready")}},
                                     "disembed"));
    ASSERT_EQ(shown->warm(0, UString(), UString(), UString(), -1), 1);
    ASSERT_TRUE(windowReady(shown));
    ASSERT_TRUE(waitUntil([&] { return shown->onlyStarted()->process->isWindowVisible(); }));
    EXPECT_FALSE(shown->isRunning());
    EXPECT_TRUE(shown->isStarting());
    EXPECT_TRUE(shown->hasProcess());
    EXPECT_TRUE(shown->hasLiveProcess());
    // Brought forward once, it no longer counts as live.
    EXPECT_TRUE(shown->activateProcess(0));
    EXPECT_EQ(shown->onlyStarted()->process->getUserData(), -1);
    EXPECT_FALSE(shown->hasLiveProcess());
    EXPECT_FALSE(shown->activateProcess(1));    // no process started as administrator

    ProcessApp* hidden = keep(makeApp("hidden", {{"exe", peerPath("orvex-process-peer"), kSleeper}}, "disembed"));
    ASSERT_EQ(hidden->warm(0, UString(), UString(), UString(), -1), 1);
    EXPECT_TRUE(hidden->isRunning());
    EXPECT_FALSE(hidden->isStarting());
    EXPECT_FALSE(hidden->activateProcess(0));

    tabs().addPage("tab-q", 0);
    ProcessApp* paged = keep(makeApp("paged", {{"exe", peerPath("orvex-process-peer"), kSleeper}}, "disembed"));
    ASSERT_EQ(paged->warm(0, UString(), UString(), UString("tab-q"), -1), 1);
    EXPECT_FALSE(paged->isRunning());
    EXPECT_FALSE(paged->hasProcess());
    EXPECT_TRUE(paged->isStarting());
    EXPECT_EQ(paged->getRunningProcess(0), nullptr);
}

TEST_F(AppWarm, ClosingProcessesKeepsARecordStartedMeanwhile)
{
    ProcessApp* app = keep(makeApp("busy", {{"exe", peerPath("orvex-process-peer"), kSleeper}}, "disembed"));
    // The close asks the warm port; its file never comes, and while the close waits,
    // another start gets in.
    app->warmPort = UString(".never-written");
    ASSERT_EQ(app->start(0, UString(), UString(), -1), 1);
    const unsigned oldPid = pidOf(app->onlyStarted());
    unsigned newPid = 0;
    // Until the end of the test: the app's own end closes through the same pauses.
    struct QuietPauses {
        ~QuietPauses() { AppProcess::setPauseFunction([](int32_t) {}); }
    } quiet;
    AppProcess::setPauseFunction([&](int32_t) {
        if (newPid == 0) {
            EXPECT_EQ(app->start(0, UString(), UString(), -1), 1);
            for (const AppProcessPtr& record : app->startedRecords())
                if (pidOf(record) != oldPid)
                    newPid = pidOf(record);
        }
    });
    app->closeProcesses();
    ASSERT_NE(newPid, 0u);
    EXPECT_TRUE(waitUntil([&] { return processGone(oldPid); }));
    EXPECT_TRUE(waitUntil([&] { return app->startedCount() == 1; }));
    AppProcessPtr remaining = app->onlyStarted();
    ASSERT_TRUE(remaining);
    EXPECT_EQ(pidOf(remaining), newPid);
    EXPECT_TRUE(remaining->isProcessRunning());
}

// --- Embedding windows into a page window ---

// Page windows of the toolkit: child windows of a main window, each with an X window
// of its own that another program's window can live in. The window suites run on an
// X server of the test process's own.
class AppEmbeddingWindowTest : public AppWarm {
protected:
    void SetUp() override
    {
        AppWarm::SetUp();
        ASSERT_TRUE(ui_test::usePrivateDisplay()) << "no X server for the window tests";
        ui_test::useShippedTheme();
        ASSERT_NE(gdk_display_get_default(), nullptr);
        ASSERT_TRUE(display.ok());
        mainWindow = std::make_unique<UWnd>();
        ASSERT_TRUE(mainWindow->create(WS_POPUP, 0, nullptr));
        mainWindow->moveWindow(URect(0, 0, 800, 600));
        mainWindow->showWindow(SW_SHOW);
    }
    void TearDown() override
    {
        pages.clear();
        mainWindow.reset();
        AppWarm::TearDown();
    }

    // A new page of the main window, below its top band; answers its X window.
    unsigned long pageWindow(int width, int height)
    {
        auto page = std::make_unique<UWnd>();
        EXPECT_TRUE(page->create(WS_CHILD | WS_VISIBLE, 0, mainWindow.get()));
        page->moveWindow(URect(0, 40, width, 40 + height));
        const unsigned long window = page->getHandle();
        EXPECT_TRUE(ui_test::pumpUntil([&] {
            const std::vector<int> size = display.geometry(window);
            return size[2] == width && size[3] == height;
        })) << display.geometry(window)[0] << "," << display.geometry(window)[1] << " "
            << display.geometry(window)[2] << "x" << display.geometry(window)[3];
        pages.push_back(std::move(page));
        return window;
    }
    UWnd* pageOf(unsigned long window)
    {
        for (const auto& page : pages)
            if (page->getHandle() == window)
                return page.get();
        return nullptr;
    }
    // The page closes as the tab manager closes it, and its window goes.
    void closePageWindow(ProcessApp* app, const std::string& key, unsigned long window)
    {
        closePage(app, key, window);
        pageOf(window)->destroyWindow();
    }

    TestDisplay display;
    std::unique_ptr<UWnd> mainWindow;
    std::vector<std::unique_ptr<UWnd>> pages;
};

TEST_F(AppEmbeddingWindowTest, AStartedProgramsWindowLivesInItsPageUntilThePageCloses)
{
    const unsigned long window = pageWindow(320, 240);
    auto page = tabs().addPage("tab-e", window);
    // The page moves the started program's window in, as the page windows do.
    std::thread embedding;
    page->processStarted = [&embedding, window](unsigned pid) {
        embedding = std::thread([pid, window] { WindowEmbedder::embedProcessWindow(pid, window, 30000); });
    };
    ProcessApp* app = keep(makeApp("gtk-app", {{"exe", peerPath("orvex_window_peer"), "stay"}}));
    ASSERT_EQ(app->warm(0, UString(), UString(), UString("tab-e"), 1), 1);
    AppProcessPtr record = app->findProcess(UString("tab-e"));
    ASSERT_TRUE(record);
    EXPECT_EQ(record->pageWindow.load(), window);
    const unsigned pid = pidOf(record);
    EXPECT_TRUE(hasArgument(commandLineOf(pid), "--parentwindow=" + std::to_string(window)));

    // The window tree: the program's window is the page's child, filling it.
    unsigned long child = 0;
    ASSERT_TRUE(ui_test::pumpUntil([&] {
        const std::vector<unsigned long> children = display.childrenOf(window);
        child = children.size() == 1 ? children.front() : 0;
        return child != 0;
    }));
    embedding.join();
    EXPECT_EQ(display.parentOf(child), window);
    EXPECT_EQ(display.geometry(child), (std::vector<int>{0, 1, 320, 239}));
    EXPECT_TRUE(ui_test::pumpUntil([&] { return display.isViewable(child); }));
    // A window manager that framed it on the desktop let it go.
    EXPECT_FALSE(display.isManaged(child));
    // Inside a page it is no top-level window of its process.
    EXPECT_EQ(record->process->getRunState(), 2);

    // It follows the page's size.
    pageOf(window)->moveWindow(URect(0, 40, 500, 340));
    EXPECT_TRUE(ui_test::pumpUntil([&] { return display.geometry(child) == std::vector<int>{0, 1, 500, 299}; }))
        << display.geometry(child)[2] << "x" << display.geometry(child)[3];

    // The page closes: the window leaves it for the desktop first, so that it does not
    // go with the page, and goes when its process is stopped (on a thread, at once).
    display.watchStructure(child);
    closePage(app, "tab-e", window);
    pageOf(window)->destroyWindow();
    EXPECT_EQ(display.movesUntilGone(child), (std::vector<unsigned long>{display.rootWindow(), 0}));
    EXPECT_TRUE(waitUntil([&] { return processGone(pid); }));
    EXPECT_TRUE(waitUntil([&] { return app->pageCount() == 0; }));
}

TEST_F(AppEmbeddingWindowTest, ASwingWindowLivesInItsPageAndIsGivenBackHidden)
{
    // The Java app's window as the runtime makes it: a real Swing frame, shown on
    // the desktop (where a window manager frames it) before the page takes it.
    const std::filesystem::path classes = sandbox() / "swing-classes";
    const std::string source = std::string(ORVEX_SOURCE_DIR) + "/tests/peers/javaapps/orvex/standin/SwingWindow.java";
    const std::string compile = "javac -encoding UTF-8 -d '" + classes.string() + "' '" + source + "'";
    ASSERT_EQ(std::system(compile.c_str()), 0) << compile;
    uptr<UProcess> program = UProcess::create();
    program->setFile(UString("/usr/bin/java"));
    program->setArguments(UString("-cp " + classes.string() + " orvex.standin.SwingWindow"));
    ASSERT_TRUE(program->shellRun(0));
    const unsigned pid = program->getProcessId();

    const unsigned long window = pageWindow(320, 240);
    bool embedded = false;
    std::thread embedding([&embedded, pid, window] { embedded = WindowEmbedder::embedProcessWindow(pid, window, 60000); });
    ASSERT_TRUE(ui_test::pumpUntil([&] { return display.childrenOf(window).size() == 1; }, 60000));
    embedding.join();
    ASSERT_TRUE(embedded);
    const unsigned long child = display.childrenOf(window).front();
    // A Swing frame may still set its own size after the page took it: the page
    // makes it fill its place again.
    EXPECT_TRUE(ui_test::pumpUntil([&] { return display.geometry(child) == std::vector<int>{0, 1, 320, 239}; }))
        << display.geometry(child)[2] << "x" << display.geometry(child)[3];
    EXPECT_TRUE(ui_test::pumpUntil([&] { return display.isViewable(child); }));
    // No frame of a window manager is left around it on the desktop.
    EXPECT_FALSE(display.isManaged(child));

    pageOf(window)->moveWindow(URect(0, 40, 500, 340));
    EXPECT_TRUE(ui_test::pumpUntil([&] { return display.geometry(child) == std::vector<int>{0, 1, 500, 299}; }))
        << display.geometry(child)[2] << "x" << display.geometry(child)[3];

    // The page goes: the window is the desktop's again, hidden, and its program runs on.
    EXPECT_TRUE(WindowEmbedder::release(window, false));
    pageOf(window)->destroyWindow();
    EXPECT_EQ(display.parentOf(child), display.rootWindow());
    EXPECT_FALSE(display.isViewable(child));
    EXPECT_FALSE(processGone(pid));
    program->terminate();
    EXPECT_TRUE(waitUntil([&] { return processGone(pid); }));
}

TEST_F(AppEmbeddingWindowTest, AWindowFramedAfterItWasTakenComesBackIntoItsPage)
{
    const unsigned long window = pageWindow(300, 200);
    // A program's window asked to show on the desktop: a window manager may frame
    // it only after the page took it, and then the page takes it back.
    const unsigned long program = display.createWindow(120, 80);
    ASSERT_TRUE(WindowEmbedder::embed(program, window));
    EXPECT_TRUE(waitUntil([&] { return display.parentOf(program) == window && !display.isManaged(program); }));
    // A window manager that had yet to handle the program's request to show the
    // window puts it into a frame of its own.
    const unsigned long frame = display.createWindow(400, 300);
    display.reparent(program, frame);
    EXPECT_TRUE(waitUntil([&] { return display.parentOf(program) == window; }));
    EXPECT_EQ(display.geometry(program), (std::vector<int>{0, 1, 300, 199}));
    // It still follows the page's size.
    pageOf(window)->moveWindow(URect(0, 40, 360, 260));
    EXPECT_TRUE(ui_test::pumpUntil([&] { return display.geometry(program) == std::vector<int>{0, 1, 360, 219}; }));
    EXPECT_TRUE(WindowEmbedder::release(window, false));
    display.destroy(program);
    display.destroy(frame);
}

TEST_F(AppEmbeddingWindowTest, AHiddenProcessIsEmbeddedIntoThePageThatAsksForIt)
{
    ProcessApp* app = keep(makeApp("hidden-java", {{"java", peerPath("orvex_ipc_peer"), "--report --hidden-window"}}));
    ASSERT_EQ(app->warm(0, UString(), UString(), UString(), -1), 1);
    AppProcessPtr record = app->onlyStarted();
    ASSERT_TRUE(record);
    ASSERT_TRUE(tabs().waitReady(record->ipcName));
    ASSERT_TRUE(waitUntil([&] { return record->process->getMainWindow() != 0; }));
    const unsigned long programWindow = record->process->getMainWindow();

    const unsigned long window = pageWindow(300, 200);
    auto page = tabs().addPage("tab-h", window);
    EXPECT_EQ(app->warm(0, UString(), UString(), UString("tab-h"), -1), 0);

    EXPECT_FALSE(tabs().waitMessage("got-request:{\"identifier\":\"waitWndReady\"}").empty());
    EXPECT_EQ(display.parentOf(programWindow), window);
    EXPECT_EQ(display.geometry(programWindow), (std::vector<int>{0, 1, 300, 199}));
    EXPECT_TRUE(tabs().waitExact("got:{\"identifier\":\"settabid\",\"tabId\":\"tab-h\"}"));
    EXPECT_TRUE(tabs().waitExact("got-request:{\"identifier\":\"appactive\", \"hwnd\":\"" + std::to_string(window) + "\"}"));
    // The record now belongs to the page, which speaks to the program on its channel.
    EXPECT_EQ(app->findProcess(UString("tab-h")), record);
    EXPECT_EQ(app->startedCount(), 0u);
    EXPECT_EQ(record->pageWindow.load(), window);
    EXPECT_EQ(page->getIpcName(), record->ipcName);

    // Closing the page: "appexit" 0, and the program ends by itself.
    const unsigned pid = pidOf(record);
    closePageWindow(app, "tab-h", window);
    char hex[32];
    std::snprintf(hex, sizeof hex, "0x%lx", window);
    EXPECT_TRUE(tabs().waitExact("got-request:{\"identifier\":\"appexit\", \"hwnd\":\"" + std::string(hex)
                                 + "\", \"exitCode\":\"0\"}"));
    EXPECT_TRUE(waitUntil([&] { return processGone(pid); }));
    EXPECT_TRUE(waitUntil([&] { return app->pageCount() == 0; }));
}

TEST_F(AppEmbeddingWindowTest, EmbeddingNeedsBothWindowsAndAnAppPage)
{
    const unsigned long window = pageWindow(100, 100);
    EXPECT_FALSE(WindowEmbedder::embed(0x7ffffff0, window));    // no such window
    EXPECT_FALSE(WindowEmbedder::embed(window, 0x7ffffff0));
    EXPECT_FALSE(WindowEmbedder::embed(window, window));
    EXPECT_FALSE(WindowEmbedder::embedProcessWindow(0, window, 10));
    // A page that is not an app page takes no window.
    ProcessApp* app = keep(makeApp("other-page", {{"java", peerPath("orvex_ipc_peer"), "--hidden-window"}}));
    ASSERT_EQ(app->warm(0, UString(), UString(), UString(), -1), 1);
    AppProcessPtr record = app->onlyStarted();
    ASSERT_TRUE(waitUntil([&] { return record->process->getMainWindow() != 0; }));
    tabs().addPage("tab-x", window, 2);
    EXPECT_FALSE(embedProcessWindow(UString("tab-x"), record));
    EXPECT_FALSE(embedProcessWindow(UString("tab-none"), record));
    EXPECT_FALSE(embedProcessWindow(UString(), record));
    EXPECT_TRUE(display.childrenOf(window).empty());
}
