/*
 * Runs a real helper program through UProcess and checks how it is started, waited for, captured
 * and ended, and how DaemonThread reports its end. The process lets go of its handle when a waited
 * run, quit() or terminate() is done, so a test that needs the exit code later takes its own
 * handle first. Child and test meet through marker files in a folder named after the test. A
 * watchdog's thread and the test meet through Report, whose mutex guards the results.
 */
#include "DaemonThread.h"
#include "UProcess.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <thread>

namespace {

const std::string kPeer = std::string(ORVEX_PEER_DIR) + "/orvex-process-peer";

std::filesystem::path sandboxFolder(const std::string& name)
{
    const char* root = getenv("ORVEX_TEST_SANDBOX");
    const std::filesystem::path folder = std::filesystem::path(root ? root : "/tmp") / "process" / name;
    std::filesystem::create_directories(folder);
    return folder;
}

// current_test_info() is null outside a running test, so call this from a test body. Equal test
// names in two suites would share a folder.
std::filesystem::path testFolder()
{
    return sandboxFolder(testing::UnitTest::GetInstance()->current_test_info()->name());
}

// Waits for a file that a child creates once it has reached a point.
bool waitForFile(const std::filesystem::path& path)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!std::filesystem::exists(path)) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// Takes the arguments as one command line, so a value with blanks needs its own quotes. A work
// directory must be set before the start, which is left to the test.
uptr<UProcess> peer(const std::string& arguments)
{
    uptr<UProcess> process = UProcess::create();
    process->setFile(UString(kPeer));
    process->setArguments(UString(arguments));
    return process;
}

// What a watchdog reported, for a test thread to wait on.
struct Report {
    std::mutex mutex;
    std::condition_variable changed;
    int calls = 0;
    unsigned exitCode = 0;
    bool ended = false;

    // The lambda keeps a bare pointer to this Report, so the Report must outlive the watchdog.
    // Tests declare it ahead of the DaemonThread, which is then destroyed first.
    DaemonThread::Callback callback()
    {
        return [this](const UProcessHandlePtr&, unsigned code, bool hasEnded) {
            std::lock_guard<std::mutex> lock(mutex);
            ++calls;
            exitCode = code;
            ended = hasEnded;
            changed.notify_all();
        };
    }

    // The predicate also catches a call made before the wait began. As calls is never reset, a
    // later wait returns at once and does not wait for a second report.
    bool waitForCall()
    {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(60), [this] { return calls > 0; });
    }
};

} // namespace

TEST(UProcessQueries, WithoutAProgramEveryQueryAnswersNothing)
{
    uptr<UProcess> process = UProcess::create();
    EXPECT_EQ(process->getUserData(), -1);
    EXPECT_EQ(process->getRunState(), 0);
    EXPECT_EQ(process->getProcessId(), 0u);
    EXPECT_EQ(process->getId(), 0u);
    EXPECT_EQ(process->getExitCode(), 0u);
    EXPECT_FALSE(process->showMainWindow());
    EXPECT_FALSE(process->isWindowVisible());
    EXPECT_EQ(process->getMainWindow(), 0u);
    EXPECT_EQ(process->waitForInputIdle(10), -1);
    EXPECT_TRUE(process->waitDaemon(10));
    EXPECT_EQ(process->getHandle(), nullptr);
    EXPECT_TRUE(process->quit());
}

TEST(UProcessShellRun, WaitFlagReturnsAfterTheEnd)
{
    uptr<UProcess> process = peer("--touch done --exit 3");
    process->setWorkDir(UString(testFolder().string()));
    ASSERT_TRUE(process->shellRun(UProcess::kWait));
    // The working directory was the child's: the marker lies there.
    EXPECT_TRUE(std::filesystem::exists(testFolder() / "done"));
    EXPECT_EQ(process->getRunState(), 0);
    EXPECT_EQ(process->getHandle(), nullptr);
}

TEST(UProcessShellRun, RelativeProgramPathIsFoundInTheWorkingDirectory)
{
    const std::filesystem::path folder = testFolder();
    std::filesystem::create_directories(folder / "bin");
    // One path has a folder part, the other is a bare name that would normally be looked up on
    // PATH. Both must be found in the work directory.
    for (const char* program : {"bin/peer", "peer"}) {
        SCOPED_TRACE(program);
        std::filesystem::copy_file(kPeer, folder / program, std::filesystem::copy_options::overwrite_existing);
        // The marker of the first round would otherwise satisfy the check of the second.
        std::filesystem::remove(folder / "here");
        uptr<UProcess> process = UProcess::create();
        process->setFile(UString(program));
        process->setArguments(UString("--touch here"));
        process->setWorkDir(UString(folder.string()));
        ASSERT_TRUE(process->shellRun(UProcess::kWait));
        EXPECT_TRUE(std::filesystem::exists(folder / "here"));
    }
}

