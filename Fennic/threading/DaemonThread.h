#pragma once

#include "UProcess.h"

#include <functional>
#include <memory>
#include <mutex>

// A watchdog on a started process: a detached thread that waits for the program to end and
// then calls the callback on that thread with (program, exit code, ended). Ended is false
// when stopDaemon ended the watch first.
//
// The thread works only on state it shares with this object, never on this object or on
// the process object, so either may be destroyed while it runs.
class DaemonThread {
public:
    using Callback = std::function<void(const UProcessHandlePtr& process, unsigned exitCode, bool ended)>;

    DaemonThread(UProcess* process, Callback callback);
    ~DaemonThread();
    DaemonThread(const DaemonThread&) = delete;
    DaemonThread& operator=(const DaemonThread&) = delete;

    void startDaemon();
    void stopDaemon();
    // Waits for the done event; a negative time waits without limit. Answers
    // UProcess::kWaitSignalled when signalled, kWaitTimeout otherwise.
    int join(int milliseconds);
    void update_status(int status);
    int get_status();
    int number() const;

    // Called by the process object when it goes away.
    void forgetProcess(UProcess* process);

private:
    struct Shared;
    static void doWork(std::shared_ptr<Shared> shared);

    std::shared_ptr<Shared> m_shared;
    std::mutex m_processMutex; // guards m_process
    UProcess* m_process;
};
