#pragma once

#include "UProcess.h"
#include "UString.h"
#include "UWndHandle.h"
#include "uptr.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

class AppProcess;
// Records are shared: the app's process maps own them, and a thread that stops a
// process, an exit callback or a shared-browser slot keeps the record (and with it
// the process object) alive while it works, whatever the maps do meanwhile.
using AppProcessPtr = std::shared_ptr<AppProcess>;

// The record of one process an app started: which process it is, how the program
// reaches it again (the warm port, the IPC channel, the desktop), and how it is
// brought to the front or closed. The program keeps running when the record goes.
//
// A warm program is one pre-started in the background (start flag 2). A warm Java
// program listens on a loopback TCP port and writes the port number into a file in
// its working folder; activation and exit requests go to that port.
//
// The texts and flags are filled by the start before the record is shared and
// not changed afterwards, except pageWindow, which only the app changes under its
// process lock. The process object has its own lock (ProcessHolder). Every
// operation blocks its caller: an activation waits 2 s first, reading the port
// file up to 20 s, a close up to 5 s, and each IPC request up to its time-out.
class AppProcess {
public:
    // Pauses the calling thread; tests put a clock of their own in its place.
    using PauseFunction = std::function<void(int32_t milliseconds)>;

    // The started process object of a record, with a lock of its own: a close on a
    // stopping thread may take it out while a query reads it. What the holder hands
    // out is shared, so it stays valid while it is used. Reads like a pointer.
    class ProcessHolder {
    public:
        explicit operator bool() const { return get() != nullptr; }
        std::shared_ptr<UProcess> operator->() const { return get(); }
        std::shared_ptr<UProcess> get() const;
        ProcessHolder& operator=(uptr<UProcess> process);
        // Takes the process object out; the holder is empty afterwards.
        std::shared_ptr<UProcess> take();

    private:
        mutable std::mutex m_mutex; // guards m_process
        std::shared_ptr<UProcess> m_process;
    };

    // Four empty texts, tag 0, no process, window 0, flags false, embedded true.
    AppProcess();
    // Releases the browser program's shared memory block, when there is one.
    virtual ~AppProcess();
    AppProcess(const AppProcess&) = delete;
    AppProcess& operator=(const AppProcess&) = delete;

    // --- The warm port ---
    // The process's working folder + "/" + warmPortFile; empty without a process
    // object or without a file name.
    UString getWarmPortFile();
    // The port the file names: its leading decimal number (0 when it has none),
    // read again each second while the file is empty, at most 20 times; -1 when it
    // stayed empty.
    static int readWarmPort(const UString& path);
    // Sends the bytes over one loopback TCP connection to the port.
    static bool connectWarmPort(int port, const void* bytes, int length);
    // 00 00 00 01, or with an argument 00 00 00 02, its length (16 bits, big-endian)
    // and its UTF-8 bytes.
    static bool sendWarmPortActivate(const UString& appId, int port, const UString& argument);
    bool activateThroughWarmPort(const UString& argument);

    // --- IPC requests, to the connection of the name, or to all for "ALL" ---
    // "appcommand" with a non-empty argument, else "appactive".
    static bool sendAppMessage(const UString& ipcName, const UString& argument, UWndHandle window);
    static bool sendAppExit(const UString& ipcName, int exitCode, UWndHandle window);

    // Brings the running program to the front with the argument: through the IPC
    // channel, else through the warm port; both fall back to showing the process's
    // main window. False without a process object.
    bool activate(const UString& argument, bool throughIpc);
    // Asks the program to end (graceful: exit code 0, else 1) through the IPC
    // channel or the warm port, and ends it when it does not within 5000 ms. A
    // graceful IPC close of a shared browser does not wait: other pages use it.
    void close(bool graceful, bool throughIpc);

    // Waits up to the time for the program to end; true when it has ended or there
    // is none.
    bool waitForEnd(int milliseconds);
    // Whether the process object's program still runs (run state above 0).
    bool isProcessRunning() const;

    static void setPauseFunction(PauseFunction pause);
    static void pause(int32_t milliseconds);

    UString warmPortFile;
    // Started as administrator (start flag 1).
    bool adminFlag = false;
    // Identifies the execute entry the process was started for.
    int64_t entryTag = 0;
    // The launch kind: "java", "url" or "exe".
    UString kind;
    UString appId;
    // Empty until a started process is handed over.
    ProcessHolder process;
    // The program as it was handed over; kept when the process object goes, so that
    // its exit still finds this record.
    UProcessHandlePtr processHandle;
    // The IPC channel the program was given; empty when it has none.
    UString ipcName;
    // The page window the program lives in; 0 when none.
    std::atomic<UWndHandle> pageWindow {0};
    // A browser program shared by the embedded pages of several apps.
    bool sharedBrowser = false;
    // Embedded in a tab: closes go through IPC rather than the warm port.
    bool embedded = true;
    // Releases the browser program's shared memory block; empty when none.
    std::function<void()> releaseSharedMemory;
};

// Takes the record out of its holder (the holder is left empty) and closes its
// process: "appexit" with exit code 1, then up to 5000 ms for the end, ending it
// when needed. The record goes once its last holder lets it go. Nothing for an
// empty holder.
void closeAppProcess(AppProcessPtr& holder);
