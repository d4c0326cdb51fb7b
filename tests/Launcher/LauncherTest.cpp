// The launcher as users meet it: the built program, started with a registry store in a
// temporary XDG_CONFIG_HOME, starting a stand-in that records what it was given.
#include "Registry.h"
#include "TestFiles.h"
#include "UResourceStore.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <thread>

extern char** environ;

namespace fs = std::filesystem;

namespace {

const std::string kLauncher = ORVEX_LAUNCHER_PROGRAM;
const std::string kStandIn = std::string(ORVEX_PEER_DIR) + "/orvex-argv-recorder";
const char kKey[] = "SOFTWARE\\Quarrin\\Orvex";
constexpr auto kLimit = std::chrono::seconds(20);

// Waits for a child of this process to end; its exit code, or -1 when it did not end in time
// (or ended by a signal).
int waitForChild(pid_t pid)
{
    const auto deadline = std::chrono::steady_clock::now() + kLimit;
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline)
            return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// One run of the launcher. The launcher ends at once, so the stand-in it starts is handed
// to this process (a subreaper), which can see whether it still runs and collect it.
struct LaunchResult {
    int exitCode = -1;
    pid_t standInPid = 0;
    pid_t standInSession = 0;
    std::vector<std::string> argv;  // the stand-in's, its first argument included
    bool started() const { return standInPid > 0; }
};

class LauncherTest : public testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0); }

    void SetUp() override
    {
        m_folder = test_files::freshFolder();
        m_config = m_folder / "config";
        fs::create_directories(m_config);
    }

    fs::path storeFolder() const { return m_config / "Quarrin/registry"; }

    void writeValue(const std::string& key, const std::string& name, const RegistryValue& value)
    {
        ASSERT_TRUE(Registry::create(storeFolder().string(), std::string())->writeValue(HKEY_CURRENT_USER, key, name, value));
    }
    void writePathName(const std::string& path) { writeValue(kKey, "PathName", RegistryValue::string(path)); }

    // A store file with "PathName" given as its JSON string literal, for texts the store's
    // writer never makes (a NUL inside).
    void writePathNameLiteral(const std::string& literal)
    {
        test_files::writeBytes(storeFolder() / "HKCU.json",
                               "{\"format\": 1, \"root\": {\"name\": \"\", \"values\": [], \"keys\": [{\"name\": \"SOFTWARE\", "
                               "\"values\": [], \"keys\": [{\"name\": \"Quarrin\", \"values\": [], \"keys\": [{\"name\": "
                               "\"Orvex\", \"values\": [{\"name\": \"PathName\", \"type\": \"string\", \"data\": \""
                                   + literal + "\"}], \"keys\": []}]}]}]}}\n");
    }

    // Starts `launcher` with the arguments from the stand-in's folder, and reads its output
    // to the end: the launcher's copy closes when it ends, the stand-in's once it has written
    // its record. With `hold`, the stand-in stays until that file exists.
    LaunchResult launch(const std::vector<std::string>& arguments, const std::string& hold = std::string(),
               const std::string& launcher = kLauncher)
    {
        LaunchResult run;
        int output[2];
        if (::pipe2(output, O_CLOEXEC) != 0)
            return run;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, output[1], 1);
        // A relative "PathName" would name the stand-in from here.
        posix_spawn_file_actions_addchdir_np(&actions, ORVEX_PEER_DIR);
        std::vector<std::string> environment;
        for (char** entry = environ; *entry; ++entry)
            if (std::strncmp(*entry, "XDG_CONFIG_HOME=", 16) != 0 && std::strncmp(*entry, "ORVEX_RECORDER_HOLD=", 20) != 0)
                environment.emplace_back(*entry);
        environment.push_back("XDG_CONFIG_HOME=" + m_config.string());
        if (!hold.empty())
            environment.push_back("ORVEX_RECORDER_HOLD=" + hold);
        std::vector<char*> envp, argv{const_cast<char*>(launcher.c_str())};
        for (auto& entry : environment)
            envp.push_back(entry.data());
        envp.push_back(nullptr);
        for (const auto& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        pid_t pid = 0;
        const int spawned = posix_spawn(&pid, launcher.c_str(), &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        ::close(output[1]);
        if (spawned != 0) {
            ::close(output[0]);
            ADD_FAILURE() << "the launcher did not start";
            return run;
        }
        const std::string record = readToEnd(output[0], pid);
        ::close(output[0]);
        run.exitCode = waitForChild(pid);
        std::vector<std::string> fields;
        for (size_t start = 0; start < record.size();) {
            const size_t end = record.find('\0', start);
            fields.push_back(record.substr(start, end - start));
            start = end == std::string::npos ? record.size() : end + 1;
        }
        if (fields.size() >= 3) {
            run.standInPid = std::stoi(fields[0]);
            run.standInSession = std::stoi(fields[1]);
            run.argv.assign(fields.begin() + 2, fields.end());
        }
        if (run.started() && hold.empty()) {
            EXPECT_EQ(waitForChild(run.standInPid), 0);
        }
        return run;
    }

    fs::path m_folder;
    fs::path m_config;

private:
    // A launcher that starts itself again would keep the output open for ever: past the limit
    // the store goes away, which ends such a chain, and the launcher is stopped.
    std::string readToEnd(int fd, pid_t launcher)
    {
        std::string text;
        auto deadline = std::chrono::steady_clock::now() + kLimit;
        bool stopped = false;
        while (true) {
            pollfd ready{fd, POLLIN, 0};
            if (::poll(&ready, 1, 50) > 0) {
                char buffer[4096];
                const ssize_t got = ::read(fd, buffer, sizeof buffer);
                if (got == 0)
                    return text;
                if (got > 0)
                    text.append(buffer, static_cast<size_t>(got));
            }
            if (std::chrono::steady_clock::now() > deadline) {
                if (stopped)
                    return text;
                ADD_FAILURE() << "the launcher's output did not end";
                fs::remove_all(storeFolder());
                ::kill(launcher, SIGKILL);
                stopped = true;
                deadline = std::chrono::steady_clock::now() + kLimit;
            }
        }
    }
};

