/*
 * Hosts one of the program's own views as the whole content of a tab page. A view set before the
 * window exists waits for onCreate to place it; replaceView places it at once when there is a
 * handle. Closing, replacing and destruction share forgetView, which clears the pointer, so a
 * repeated call does nothing.
 */
#include "NativePageWnd.h"

#include "BaseUI.h"
#include "MainWnd.h"
#include "UFlowLayout.h"
#include "UGroup.h"
#include "UView.h"

#include <cstdlib>

NativePageWnd::NativePageWnd(const UString& key, const UString& peerName)
    : PageWnd(key, peerName)
{
    showWaiting = false;
}

NativePageWnd::~NativePageWnd()
{
    forgetView();
}

int NativePageWnd::onCreate()
{
    const int result = UWnd::onCreate();
    UFlowLayout* flow = getRootGroup()->getFlowLayout(UString());
    if (flow) {
        flow->setMarginLeft(0);
        flow->setMarginTop(0);
        flow->setMarginRight(0);
        flow->setMarginBottom(0);
    }
    placeView();
    return result;
}

void NativePageWnd::placeView()
{
    if (!view)
        return;
    view->setHidden(false);
    if (UFlowLayout* flow = getRootGroup()->getFlowLayout(UString()))
        flow->addItem(view);
    else
        getRootGroup()->addChild(view);
}

void NativePageWnd::replaceView(UView* shown, bool owned)
{
    // Without this return, an owned view passed in again would be deleted by forgetView and then
    // placed.
    if (shown == view)
        return;
    forgetView();
    view = shown;
    ownsView = owned;
    if (!getHandle())
        return;
    placeView();
    getRootGroup()->relayout();
    getRootGroup()->repaintNow();
}

void NativePageWnd::forgetView()
{
    if (!view)
        return;
    view->setHidden(true);
    if (UGroup* parent = view->getParent())
        parent->removeChild(view);
    // The view has left its parent by now, so the tree keeps no pointer to a deleted view.
    if (ownsView)
        delete view;
    view = nullptr;
    ownsView = false;
}

bool NativePageWnd::closePage(bool)
{
    forgetView();
    destroyWindow();
    return true;
}

bool NativePageWnd::onClose()
{
    forgetView();
    destroyWindow();
    return true;
}

void NativePageWnd::showPage(bool show)
{
    MainWnd* wnd = dynamic_cast<MainWnd*>(BaseUI::getMainWnd());
    // An empty page rectangle leaves the window where it is; showing goes ahead all the same.
    if (show && wnd && !wnd->pageRect.isEmpty())
        moveWindow(wnd->pageRect);
    showWindow(show ? SW_SHOW : SW_HIDE);
}

void NativePageWnd::relayoutContent()
{
    if (view)
        view->relayout();
}
