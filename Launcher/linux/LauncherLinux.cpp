// Where the launcher meets the system: the registry store's file, the checks of the
// program file and its start.
#include "Launcher.h"
#include "RegistryFileReader.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

extern char** environ;

namespace {

// The registry store's folder is found as the program finds it.
std::string configHome()
{
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && *xdg)
        return xdg;
    const char* home = std::getenv("HOME");
    return std::string(home ? home : "") + "/.config";
}

bool readWhole(const std::string& path, std::string& text)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    text.clear();
    char buffer[65536];
    ssize_t got;
    while ((got = ::read(fd, buffer, sizeof buffer)) != 0) {
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            break;
        text.append(buffer, static_cast<size_t>(got));
    }
    ::close(fd);
    return got == 0;
}

} // namespace

std::string Launcher::readPathName()
{
    // The store replaces its file by rename only, so a plain read sees one whole version.
    std::string text;
    if (!readWhole(configHome() + "/Quarrin/registry/HKCU.json", text))
        return std::string();
    return findStringValue(text, "SOFTWARE\\Quarrin\\Orvex", "PathName", kMaxPathNameBytes);
}

std::string Launcher::getPathName()
{
    const std::string path = readPathName();
    struct stat target {};
    struct stat self {};
    if (path.empty() || path[0] != '/' || ::stat(path.c_str(), &target) != 0 || !S_ISREG(target.st_mode)
        || ::faccessat(AT_FDCWD, path.c_str(), X_OK, AT_EACCESS) != 0)
        return std::string();
    // Without knowing its own file the launcher cannot rule out starting itself.
    if (::stat("/proc/self/exe", &self) != 0 || (self.st_dev == target.st_dev && self.st_ino == target.st_ino))
        return std::string();
    return path;
}

bool Launcher::startProgram(const std::string& path, const std::vector<std::string>& arguments)
{
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 2);
    argv.push_back(const_cast<char*>(path.c_str()));
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    // A session of its own: the program outlives the launcher and whatever terminal or
    // process group started the shortcut.
    posix_spawnattr_t attributes;
    if (posix_spawnattr_init(&attributes) != 0)
        return false;
    pid_t pid = 0;
    const bool started = posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID) == 0
        && posix_spawn(&pid, path.c_str(), nullptr, &attributes, argv.data(), environ) == 0;
    posix_spawnattr_destroy(&attributes);
    return started;
}
