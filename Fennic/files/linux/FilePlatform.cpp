#include "FilePlatform.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <new>
#include <poll.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>
#include <vector>

namespace {

constexpr uint64_t kEpochDifference = 11644473600ULL;

// What replaceFile puts between a path and the random part of its temporary file.
constexpr const char* kTemporaryMark = ".tmp-";

bool writeAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

// A file time (100 ns since 1601) as the access and modification times.
void timesOf(uint64_t fileTime, struct timespec (&times)[2])
{
    const int64_t hundreds = static_cast<int64_t>(fileTime % 10000000ULL);
    const int64_t seconds = static_cast<int64_t>(fileTime / 10000000ULL) - static_cast<int64_t>(kEpochDifference);
    times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(seconds);
    times[0].tv_nsec = times[1].tv_nsec = static_cast<long>(hundreds * 100);
}

std::string folderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

} // namespace

// The process's file-creation mask, read without changing it: umask() can only be
// read by setting it, which would leave other threads creating files under a mask of
// 0 for a moment.
static mode_t currentUmask()
{
    if (FILE* status = std::fopen("/proc/self/status", "re")) {
        char line[256];
        unsigned mask = 0;
        bool found = false;
        while (!found && std::fgets(line, sizeof line, status))
            found = std::sscanf(line, "Umask: %o", &mask) == 1;
        std::fclose(status);
        if (found)
            return static_cast<mode_t>(mask);
    }
    return 022;
}

namespace {

// Paths whose leftover temporary files this process has cleared already: once per file
// and run is enough, since only a writer that dies leaves one.
std::mutex g_clearedLock;
std::unordered_set<std::string> g_cleared;  // guarded by g_clearedLock

bool firstReplaceOf(const std::string& path)
{
    std::lock_guard<std::mutex> hold(g_clearedLock);
    return g_cleared.insert(path).second;
}

// A new temporary file beside `path`, locked by this writer for as long as it is open.
// Between mkstemp and flock a clearing writer may take the fresh file for a dead one's:
// it then holds the lock or has removed the name, and this writer takes another name.
int createLockedTemporary(const std::string& path, std::string& temp)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        temp = path + kTemporaryMark + "XXXXXX";
        const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
        if (fd < 0)
            return -1;
        int locked;
        while ((locked = ::flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
        }
        struct stat opened {}, named {};
        const bool mine = ::fstat(fd, &opened) == 0 && ::lstat(temp.c_str(), &named) == 0
            && opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
        if (locked == 0 && mine)
            return fd;
        if (mine)
            ::unlink(temp.c_str());
        ::close(fd);
    }
    errno = EAGAIN;
    return -1;
}

} // namespace

bool FilePlatform::replaceFile(const std::string& path, const char* data, size_t size, unsigned newFileMode)
{
    if (firstReplaceOf(path))
        removeLeftTemporaries(path);
    std::string temp;
    const int fd = createLockedTemporary(path, temp);
    if (fd < 0)
        return false;

    struct stat old {};
    if (::stat(path.c_str(), &old) == 0) {
        ::fchmod(fd, old.st_mode & 07777);
    } else {
        ::fchmod(fd, static_cast<mode_t>(newFileMode) & 07777 & ~currentUmask());
    }

    // Renamed while still open, so still locked: until the name is gone, any clearing
    // writer finds the file in use and leaves it alone.
    const bool ok = writeAll(fd, data, size) && ::fsync(fd) == 0 && ::rename(temp.c_str(), path.c_str()) == 0;
    if (!ok)
        ::unlink(temp.c_str());
    // The bytes reached the disk with fsync: a failing close cannot lose them.
    ::close(fd);
    if (!ok)
        return false;
    // Make the rename itself durable.
    const int dir = ::open(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

void FilePlatform::removeLeftTemporaries(const std::string& path)
{
    const size_t slash = path.rfind('/');
    const std::string prefix = (slash == std::string::npos ? path : path.substr(slash + 1)) + kTemporaryMark;
    const std::string folder = folderOf(path);
    DIR* listing = ::opendir(folder.c_str());
    if (!listing)
        return;
    const int dirFd = ::dirfd(listing);
    std::vector<std::string> candidates;
    while (const struct dirent* entry = ::readdir(listing)) {
        const std::string name = entry->d_name;
        // mkstemp fills in exactly six characters.
        if (name.size() == prefix.size() + 6 && name.compare(0, prefix.size(), prefix) == 0)
            candidates.push_back(name);
    }
    for (const std::string& name : candidates) {
        // A writer holds its temporary file locked from its creation until it has been
        // renamed into place; one that can be locked here belongs to a writer that died.
        int fd = ::openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        // A file the user may only write (it keeps the mode of the file it replaces)
        // is opened for writing; opening it so changes nothing in it.
        if (fd < 0 && errno == EACCES)
            fd = ::openat(dirFd, name.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat opened {}, named {};
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &opened) == 0
            && ::fstatat(dirFd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && opened.st_dev == named.st_dev
            && opened.st_ino == named.st_ino && S_ISREG(named.st_mode))
            // Removed while the lock is held: a writer that created this name just now
            // sees it gone once it gets the lock, and takes another.
            ::unlinkat(dirFd, name.c_str(), 0);
        ::close(fd);
    }
    ::closedir(listing);
}

FilePlatform::ReadResult FilePlatform::readWhole(const std::string& path, std::string& bytes)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT || errno == ENOTDIR ? ReadResult::Missing : ReadResult::Failed;
    // Read straight into the text, sized by the file's length (and a byte
    // more, so that a file grown meanwhile shows): a file of a megabyte takes
    // a few calls, not one per 16 KiB with the text copied as it grows.
    struct stat info {};
    size_t expected = 0;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0)
        expected = static_cast<size_t>(info.st_size);
    size_t used = 0;
    try {
        bytes.clear();
        bytes.resize(std::max<size_t>(expected + 1, 16384));
        for (;;) {
            if (used == bytes.size())
                bytes.resize(bytes.size() * 2);
            const ssize_t n = ::read(fd, bytes.data() + used, bytes.size() - used);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                ::close(fd);
                bytes.resize(used);
                return n == 0 ? ReadResult::Read : ReadResult::Failed;
            }
            used += static_cast<size_t>(n);
        }
    } catch (const std::bad_alloc&) {
        ::close(fd);
        bytes.resize(std::min(used, bytes.size()));
        return ReadResult::Failed;
    }
}

