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
    // Page kinds: a browser or executable page, a Java app's page, a view of
    // this program's own.
    static constexpr int kWebPage = 0;
    static constexpr int kAppPage = 1;
    static constexpr int kNativePage = 2;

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
    // The key of the tab the page was opened for (an app's id, with "_admin" for
    // an administrator start); empty when the tab has none.
    UString tabKey;
    // The page is a web page over which the main window's float bar can appear,
    // and whether it shows there now. UI thread only.
    bool hasFloatBar = false;
    bool floatBarShown = false;

    // --- The tab manager's side, UI thread only ---
    // The page was hidden by the tab manager.
    bool hidden = false;
    // The last load state the browser program reported.
    int canGoBack = 0;
    int canGoForward = 0;
    int loading = 0;
    // The start arguments the page was opened with.
    UString startArgs;
    // The address the float bar shows; a Java page's is its app's codebase.
    UString address;
    // By which the browser program's "navigate_url" finds the page; nothing
    // fills them yet.
    UString associationTabId;
    UString associationIndex;
    // Run once when the page closes (a browser page's shared memory block goes).
    std::function<void()> onRelease;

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
