#include "InstancePlatform.h"

#include "FilePlatform.h"
#include "Log.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// A process that has ended but whose parent has not reaped it yet counts as
// ended: it runs nothing any more.
bool isRunning(int processId)
{
    if (::kill(processId, 0) != 0 && errno != EPERM)
        return false;
    std::string stat;
    if (FilePlatform::readWhole("/proc/" + std::to_string(processId) + "/stat", stat) != FilePlatform::ReadResult::Read)
        return true;
    const size_t close = stat.rfind(") ");
    return close == std::string::npos || close + 2 >= stat.size()
        || (stat[close + 2] != 'Z' && stat[close + 2] != 'X');
}

std::string baseName(std::string path)
{
    static const std::string deleted = " (deleted)";
    if (path.size() > deleted.size() && path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0)
        path.resize(path.size() - deleted.size());
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The process runs a program of this program's file name, as this user.
bool isCopyOfThisProgram(int processId)
{
    const std::string proc = "/proc/" + std::to_string(processId);
    struct stat info {};
    if (::stat(proc.c_str(), &info) != 0 || info.st_uid != ::getuid())
        return false;
    char target[4096];
    const ssize_t length = ::readlink((proc + "/exe").c_str(), target, sizeof target - 1);
    if (length <= 0)
        return false;
    return baseName(std::string(target, static_cast<size_t>(length))) == baseName(FilePlatform::programPath());
}

// Polls until the process is gone or the time is up.
bool waitForEnd(int processId, int waitMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    while (isRunning(processId)) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

} // namespace

int InstancePlatform::currentProcessId()
{
    return static_cast<int>(::getpid());
}

bool InstancePlatform::endReplacedProcess(int processId, int waitMs)
{
    if (processId <= 0 || processId == static_cast<int>(::getpid()))
        return false;
    if (waitForEnd(processId, waitMs))
        return true;
    if (!isCopyOfThisProgram(processId)) {
        ULOG_ERROR("process %d is not ended: it is not this program's", processId);
        return false;
    }
    // Asked first, as the system asks a program to stop; then ended.
    ::kill(processId, SIGTERM);
    if (waitForEnd(processId, 2000))
        return true;
    ::kill(processId, SIGKILL);
    return waitForEnd(processId, 2000);
}