std::vector<std::string> with(const std::string& first, std::vector<std::string> rest)
{
    rest.insert(rest.begin(), first);
    return rest;
}

// A JSON string literal of `path`, a NUL, and filling up to `bytes` bytes in all.
std::string cutAtNul(const std::string& path, size_t bytes)
{
    return path + "\\u0000" + std::string(bytes - path.size() - 1, 'x');
}

TEST_F(LauncherTest, StartsTheProgramOfPathNameWithItsOwnArgumentsOrNothing)
{
    struct Row {
        const char* name;
        std::function<void()> store;
        std::vector<std::string> arguments;
        bool started;
    };
    const std::vector<Row> rows = {
        {"no store", [] {}, {}, false},
        {"no value", [this] { writeValue(kKey, "Other", RegistryValue::string(kStandIn)); }, {}, false},
        {"a number", [this] { writeValue(kKey, "PathName", RegistryValue::dword(1)); }, {}, false},
        {"bytes", [this] { writeValue(kKey, "PathName", RegistryValue::binary({'/', 'b'})); }, {}, false},
        {"empty", [this] { writePathName(""); }, {}, false},
        {"5,120 bytes without a NUL",
         [this] { writePathName(kStandIn + std::string(5120 - kStandIn.size(), 'x')); }, {}, false},
        {"5,120 bytes, the path ending at a NUL", [this] { writePathNameLiteral(cutAtNul(kStandIn, 5120)); },
         {"a"}, true},
        {"5,121 bytes, the path ending at a NUL", [this] { writePathNameLiteral(cutAtNul(kStandIn, 5121)); },
         {"a"}, false},
        {"relative", [this] { writePathName("orvex-argv-recorder"); }, {}, false},
        {"a folder", [this] { writePathName(ORVEX_PEER_DIR); }, {}, false},
        {"missing", [this] { writePathName(kStandIn + ".gone"); }, {}, false},
        {"not executable",
         [this] {
             fs::copy_file(kStandIn, m_folder / "copy");
             fs::permissions(m_folder / "copy", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
             writePathName((m_folder / "copy").string());
         },
         {}, false},
        {"the launcher itself", [this] { writePathName(kLauncher); }, {}, false},
        {"a link to the launcher",
         [this] {
             fs::create_symlink(kLauncher, m_folder / "link");
             writePathName((m_folder / "link").string());
         },
         {}, false},
        {"names in another case",
         [this] { writeValue("software\\QUARRIN\\orvex", "PATHNAME", RegistryValue::string(kStandIn)); },
         {"-x"}, true},
        {"no arguments", [this] { writePathName(kStandIn); }, {}, true},
        {"blanks and quotes", [this] { writePathName(kStandIn); },
         {"two words", "\"quoted words\"", "'single'", "back\\slash \\\"", "", "  ", "--app=a b",
          "orvex://open?app=x&y=\"1\"", "漢字 ü"},
         true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SetUp();
        row.store();
        const LaunchResult run = launch(row.arguments);
        EXPECT_EQ(run.exitCode, row.started ? 1 : 0);
        ASSERT_EQ(run.started(), row.started);
        if (!row.started)
            continue;
        EXPECT_EQ(run.argv, with(kStandIn, row.arguments));
        EXPECT_EQ(run.standInSession, run.standInPid) << "the program runs in a session of its own";
    }
}

TEST_F(LauncherTest, ArgumentsReachNoShell)
{
    writePathName(kStandIn);
    const std::vector<std::string> arguments = {
        "$(touch " + (m_folder / "x").string() + ")", "`touch " + (m_folder / "y").string() + "`",
        "; touch " + (m_folder / "z").string(), "a | touch " + (m_folder / "w").string(), "$HOME", "*"};
    const LaunchResult run = launch(arguments);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.argv, with(kStandIn, arguments));
    // A shell would have run before the program started, and so before its record.
    for (const char* name : {"x", "y", "z", "w"})
        EXPECT_FALSE(fs::exists(m_folder / name)) << name;
}

TEST_F(LauncherTest, EndsBeforeTheProgramItStarted)
{
    writePathName(kStandIn);
    const fs::path release = m_folder / "release";
    const LaunchResult run = launch({"--hand-over"}, release.string());
    // The launcher has ended with the program still running: it never waits for it.
    EXPECT_EQ(run.exitCode, 1);
    ASSERT_TRUE(run.started());
    int status = 0;
    EXPECT_EQ(::waitpid(run.standInPid, &status, WNOHANG), 0);
    test_files::writeBytes(release, "go");
    EXPECT_EQ(waitForChild(run.standInPid), 0);
}

TEST_F(LauncherTest, TheCopyInTheResourceArchiveStartsTheProgram)
{
    const auto store = UResourceStore::createFromResource(UResourceStore::MainArchiveId);
    ASSERT_TRUE(store);
    std::unique_ptr<char[]> bytes;
    const int size = store->read(UString("misc/orvex-launcher"), bytes);
    ASSERT_GT(size, 0);
    const fs::path copy = m_folder / "orvex-launcher";
    test_files::writeBytes(copy, std::string(bytes.get(), static_cast<size_t>(size)));
    fs::permissions(copy, fs::perms::owner_all);
    writePathName(kStandIn);
    const LaunchResult run = launch({"--app", "demo"}, std::string(), copy.string());
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.argv, with(kStandIn, {"--app", "demo"}));
}

} // namespace
