// The view classes made by name: their records, bases and factories, class
// identity and theme keys by class name, and the show-by-name path from a
// tile's controller into a main-window tab ("AppDetail" as "AppEdit").
#include "TabPageFixture.h"

#include "AppContext.h"
#include "AppController.h"
#include "AppEditController.h"
#include "AppTestSupport.h"
#include "AppView.h"
#include "TabbarView.h"
#include "ThreadPool.h"
#include "UControllerView.h"

#include <memory>
#include <string>

using tab_test::TabPageFixture;

namespace {

class ViewRegistrationsWindowTest : public TabPageFixture {
protected:
    void TearDown() override
    {
        // The main controller's start posts work into the catalogue (the update
        // check): the window and controller go first, then the pool's tasks end,
        // and only then the catalogue.
        TabPageFixture::TearDown();
        ThreadPool* pool = AppContext::getInstance(true)->getThreadPool();
        EXPECT_TRUE(ui_test::pumpUntil(
            [pool] { return !pool || (pool->busyCount() == 0 && pool->pendingCount() == 0); }, 15000));
        AppManager::release();
    }
};

} // namespace

TEST_F(ViewRegistrationsWindowTest, RecordsNameTheirBaseAndMakeTheirClass)
{
    const struct {
        const char* name;
        const char* base;
        bool made;          // the factory makes an object
        const char* title;  // of a controller view made by its factory
        int width, height;  // a fixed size, or 0
    } cases[] = {
        // The sign-in views' bases and sizes are their own tests' (tests/Orvex/LoginPagesWindowTest.cpp).
        {"AppEditView", "UControllerView", true, "AppDetail", 0, 0},
        {"AppInfoView", "UControllerView", true, "", 0, 0},
        {"AppSearchView", "UControllerView", true, "", 0, 0},
        {"AppsExportView", "UControllerView", true, "Export", 0, 0},
        {"AppsImportView", "UControllerView", true, "Import", 0, 0},
        {"AppView", "UControllerView", true, "", 0, 0},
        {"BrowserPageWnd", "PageWnd", true, nullptr, 0, 0},
        {"FloatBarView", "UView", true, nullptr, 0, 0},
        {"HelpInfoView", "UControllerView", true, "", 0, 0},
        {"HelpView", "UControllerView", true, "Help", 0, 0},
        {"JavaPageWnd", "PageWnd", true, nullptr, 0, 0},
        {"MarketAppInfoView", "UControllerView", true, "AppDetail", 0, 0},
        {"PageWnd", "UWnd", false, nullptr, 0, 0},
        {"ScriptView", "UControllerView", true, "", 0, 0},
        {"SidebarView", "UView", true, nullptr, 0, 0},
        {"SysSettingView", "UControllerView", true, "SystemSettings", 0, 0},
        {"OrvexInfoView", "UControllerView", true, nullptr, 0, 0},
        {"BrindleInstallView", "UControllerView", true, "", 0, 0},
        {"QRCodeLoginView", "UControllerView", true, nullptr, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UClass* record = UClass::forName(UString(c.name));
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->getBaseName(), c.base);
        EXPECT_EQ(record->getFactory() != nullptr, c.made);
        // Every base up the chain is registered, so identity can walk it.
        int depth = 0;
        for (UClass* base = record; base && !base->getBaseName().isEmpty() && depth < 16; ++depth) {
            base = UClass::forName(base->getBaseName());
            EXPECT_NE(base, nullptr) << "depth " << depth;
        }
        if (!c.title && !c.width)
            continue;
        uptr<UObject> made = UClass::createObject(UString(c.name));
        auto* view = dynamic_cast<UControllerView*>(made.get());
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(view->getClass(), record);
        if (c.title) {
            EXPECT_EQ(view->getTitle(), c.title);
        }
        if (c.width) {
            EXPECT_EQ(view->getRect().width(), c.width);
            EXPECT_EQ(view->getRect().height(), c.height);
        }
    }
    EXPECT_EQ(UClass::createObject(UString("PageWnd")), nullptr);
    EXPECT_EQ(UClass::createObject(UString("NoSuchView")), nullptr);
}

TEST_F(ViewRegistrationsWindowTest, AViewMadeByNameKnowsItsClassAndThemeKey)
{
    uptr<UObject> made = UClass::createObject(UString("AppView"));
    auto* view = dynamic_cast<AppView*>(made.get());
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->getClass(), UClass::forName(UString("AppView")));
    for (const char* kind : {"AppView", "UControllerView", "UView", "UGroup", "UShape"})
        EXPECT_TRUE(view->isKindOf(UClass::forName(UString(kind)))) << kind;
    EXPECT_FALSE(view->isKindOf(UClass::forName(UString("AppsPageView"))));
    // No style class of its own: the theme entries of its class name.
    EXPECT_EQ(view->getStyleClass(), "AppView");
    view->setStyleClass(UString("Other"));
    EXPECT_EQ(view->getStyleClass(), "Other");
}

TEST_F(ViewRegistrationsWindowTest, TheDetailActionShowsTheEditViewInATabByName)
{
    App* app = nullptr;
    {
        uptr<App> made = app_test::appFromText("<app><id>detail</id><name>Detail</name><start><profile>"
                                               "<exe main=\"/bin/true\"/></profile></start></app>");
        app = made.get();
        ASSERT_TRUE(AppManager::getInstance()->addApp(made, false));
    }
    AppController tile(app);
    // The tile's view installs its show handler on the controller.
    UControllerView holder;
    holder.setController(&tile, false);

    // Mode 0 makes nothing; an unknown name leaves the child with the caller.
    uptr<UController> child = std::make_unique<UController>();
    EXPECT_EQ(tile.showController(child, UString("AppDetailNothing"), UController::ShowNothing), 1);
    EXPECT_NE(child, nullptr);
    for (int mode : {1, 2, 3}) {
        EXPECT_EQ(tile.showController(child, UString("NoSuch"), mode), 0) << mode;
        EXPECT_NE(child, nullptr);
    }

    EXPECT_EQ(tile.execAction(UString("AppDetail")), 1);
    UControllerView* shown = nullptr;
    ASSERT_TRUE(ui_test::pumpUntil([&] { return (shown = shownView<UControllerView>("detail")) != nullptr; }));
    auto* edit = dynamic_cast<AppEditController*>(shown->getController(false));
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->getParent(), &tile);
    EXPECT_NE(edit->getApp(), app);
    EXPECT_EQ(edit->getApp()->getId(), "detail");
    EXPECT_FALSE(wnd->getTabbar()->getPageKey(UString("Native#detail")).isEmpty());
    holder.setController(nullptr, false);
}
