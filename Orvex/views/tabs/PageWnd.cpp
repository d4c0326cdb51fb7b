/*
 * Gives a page its child window and tells the browser program behind it about size, visibility,
 * focus and closing. Notices and requests are small JSON texts that carry the window handle;
 * currentPeer picks the channel and the installed MainTabManager sends them. Notices go out
 * without waiting, while requests wait for a reply up to a time limit. Closing first settles what
 * becomes of the embedded child window and only then destroys the page's own.
 */
#include "PageWnd.h"

#include "App.h"
#include "BaseUI.h"
#include "MainTabManager.h"
#include "MainWnd.h"
#include "UFlowLayout.h"
#include "UGroup.h"
#include "UImage.h"
#include "UText.h"
#include "WindowEmbedder.h"

#include <cstdlib>
#include <thread>

U_IMPLEMENT_ABSTRACT_CLASS(PageWnd, UWnd)

namespace {

// WS_CHILD, WS_VISIBLE, WS_CLIPSIBLINGS and WS_CLIPCHILDREN: the toolkit reads
// the first two; X11 clips children and siblings by itself.
constexpr uint32_t pageStyle = 0x56000000;
constexpr uint32_t noParentNotify = 4;

// Null when there is no main window or it is of another class, so callers test the result.
MainWnd* mainWindow()
{
    return dynamic_cast<MainWnd*>(BaseUI::getMainWnd());
}

} // namespace

PageWnd::PageWnd(const UString& key, const UString& peerName)
    : UWnd(UString())
    , peer(peerName)
    , pageKey(key)
{
    BaseUI::registerObject(this, objectKind);
}

PageWnd::~PageWnd()
{
    // The program of a record still here keeps running: the tab manager stops
    // processes before it deletes a page.
    process.reset();
    BaseUI::registerObject(this, BaseUI::KindNone);
}

// Fails when the parent handle belongs to no window that BaseUI knows.
bool PageWnd::createWindow(UWndHandle parent)
{
    UWnd* owner = BaseUI::findWnd(parent);
    return owner && create(pageStyle, noParentNotify, owner);
}

int PageWnd::onCreate()
{
    const int result = UWnd::onCreate();
    UFlowLayout* flow = getRootGroup()->getFlowLayout(UString("dialog"));
    // Derived pages that want no waiting text or picture clear showWaiting before the window is
    // created.
    if (showWaiting && flow) {
        loadingText = new UText(getLoadingText());
        loadingText->setHeight(50);
        loadingText->setFontSize(16);
        loadingText->setTextAnchor(UString("middle"));
        loadingText->setTextColor(static_cast<int32_t>(0xFF808080u));
        flow->addItem(loadingText);
        flow->setMarginTop(100);
        waitingImage = new UImage(UString("waitStartApp.gif"));
        waitingImage->setWidth(400)->setHeight(300);
        flow->placeItem(waitingImage, 1, 0);
    }
    return result;
}

int PageWnd::onPaint()
{
    refreshContent();
    return UWnd::onPaint();
}

bool PageWnd::onClose()
{
    closePage(true);
    return UWnd::onClose();
}

void PageWnd::onSize(int sizeType, int width, int height)
{
    UWnd::onSize(sizeType, width, height);
    MainWnd* wnd = mainWindow();
    // No size is sent while the main window is minimised; without a main window it is.
    if (!wnd || !wnd->isMinimized())
        sendResize();
}

int PageWnd::onSetFocus(uintptr_t, intptr_t)
{
    sendShowFrame(true);
    return 0;
}

UString PageWnd::getLoadingText()
{
    return UString("LaunchingApp");
}

// The handle as lower-case hexadecimal, the form used in each message: 26 becomes "0x1a".
UString PageWnd::handleText() const
{
    return UString::format("0x%x", static_cast<unsigned>(getHandle()));
}

// Width and height joined by a dash, the height less one: a client area of 800 by 600 gives
// "800-599".
UString PageWnd::sizeText() const
{
    const URect client = getClientRect();
    return UString::format("%d-%d", std::abs(client.width()), std::abs(client.height()) - 1);
}

