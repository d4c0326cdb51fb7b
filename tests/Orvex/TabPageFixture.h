#pragma once

// Pages of the main window's tabs (the controllers' own views in native pages),
// opened as the shell opens them, with what their tests share: the page's view
// found by its class and tab key, clicks in the page's window, and the boxes a
// page shows as users read them.
#include "MainTabManager.h"
#include "NativePageWnd.h"
#include "TabControllerBase.h"

// The fixture brings the X11 headers: after the units' headers.
#include "LoginWindowFixture.h"

namespace tab_test {

class TabPageFixture : public login_test::LoginWindowFixture {
protected:
    // The shown view of the class, in the tab of the key (any tab when empty).
    template <class View>
    View* shownView(const std::string& tabKey = std::string())
    {
        if (!wnd->tabManager)
            return nullptr;
        for (const std::string& key : wnd->tabManager->pageKeys()) {
            auto* page = dynamic_cast<NativePageWnd*>(wnd->tabManager->findPageWnd(UString(key)));
            auto* view = page ? dynamic_cast<View*>(page->getView()) : nullptr;
            if (!view)
                continue;
            auto* tabbed = dynamic_cast<TabControllerBase*>(view->getController(false));
            if (tabKey.empty() || (tabbed && tabbed->getTabKey() == UString(tabKey)))
                return view;
        }
        return nullptr;
    }
    // Shows the page as the shell does, then waits for its view in its window.
    template <class View>
    View* show(uptr<UController> page, const char* viewName, const std::string& tabKey = std::string())
    {
        controller->showController(page, UString(viewName), UController::PlaceByController);
        View* view = nullptr;
        EXPECT_TRUE(ui_test::pumpUntil([&] { return (view = shownView<View>(tabKey)) && view->getWindow(); }));
        if (view) {
            EXPECT_TRUE(ui_test::pumpUntil([&] { return view->getWindow()->isVisible(); }));
        }
        ui_test::pumpPending();
        return view;
    }
    // The tab area slides in: clicks wait until the page stands still (the
    // same place five looks in a row, no slide running).
    void settlePage(UShape* view)
    {
        UPoint last {-1, -1};
        int still = 0;
        EXPECT_TRUE(ui_test::pumpUntil([&] {
            ui_test::xSettle();
            if (!view->getWindow())
                return false;
            const UPoint now = view->getWindow()->clientToScreen(UPoint {0, 0});
            const URect r = view->toWindowRect(view->getRect());
            const UPoint here {now.x + r.left, now.y + r.top + r.bottom * 10000};
            still = (here.x == last.x && here.y == last.y && !wnd->navigationView->isSliding()) ? still + 1 : 0;
            last = here;
            return still >= 5;
        }));
    }
    // The text of the box of that ID in the page's window or else the main
    // window, as users read it.
    std::string pageBox(UShape* view, const char* id = "U_INFO")
    {
        for (UWnd* window : {view->getWindow(), static_cast<UWnd*>(wnd.get())}) {
            if (!window)
                continue;
            if (auto* box = dynamic_cast<UInfoBox*>(window->getRootGroup()->findChild(UString("#") + id, true)))
                return ULocalization::tr(box->getText()).str();
        }
        return std::string();
    }
    bool boxSays(UShape* view, const std::string& text, const char* id = "U_INFO")
    {
        return ui_test::pumpUntil([&] { return pageBox(view, id) == text; }, 15000);
    }
    // A click in the middle of a shape of a page's window.
    void clickOn(UShape* shape)
    {
        ASSERT_NE(shape, nullptr);
        shape->getWindow()->getRootGroup()->relayout();
        ui_test::pumpPending();
        ui_test::SyntheticInput pageInput(*shape->getWindow());
        const URect r = shape->toWindowRect(shape->getRect());
        const int x = (r.left + r.right) / 2;
        const int y = (r.top + r.bottom) / 2;
        pageInput.move(x, y);
        pageInput.press(x, y);
        pageInput.release(x, y);
        ui_test::pumpPending();
    }
};

} // namespace tab_test