TEST(UProcessShellRun, NoWaitKeepsTheProgramAndItsExitCode)
{
    uptr<UProcess> process = peer("--exit 7");
    // kNoWait wins over the waiting that this method does with 0, so the handle stays and the exit
    // code can be asked for.
    ASSERT_TRUE(process->shellRunAndWait(UProcess::kNoWait));
    UProcessHandlePtr handle = process->getHandle();
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(process->getProcessId(), handle->processId());
    EXPECT_EQ(handle->wait(60000), UProcess::kWaitSignalled);
    EXPECT_EQ(process->getExitCode(), 7u);
    EXPECT_EQ(process->getRunState(), 0);
}

TEST(UProcessShellRun, RunAndWaitWaitsAndReleases)
{
    uptr<UProcess> process = peer("--touch done");
    process->setWorkDir(UString(testFolder().string()));
    ASSERT_TRUE(process->shellRunAndWait(0));
    EXPECT_TRUE(std::filesystem::exists(testFolder() / "done"));
    EXPECT_EQ(process->getHandle(), nullptr);
}

TEST(UProcessShellRun, StartsThatCannotWorkAnswerFalse)
{
    struct Case {
        const char* file;
        std::string arguments;
    } const cases[] = {
        // The arguments never become the program.
        {"", kPeer + " --exit 0"},
        {"/nonexistent/program", ""},
        {"no-such-program-on-path-xyz", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        uptr<UProcess> process = UProcess::create();
        process->setFile(UString(c.file));
        process->setArguments(UString(c.arguments));
        EXPECT_FALSE(process->shellRun(UProcess::kWait));
        EXPECT_FALSE(process->shellRunAndWait(0));
        // The old text shows that a failed run clears the output and does not just leave it alone.
        UString output("old");
        EXPECT_FALSE(process->run(output)); // nothing started, nothing captured
        EXPECT_TRUE(output.isEmpty());
    }
}

TEST(UProcessShellRun, ElevationWithoutPkexecFailsClearly)
{
    const char* path = getenv("PATH");
    std::string folders = path ? path : "";
    // For "/bin:/usr/bin" the pieces start at 0 and 5; the last one ends at 13, so start becomes
    // 14 and the loop stops. The <= also lets an empty piece after a trailing colon be looked at.
    for (size_t start = 0; start <= folders.size();) {
        size_t end = folders.find(':', start);
        if (end == std::string::npos)
            end = folders.size();
        if (std::filesystem::exists(folders.substr(start, end - start) + "/pkexec"))
            GTEST_SKIP() << "pkexec is installed here";
        start = end + 1;
    }
    uptr<UProcess> process = peer("--exit 0");
    // Without pkexec a request for elevation must fail instead of starting the program with plain
    // rights.
    EXPECT_FALSE(process->shellRun(UProcess::kElevated | UProcess::kWait));
}

TEST(UProcessRun, CapturesOutputAndErrorOfTheCommand)
{
    uptr<UProcess> process = peer("--print hello --error \"to stderr\"");
    UString output;
    ASSERT_TRUE(process->run(output));
    EXPECT_STREQ(output.c_str(), "hello\nto stderr\n");
    EXPECT_EQ(process->getHandle(), nullptr);
}

TEST(UProcessRun, ArgumentsReachTheProgramSplitByTheCommandLineRules)
{
    uptr<UProcess> process =
        peer("--args plain \"with blank\" a\\\"quote \"\" C:\\dir\\ \"tail\\\\\"");
    UString output;
    ASSERT_TRUE(process->run(output));
    EXPECT_STREQ(output.c_str(), "<plain>\n<with blank>\n<a\"quote>\n<>\n<C:\\dir\\>\n<tail\\>\n");
}

TEST(UProcessRun, ProgramPathWithABlankIsQuoted)
{
    // Folder and file name both hold a blank. Unquoted, the path would split and the program
    // looked for would end at "with".
    const std::filesystem::path folder = testFolder() / "with blank";
    std::filesystem::create_directories(folder);
    const std::filesystem::path copy = folder / "peer copy";
    std::filesystem::copy_file(kPeer, copy, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::permissions(copy, std::filesystem::perms::owner_all);

    uptr<UProcess> process = UProcess::create();
    process->setFile(UString(copy.string()));
    process->setArguments(UString("--print quoted"));
    UString output;
    ASSERT_TRUE(process->run(output));
    EXPECT_STREQ(output.c_str(), "quoted\n");
}

TEST(UProcessQuit, ProgramThatIgnoresTheRequestIsKilled)
{
    const std::filesystem::path ready = testFolder() / "ready";
    uptr<UProcess> process = peer("--ignore-term --touch " + ready.string() + " --sleep 120000");
    ASSERT_TRUE(process->shellRun(UProcess::kNoWait));
    UProcessHandlePtr handle = process->getHandle();
    // Without this wait the request could arrive before the peer ignores it, and the peer would
    // end by the signal instead of being killed.
    ASSERT_TRUE(waitForFile(ready));
    EXPECT_EQ(process->getRunState(), 2); // running, no window
    EXPECT_TRUE(process->quit());
    EXPECT_EQ(process->getHandle(), nullptr);
    EXPECT_EQ(handle->wait(60000), UProcess::kWaitSignalled);
    // Exit code -1 read as unsigned marks a killed program, unlike the 143 of one that ended by
    // SIGTERM.
    EXPECT_EQ(handle->exitCode(), 0xFFFFFFFFu);
}

TEST(UProcessQuit, ProgramThatHonoursTheRequestEndsByIt)
{
    const std::filesystem::path ready = testFolder() / "ready";
    uptr<UProcess> process = peer("--touch " + ready.string() + " --sleep 120000");
    ASSERT_TRUE(process->shellRun(UProcess::kNoWait));
    UProcessHandlePtr handle = process->getHandle();
    ASSERT_TRUE(waitForFile(ready));
    EXPECT_TRUE(process->quit());
    EXPECT_EQ(handle->wait(60000), UProcess::kWaitSignalled);
    EXPECT_EQ(handle->exitCode(), 128u + 15u); // ended by SIGTERM
}

TEST(UProcessTerminate, KillsARunningProgramWithExitCodeMinusOne)
{
    uptr<UProcess> process = peer("--sleep 120000");
    ASSERT_TRUE(process->shellRun(UProcess::kNoWait));
    UProcessHandlePtr handle = process->getHandle();
    EXPECT_EQ(process->getExitCode(), UProcess::kStillActive);
    process->terminate();
    EXPECT_EQ(process->getHandle(), nullptr);
    EXPECT_EQ(handle->wait(60000), UProcess::kWaitSignalled);
    EXPECT_EQ(handle->exitCode(), 0xFFFFFFFFu);
}

TEST(DaemonThreadWatch, CallbackGetsTheExitCodeWhenTheProgramEnds)
{
    uptr<UProcess> process = peer("--exit 5");
    Report report;
    DaemonThread daemon(process.get(), report.callback());
    // Attached before the start, because shellRun(0) is what sets the watchdog going; the test
    // itself never calls startDaemon().
    process->setDaemon(&daemon);
    ASSERT_TRUE(process->shellRun(0));
    EXPECT_TRUE(process->waitDaemon(60000));
    ASSERT_TRUE(report.waitForCall());
    EXPECT_EQ(report.exitCode, 5u);
    EXPECT_TRUE(report.ended);
    EXPECT_EQ(daemon.get_status(), 0);
}

TEST(DaemonThreadWatch, StopWhileRunningReportsStillActiveAndNotEnded)
{
    uptr<UProcess> process = peer("--sleep 120000");
    Report report;
    DaemonThread daemon(process.get(), report.callback());
    process->setDaemon(&daemon);
    ASSERT_TRUE(process->shellRun(0));
    // stopDaemon() returns only after the callback has run, so the report can be read without
    // waiting. The program itself is left running.
    daemon.stopDaemon();
    EXPECT_EQ(report.calls, 1);
    EXPECT_EQ(report.exitCode, UProcess::kStillActive);
    EXPECT_FALSE(report.ended);
    EXPECT_EQ(process->getDaemon(), nullptr);
    EXPECT_EQ(daemon.get_status(), 0);

    // Started again, the stop flag stays set: one slice, then the end.
    process->setDaemon(&daemon);
    daemon.startDaemon();
    EXPECT_EQ(daemon.join(60000), UProcess::kWaitSignalled);
    EXPECT_EQ(report.calls, 2);
    EXPECT_FALSE(report.ended);
    // Watching does not end a program; without this the peer would sleep on after the test.
    process->terminate();
}

TEST(DaemonThreadWatch, WatchdogsAreNumberedInCreationOrder)
{
    DaemonThread first(nullptr, nullptr);
    DaemonThread second(nullptr, nullptr);
    // Compared with each other and not with fixed numbers, since tests run earlier in the same
    // program create watchdogs as well.
    EXPECT_EQ(second.number(), first.number() + 1);
    // Without a process nothing starts.
    first.startDaemon();
    EXPECT_EQ(first.get_status(), 0);
}

TEST(DaemonThreadWatch, ProcessObjectMayGoWhileTheWatchRuns)
{
    const std::filesystem::path go = testFolder() / "go";
    uptr<UProcess> process = peer("--wait-for " + go.string() + " --exit 9");
    Report report;
    DaemonThread daemon(process.get(), report.callback());
    process->setDaemon(&daemon);
    ASSERT_TRUE(process->shellRun(0));
    process.reset(); // the watchdog keeps its own hold on the program
    // The temporary stream is closed at the end of the statement, so the file is in place before
    // the wait. The peer then ends with 9, after the process object has gone.
    std::ofstream(go.string()) << "go";
    ASSERT_TRUE(report.waitForCall());
    EXPECT_EQ(report.exitCode, 9u);
    EXPECT_TRUE(report.ended);
    daemon.stopDaemon(); // idle: nothing to do, and no process to reach
}

TEST(DaemonThreadWatch, CallbackMayDeleteItsOwnWatchdog)
{
    uptr<UProcess> process = peer("--exit 0");
    // The lambda captures this variable by reference, since the pointer is stored only after the
    // constructor has taken the lambda. The watch starts later, in shellRun(), and its callback
    // loads the stored value.
    std::atomic<DaemonThread*> daemon{nullptr};
    std::mutex mutex;
    std::condition_variable changed;
    bool deleted = false;
    daemon = new DaemonThread(process.get(), [&](const UProcessHandlePtr&, unsigned, bool) {
        delete daemon.load();
        // Notifying under the mutex keeps the waiting test from returning and destroying the
        // condition variable while it is still in use.
        std::lock_guard<std::mutex> lock(mutex);
        deleted = true;
        changed.notify_all();
    });
    process->setDaemon(daemon);
    ASSERT_TRUE(process->shellRun(0));
    std::unique_lock<std::mutex> lock(mutex);
    EXPECT_TRUE(changed.wait_for(lock, std::chrono::seconds(60), [&] { return deleted; }));
    EXPECT_EQ(process->getDaemon(), nullptr);
}

TEST(UProcessWindow, ProgramWithAWindowIsRunningWithWindowAndCanBeShown)
{
    if (!getenv("DISPLAY"))
        GTEST_SKIP() << "no display";
    struct Case {
        const char* option;
        bool visible;
    } const cases[] = {{"--window", true}, {"--hidden-window", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option);
        // Skips the two dashes, so the markers are window-ready and hidden-window-ready. Separate
        // names keep the second round from taking the first round's marker as its own.
        const std::filesystem::path ready = testFolder() / (std::string(c.option + 2) + "-ready");
        uptr<UProcess> process = peer(std::string(c.option) + " " + ready.string() + " --sleep 120000");
        ASSERT_TRUE(process->shellRun(UProcess::kNoWait));
        ASSERT_TRUE(waitForFile(ready));
        EXPECT_EQ(process->waitForInputIdle(60000), UProcess::kWaitSignalled);
        // A hidden window counts as well: 1 means running with a window, 2 running without one and
        // 0 not running.
        EXPECT_EQ(process->getRunState(), 1);
        EXPECT_NE(process->getMainWindow(), 0u);
        // Must come before showMainWindow(), which makes the hidden window visible too.
        EXPECT_EQ(process->isWindowVisible(), c.visible);
        EXPECT_TRUE(process->showMainWindow());
        EXPECT_EQ(process->getUserData(), 0);
        EXPECT_TRUE(process->isWindowVisible());
        process->terminate();
    }
}

TEST(DaemonThreadWatch, WatchdogOutlivingAStoppedAndDestroyedProcessNeverTouchesIt)
{
    // Stop watching, drop the process, then drop the watchdog: the watchdog must not
    // reach back into the process it no longer watches (a use after free otherwise).
    uptr<UProcess> process = peer("--sleep 120000");
    Report report;
    auto daemon = std::make_unique<DaemonThread>(process.get(), report.callback());
    process->setDaemon(daemon.get());
    ASSERT_TRUE(process->shellRun(0));
    daemon->startDaemon();
    daemon->stopDaemon();
    process->terminate();
    process.reset();
    daemon->startDaemon(); // no process any more: nothing to watch
    EXPECT_EQ(daemon->get_status(), 0);
    daemon.reset();
}
