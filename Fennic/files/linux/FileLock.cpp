#include "FileLock.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Whether the open lock file is still the file at the path: a holder may have removed
// it (and another process made a new one) while this one waited for its lock.
bool stillAtPath(int fd, const std::string& path)
{
    struct stat opened {}, named {};
    return ::fstat(fd, &opened) == 0 && ::stat(path.c_str(), &named) == 0 && opened.st_dev == named.st_dev
        && opened.st_ino == named.st_ino;
}

} // namespace

FileLock::FileLock(const std::string& lockPath, Wait wait)
    : m_path(lockPath)
{
    const int operation = wait == Wait::No ? LOCK_EX | LOCK_NB : LOCK_EX;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0)
            return;
        int locked;
        while ((locked = ::flock(fd, operation)) != 0 && errno == EINTR) {
        }
        if (locked != 0) {
            m_state = errno == EWOULDBLOCK ? State::Busy : State::Failed;
            ::close(fd);
            return;
        }
        if (stillAtPath(fd, lockPath)) {
            m_fd = fd;
            m_state = State::Locked;
            return;
        }
        ::close(fd);
    }
}

FileLock::~FileLock()
{
    if (m_fd < 0)
        return;
    ::flock(m_fd, LOCK_UN);
    ::close(m_fd);
}

bool FileLock::removeLockFile()
{
    return m_fd >= 0 && stillAtPath(m_fd, m_path) && ::unlink(m_path.c_str()) == 0;
}
