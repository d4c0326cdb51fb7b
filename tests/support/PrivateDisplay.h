#pragma once

// An X server of the test process's own, for tests that use what an X server has
// only once: the pointer, the screen's pixels, the clipboard. With
// ORVEX_TEST_WINDOW_MANAGER=openbox in the environment the server runs openbox,
// as every user's desktop runs a window manager: the same tests then meet what a
// manager does to windows (frames, focus on click, pointer grabs, iconifying).
#include <gdk/gdk.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace ui_test {

// The window manager the test's X server runs ("openbox"), or empty for none.
inline std::string windowManagerName()
{
    const char* name = std::getenv("ORVEX_TEST_WINDOW_MANAGER");
    return name ? std::string(name) : std::string();
}

inline bool underWindowManager()
{
    return !windowManagerName().empty();
}

namespace detail {

inline void endProcess(pid_t pid)
{
    if (pid > 0) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
}

// Starts openbox on DISPLAY and waits until it manages windows: it runs its
// start-up command once it has taken the screen. False when it cannot start.
inline bool startOpenbox(pid_t& manager)
{
    const char* sandbox = std::getenv("ORVEX_TEST_SANDBOX");
    const std::string ready = std::string(sandbox ? sandbox : "/tmp") + "/openbox-ready-" + std::to_string(getpid());
    unlink(ready.c_str());
    const std::string startup = "touch " + ready;
    const char* const argv[] = {"openbox", "--sm-disable", "--startup", startup.c_str(), nullptr};
    if (posix_spawnp(&manager, "openbox", nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0)
        return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    struct stat info;
    while (stat(ready.c_str(), &info) != 0) {
        if (std::chrono::steady_clock::now() > deadline || waitpid(manager, nullptr, WNOHANG) == manager)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    unlink(ready.c_str());
    return true;
}

} // namespace detail

// Starts an X server for this process before GTK opens its display, so that
// windows of tests running side by side never overlap, take each other's
// pointer or show up in each other's screenshots. Answers false when there is
// no X server to be had (or not the window manager asked for); GTK then has
// whatever DISPLAY names. A display GTK already opened stays.
inline bool usePrivateDisplay()
{
    static bool tried = false;
    static bool ok = false;
    if (tried)
        return ok;
    tried = true;
    // Nothing of the accessibility bus is wanted in tests (it only delays).
    setenv("NO_AT_BRIDGE", "1", 1);
    if (gdk_display_get_default())
        return ok = true;
    int fds[2];
    if (pipe(fds) != 0)
        return false;
    const std::string fd = std::to_string(fds[1]);
    const char* const argv[] = {"Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
                                "-noreset", nullptr};
    static pid_t server = 0;
    static pid_t manager = 0;
    if (posix_spawnp(&server, "Xvfb", nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0) {
        close(fds[0]);
        close(fds[1]);
        return false;
    }
    close(fds[1]);
    // The server writes its display number once it accepts clients.
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n')
        number += c;
    close(fds[0]);
    if (number.empty())
        return false;
    setenv("DISPLAY", (":" + number).c_str(), 1);
    std::atexit([] {
        // The manager first: it would only complain about its lost server.
        detail::endProcess(manager);
        detail::endProcess(server);
    });
    const std::string wanted = windowManagerName();
    if (wanted.empty())
        return ok = true;
    if (wanted != "openbox")
        return false;
    return ok = detail::startOpenbox(manager);
}

} // namespace ui_test
