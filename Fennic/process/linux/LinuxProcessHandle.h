#pragma once

#include "UProcess.h"

#include <mutex>
#include <sys/types.h>

// A child started by this process: its pid and a pidfd to wait on. The child is reaped once,
// here; a child still running when the last holder lets go is reaped in the background, so
// no zombie is left behind.
class LinuxProcessHandle : public UProcessHandle {
public:
    explicit LinuxProcessHandle(pid_t pid);
    ~LinuxProcessHandle() override;

    unsigned processId() const override { return static_cast<unsigned>(m_pid); }
    unsigned exitCode() override;
    int wait(int milliseconds) override;

    // Sends a signal while the child is not yet reaped; false when it has ended.
    bool sendSignal(int signal);
    // The exit code of a child that ends by a signal after this is 0xFFFFFFFF (-1).
    void markTerminated();
    // Readable once the child has ended; -1 where pidfds are missing.
    int pidfd() const { return m_pidfd; }

private:
    bool reapLocked(bool block);

    const pid_t m_pid;
    int m_pidfd = -1;
    std::mutex m_mutex; // guards the fields below
    bool m_reaped = false;
    bool m_terminated = false;
    unsigned m_exitCode = 0;
};
