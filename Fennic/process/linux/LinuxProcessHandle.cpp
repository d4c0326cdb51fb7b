/*
 * Tracks one child from its start until its exit status is collected. The kernel hands that status
 * out once, so reapLocked fetches it under the mutex and keeps the code for later callers.
 * exitCode and sendSignal go through it without blocking, while wait sleeps on the pidfd, or polls
 * exitCode where there is none. The destructor passes a child that is still running to a detached
 * thread.
 */
#include "LinuxProcessHandle.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

LinuxProcessHandle::LinuxProcessHandle(pid_t pid)
    : m_pid(pid)
{
#ifdef SYS_pidfd_open
    m_pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
#endif
}

LinuxProcessHandle::~LinuxProcessHandle()
{
    bool reaped;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        reaped = reapLocked(false);
    }
    if (!reaped) {
        // The detached thread may outlive this object, so it takes a copy of the pid and touches
        // no member.
        const pid_t pid = m_pid;
        std::thread([pid] {
            int status = 0;
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    }
    if (m_pidfd >= 0)
        close(m_pidfd);
}

bool LinuxProcessHandle::reapLocked(bool block)
{
    if (m_reaped)
        return true;
    int status = 0;
    pid_t result;
    do
        result = waitpid(m_pid, &status, block ? 0 : WNOHANG);
    while (result < 0 && errno == EINTR);
    if (result == 0)
        return false;
    // Set even when waitpid fails, so nothing here waits on or signals a pid that the kernel may
    // since have given to another process.
    m_reaped = true;
    // An exit with 3 gives 3; death by SIGKILL (9) gives 128 + 9 = 137, or 0xFFFFFFFF if
    // markTerminated ran before the status was collected.
    if (result < 0)
        m_exitCode = 0; // reaped elsewhere: the code is lost
    else if (WIFEXITED(status))
        m_exitCode = static_cast<unsigned>(WEXITSTATUS(status));
    else if (WIFSIGNALED(status))
        m_exitCode = m_terminated ? 0xFFFFFFFFu : 128u + static_cast<unsigned>(WTERMSIG(status));
    return true;
}

unsigned LinuxProcessHandle::exitCode()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return reapLocked(false) ? m_exitCode : UProcess::kStillActive;
}

int LinuxProcessHandle::wait(int milliseconds)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_reaped)
            return UProcess::kWaitSignalled;
    }
    // Polling happens without the mutex, so other threads can still signal the child. Readiness
    // does not reap it; a later exitCode does.
    if (m_pidfd >= 0) {
        pollfd entry{m_pidfd, POLLIN, 0};
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        while (true) {
            int left = -1;
            // Worked out anew on each pass, so an interrupted poll does not lengthen the wait.
            if (milliseconds >= 0) {
                left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now()).count());
                if (left < 0)
                    left = 0;
            }
            const int ready = poll(&entry, 1, left);
            if (ready > 0)
                return UProcess::kWaitSignalled;
            if (ready == 0)
                return UProcess::kWaitTimeout;
            if (errno != EINTR)
                return UProcess::kWaitFailed;
        }
    }
    // Without pidfds: look every 5 ms.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (true) {
        if (exitCode() != UProcess::kStillActive)
            return UProcess::kWaitSignalled;
        if (milliseconds >= 0 && std::chrono::steady_clock::now() >= deadline)
            return UProcess::kWaitTimeout;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

bool LinuxProcessHandle::sendSignal(int signal)
{
    // Held across check and signal, so no other thread can reap the child in between.
    std::lock_guard<std::mutex> lock(m_mutex);
    if (reapLocked(false))
        return false;
#ifdef SYS_pidfd_send_signal
    if (m_pidfd >= 0)
        return syscall(SYS_pidfd_send_signal, m_pidfd, signal, nullptr, 0) == 0;
#endif
    // Not reaped yet, so the pid still names our child.
    return kill(m_pid, signal) == 0;
}

void LinuxProcessHandle::markTerminated()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_terminated = true;
}
