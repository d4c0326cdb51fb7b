#pragma once

#include "UString.h"
#include "UWndHandle.h"

#include <functional>
#include <mutex>

// One page (tab) of the main window as the app model sees it when it starts, warms
// or embeds an app for that page. The tab manager makes the entries and shares them;
// the key, the windows, the kind and the callback are set before an entry is shared
// and never change. The IPC name and the arguments text are written by the app model
// on a worker thread while the window reads them, so they have a lock.
class PageEntry {
public:
    // The page kind of an app page.
    static constexpr int kAppPage = 1;

    UString key;
    // The page's own native window (an X11 window id), which an embedded program's
    // window becomes a child of; 0 when none.
    UWndHandle pageWindow = 0;
    // The main window the page belongs to.
    UWndHandle mainWindow = 0;
    int kind = 0;
    // Called on the starting thread with the process id once a program was started
    // for the page, while the app's process lock is held: it must not wait for the
    // app (a page that moves the program's window in does so on a thread of its own,
    // WindowEmbedder::embedProcessWindow). May be empty.
    std::function<void(unsigned processId)> processStarted;
    // The id of the page's app; empty for a plain page.
    UString appId;
    // The page is a web page over which the main window's float bar can appear,
    // and whether it shows there now. UI thread only.
    bool hasFloatBar = false;
    bool floatBarShown = false;

    UString getIpcName() const;
    void setIpcName(const UString& name);
    // The arguments of the latest start that reused the page's process.
    UString getArguments() const;
    void setArguments(const UString& arguments);

private:
    mutable std::mutex m_mutex; // guards m_ipcName and m_arguments
    UString m_ipcName;
    UString m_arguments;
};