uint64_t FilePlatform::modifyTime(const std::string& path)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return 0;
    const int64_t seconds = static_cast<int64_t>(info.st_mtim.tv_sec) + static_cast<int64_t>(kEpochDifference);
    if (seconds < 0)
        return 0;
    return static_cast<uint64_t>(seconds) * 10000000ULL + static_cast<uint64_t>(info.st_mtim.tv_nsec) / 100;
}

bool FilePlatform::setModifyTime(const std::string& path, uint64_t fileTime)
{
    struct timespec times[2];
    timesOf(fileTime, times);
    return ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

bool FilePlatform::setModifyTimeOf(int fd, uint64_t fileTime)
{
    struct timespec times[2];
    timesOf(fileTime, times);
    return ::futimens(fd, times) == 0;
}

int FilePlatform::openForReading(const std::string& path)
{
    return ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
}

long FilePlatform::readAt(int fd, char* buffer, size_t size, uint64_t offset)
{
    for (;;) {
        const ssize_t got = ::pread(fd, buffer, size, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR)
            continue;
        return static_cast<long>(got);
    }
}

int FilePlatform::openForRewrite(const std::string& path, unsigned& replacedMode)
{
    replacedMode = 0;
    struct stat old {};
    if (::lstat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd >= 0) {
            replacedMode = old.st_mode & 07777;
            return fd;
        }
        if (::unlink(path.c_str()) == 0)
            replacedMode = old.st_mode & 07777;
    }
    for (;;) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EINTR)
            return fd;
    }
}

bool FilePlatform::writeFd(int fd, const char* data, size_t size)
{
    return writeAll(fd, data, size);
}

unsigned FilePlatform::modeOf(int fd)
{
    struct stat info {};
    return ::fstat(fd, &info) == 0 ? info.st_mode & 07777 : 0;
}

bool FilePlatform::setModeOf(int fd, unsigned mode)
{
    return ::fchmod(fd, static_cast<mode_t>(mode & 07777)) == 0;
}

bool FilePlatform::cutAt(int fd, uint64_t size)
{
    return ::ftruncate(fd, static_cast<off_t>(size)) == 0;
}

bool FilePlatform::closeWritten(int fd)
{
    // Linux closes the descriptor even when close reports an error.
    return ::close(fd) == 0;
}

bool FilePlatform::setMode(const std::string& path, unsigned mode)
{
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || S_ISLNK(info.st_mode))
        return false;
    return ::chmod(path.c_str(), static_cast<mode_t>(mode & 07777)) == 0;
}

std::string FilePlatform::userHome()
{
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    if (size < 1024)
        size = 16384;
    std::vector<char> buffer(static_cast<size_t>(size));
    struct passwd entry {};
    struct passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_dir)
        return std::string();
    return found->pw_dir;
}

std::string FilePlatform::programPath()
{
    std::vector<char> buffer(4096);
    const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    if (length <= 0)
        return std::string();
    std::string path(buffer.data(), static_cast<size_t>(length));
    // A program file replaced while it runs (a self-upgrade renames the new one
    // over it) is named with this mark; its path is still the install path.
    static const std::string deleted = " (deleted)";
    if (path.size() > deleted.size() && path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0)
        path.resize(path.size() - deleted.size());
    return path;
}

bool FilePlatform::redirectStdout(int& readFd, int& savedStdoutFd)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return false;
    std::fflush(stdout);
    const int saved = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (saved < 0 || ::dup2(fds[1], STDOUT_FILENO) < 0) {
        if (saved >= 0)
            ::close(saved);
        ::close(fds[0]);
        ::close(fds[1]);
        return false;
    }
    // Standard output is now the only write end, so the reader sees the end
    // of the pipe once it is given back.
    ::close(fds[1]);
    readFd = fds[0];
    savedStdoutFd = saved;
    return true;
}

void FilePlatform::restoreStdout(int savedStdoutFd)
{
    if (savedStdoutFd < 0)
        return;
    std::fflush(stdout);
    ::dup2(savedStdoutFd, STDOUT_FILENO);
    ::close(savedStdoutFd);
}

long FilePlatform::readFd(int fd, char* buffer, size_t size, int timeoutMs)
{
    struct pollfd waiter {fd, POLLIN, 0};
    for (;;) {
        const int ready = ::poll(&waiter, 1, timeoutMs);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            return -1;
        if (ready == 0)
            return -2;
        break;
    }
    for (;;) {
        const ssize_t got = ::read(fd, buffer, size);
        if (got < 0 && errno == EINTR)
            continue;
        return static_cast<long>(got);
    }
}

void FilePlatform::closeFd(int fd)
{
    if (fd >= 0)
        ::close(fd);
}

int FilePlatform::duplicateFd(int fd)
{
    return fd >= 0 ? ::fcntl(fd, F_DUPFD_CLOEXEC, 3) : -1;
}
