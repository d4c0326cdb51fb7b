#include "ServiceTestSupport.h"

#include "LoginDigestStore.h"

#include <cstdlib>
#include <fstream>

TEST(LoginDigestStore, WithoutASecretServiceNothingIsRememberedAndTheLogSaysSo)
{
    // A session bus that does not exist: no secret service can answer.
    const char* sandbox = std::getenv("ORVEX_TEST_SANDBOX");
    const std::string bus = std::string("unix:path=") + (sandbox ? sandbox : "/tmp") + "/no-such-bus";
    setenv("DBUS_SESSION_BUS_ADDRESS", bus.c_str(), 1);

    LogCapture capture;
    const UString md5 = "{0123456789abcdef0123456789abcdef}";
    const UString sha1 = "{0123456789abcdef0123456789abcdef01234567}";
    uptr<LoginDigestStore> store = LoginDigestStore::create();
    EXPECT_FALSE(store->save("demo", md5, sha1));
    UString loadedMd5, loadedSha1;
    EXPECT_FALSE(store->load("demo", loadedMd5, loadedSha1));
    EXPECT_TRUE(loadedMd5.empty());

    const std::string log = capture.text();
    EXPECT_NE(log.find("login not remembered"), std::string::npos) << log;
    EXPECT_EQ(log.find("0123456789abcdef"), std::string::npos) << log;
    // Nothing of the digests was written to any file either.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(sandbox ? sandbox : "/tmp")) {
        if (!entry.is_regular_file())
            continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        EXPECT_EQ(bytes.str().find("0123456789abcdef"), std::string::npos) << entry.path();
    }
}

namespace {

// A private session bus with a keyring daemon on it, both ended with the test.
class PrivateKeyring {
public:
    PrivateKeyring()
    {
        const char* sandbox = std::getenv("ORVEX_TEST_SANDBOX");
        const std::string bus = std::string(sandbox ? sandbox : "/tmp") + "/keyring-bus";
        setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + bus).c_str(), 1);
        // A bus that starts no service by itself: with the system's session configuration a
        // first request made before our daemon owns its name would start a second keyring
        // daemon, whose keyring is locked, and every later save would fail.
        const std::string config = std::string(sandbox ? sandbox : "/tmp") + "/keyring-bus.conf";
        std::ofstream(config) << "<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen>"
                                 "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                                 "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n";
        m_bus = spawn({"dbus-daemon", "--config-file=" + config, "--nofork", "--nopidfile",
                       "--address=unix:path=" + bus},
                      "", 0);
        for (int i = 0; i < 2000 && !std::filesystem::exists(bus); ++i)
            usleep(10000);
        // The password on standard input creates and unlocks the login keyring,
        // so that no prompt is needed.
        m_keyring = spawn({"gnome-keyring-daemon", "--unlock", "--components=secrets", "--foreground"},
                          "orvex-test-keyring", m_bus);
    }
    // The daemons and whatever the bus started for them form one process group.
    ~PrivateKeyring()
    {
        if (m_bus > 0)
            kill(-m_bus, SIGTERM);
        for (pid_t pid : {m_keyring, m_bus}) {
            if (pid > 0)
                waitpid(pid, nullptr, 0);
        }
    }
    bool ok() const { return m_bus > 0 && m_keyring > 0; }

private:
    // Output goes nowhere, so that no daemon holds the test's output open.
    static pid_t spawn(std::vector<std::string> args, const std::string& input, pid_t group)
    {
        int feed[2];
        if (pipe(feed) != 0)
            return -1;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, feed[0], 0);
        posix_spawn_file_actions_addclose(&actions, feed[1]);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attributes, group);
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t pid = -1;
        if (posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environ) != 0)
            pid = -1;
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
        ::close(feed[0]);
        if (!input.empty())
            (void)::write(feed[1], input.data(), input.size());
        ::close(feed[1]);
        return pid;
    }

    pid_t m_bus = -1;
    pid_t m_keyring = -1;
};

bool onPath(const char* program)
{
    return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

} // namespace

TEST(LoginDigestStore, APrivateKeyringRemembersAndForgetsALogin)
{
    if (!onPath("dbus-daemon") || !onPath("gnome-keyring-daemon"))
        GTEST_SKIP() << "no keyring daemon on this machine";
    PrivateKeyring keyring;
    ASSERT_TRUE(keyring.ok());
    uptr<LoginDigestStore> store = LoginDigestStore::create();
    // The daemon takes its bus name a moment after it starts.
    bool saved = false;
    for (int i = 0; i < 100 && !saved; ++i) {
        saved = store->save("demo", "{m5}", "{s1}");
        if (!saved)
            usleep(100000);
    }
    ASSERT_TRUE(saved);
    UString md5, sha1;
    ASSERT_TRUE(store->load("demo", md5, sha1));
    EXPECT_EQ(md5, UString("{m5}"));
    EXPECT_EQ(sha1, UString("{s1}"));
    EXPECT_FALSE(store->load("somebody else", md5, sha1));
    EXPECT_TRUE(store->remove("demo"));
    EXPECT_FALSE(store->load("demo", md5, sha1));
}
