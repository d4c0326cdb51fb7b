/*
 * Checks how a program recognises its own place and its other instances, mostly by running copies
 * of a small peer program from chosen folders and comparing what they answer. The fixture points
 * TMPDIR into the test's root, and the copies share one process-id file below the data folder.
 * Each table row first sets up the outside state, such as the auto-start value, the desktop
 * setting, the id file or a running process, and then asks a new copy. Processes started here are
 * ended by the row or, at the latest, by TearDown.
 */
#include "DesktopTestSupport.h"

#include "AppContext.h"
#include "Utilities.h"
#include "WideText.h"

#include <csignal>
#include <fstream>
#include <spawn.h>
#include <sys/wait.h>

using namespace desktop_test;

namespace {

const std::string kRun = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";

// Keeps the ids of the processes it has started, so that none of them outlives a test, even one
// that stops early at a failed ASSERT.
class InstanceChecks : public DesktopTest {
protected:
    void SetUp() override
    {
        DesktopTest::SetUp();
        temporary = root / "tmp";
        fs::create_directories(temporary);
        // Set in this process's environment, which the started programs inherit, so the test and
        // its copies agree on what the temporary folder is.
        m_tmpdir = std::make_unique<ScopedEnv>("TMPDIR", temporary.string());
        // The copies of the program keep their process-id file in the work folder they
        // find from the test's folders.
        procid = data / "Orvex" / "procid";
        fs::create_directories(procid.parent_path());
    }
    void TearDown() override
    {
        // Killing alone is not enough: the wait collects each ended child, which would otherwise
        // stay in the process table. Programs started for a minute's sleep are cut short here.
        for (pid_t pid : m_children) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        m_tmpdir.reset();
        DesktopTest::TearDown();
    }

    // Starts a program that runs until it is ended; its id.
    pid_t start(const fs::path& program, std::vector<std::string> args)
    {
        args.insert(args.begin(), program.string());
        std::vector<char*> argv;
        // The pointers lead into the strings of args, so args must not change from here until the
        // program is started.
        for (std::string& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        pid_t pid = -1;
        EXPECT_EQ(posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ), 0);
        // Only a real id is kept. With the -1 of a failed start, the kill in TearDown would signal
        // every process this user may signal.
        if (pid > 0)
            m_children.push_back(pid);
        return pid;
    }

    // Waits for a started program's end; its wait status.
    int finish(pid_t pid)
    {
        int status = 0;
        EXPECT_EQ(::waitpid(pid, &status, 0), pid);
        // Once waited for, the id is free for the system to give to another process, so TearDown
        // must no longer kill it.
        m_children.erase(std::remove(m_children.begin(), m_children.end(), pid), m_children.end());
        return status;
    }

    fs::path temporary, procid;

private:
    std::unique_ptr<ScopedEnv> m_tmpdir;
    std::vector<pid_t> m_children;
};

} // namespace

// The answer is 1 and the place to move to, or 0 and nothing. The auto-start entry is taken first,
// unless it lies in a temporary place or is the running file itself; then the desktop is taken,
// under the same conditions. A browser's download cache is known by its folder name, as /home/u is
// not below TMPDIR.
TEST_F(InstanceChecks, AProgramInTheTemporaryFolderIsToldWhereItBelongs)
{
    const std::string desktop = wideToUtf8(Utilities::getDesktopPath()) + "/orvex";
    const fs::path downloaded = temporary / "download" / "orvex";
    // A place outside the temporary folder that is the downloaded program all the same.
    const fs::path linkedDownload = root / "linked-download";
    // The link gives the running file a second path without the temporary folder in it. Comparing
    // paths as text would take it for a permanent copy.
    fs::create_directory_symlink(temporary / "download", linkedDownload);
    const struct {
        const char* what;
        bool temporary;
        std::optional<std::string> run;
        std::optional<fs::path> desktop; // the desktop folder the program finds; unset: the test's
        std::string answer;
    } cases[] = {
        {"auto-start names an installed copy", true, "\"/opt/my apps/orvex\" /s", {}, "1 /opt/my apps/orvex"},
        {"no auto-start", true, std::nullopt, {}, "1 " + desktop},
        {"auto-start names the temporary folder", true, temporary.string() + "/other/orvex /s", {}, "1 " + desktop},
        {"auto-start names the download cache", true, "\"/home/u/Temporary Internet Files/orvex\" /s", {},
         "1 " + desktop},
        {"auto-start names the running file", true, (linkedDownload / "orvex").string() + " /s", {}, "1 " + desktop},
        // No permanent place: the copy would run from a temporary place again, or be this
        // very file, and hand over without end. The program starts where it is.
        {"no auto-start, the desktop in the temporary folder", true, std::nullopt, temporary / "Desktop", "0 "},
        {"auto-start and desktop in the temporary folder", true, temporary.string() + "/other/orvex /s",
         temporary / "Desktop", "0 "},
        {"no auto-start, the desktop is the program's folder", true, std::nullopt, linkedDownload, "0 "},
        {"a program outside", false, "\"/opt/my apps/orvex\" /s", {}, "0 "},
    };
    const fs::path userDirs = config / "user-dirs.dirs";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.run)
            writeText(kRun, "Orvex", *c.run);
        else
            registry().deleteValue(HKEY_CURRENT_USER, kRun, "Orvex");
        // The stream is a temporary and closes at the end of its statement, so the setting is on
        // disk before the copy starts. Without the file the desktop is the test's own.
        if (c.desktop)
            std::ofstream(userDirs) << "XDG_DESKTOP_DIR=\"" << c.desktop->string() << "\"\n";
        else
            fs::remove(userDirs);
        const fs::path program = copyPeer(c.temporary ? downloaded : root / "installed" / "download" / "orvex");
        EXPECT_EQ(run(program, {"--temp-check"})["temp-check"], c.answer);
    }
    fs::remove(userDirs);
    // The test program itself lies elsewhere.
    bool called = false;
    EXPECT_FALSE(MPUtil::isRunningFromTempFolder([&](const UString&) { called = true; }));
    EXPECT_FALSE(called);
}

