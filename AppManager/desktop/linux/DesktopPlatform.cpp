// The desktop integration on Linux: processes through /proc and signals, shortcuts as
// freedesktop entries, default handlers as xdg-mime answers them.
#include "DesktopPlatform.h"

#include "DesktopEntry.h"
#include "OSInfo.h"
#include "UProcess.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace DesktopPlatform {

uint32_t currentProcessId()
{
    return static_cast<uint32_t>(::getpid());
}

bool isProcessRunning(uint32_t processId)
{
    if (processId == 0 || processId > INT_MAX)
        return false;
    struct stat info;
    const std::string folder = "/proc/" + std::to_string(processId);
    if (::stat(folder.c_str(), &info) != 0 || info.st_uid != ::geteuid())
        return false;
    return ::kill(static_cast<pid_t>(processId), 0) == 0 || errno == EPERM;
}

bool endProcess(uint32_t processId, const UString& executable)
{
    if (processId == 0 || processId > INT_MAX || executable.isEmpty())
        return false;
    // A pidfd holds on to this very process: checked through it, an id reused by another
    // program meanwhile can never be hit.
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(processId), 0));
    if (pidfd < 0)
        return false;
    // /proc names the resolved file, so the path is resolved likewise.
    std::string wanted = executable.str();
    if (char* resolved = ::realpath(wanted.c_str(), nullptr)) {
        wanted = resolved;
        std::free(resolved);
    }
    bool ended = false;
    if (Utilities::getProcessExecutable(processId) == UString(wanted))
        ended = ::syscall(SYS_pidfd_send_signal, pidfd, SIGKILL, nullptr, 0) == 0;
    ::close(pidfd);
    return ended;
}

UString temporaryFolder()
{
    const char* folder = std::getenv("TMPDIR");
    std::string path = folder && *folder == '/' ? folder : "/tmp";
    if (path.back() != '/')
        path += '/';
    return UString(path);
}

bool isSameFile(const UString& a, const UString& b)
{
    if (a == b)
        return true;
    struct stat first, second;
    return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev
           && first.st_ino == second.st_ino;
}

UString defaultHandlerProgram(const UString& mimeType)
{
    uptr<UProcess> query = UProcess::create();
    query->setFile(UString("xdg-mime"));
    query->setArguments("query default " + mimeType);
    UString output;
    if (!query->run(output))
        return UString();
    // The answer is the desktop-file id of the handler on a line of its own.
    for (const UString& line : output.split('\n')) {
        const UString id = line.trim();
        if (id.endsWith(".desktop"))
            return UString(DesktopEntry::installedProgram(id.str()));
    }
    return UString();
}

bool writeShortcut(const UString& path, const ShortcutFields& fields)
{
    const std::string arguments = fields.arguments.str();
    DesktopEntry entry = DesktopEntry::shortcut(fields.name.str(), fields.target.str(),
                                                arguments.empty() ? nullptr : &arguments);
    if (!fields.workDir.isEmpty())
        entry.set("Path", fields.workDir.str());
    if (!fields.icon.isEmpty())
        entry.set("Icon", fields.icon.str());
    // A description that only repeats the name says nothing (the desktop's checker
    // warns of it).
    if (!fields.comment.isEmpty() && fields.comment != fields.name)
        entry.set("Comment", fields.comment.str());
    if (!fields.categories.isEmpty())
        entry.set("Categories", fields.categories.str());
    if (!fields.windowClass.isEmpty())
        entry.set("StartupWMClass", fields.windowClass.str());
    const std::string file = path.str();
    const size_t slash = file.rfind('/');
    if (slash != std::string::npos && slash > 0)
        ::mkdir(file.substr(0, slash).c_str(), 0755);
    return entry.write(file, true);
}

UString shortcutArguments(const UString& path)
{
    DesktopEntry entry;
    if (!entry.read(path.str()))
        return UString();
    return UString(entry.get(DesktopEntry::kShortcutArguments));
}

bool isOwnShortcut(const UString& path)
{
    DesktopEntry entry;
    return entry.read(path.str()) && entry.has(DesktopEntry::kShortcutTarget);
}

std::vector<UString> listShortcutFiles(const UString& folder)
{
    std::vector<UString> files;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return files;
    const std::string suffix = ".desktop";
    while (const dirent* item = ::readdir(dir)) {
        const std::string name = item->d_name;
        if (name.size() <= suffix.size() || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
            continue;
        const std::string path = folder.str() + "/" + name;
        struct stat info;
        if (::stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode))
            files.emplace_back(path);
    }
    ::closedir(dir);
    std::sort(files.begin(), files.end());
    return files;
}

size_t fileNameLimit()
{
    // A desktop entry is written as a temporary file first, named the entry's file and
    // ".<pid>.tmp" (a pid has at most seven digits).
    return NAME_MAX - 12;
}

UString userDataFolder()
{
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg && *xdg)
        return UString(xdg);
    const char* home = std::getenv("HOME");
    return home && *home ? UString(std::string(home) + "/.local/share") : UString();
}

bool isTrustedProgram(const UString& path)
{
    if (!path.startsWith("/"))
        return false;
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    const bool owner = info.st_uid == ::getuid() || info.st_uid == 0;
    return owner && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0 && ::access(path.c_str(), X_OK) == 0;
}

} // namespace DesktopPlatform
