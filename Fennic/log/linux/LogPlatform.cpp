#include "LogPlatform.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace LogPlatform {

int processId()
{
    return static_cast<int>(getpid());
}

uint32_t threadId()
{
    thread_local const uint32_t id = static_cast<uint32_t>(syscall(SYS_gettid));
    return id;
}

bool localTime(int64_t seconds, std::tm& out)
{
    // The C library converts under one process-wide lock; threads that log many lines a
    // second ask for the same second again and again.
    thread_local int64_t lastSeconds = INT64_MIN;
    thread_local std::tm lastTime{};
    if (seconds != lastSeconds) {
        const time_t t = static_cast<time_t>(seconds);
        if (!localtime_r(&t, &lastTime)) {
            lastSeconds = INT64_MIN;
            return false;
        }
        lastSeconds = seconds;
    }
    out = lastTime;
    return true;
}

int64_t fileWriteTime(const std::string& path)
{
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
        return -1;
    return static_cast<int64_t>(st.st_mtim.tv_sec);
}

bool isFolder(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool exists(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

bool makeFolder(const std::string& path)
{
    return mkdir(path.c_str(), 0777) == 0 || (errno == EEXIST && isFolder(path));
}

RenameResult renameFile(const std::string& from, const std::string& to)
{
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return RenameResult::Done;
    if (errno == EEXIST)
        return RenameResult::TargetExists;
    if (errno != EINVAL && errno != ENOSYS)
        return RenameResult::Failed;
    // A file system without the no-replace form: check first; only this logger renames here.
    if (exists(to))
        return RenameResult::TargetExists;
    return std::rename(from.c_str(), to.c_str()) == 0 ? RenameResult::Done : RenameResult::Failed;
}

} // namespace LogPlatform
