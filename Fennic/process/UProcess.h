#pragma once

#include "UObject.h"
#include "UString.h"

#include <map>
#include <memory>

class DaemonThread;

// The running program behind a started process, shared by the process object and its
// watchdog so that neither depends on the other's lifetime.
class UProcessHandle {
public:
    virtual ~UProcessHandle() = default;
    virtual unsigned processId() const = 0;
    // The exit code, or UProcess::kStillActive while the program runs.
    virtual unsigned exitCode() = 0;
    // Waits for the end: UProcess::kWaitSignalled, kWaitTimeout or kWaitFailed.
    // A negative time waits without limit.
    virtual int wait(int milliseconds) = 0;
};
using UProcessHandlePtr = std::shared_ptr<UProcessHandle>;

// One child program: what to start, how to start it, and questions about it afterwards.
class UProcess {
public:
    // Exit code while the program still runs.
    static constexpr unsigned kStillActive = 259;
    // Results of waits.
    static constexpr int kWaitSignalled = 0;
    static constexpr int kWaitTimeout = 258;
    static constexpr int kWaitFailed = -1;

    // Flags of shellRun and shellRunAndWait.
    enum : int {
        kWait = 1,       // wait for the end, then release the program
        kHidden = 2,     // start without showing a window
        kElevated = 4,   // run as administrator
        kNoWait = 8,     // answer at once, keep the program, start no watchdog
    };

    // A top-level window; 0 is none.
    using WindowHandle = unsigned long;
    using Options = std::map<UString, UString>;

    virtual ~UProcess() = default;

    static uptr<UProcess> create();

    virtual void setFile(const UString& file) { m_file = file; }
    virtual void setArguments(const UString& arguments) { m_arguments = arguments; }
    // Kept with the process; no start reads them.
    virtual void setOptions(Options options) { m_options = std::move(options); }
    virtual void setWorkDir(const UString& folder) { m_workDir = folder; }
    virtual UString getWorkDir() { return m_workDir; }

    virtual bool shellRun(int flags) = 0;
    // Runs the file with the arguments as a command and captures what it prints.
    virtual bool run(UString& output) = 0;
    virtual bool shellRunAndWait(int flags) = 0;
    // 0 not running; 1 running with a top-level window; 2 running without one.
    virtual int getRunState() = 0;
    virtual unsigned getProcessId() = 0;
    virtual bool showMainWindow() = 0;
    virtual bool quit() = 0;
    virtual void terminate() = 0;
    virtual unsigned getExitCode() = 0;
    virtual unsigned getId() = 0;
    virtual bool isWindowVisible() = 0;
    virtual void setForeground() = 0;
    virtual void setUserData(int data) { m_userData = data; }
    virtual int getUserData() { return m_userData; }
    virtual WindowHandle getMainWindow() = 0;
    virtual int waitForInputIdle(int milliseconds) = 0;
    virtual bool waitDaemon(int milliseconds) = 0;
    virtual void setDaemon(DaemonThread* daemon) = 0;
    virtual void detachDaemon() {}
    // Every watchdog built on this process, whether or not it is the current one, is told
    // when the process goes away, and tells the process when it goes away itself.
    virtual void addWatcher(DaemonThread*) {}
    virtual void removeWatcher(DaemonThread*) {}
    // The running program, shared; null when none is held.
    virtual UProcessHandlePtr getHandle() = 0;

    const UString& getFile() const { return m_file; }
    const UString& getArguments() const { return m_arguments; }
    const Options& getOptions() const { return m_options; }
    DaemonThread* getDaemon() const { return m_daemon; }

protected:
    UProcess() = default;

    UString m_file;
    UString m_arguments;
    UString m_workDir;
    DaemonThread* m_daemon = nullptr;
    Options m_options;
    int m_userData = -1;
};