// The peer given at construction wins when there is a text to send. Otherwise the page's entry in
// the tab manager names the channel, and the result is empty when the page has no entry there.
UString PageWnd::currentPeer(const UString& text)
{
    if (!peer.isEmpty() && !text.isEmpty())
        return peer;
    MainTabManager* tabs = MainTabManager::getInstance();
    std::shared_ptr<PageEntry> entry = tabs ? tabs->findPage(pageKey) : nullptr;
    return entry ? entry->getIpcName() : UString();
}

bool PageWnd::postNotice(const UString& text)
{
    const UString target = currentPeer(text);
    // A page without a channel has nobody to tell, which counts as success.
    if (target.isEmpty())
        return true;
    MainTabManager* tabs = MainTabManager::getInstance();
    if (!tabs)
        return false;
    const bool sent = tabs->postToBrowser(target, text);
    // A notice to "ALL" is sent but reported as false, whatever the sending returned.
    return target == "ALL" ? false : sent;
}

// The reply is emptied first, so a request that can't be sent leaves no old text in it. For "ALL"
// the result is false even if a reply came.
bool PageWnd::sendRequest(const UString& text, UString& reply)
{
    reply = UString();
    const UString target = currentPeer(text);
    MainTabManager* tabs = MainTabManager::getInstance();
    if (target.isEmpty() || !tabs)
        return false;
    const bool answered = tabs->requestFromBrowser(target, text, reply, requestTimeoutMs);
    return target == "ALL" ? false : answered;
}

void PageWnd::sendResize()
{
    postNotice("{\"identifier\":\"resize\", \"hwnd\":\"" + handleText() + "\", \"size\":\"" + sizeText() + "\"}");
}

void PageWnd::sendShowFrame(bool shown)
{
    postNotice("{\"identifier\":\"showframe\", \"hwnd\":\"" + handleText() + "\", \"state\":"
               + UString::format("%d", shown ? 1 : 0) + ", \"size\":\"" + sizeText() + "\"}");
}

bool PageWnd::requestFocus()
{
    UString reply;
    // Both are needed: a reply in time, and the exact text "handled".
    return sendRequest("{\"identifier\":\"setFocus\", \"hwnd\":\"" + handleText() + "\"}", reply)
        && reply == "handled";
}

bool PageWnd::closePage(bool)
{
    UString reply;
    const bool answered = sendRequest("{\"identifier\":\"detachwnd\", \"hwnd\":\"" + handleText() + "\"}", reply);
    // No reply, an empty one or "0" means that the browser program did not detach its window. It
    // is then released here, before destroyWindow, because destroying a parent window destroys its
    // children too.
    if (!answered || reply.isEmpty() || reply == "0")
        releaseChild(false);
    destroyWindow();
    return true;
}

bool PageWnd::releaseChild(bool show)
{
    return getHandle() && WindowEmbedder::release(getHandle(), show);
}

// Detached, the record moves to a thread of its own, so process is empty at once and the caller
// doesn't wait for the program to end. Otherwise the closing runs on the calling thread. Without a
// process nothing happens.
void PageWnd::releaseProcess(bool detached)
{
    if (!process)
        return;
    if (detached) {
        AppProcessPtr record = std::move(process);
        std::thread([record]() mutable { closePageProcess(std::move(record)); }).detach();
        return;
    }
    closePageProcess(process);
}

void PageWnd::showPage(bool show)
{
    MainWnd* wnd = mainWindow();
    // The main window becomes the active window, as it is: a hidden or
    // minimised one stays so (the page follows it when it comes back).
    if (wnd && wnd->getHandle() && wnd->isVisible() && !wnd->isMinimized()
        && UWnd::getActiveWindowHandle() != wnd->getHandle())
        wnd->UWnd::activate();
    if (show && wnd) {
        URect rect = wnd->pageRect;
        // The right and bottom edges are rebuilt from absolute sizes, so a negative extent still
        // gives a proper rectangle: left 300 with width -200 ends at 500.
        if (getHandle() && !rect.isEmpty())
            moveWindow(URect(rect.left, rect.top, rect.left + std::abs(rect.width()), rect.top + std::abs(rect.height())));
    }
    // The notice is posted before the window changes, and its size is the one after the move
    // above.
    sendShowFrame(show);
    showWindow(show ? SW_SHOW : SW_HIDE);
}

void PageWnd::setFocus()
{
    setNativeFocus();
}
