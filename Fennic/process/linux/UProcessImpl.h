#pragma once

#include "UProcess.h"

#include <memory>
#include <mutex>
#include <vector>

class LinuxProcessHandle;

// Starts programs with posix_spawn from an argument vector split out of the command line by
// the Windows rules; never through a shell. Documents and addresses open with xdg-open;
// running as administrator goes through pkexec when it is installed.
class UProcessImpl : public UProcess {
public:
    UProcessImpl();
    ~UProcessImpl() override;

    bool shellRun(int flags) override;
    bool run(UString& output) override;
    bool shellRunAndWait(int flags) override;
    int getRunState() override;
    unsigned getProcessId() override;
    bool showMainWindow() override;
    bool quit() override;
    void terminate() override;
    unsigned getExitCode() override;
    unsigned getId() override;
    bool isWindowVisible() override;
    void setForeground() override;
    WindowHandle getMainWindow() override;
    int waitForInputIdle(int milliseconds) override;
    bool waitDaemon(int milliseconds) override;
    void setDaemon(DaemonThread* daemon) override;
    void detachDaemon() override;
    void addWatcher(DaemonThread* daemon) override;
    void removeWatcher(DaemonThread* daemon) override;
    UProcessHandlePtr getHandle() override;

private:
    std::shared_ptr<LinuxProcessHandle> handle();
    std::shared_ptr<LinuxProcessHandle> shellStart(int flags);
    void releaseHandle();
    WindowHandle findWindow();

    std::mutex m_handleMutex; // guards m_handle, m_daemon and m_watchers
    std::vector<DaemonThread*> m_watchers;
    std::shared_ptr<LinuxProcessHandle> m_handle;
};
