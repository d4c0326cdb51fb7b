#pragma once

#include "AppProcess.h"
#include "PageEntry.h"
#include "UWnd.h"
#include "tabParams.h"

#include <memory>

class UImage;
class UText;

// What a tab shows: a child window of the main window that fills its page
// rectangle and hosts the window of another program (the browser program, a
// Java client, a native program) or a view of this program. Until the hosted
// window covers it, it shows a waiting text and animation. It tells the hosted
// program about its size, visibility and focus through short JSON notices over
// the program's IPC channel ("hwnd" is always this page's X window, "0x%x"),
// gives the hosted window back to the desktop when it closes, and stops a
// process it started itself.
//
// The tab manager owns every page and makes its PageEntry through
// createPageEntry. UI thread only, but for the detached stop of releaseProcess.
class PageWnd : public UWnd {
    U_DECLARE_CLASS(PageWnd)
public:
    // A request to the hosted program waits at most this long for its reply: a
    // program that never answers must not hold the UI thread.
    static constexpr int requestTimeoutMs = 2000;
    // The page's kind in the live-object registry: work of other threads
    // reaches a page only while it is registered.
    static constexpr uint16_t objectKind = 0x5047;

    PageWnd(const UString& pageKey, const UString& peer);
    // Forgets the process record without stopping its program.
    ~PageWnd() override;

    // The waiting text ("LaunchingApp" or the kind's) and "waitStartApp.gif".
    int onCreate() override;
    int onPaint() override;
    // closePage with ask, then the window goes (and with auto-delete the object).
    bool onClose() override;
    // The hosted program hears the new size, unless the main window is minimised.
    void onSize(int sizeType, int width, int height) override;
    int onSetFocus(uintptr_t wParam, intptr_t lParam) override;

    // The page's record for the tab manager, from the request; a kind may open
    // its page in the hosted program here. Null for a native page.
    virtual std::shared_ptr<PageEntry> createPageEntry(tabParams& request) = 0;
    virtual void refreshContent() {}
    // Asks the hosted program to take its window back ("detachwnd"), gives it
    // back itself otherwise, and destroys the window; false when the page
    // refused (a kind's question answered No).
    virtual bool closePage(bool ask);
    // Stops the page's own process: "appexit" 0, then up to 5000 ms for its end;
    // detached, on a thread of its own that keeps the record.
    virtual void releaseProcess(bool detached);
    // Placed in the page rectangle, the program told, shown; or hidden.
    virtual void showPage(bool show);
    virtual void setFocus();
    // Loads the address in the hosted program; nothing in the base.
    virtual void navigate(const UString&) {}
    virtual void relayoutContent() {}
    // The localization key of the waiting text.
    virtual UString getLoadingText();
    // Gives the hosted window back to the desktop, shown or hidden; false when
    // the page holds none.
    virtual bool releaseChild(bool show);

    // The native window, a child of the window BaseUI knows for the handle.
    bool createWindow(UWndHandle parent);
    // Sends the text without waiting to the page's peer (its own, else its
    // entry's); true when no peer is known, false when the peer is unknown or
    // is "ALL" (then every connection gets it).
    bool postNotice(const UString& text);
    // Sends the request and waits for its reply (requestTimeoutMs); false with
    // an empty reply when none came.
    bool sendRequest(const UString& text, UString& reply);
    void sendResize();
    void sendShowFrame(bool shown);
    // "setFocus": true when the hosted program took the focus ("handled").
    bool requestFocus();

    // The page's handle as the messages write it.
    UString handleText() const;
    // The client size as "W-H": the height one less.
    UString sizeText() const;

    UString peer;
    AppProcessPtr process;
    UString pageKey;
    bool launchedByApp = false;
    tabParams params;
    bool showWaiting = true;
    UText* loadingText = nullptr;
    UImage* waitingImage = nullptr;

private:
    UString currentPeer(const UString& text);
};
