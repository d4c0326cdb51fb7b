// The names by which the workspace's views, controllers, app models and the
// main view talk, each raised by its own sender in a real main window and
// followed to what its handler does there: actions of tiles, menus, pages and
// the tab bar; events of controllers to their views and to the main
// controller; values handed to controllers; attributes views follow; and the
// names under which controllers show other controllers.
#include "TabPageFixture.h"

#include "AppController.h"
#include "AppEditController.h"
#include "AppEditView.h"
#include "AppGroupView.h"
#include "AppOrderStore.h"
#include "AppSubGroupController.h"
#include "AppSubGroupView.h"
#include "AppTestSupport.h"
#include "AppView.h"
#include "AppsExportController.h"
#include "AppsExportView.h"
#include "AppsImportView.h"
#include "AppsPageController.h"
#include "AppsPageView.h"
#include "CoverView.h"
#include "JavaAppController.h"
#include "ProgressView.h"
#include "ScriptedBoxBackend.h"
#include "TabbarView.h"
#include "ThreadPool.h"
#include "UCheckBox.h"
#include "UEdit.h"
#include "UEllipse.h"
#include "UMenu.h"
#include "UNativeMenu.h"

#include <filesystem>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using tab_test::TabPageFixture;
using ui_test::pumpPending;
using ui_test::pumpUntil;

namespace {

// The descriptor of an app whose program is the process stand-in: it leaves
// the file "started" in the app's folder and ends by itself soon.
std::string descriptorOf(const std::string& id, const std::string& name, const std::string& extra)
{
    const std::string started = (AppManager::getAppsPath() + "/" + UString(id) + "/started").str();
    return "<app><id>" + id + "</id><name>" + name + "</name><version>1.0</version><openMode>disembed</openMode>"
           + extra + "<start><profile><exe main=\"" + std::string(ORVEX_PEER_DIR) + "/orvex-process-peer\""
           " commandline=\"--touch " + started + " --sleep 300\"/></profile></start></app>";
}

class WorkspaceEventsWindowTest : public TabPageFixture {
protected:
    void SetUp() override
    {
        TabPageFixture::SetUp();
        if (HasFatalFailure())
            return;
        AppManager::setUserAppTest([](const UString&, const UString&) { return true; });
        AppView::resetAutoUpgrades();
    }
    void TearDown() override
    {
        ThreadPool* pool = AppContext::getInstance(true)->getThreadPool();
        // Work on the pool may wait for the UI thread: the loop runs while it
        // empties. Some start work of the rows outlives them (not yet
        // understood), so this is a bounded wait, not a check.
        pumpUntil([pool] { return !pool || (pool->busyCount() == 0 && pool->pendingCount() == 0); }, 10000);
        pumpPending();
        closeTabs();
        TabPageFixture::TearDown();
        AppManager::setUserAppTest(nullptr);
        AppOrderStore::getInstance()->clearOrders();
        AppOrderStore::getInstance()->clearGroups();
        AppManager::release();
        std::error_code ignored;
        for (const std::string& id : listed)
            fs::remove_all(fs::path((AppManager::getAppsPath() + "/" + UString(id)).str()), ignored);
    }

    static AppManager* manager() { return AppManager::getInstance(); }
    void closeTabs()
    {
        if (wnd && wnd->tabManager)
            for (const std::string& key : wnd->tabManager->pageKeys())
                if (key.rfind("Native#", 0) == 0)
                    wnd->tabManager->closeTab(UString(key));
        pumpPending();
        // The home page again, as a click on the home tab shows it.
        if (wnd && wnd->navigationView && wnd->navigationView->isHidden())
            wnd->setTabAreaShown(false);
        pumpUntil([this] { return !wnd || !wnd->navigationView || !wnd->navigationView->isSliding(); });
        ui_test::xSettle();
        pumpPending();
    }

