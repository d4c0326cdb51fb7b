#pragma once

#include "UProcess.h"
#include "UString.h"
#include "UWndHandle.h"
#include "uptr.h"

#include <cstdint>

// The record of one process an app started, owned by the app's process maps. Deleting
// the record deletes its process object; the program itself keeps running.
//
// Only the record is here: activating, closing and the "appexit" request come with the
// app-running side, which extends this class.
class AppProcess {
public:
    AppProcess();
    virtual ~AppProcess();
    AppProcess(const AppProcess&) = delete;
    AppProcess& operator=(const AppProcess&) = delete;

    UString warmPortFile;
    // Started as administrator.
    bool adminFlag = false;
    int64_t entryTag = 0;
    // The launch kind: "java", "url" or "exe".
    UString kind;
    UString appId;
    // Null until a started process is handed over.
    uptr<UProcess> process;
    // The IPC channel the program was given.
    UString ipcName;
    // The page window the program lives in; 0 when none.
    UWndHandle pageWindow = 0;
    // A browser program shared by the embedded pages of several apps.
    bool sharedBrowser = false;
    bool embedded = true;
};
