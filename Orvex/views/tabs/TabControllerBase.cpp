#include "TabControllerBase.h"

#include "BaseUI.h"
#include "MainController.h"
#include "MainTabManager.h"
#include "MainWnd.h"
#include "NativePageWnd.h"
#include "UControllerView.h"
#include "UView.h"

namespace {

// A controller view belongs to its tab: it goes, and its controller with it,
// once the page has handed it back (the page window is gone by then).
void deleteLater(UView* view)
{
    BaseUI::post(
        [view] {
            if (BaseUI::isObjectAlive(view, BaseUI::KindControllerView))
                delete view;
        },
        false);
}

} // namespace

void TabControllerBase::showViewInTab(UObject* object)
{
    auto* view = dynamic_cast<UView*>(object);
    MainWnd* wnd = g_mainController ? getMainWnd() : nullptr;
    if (!view || !wnd)
        return;
    const UString tabKey = getTabKey();
    wnd->showTabArea(true, true);
    UString pageKey;
    if (!wnd->tabManager)
        return;
    wnd->tabManager->openNativePage(view, tabKey, UString(), pageKey);
    if (!dynamic_cast<UControllerView*>(view))
        return;
    auto* page = dynamic_cast<NativePageWnd*>(wnd->tabManager->findPageWnd(pageKey));
    std::shared_ptr<PageEntry> entry = wnd->tabManager->findPage(pageKey);
    if (page && entry && page->getView() == view) {
        entry->onRelease = [view] { deleteLater(view); };
        return;
    }
    // The tab of that key was open already and was selected: its own view
    // stays, the new one goes.
    deleteLater(view);
}
