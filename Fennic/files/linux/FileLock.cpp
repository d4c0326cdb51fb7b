#include "FileLock.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

FileLock::FileLock(const std::string& lockPath, Wait wait)
{
    const int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    const int operation = wait == Wait::No ? LOCK_EX | LOCK_NB : LOCK_EX;
    while (::flock(fd, operation) != 0) {
        if (errno == EINTR)
            continue;
        m_state = errno == EWOULDBLOCK ? State::Busy : State::Failed;
        ::close(fd);
        return;
    }
    m_fd = fd;
    m_state = State::Locked;
}

FileLock::~FileLock()
{
    if (m_fd < 0)
        return;
    ::flock(m_fd, LOCK_UN);
    ::close(m_fd);
}
