#pragma once

// A session bus of the test's own with a keyring daemon on it (the desktop's
// secret store), for tests of what the program remembers there.
#include <fcntl.h>
#include <spawn.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

extern char** environ;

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
    // The daemon takes its bus name a moment after it starts: the attempt is
    // made again until it succeeds, for 10 s at most.
    static bool once(const std::function<bool()>& attempt)
    {
        for (int i = 0; i < 100; ++i) {
            if (attempt())
                return true;
            usleep(100000);
        }
        return false;
    }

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

// Whether the program is on the PATH (the keyring daemons are not on every machine).
inline bool programOnPath(const char* program)
{
    return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}