    // An app of the signed-in user in its own folder, listed.
    App* list(const std::string& id, const char* className = "App", const std::string& extra = "")
    {
        uptr<App> app = app_test::appFromText(descriptorOf(id, "N-" + id, extra), className);
        const UString folder = AppManager::getAppsPath() + "/" + UString(id);
        fs::create_directories(folder.str());
        app->setPath(folder);
        app->saveClientDescriptor(UString());
        App* raw = app.get();
        EXPECT_TRUE(manager()->addApp(app, false));
        listed.push_back(id);
        return raw;
    }
    AppsPageView* grid() { return mainView->getAppsPage(); }
    // The grid shows the catalogue and the store as the files keep them.
    void reloadGrid()
    {
        grid()->reloadPages();
        settle();
    }
    void settle()
    {
        pumpPending();
        wnd->getRootGroup()->relayout();
        wnd->getRootGroup()->repaintNow();
        pumpPending();
    }
    AppView* tile(const std::string& id)
    {
        const int32_t index = grid()->findItem(UString(id));
        return index < 0 ? nullptr : dynamic_cast<AppView*>(grid()->getCachedItem(index));
    }
    AppGroupView* groupTile(int groupId)
    {
        for (const auto& [key, item] : grid()->getItemCache())
            if (auto* shape = dynamic_cast<AppGroupView*>(item); shape && shape->getGroupId() == groupId)
                return shape;
        return nullptr;
    }
    // Two apps of the grid in group 1, kept in the files the grid reads.
    void groupOf(const std::string& first, const std::string& second, const char* name = "Pair")
    {
        AppOrderStore* store = AppOrderStore::getInstance();
        store->clearOrders();
        store->clearGroups();
        for (const std::string& id : {first, second}) {
            auto entry = std::make_shared<OrderInfo>();
            entry->id = UString(id);
            entry->name = UString(id);
            entry->groupid = 1;
            entry->type = 5;
            store->setOrder(entry);
            store->addToGroup(entry);
        }
        store->getGroup(1)->name = UString(name);
        store->saveOrders();
        store->saveGroups();
        reloadGrid();
    }
    UPoint centre(UShape* shape)
    {
        const URect r = shape->toWindowRect(shape->getRect());
        return UPoint {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    }
    void rightClick(UShape* shape)
    {
        ASSERT_NE(shape, nullptr);
        settle();
        const UPoint p = centre(shape);
        input->move(p.x, p.y);
        input->press(p.x, p.y, 3);
        input->release(p.x, p.y, 3);
        pumpPending();
    }
    // Opens the shape's menu with the right button and clicks the item.
    void choose(UShape* shape, const char* item)
    {
        rightClick(shape);
        auto* menu = dynamic_cast<UMenu*>(wnd->getRootGroup()->findChild(UString("UMenu"), true));
        ASSERT_NE(menu, nullptr) << "no menu for " << item;
        UShape* row = nullptr;
        std::string offered;
        for (const auto& entry : menu->getItems()) {
            offered += entry->id.str() + " ";
            if (entry->id == item)
                row = entry->row;
        }
        ASSERT_NE(row, nullptr) << item << " is not among " << offered;
        clickOn(row);
        settle();
    }
    std::string box(const char* id = "U_INFO")
    {
        auto* shown = dynamic_cast<UInfoBox*>(wnd->getRootGroup()->findChild(UString("#") + id, true));
        return shown ? shown->getText().str() : std::string();
    }
    void closeBoxes()
    {
        for (int kind : {BaseUI::BoxInformation, BaseUI::BoxQuestion, BaseUI::BoxWait})
            BaseUI::getInstance()->showBox(UString(), kind, nullptr, nullptr);
        pumpPending();
    }
    template <class Shape>
    static Shape* child(UShape* parent, const char* id)
    {
        auto* group = dynamic_cast<UGroup*>(parent);
        return dynamic_cast<Shape*>(group ? group->findChild(UString("#") + id, true) : nullptr);
    }
    // The detail tab of the app, opened from its tile's menu.
    AppEditView* openDetail(const std::string& id)
    {
        choose(tile(id)->getIcon(), "AppDetail");
        AppEditView* view = nullptr;
        EXPECT_TRUE(pumpUntil([&] { return (view = shownView<AppEditView>()) && view->getWindow(); }));
        return view;
    }
    AppEditController* editController(AppEditView* view)
    {
        return view ? dynamic_cast<AppEditController*>(view->getController(false)) : nullptr;
    }
    AppsExportView* openExport()
    {
        controller->showAppsExport();
        AppsExportView* view = nullptr;
        EXPECT_TRUE(pumpUntil([&] { return (view = shownView<AppsExportView>()) && view->getWindow(); }));
        pumpPending();
        return view;
    }

    ui_test::ScopedScriptedBoxes boxes;
    std::vector<std::string> listed;
};

// One name of the catalogue: raised by its sender, then its handler's work
// awaited. `raise` may assert; `reached` is awaited.
struct Row {
    const char* channel;
    const char* name;
    const char* sender;
    std::function<void()> raise;
    std::function<bool()> reached;
    // The tabs it opened stay for the next row.
    bool keepTabs = false;
};

} // namespace

TEST_F(WorkspaceEventsWindowTest, EachNameTravelsFromItsSenderToItsHandler)
{
    App* plain = list("plain");
    // Seven tiles: the first page holds them all, with the add tile.
    App* coded = list("coded");
    coded->setCodebase(UString("http://127.0.0.1:9/coded"));
    coded->setCategory(UString("LIGHT"));
    list("failed");
    App* updatable = list("updatable");
    list("java", "JavaApp");
    list("member1");
    list("member2");
    reloadGrid();
    ASSERT_NE(tile("plain"), nullptr) << "the grid shows the user's apps";

    AppView* before = nullptr;
    std::string renamedTo;
    const std::vector<Row> rows = {
        // --- Actions ---
        {"action", "AppStart", "a click on the tile's icon",
         [&] { clickOn(tile("plain")->getIcon()); },
         [&] { return fs::exists((AppManager::getAppsPath() + "/plain/started").str()); }},
        {"action", "AppDetail", "the tile's menu",
         [&] { choose(tile("plain")->getIcon(), "AppDetail"); },
         [&] { return shownView<AppEditView>() != nullptr; }},
        {"action", "AppRename", "the tile's menu",
         [&] { choose(tile("plain")->getIcon(), "AppRename"); },
         [&] { return tile("plain")->findChild(UString("#AppName"), false) != nullptr; }},
        {"action", "AppCheck", "the tile's menu (an app with a codebase)",
         [&] { choose(tile("coded")->getIcon(), "AppCheck"); },
         [&] { return box().find("N-coded") != std::string::npos || !box("U_QUESTION").empty(); }},
        {"action", "AppShortcut", "the tile's menu",
         [&] { choose(tile("plain")->getIcon(), "AppShortcut"); },
         [&] { return box().rfind("AppShortcut", 0) == 0; }},
        {"action", "AppRemove", "the tile's menu",
         [&] { choose(tile("plain")->getIcon(), "AppRemove"); },
         [&] { return !box("U_QUESTION").empty(); }},
        {"action", "Export", "the tile's menu",
         [&] {
             boxes->chosenPath = UString();
             choose(tile("plain")->getIcon(), "Export");
         },
         [&] { return !boxes->fileRequests.empty(); }},
        {"action", "updateIndicator", "a click on the tile's update dot",
         [&] {
             updatable->setStatus(0x2);
             pumpPending();
             clickOn(tile("updatable")->findChild(UString("UEllipse#updateIndicator"), false));
         },
         [&] { return !box("U_QUESTION").empty(); }},
        {"action", "SortByName", "the grid's menu",
         [&] {
             dynamic_cast<AppsPageController*>(grid()->getController(false))->execAction(UString("SortByType"));
             rightClick(grid());
             choose(grid(), "SortByName");
         },
         [&] {
             return dynamic_cast<AppsPageController*>(grid()->getController(false))->getSortType()
                 == AppsPageController::SortByName;
         }},
        {"action", "SortByType", "the grid's menu",
         [&] { choose(grid(), "SortByType"); },
         [&] {
             return dynamic_cast<AppsPageController*>(grid()->getController(false))->getSortType()
                 == AppsPageController::SortByType;
         }},
        {"action", "AppAdd", "a click on the add tile's icon",
         [&] {
             controller->addActionListener([&renamedTo](const UString& name) {
                 if (name == "AppAdd")
                     renamedTo = "AppAdd heard";
                 return false;
             });
             auto* add = dynamic_cast<UGroup*>(grid()->findChild(UString("#ADD_APP"), true));
             ASSERT_NE(add, nullptr);
             clickOn(add->findChild(UString("#AppAdd"), true));
         },
         [&] { return renamedTo == "AppAdd heard"; }},
        // --- Groups: the tile, the overlay, the cover ---
        {"root event", "openAppGroup", "a click on a group tile",
         [&] {
             groupOf("member1", "member2");
             ASSERT_NE(groupTile(1), nullptr);
             clickOn(groupTile(1));
         },
         [&] { return mainView->getSubGroupView() && mainView->getSubGroupView()->getGroupId() == 1; }},
        {"action", "SortByName (opened group)", "the opened group's menu",
         [&] { choose(mainView->getSubGroupView(), "SortByName"); },
         [&] {
             auto* opened = dynamic_cast<AppSubGroupController*>(mainView->getSubGroupView()->getController(false));
             return opened && opened->getSortKind() == 0;
         }},
        {"root event", "closeGroupView", "a click on the cover",
         [&] {
             ASSERT_NE(mainView->getCoverView(), nullptr);
             const URect r = mainView->getCoverView()->toWindowRect(mainView->getCoverView()->getRect());
             input->move(r.left + 5, r.bottom - 5);
             input->press(r.left + 5, r.bottom - 5);
             input->release(r.left + 5, r.bottom - 5);
         },
         [&] { return mainView->getSubGroupView() == nullptr; }},
        {"action", "AppRename (group)", "the group tile's menu",
         [&] { choose(groupTile(1), "AppRename"); },
         // "renameGroup_Edit": the tile edits its name in place.
         [&] { return groupTile(1)->findChild(UString("UEdit"), true) != nullptr; }},
        {"named value", "GroupNewName", "the group tile's edit, at its end",
         [&] {
             auto* edit = dynamic_cast<UEdit*>(groupTile(1)->findChild(UString("UEdit"), true));
             ASSERT_NE(edit, nullptr);
             edit->setText(UString("Renamed"));
             groupTile(1)->commitRename();
         },
         [&] { return AppOrderStore::getInstance()->getGroup(1)->name == "Renamed"; }},

        {"action", "refreshApps", "the grid, before its reload",
         [&] {
             list("late");
             grid()->reloadPages();
         },
         [&] {
             bool found = false;
             AppOrderStore::getInstance()->forEachOrder([&](const OrderInfoPtr& entry) {
                 found = found || entry->id == "late";
                 return !found;
             });
             return found && tile("late") != nullptr;
         }},

        // --- The tile's rename and its notices ---
        {"named value", "AppNewName", "the tile's rename edit, at its end",
         [&] {
             AppView* shown = tile("updatable");
             choose(shown->getIcon(), "AppRename");
             auto* edit = dynamic_cast<UEdit*>(shown->findChild(UString("#AppName"), false));
             ASSERT_NE(edit, nullptr);
             edit->setText(UString("Fresh name"));
             before = shown;
             shown->commitRename();
         },
         [&] { return updatable->getLocalizedName() == "Fresh name"; }},
        {"root event", "appRename", "the tile, 500 ms after an accepted rename",
         [&] {},
         // The main view reloads the grid: the tile is made anew.
         [&] { return tile("updatable") && tile("updatable") != before; }},
        // --- Attributes the tile follows ---
        {"attribute", "Status", "the app, an update bit set",
         [&] {
             plain->setStatus(0x2);
         },
         [&] { return tile("plain")->findChild(UString("UEllipse#updateIndicator"), false) != nullptr; }},
        {"attribute", "InstallProgress", "the app, during an operation",
         [&] {
             plain->setStatus(0x100);
             plain->setAttribute(UString("InstallProgress"), UValue(40));
         },
         [&] { return tile("plain")->getProgressView() != nullptr; }},

    };

    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.channel) + " \"" + row.name + "\" from " + row.sender);
        row.raise();
        if (HasFatalFailure())
            return;
        EXPECT_TRUE(pumpUntil(row.reached, 20000)) << "not reached";
        closeBoxes();
        if (!row.keepTabs)
            closeTabs();
    }
}

TEST_F(WorkspaceEventsWindowTest, AnEventToAControllerWithoutAViewAnswersZero)
{
    App* app = list("alone");
    const struct {
        const char* name;
        UValue value;
    } events[] = {
        {"renameApp_Edit", UValue::null()},
        {"refreshView", UValue::null()},
        {"export_Start", UValue(UString("Native#AppsExportController"))},
        {"iconChanged", UValue(UString("/tmp/icon.png"))},
    };
    const std::vector<uptr<UController>> controllers = [&] {
        std::vector<uptr<UController>> made;
        made.push_back(std::make_unique<AppController>(app));
        made.push_back(std::make_unique<AppsPageController>());
        made.push_back(std::make_unique<AppsExportController>());
        made.push_back(std::make_unique<AppSubGroupController>(1));
        return made;
    }();
    for (const auto& c : controllers)
        for (const auto& e : events) {
            SCOPED_TRACE(e.name);
            EXPECT_EQ(c->sendEvent(UString(e.name), e.value), 0);
        }
    // The handler that sends it still acts: the rename's event goes nowhere.
    AppController alone(app);
    EXPECT_EQ(alone.execAction(UString("AppRename")), 1);
    EXPECT_EQ(app->getLocalizedName(), UString("N-alone"));
}