// An id in the file counts if that process runs under the program's name, wherever it lies.
// Without a usable id, only a process with the very same program path counts, so the same name
// elsewhere gives 0 without the file and 1 with it.
TEST_F(InstanceChecks, TheProcessIdFileAndTheProgramPathTellAnotherInstance)
{
    const fs::path program = copyPeer(root / "a" / "orvex");
    // The upper-case name still counts as the same one when the file holds its id.
    const fs::path sameName = copyPeer(root / "b" / "ORVEX");
    const fs::path otherProgram = copyPeer(root / "c" / "orvex-launcher", "orvex-process-peer");
    const fs::path ended = copyPeer(root / "d" / "orvex");

    enum Running { None, SamePath, SameNameElsewhere, OtherProgram };
    enum Content { NoFile, RunningId, EndedId, Garbled, OwnId };
    const struct {
        const char* what;
        Running running;
        Content content;
        const char* other;
    } cases[] = {
        {"no file, nothing running", None, NoFile, "0"},
        {"no file, the program runs", SamePath, NoFile, "1"},
        {"no file, the same name runs elsewhere", SameNameElsewhere, NoFile, "0"},
        {"the file names the program running", SamePath, RunningId, "1"},
        {"the file names the same name elsewhere", SameNameElsewhere, RunningId, "1"},
        {"the file names another program", OtherProgram, RunningId, "0"},
        {"the file names an ended process", None, EndedId, "0"},
        {"the file names an ended process, the program runs", SamePath, EndedId, "1"},
        {"the file holds no number", None, Garbled, "0"},
        {"the file holds no number, the program runs", SamePath, Garbled, "1"},
        {"the file names this instance", SamePath, OwnId, "0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(procid);
        pid_t running = -1;
        // An instance runs while its input is open: until the end of the case.
        PeerProcess instance;
        if (c.running == SamePath || c.running == SameNameElsewhere) {
            ASSERT_TRUE(instance.start({(c.running == SamePath ? program : sameName).string(), "--pid", "--hold"}));
            running = instance.port("pid");
            ASSERT_GT(running, 0);
        } else if (c.running == OtherProgram) {
            running = start(otherProgram, {"--sleep", "60000"});
        }
        std::vector<std::string> args = {"--other-instance"};
        if (c.content == RunningId) {
            std::ofstream(procid) << running;
        } else if (c.content == EndedId) {
            // The program is run to its end and waited for, so the id was a real one but no longer
            // belongs to a process.
            const pid_t gone = start(ended, {});
            finish(gone);
            std::ofstream(procid) << gone;
        } else if (c.content == Garbled) {
            std::ofstream(procid) << "not a process";
        } else if (c.content == OwnId) {
            // The asking copy first writes its own id and then looks. Another instance does run in
            // this row, yet the answer is 0: the own id in the file settles it without a search by
            // path.
            args.insert(args.begin(), "--write-pid");
        }
        EXPECT_EQ(run(program, args)["other-instance"], c.other);
        // Ended within the row so that the next one does not find it. The instance started through
        // PeerProcess needs no such step, as it ends with its scope.
        if (c.running == OtherProgram) {
            ::kill(running, SIGKILL);
            finish(running);
        }
    }
}

TEST_F(InstanceChecks, WritingTheProcessIdFileKeepsTheWritersId)
{
    ASSERT_TRUE(MPUtil::writeProcessIdFile());
    const fs::path file = fs::path(AppContext::getInstance(true)->getWorkPath().str()) / "procid";
    EXPECT_EQ(test_files::readBytes(file), std::to_string(getpid()));
}

// Two copies under the same file name run in different folders, and only the one at the given path
// may be ended. A path without a process and an empty path both give false.
TEST_F(InstanceChecks, AProcessIsEndedByItsExecutableOnly)
{
    const fs::path program = copyPeer(temporary / "a" / "orvex", "orvex-process-peer");
    const fs::path other = copyPeer(temporary / "b" / "orvex", "orvex-process-peer");
    const pid_t target = start(program, {"--sleep", "60000"});
    const pid_t bystander = start(other, {"--sleep", "60000"});

    EXPECT_FALSE(MPUtil::killProcessByPath(UString((temporary / "c" / "orvex").string())));
    EXPECT_FALSE(MPUtil::killProcessByPath(UString()));
    // Through a path that leads to the same file as well.
    EXPECT_TRUE(MPUtil::killProcessByPath(UString((temporary / "a" / ".." / "a" / "orvex").string())));
    // Collects the ended child before the same path is tried again, so that the second call finds
    // no process there.
    const int status = finish(target);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    EXPECT_FALSE(MPUtil::killProcessByPath(UString(program.string())));
    // Signal 0 is not delivered; the call only tells whether the id still exists.
    EXPECT_EQ(::kill(bystander, 0), 0);
}
