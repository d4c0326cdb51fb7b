#include "TabControllerBase.h"

#include "MainController.h"
#include "MainTabManager.h"
#include "MainWnd.h"
#include "UView.h"

void TabControllerBase::showViewInTab(UObject* object)
{
    auto* view = dynamic_cast<UView*>(object);
    MainWnd* wnd = g_mainController ? getMainWnd() : nullptr;
    if (!view || !wnd)
        return;
    const UString tabKey = getTabKey();
    wnd->showTabArea(true, true);
    UString pageKey;
    if (wnd->tabManager)
        wnd->tabManager->openNativePage(view, tabKey, UString(), pageKey);
}
