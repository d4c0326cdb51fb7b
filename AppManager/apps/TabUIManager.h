#pragma once

#include "IPCEventHandler.h"
#include "PageEntry.h"
#include "UString.h"

#include <memory>

// The tab manager of the main window, as far as the app model needs it: finding the
// page a start is for, and handling the requests that arrive on the IPC channels the
// app model opens for the programs it starts. The main window's tab manager derives
// from it and installs itself at start-up (setInstance); until then there are no
// pages, and the channels' requests go to the IPC library's default handler.
//
// When a page closes, the tab manager finds the app's record of the page
// (App::findProcess), gives the page's embedded window back to the desktop
// (WindowEmbedder::release) before the page window goes, and stops the process on a
// detached thread (App::closePageProcess).
class TabUIManager : public IPCEventHandler {
public:
    // The installed tab manager, or null. For the UI thread, where it lives and goes.
    static TabUIManager* getInstance();
    // Installs the tab manager (not owned; it must stay until it is replaced or
    // null is installed). Channels already open keep the handler they were given.
    // Waits for the lookups of other threads that the installed one answers.
    static void setInstance(TabUIManager* manager);

    // The page of the key, from any thread: the installed manager answers while
    // it cannot be replaced or go. Null without a manager.
    static std::shared_ptr<PageEntry> findPageOf(const UString& key);
    // The page of an app's tab (its id, "_admin" added for an administrator
    // start), from any thread; null when the app has no page open.
    static std::shared_ptr<PageEntry> findAppPageOf(const UString& appId, bool admin);

    // The page of the key; null for an empty key or a key without a page. Any
    // thread, through findPageOf.
    virtual std::shared_ptr<PageEntry> findPage(const UString& key) = 0;
    // The page opened for the tab key; null in the base. Any thread.
    virtual std::shared_ptr<PageEntry> findPageOfTab(const UString& /*tabKey*/) { return nullptr; }

    // A browser program that served pages over the channel of that name has ended:
    // its pages no longer show anything. Any thread may tell it; the installed tab
    // manager hears it on the UI thread (onBrowserEnded), if there is one then.
    static void tellBrowserEnded(const UString& ipcName);
    // UI thread; nothing in the base.
    virtual void onBrowserEnded(const UString& /*ipcName*/) {}
};
