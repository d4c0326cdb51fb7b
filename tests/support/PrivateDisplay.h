#pragma once

// An X server of the test process's own, for tests that use what an X server has
// only once: the pointer, the screen's pixels, the clipboard.
#include <gdk/gdk.h>

#include <csignal>
#include <cstdlib>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace ui_test {

// Starts an X server for this process before GTK opens its display, so that
// windows of tests running side by side never overlap, take each other's
// pointer or show up in each other's screenshots. Answers false when there is
// no X server to be had; GTK then has whatever DISPLAY names. A display GTK
// already opened stays.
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
        if (server > 0) {
            kill(server, SIGTERM);
            waitpid(server, nullptr, 0);
        }
    });
    return ok = true;
}

} // namespace ui_test
