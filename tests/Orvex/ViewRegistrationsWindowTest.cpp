// The view classes made by name: their records, bases and factories, class
// identity and theme keys by class name, and the show-by-name path from a
// tile's controller into a main-window tab ("AppDetail" as "AppEdit").
#include "TabPageFixture.h"

#include "AppController.h"
#include "AppEditController.h"
#include "AppTestSupport.h"
#include "AppView.h"
#include "TabbarView.h"
#include "UControllerView.h"

#include <memory>
#include <string>

using tab_test::TabPageFixture;

namespace {

// Stands in for the detail tab's view until its own is built.
class ProbeEditView : public UControllerView {};

UObject* makeProbeEditView()
{
    return new ProbeEditView;
}

class ViewRegistrationsWindowTest : public TabPageFixture {
protected:
    void TearDown() override
    {
        AppManager::release();
        TabPageFixture::TearDown();
    }
};

} // namespace

TEST_F(ViewRegistrationsWindowTest, RecordsNameTheirBaseAndMakeTheirClass)
{
    const struct {
        const char* name;
        const char* base;
        bool made;    // the factory makes an object
    } cases[] = {
        {"AppView", "UControllerView", true},
        {"BrowserPageWnd", "PageWnd", true},
        {"JavaPageWnd", "PageWnd", true},
        {"PageWnd", "UWnd", false},
        {"FloatBarView", "UView", true},
        {"SidebarView", "UView", true},
        {"HelpView", "UControllerView", true},
        {"HelpInfoView", "UControllerView", true},
        {"ScriptView", "UControllerView", true},
        {"SysSettingView", "UControllerView", true},
        {"OrvexInfoView", "UControllerView", true},
        {"BrindleInstallView", "UControllerView", true},
        {"QRCodeLoginView", "UControllerView", true},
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

    std::unique_ptr<UClass> probe;
    if (!UClass::forName(UString("AppEditView"))) {
        EXPECT_EQ(tile.execAction(UString("AppDetail")), 0);
        probe = std::make_unique<UClass>("AppEditView", &makeProbeEditView, "UControllerView");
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
