#include "TabControllerBase.h"

#include "BaseUI.h"
#include "MainController.h"
#include "MainTabManager.h"
#include "MainWnd.h"
#include "UView.h"

#include <memory>

void TabControllerBase::showViewInTab(UObject* object)
{
    auto* view = dynamic_cast<UView*>(object);
    if (!view)
        return;
    MainWnd* wnd = g_mainController ? getMainWnd() : nullptr;
    MainTabManager* tabs = wnd ? wnd->tabManager : nullptr;
    if (!tabs) {
        // Nothing would ever show or free it; the caller may still run on it.
        std::shared_ptr<UView> unshown(view);
        BaseUI::post([unshown]() mutable { unshown.reset(); }, false);
        return;
    }
    const UString tabKey = getTabKey();
    const bool replace = replacesOpenView();
    wnd->showTabArea(true, true);
    UString pageKey;
    tabs->openOwnedNativePage(uptr<UView>(view), tabKey, replace, pageKey);
}
