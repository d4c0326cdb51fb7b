// The names by which the workspace's views, controllers, app models and the
// main view talk, each raised by its own sender in a real main window and
// followed to what its handler does there: actions of tiles, menus, pages and
// the tab bar; events of controllers to their views and to the main
// controller; values handed to controllers; attributes views follow; and the
// names under which controllers show other controllers.
#include "TabPageFixture.h"
#include "TestFiles.h"

#include "AppCategoryItemView.h"
#include "AppCategoryPageView.h"
#include "AppCategoryView.h"
#include "AppController.h"
#include "AppEditController.h"
#include "AppEditView.h"
#include "AppGroupView.h"
#include "AppOrderStore.h"
#include "AppSubGroupController.h"
#include "AppSubGroupView.h"
#include "AppSearchResultView.h"
#include "AppSearchView.h"
#include "AppTestSupport.h"
#include "AppView.h"
#include "AppInfoView.h"
#include "AppsExportController.h"
#include "AppsExportView.h"
#include "AppsImportView.h"
#include "AppsPageController.h"
#include "AppsPageView.h"
#include "BrowserStandIns.h"
#include "CoverView.h"
#include "JavaAppController.h"
#include "MarketAppInfoView.h"
#include "OSInfoImpl.h"
#include "ProgressView.h"
#include "ScriptedBoxBackend.h"
#include "SearchPageSupport.h"
#include "ServerInvoker.h"
#include "TabbarView.h"
#include "ThreadPool.h"
#include "UButton.h"
#include "UCheckBox.h"
#include "UEdit.h"
#include "UEllipse.h"
#include "UImage.h"
#include "UInfoBox.h"
#include "ULocalization.h"
#include "UMenu.h"
#include "UNaviRadio.h"
#include "UNativeMenu.h"
#include "UPageView.h"
#include "UProgressBar.h"
#include "URadio.h"
#include "UScrollView.h"
#include "UTab.h"
#include "UText.h"
#include "UZipFile.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using search_test::card;
using search_test::cardIds;
using tab_test::TabPageFixture;
using ui_test::pumpPending;
using ui_test::pumpUntil;

namespace {

// The descriptor of an app whose program is the process stand-in: it leaves
// the file "started" in the app's folder and ends by itself soon.
std::string descriptorOf(const std::string& id, const std::string& name, const std::string& extra,
                         const std::string& entry = std::string())
{
    const std::string started = (AppManager::getAppsPath() + "/" + UString(id) + "/started").str();
    const std::string program = entry.empty()
        ? "<exe main=\"" + std::string(ORVEX_PEER_DIR) + "/orvex-process-peer\" commandline=\"--touch " + started
              + " --sleep 300\"/>"
        : entry;
    return "<app><id>" + id + "</id><name>" + name + "</name><version>1.0</version><openMode>disembed</openMode>"
           + extra + "<start><profile>" + program + "</profile></start></app>";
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
        // A started app's window is looked for about two minutes on a pool
        // worker; the stand-in shows none, so the looks go without pauses.
        AppManager::getInstance()->setActivationPause([](int32_t) {});
        packages = test_files::freshFolder();
    }
    void TearDown() override
    {
        peer.command("release");
        ThreadPool* pool = AppContext::getInstance(true)->getThreadPool();
        // Work on the pool may wait for the UI thread: the loop runs while it
        // empties.
        EXPECT_TRUE(pumpUntil([pool] { return !pool || (pool->busyCount() == 0 && pool->pendingCount() == 0); },
                              60000));
        pumpPending();
        closeTabs();
        TabPageFixture::TearDown();
        // What the controller's end left on the pool runs in the catalogue: it
        // ends before the catalogue goes.
        EXPECT_TRUE(pumpUntil([pool] { return !pool || (pool->busyCount() == 0 && pool->pendingCount() == 0); },
                              15000));
        AppManager::setUserAppTest(nullptr);
        AppOrderStore::getInstance()->clearOrders();
        AppOrderStore::getInstance()->clearGroups();
        AppManager::release();
        std::error_code ignored;
        for (const std::string& id : listed)
            fs::remove_all(fs::path((AppManager::getAppsPath() + "/" + UString(id)).str()), ignored);
        // The copies the rows made.
        for (const auto& entry : fs::directory_iterator(fs::path(AppManager::getAppsPath().str()), ignored))
            if (entry.path().filename().string().rfind("DUP_", 0) == 0)
                fs::remove_all(entry.path(), ignored);
    }

    static AppManager* manager() { return AppManager::getInstance(); }
    void closeTabs()
    {
        if (wnd && wnd->tabManager)
            for (const std::string& key : wnd->tabManager->pageKeys())
                if (key.rfind("Native#", 0) == 0)
                    wnd->tabManager->closeTab(UString(key));
        pumpPending();
        // Pages pushed on the navigation view go too.
        if (wnd && wnd->navigationView && wnd->navigationView->getViewCount() > 1) {
            wnd->navigationView->goHome();
            pumpUntil([this] { return wnd->navigationView->getViewCount() == 1 && !wnd->navigationView->isSliding(); });
        }
        // The home page again, as a click on the home tab shows it.
        if (wnd && wnd->navigationView && wnd->navigationView->isHidden())
            wnd->setTabAreaShown(false);
        pumpUntil([this] { return !wnd || !wnd->navigationView || !wnd->navigationView->isSliding(); });
        ui_test::xSettle();
        pumpPending();
    }

    // An app of the signed-in user in its own folder, listed.
    App* list(const std::string& id, const char* className = "App", const std::string& extra = "",
              const std::string& entry = "")
    {
        uptr<App> app = app_test::appFromText(descriptorOf(id, "N-" + id, extra, entry), className);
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
    // A tile made anew may take the freed one's address: the old one carries
    // a mark, which a new tile lacks.
    static AppView* marked(AppView* shown)
    {
        if (shown)
            shown->setAttribute(UString("oldTile"), UValue(true));
        return shown;
    }
    bool renewed(const std::string& id)
    {
        AppView* shown = tile(id);
        return shown && !shown->getAttribute(UString("oldTile"), UValue(false)).toBool();
    }
    // The tile, its page of the grid shown first.
    AppView* front(const std::string& id)
    {
        const int32_t index = grid()->findItem(UString(id));
        EXPECT_GE(index, 0) << id;
        if (index < 0)
            return nullptr;
        const int32_t page = index / std::max(1, grid()->getItemsPerPage());
        if (page != grid()->getCurrentIndex())
            grid()->setCurrentPage(page);
        EXPECT_TRUE(pumpUntil([&] { return !grid()->isSliding(); }));
        settle();
        return tile(id);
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
        UMenu* menu = nullptr;
        // A tile offers no menu while its app's operation still runs (a start
        // just ended, an install settling): the user clicks again.
        for (int attempt = 0; attempt < 3 && !menu; ++attempt) {
            rightClick(shape);
            pumpUntil([&] {
                return (menu = dynamic_cast<UMenu*>(wnd->getRootGroup()->findChild(UString("UMenu"), true))) != nullptr;
            }, 2000);
        }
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
        // A box goes on a later pass: the next row's clicks reach the page.
        pumpUntil([this] {
            for (const char* id : {"#U_INFO", "#U_QUESTION", "#U_WAIT"})
                if (wnd->getRootGroup()->findChild(UString(id), true))
                    return false;
            return true;
        }, 5000);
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
        choose(front(id)->getIcon(), "AppDetail");
        AppEditView* view = nullptr;
        EXPECT_TRUE(pumpUntil([&] { return (view = shownView<AppEditView>(id)) && view->getWindow(); }));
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

    AppsImportView* openImport(const fs::path& package)
    {
        boxes->chosenPath = test_files::u(package);
        controller->showAppsImport();
        AppsImportView* view = nullptr;
        EXPECT_TRUE(pumpUntil([&] { return (view = shownView<AppsImportView>()) && view->getWindow(); }));
        if (view)
            settlePage(view);
        pumpPending();
        return view;
    }
    // The tab's own menu on the tab bar, and a click on its item.
    void chooseOnTab(const std::string& pageKey, const char* item)
    {
        TabbarView* bar = wnd->tabManager ? wnd->tabManager->getTabbar() : nullptr;
        ASSERT_NE(bar, nullptr);
        UTab* tab = bar->findTab(UString(pageKey));
        if (!tab)
            tab = bar->findTab(bar->getPageKey(UString(pageKey)));
        std::string keys;
        for (const UString& key : bar->pageKeys())
            keys += key.str() + " ";
        ASSERT_NE(tab, nullptr) << pageKey << " among " << keys;
        // The menu the tab's right button opens on its background.
        bar->showContextMenu(tab->getID());
        ASSERT_TRUE(pumpUntil([&] { return bar->getContextMenu() != nullptr; })) << "no menu on the tab";
        UNativeMenu* menu = bar->getContextMenu();
        UShape* row = nullptr;
        for (const auto& entry : menu->getItems())
            if (entry->id == item)
                row = entry->row;
        ASSERT_NE(row, nullptr) << item;
        ASSERT_TRUE(pumpUntil([&] { return row->getWindow() && row->getWindow()->isVisible(); }));
        ui_test::xSettle();
        clickOn(row);
    }
    // Drags with the pointer's button held, each step awaited as the window
    // hears it.
    void drag(const std::vector<UPoint>& path)
    {
        ui_test::PointerEventsSeen seen;
        const UPoint origin = wnd->clientToScreen(UPoint {0, 0});
        const auto step = [&](const std::function<void()>& make) {
            const int before = seen.count();
            make();
            ui_test::xSettle();
            EXPECT_TRUE(pumpUntil([&] { return seen.count() > before; })) << "a pointer step not seen";
        };
        step([&] { ui_test::xPointerMove(origin.x + path.front().x, origin.y + path.front().y); });
        step([] { ui_test::xPointerButton(true); });
        for (size_t i = 1; i < path.size(); ++i)
            step([&] { ui_test::xPointerMove(origin.x + path[i].x, origin.y + path[i].y); });
        step([] { ui_test::xPointerButton(false); });
        settle();
    }
    // The question box's first button, Yes.
    void answerYes()
    {
        auto* question = dynamic_cast<UInfoBox*>(wnd->getRootGroup()->findChild(UString("#U_QUESTION"), true));
        ASSERT_NE(question, nullptr);
        clickOn(question->findChild(UString("UButton"), true));
    }
    AppSubGroupView* opened() { return mainView->getSubGroupView(); }
    static UButton* buttonWithText(const char* text, UGroup* group)
    {
        for (int32_t i = 0; group && i < group->getChildCount(); ++i) {
            UShape* inner = group->getChild(i);
            if (auto* button = dynamic_cast<UButton*>(inner); button && button->getText() == text)
                return button;
            if (UButton* found = buttonWithText(text, dynamic_cast<UGroup*>(inner)))
                return found;
        }
        return nullptr;
    }
    static UShape* buttonWithId(const char* id, UGroup* group)
    {
        return group ? group->findChild(UString("#") + id, true) : nullptr;
    }
    // Types a new name into the detail tab's rename edit.
    void renameInDetail(AppEditView* detail, const char* name)
    {
        clickOn(buttonWithId("AppRename", detail));
        auto* edit = dynamic_cast<UEdit*>(detail->findChild(UString("UEdit#ShowAppName"), true));
        ASSERT_NE(edit, nullptr);
        edit->setText(UString());
        fill(edit, name);
    }
    // Clicks a button of the bar of unsaved changes, which the detail tab
    // shows in its window once a change is made.
    void clickOnChangesBar(AppEditView* detail, const char* text)
    {
        UButton* button = nullptr;
        ASSERT_TRUE(pumpUntil([&] {
            return detail->getWindow()
                && (button = buttonWithText(text, detail->getWindow()->getRootGroup())) != nullptr;
        }));
        settle();
        clickOn(button);
    }
    AppView* openedTile(const std::string& id)
    {
        if (!opened())
            return nullptr;
        for (const auto& [key, item] : opened()->getItemCache())
            if (auto* shown = dynamic_cast<AppView*>(item); shown && shown->getAppId().str() == id)
                return shown;
        return nullptr;
    }
    OrderInfoPtr orderOf(const std::string& id)
    {
        OrderInfoPtr found;
        AppOrderStore::getInstance()->forEachOrder([&](const OrderInfoPtr& entry) {
            if (entry->id == UString(id))
                found = entry;
            return !found;
        });
        return found;
    }
    std::string status() { return mainView->getStatusText() ? mainView->getStatusText()->getText().str() : ""; }
    // A tile of a copy of the app, as cloning names it.
    AppView* copyTile(const std::string& id)
    {
        for (const auto& [key, item] : grid()->getItemCache())
            if (auto* shown = dynamic_cast<AppView*>(item); shown && shown->getAppId().str().rfind("DUP_", 0) == 0
                && manager()->findApp(shown->getAppId())
                && manager()->findApp(shown->getAppId())->getLocalizedName().str().rfind("N-" + id + "-", 0) == 0)
                return shown;
        return nullptr;
    }

    size_t searchRequests() { return login_test::countLines(peer.log(), "/api/app/searchkey.rest"); }
    void clickAddTile()
    {
        auto* add = dynamic_cast<UGroup*>(grid()->findChild(UString("#ADD_APP"), true));
        ASSERT_NE(add, nullptr);
        clickOn(add->findChild(UString("#AppAdd"), true));
    }
    // The add tile's dialog, opened and standing still; null when it did not come.
    AppSearchView* openAddDialog()
    {
        clickAddTile();
        AppSearchView* dialog = nullptr;
        EXPECT_TRUE(pumpUntil([&] { return (dialog = topView<AppSearchView>()) != nullptr; }));
        if (dialog)
            settlePage(dialog);
        return dialog;
    }
    // A package of one app of that descriptor ("client.esc"), imported through
    // the dialog's "Import" button; the dialog it opened.
    AppSearchView* importThroughDialog(const fs::path& folder, const std::string& name, const std::string& descriptor)
    {
        const fs::path source = folder / (name + ".esc");
        std::ofstream(source) << descriptor;
        const fs::path zipPath = folder / (name + ".zip");
        std::unique_ptr<UZipFile> zip = UZipFile::create();
        EXPECT_TRUE(zip->createFile(test_files::u(zipPath)));
        EXPECT_TRUE(zip->addFile(test_files::u(source), UString("client.esc")));
        zip->close();
        AppSearchView* dialog = openAddDialog();
        if (dialog) {
            boxes->chosenPath = test_files::u(zipPath);
            clickOn(child<UButton>(dialog, "Import"));
        }
        return dialog;
    }

    // The shape of a radio's item (its "ItemID").
    static UShape* itemShape(UGroup* radio, const char* id)
    {
        for (int32_t i = 0; radio && i < radio->getChildCount(); ++i) {
            UShape* inner = radio->getChild(i);
            if (inner->getAttribute(UString("ItemID")).toString() == id)
                return inner;
            if (UShape* found = itemShape(dynamic_cast<UGroup*>(inner), id))
                return found;
        }
        return nullptr;
    }
    // The detail tab scrolls its settings, and the bar of unsaved changes
    // covers the foot of its window: the shape is brought into the tab's
    // sight before the user can reach it.
    void inSight(AppEditView* view, UShape* shape)
    {
        ASSERT_NE(shape, nullptr);
        UScrollView* scroll = view->getScrollView();
        ASSERT_NE(scroll, nullptr);
        UGroup* root = view->getWindow()->getRootGroup();
        const auto sight = [&] {
            URect area = scroll->toWindowRect(scroll->getRect());
            if (UShape* bar = buttonWithText("Save", root)) {
                while (bar->getParent() && bar->getParent() != root)
                    bar = bar->getParent();
                area.bottom = std::min(area.bottom, bar->toWindowRect(bar->getRect()).top);
            }
            return area;
        };
        const auto shown = [&] {
            const URect area = sight();
            const URect r = shape->toWindowRect(shape->getRect());
            return r.top >= area.top && r.bottom <= area.bottom;
        };
        if (shown())
            return;
        const URect area = sight();
        const URect r = shape->toWindowRect(shape->getRect());
        scroll->setVScrollPos(scroll->getVScrollPos() + r.top - (area.top + area.bottom) / 2);
        ASSERT_TRUE(pumpUntil([&] {
            root->relayout();
            return shown();
        })) << shape->getID().str() << " stays out of sight";
        pumpPending();
    }
    // Types into an edit of a page's window: a click opens it, Enter ends it.
    void typeInto(AppEditView* view, UEdit* edit, const std::string& text)
    {
        ASSERT_NE(edit, nullptr);
        inSight(view, edit);
        edit->setText(UString());
        clickOn(edit);
        ASSERT_TRUE(pumpUntil([&] { return edit->isEditing(); })) << edit->getID().str() << " does not open";
        ui_test::SyntheticInput keys(*edit->getWindow());
        for (char c : text)
            keys.key(gdk_unicode_to_keyval(static_cast<guint32>(c)));
        keys.key(GDK_KEY_Return);
        ASSERT_TRUE(pumpUntil([&] { return !edit->isEditing(); }));
    }
    // The store's page of the category, in the add-app dialog.
    static AppCategoryPageView* storePage(AppSearchView* view, const char* id)
    {
        UPageView* area = view && view->getStoreView() ? view->getStoreView()->getPageArea() : nullptr;
        for (int32_t i = 0; area && i < area->getPageCount(); ++i)
            if (area->getPage(i)->getID() == id)
                return dynamic_cast<AppCategoryPageView*>(area->getPage(i));
        return nullptr;
    }

    ui_test::ScopedScriptedBoxes boxes;
    std::vector<std::string> listed;
    fs::path packages;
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
    // First in the catalogue: its export row is in sight at the top.
    App* shipped = list("shipped");
    App* plain = list("plain");
    // A dozen tiles; rows show a tile's page before they touch it.
    App* coded = list("coded");
    coded->setCodebase(UString("http://127.0.0.1:9/coded"));
    coded->setCategory(UString("LIGHT"));
    list("failed")->setStatus(0x1);
    App* updatable = list("updatable");
    App* java = list("java", "JavaApp");
    java->setProductVersion(UString("5.7"));
    list("member1");
    list("member2");
    // A web app: its first launch entry is an address, its tooltip the host.
    App* web = list("web", "LightApp", "", R"(<url main="http://127.0.0.1:9/p"/>)");
    web->setCodebase(UString("http://127.0.0.1:9/web"));
    // Warmable, and long enough alive to be warm while the rows look.
    const std::string warmStarted = (AppManager::getAppsPath() + "/warm/started").str();
    list("warm", "App", "",
         "<exe main=\"" + std::string(ORVEX_PEER_DIR) + "/orvex-process-peer\" warmable=\"1\" commandline=\"--touch "
             + warmStarted + " --sleep 60000\"/>");
    reloadGrid();
    ASSERT_NE(tile("plain"), nullptr) << "the grid shows the user's apps";
    const UString icon = test_files::u(packages / "new-icon.png");
    fs::copy_file(std::string(ORVEX_SOURCE_DIR) + "/resources/theme/images/banner.png", icon.str());
    const fs::path package = packages / "shipped.vpk";

    AppView* before = nullptr;
    std::string heard;
    OrderInfoPtr placed;
    int32_t placedX = 0, placedLine = 0, placedPage = 0;
    AppEditView* detail = nullptr;
    AppsExportView* exporting = nullptr;
    AppsImportView* importing = nullptr;
    AppSearchView* dialog = nullptr;
    AppSearchView* results = nullptr;
    std::unique_ptr<browser_test::BrowserStandIns> browsers;
    AppInfoView* doomed = nullptr;
    AppCategoryPageView* category = nullptr;
    // More offers than one page of the store holds.
    const int storeOffers = 60;
    const auto updatableCountIsTold = [&] {
        return mainView->getUpdatableCount() == manager()->getUpdatableAppCount();
    };
    // The count the main view shows, made wrong so that a refresh shows.
    const auto spoilCount = [&] { mainView->onEvent(UString("checkApp_OK"), UValue(int32_t(99))); };
    const UString osArch = osInfo ? osInfo->arch : UString();
    // The Kirra rows: a pkexec of the test's own that records what it is asked
    // and runs it, and a Java runtime whose "java" records its arguments.
    const fs::path pkexecAsked = packages / "pkexec-asked";
    const fs::path javaAsked = packages / "java-asked";
    const fs::path javaHome = packages / "jre";
    const std::string kirraStarted = (AppManager::getAppsPath() + "/kirra/started").str();
    const std::string bindingJar =
        (AppContext::getInstance(true)->getWorkPath() + "/apps/Orvex_Agent/agent/bindingUI.jar").str();
    App* kirra = nullptr;
    App* starter = nullptr;
    struct PathRestore {
        std::string old = std::getenv("PATH") ? std::getenv("PATH") : "";
        ~PathRestore() { setenv("PATH", old.c_str(), 1); }
    } pathRestore;
    // What a recording stand-in wrote, one line each, once it is all there.
    const auto linesOf = [](const fs::path& file) {
        std::vector<std::string> lines;
        std::ifstream read(file);
        for (std::string line; std::getline(read, line);)
            lines.push_back(line);
        return lines;
    };
    const auto recorder = [](const fs::path& script, const fs::path& record, const char* then) {
        fs::create_directories(script.parent_path());
        std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << record.string() << ".part'\nmv '"
                              << record.string() << ".part' '" << record.string() << "'\n" << then;
        fs::permissions(script, fs::perms::owner_all);
    };
    std::vector<Row> rows = {
        // --- The tile's actions and its menu ---
        {"action", "AppStart", "a click on the tile's icon",
         [&] { clickOn(front("plain")->getIcon()); },
         // The start runs to its end: a tile refuses its menu while an
         // operation of its app runs, which a loaded machine makes long.
         [&] {
             return fs::exists((AppManager::getAppsPath() + "/plain/started").str()) && !(plain->getStatus() & 0xFF00);
         }},
        {"root event", "hoverApp", "the pointer entering the tile's icon",
         [&] {
             mainView->getStatusText()->setText(UString());
             const UPoint p = centre(front("web")->getIcon());
             input->move(p.x - 1, p.y - 1);
             input->move(p.x, p.y);
         },
         [&] { return status() == "http://127.0.0.1:9"; }},
        {"root event", "hoverApp (null)", "the pointer leaving the tile's icon",
         [&] {
             input->move(3, wnd->getRootGroup()->getRect().bottom - 3);
             input->move(2, wnd->getRootGroup()->getRect().bottom - 2);
         },
         [&] { return status().empty(); }},
        {"action", "AppDetail", "the tile's menu",
         [&] { choose(front("plain")->getIcon(), "AppDetail"); },
         // Shown under "AppEdit" in a tab.
         [&] { return shownView<AppEditView>("plain") != nullptr; }},
        {"action", "AppRename", "the tile's menu",
         [&] {
             before = marked(front("plain"));
             choose(before->getIcon(), "AppRename");
         },
         [&] { return tile("plain")->findChild(UString("#AppName"), false) != nullptr; }},
        {"action", "AppCheck", "the tile's menu (an app with a codebase)",
         [&] {
             // The rename left open ends unchanged; its notice reloads the
             // grid half a second later, which must not fall among the next
             // rows' menus. A second end of the same edit dies with its tile.
             if (tile("plain") == before && !renewed("plain")) {
                 // The caption hides while the edit is open.
                 bool open = false;
                 for (int32_t i = 0; i < before->getChildCount(); ++i)
                     if (UShape* c = before->getChild(i); dynamic_cast<UText*>(c) && !dynamic_cast<UEdit*>(c))
                         open = c->isHidden();
                 if (open && before->findChild(UString("#AppName"), false))
                     before->commitRename();
             }
             ASSERT_TRUE(pumpUntil([&] { return renewed("plain"); }));
             settle();
             spoilCount();
             choose(front("coded")->getIcon(), "AppCheck");
         },
         [&] { return box().find("N-coded") != std::string::npos || !box("U_QUESTION").empty(); }},
        {"root event", "checkApp_OK", "the per-app controller after its check",
         [&] {},
         [&] { return updatableCountIsTold(); }},
        {"action", "AppUpgrade", "the tile's menu (an update known)",
         [&] {
             coded->setStatus(0x2);
             pumpPending();
             spoilCount();
             choose(front("coded")->getIcon(), "AppUpgrade");
         },
         // The upgrade's final record reaches the main controller, whose view
         // counts the updatable apps again.
         [&] { return updatableCountIsTold() && !(coded->getStatus() & 0xFF00); }},
        {"action", "AppShortcut", "the tile's menu",
         [&] { choose(front("plain")->getIcon(), "AppShortcut"); },
         [&] { return box().rfind("AppShortcut", 0) == 0; }},
        {"action", "AppClearCache", "the tile's menu (an app opened at an address)",
         [&] { choose(front("web")->getIcon(), "AppClearCache"); },
         [&] { return box().rfind("[N-web]", 0) == 0; }},
        {"action", "AppRemove", "the tile's menu",
         [&] { choose(front("plain")->getIcon(), "AppRemove"); },
         [&] { return !box("U_QUESTION").empty(); }},
        {"action", "Export", "the tile's menu",
         [&] {
             boxes->chosenPath = UString();
             choose(front("plain")->getIcon(), "Export");
         },
         [&] { return !boxes->fileRequests.empty(); }},
        {"action", "Clone", "the tile's menu",
         [&] { choose(front("member1")->getIcon(), "Clone"); },
         // "installApp_Start" and "installApp_OK" of the main controller: the
         // grid gains the copy's tile.
         [&] { return copyTile("member1") != nullptr; }},
        {"action", "Retry", "the menu of a tile whose install failed",
         [&] {
             before = marked(front("failed"));
             choose(before->getIcon(), "Retry");
         },
         // The reinstall removes the app ("removeApp_OK": the grid drops its
         // tile) and installs its copy, which has nothing to install from.
         [&] { return !manager()->findApp(UString("failed")) && tile("failed") == nullptr; }},
        {"action", "SwitchToJre64", "the Java tile's menu",
         [&] {
             ThreadPool* pool = AppContext::getInstance(true)->getThreadPool();
             ASSERT_TRUE(pumpUntil([pool] { return pool->busyCount() == 0 && pool->pendingCount() == 0; }, 60000));
             pumpPending();
             osInfo->arch = UString("amd64");
             auto* javaController = dynamic_cast<JavaAppController*>(tile("java")->getController(false));
             ASSERT_NE(javaController, nullptr);
             javaController->setJreArch(JavaAppController::Jre32);
             before = marked(front("java"));
             choose(before->getIcon(), "SwitchToJre64");
             osInfo->arch = osArch;
         },
         // The switch's records reach the main controller: its view shows the
         // app's page anew at the start, and the switch ends.
         [&] { return renewed("java") && !(java->getStatus() & 0xFF00); }},
        {"action", "SwitchToJre32", "the Java tile's menu, the app on the 64-bit runtime",
         [&] {
             ThreadPool* pool = AppContext::getInstance(true)->getThreadPool();
             ASSERT_TRUE(pumpUntil([pool] { return pool->busyCount() == 0 && pool->pendingCount() == 0; }, 60000));
             pumpPending();
             osInfo->arch = UString("amd64");
             auto* javaController = dynamic_cast<JavaAppController*>(tile("java")->getController(false));
             ASSERT_NE(javaController, nullptr);
             javaController->setJreArch(JavaAppController::Jre64);
             before = marked(front("java"));
             choose(before->getIcon(), "SwitchToJre32");
             osInfo->arch = osArch;
         },
         [&] { return renewed("java") && !(java->getStatus() & 0xFF00); }},
        {"action", "updateIndicator", "a click on the tile's update dot",
         [&] {
             updatable->setStatus(0x2);
             pumpPending();
             clickOn(front("updatable")->findChild(UString("UEllipse#updateIndicator"), false));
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
        {"action", "dragApp", "the grid, after a drop",
         [&] {
             reloadGrid();
             placed = orderOf("plain");
             ASSERT_NE(placed, nullptr);
             placedX = placed->x;
             placedLine = placed->line;
             placedPage = placed->page;
             before = marked(tile("plain"));
             // Dropped below the last line of tiles.
             const UPoint from = centre(front("plain")->getIcon());
             const URect area = grid()->toWindowRect(grid()->getRect());
             drag({from, UPoint {from.x + 10, from.y + 10}, UPoint {area.left + 70, area.bottom - 30}});
         },
         // "refreshView": the grid rebuilt its page from the store's new place.
         [&] {
             const OrderInfoPtr now = orderOf("plain");
             return now && (now->x != placedX || now->line != placedLine || now->page != placedPage)
                 && renewed("plain");
         }},
        {"action", "AppAdd", "a click on the add tile's icon",
         [&] {
             controller->addActionListener([&heard](const UString& name) {
                 if (name == "AppAdd")
                     heard = "AppAdd heard";
                 return false;
             });
             auto* add = dynamic_cast<UGroup*>(grid()->findChild(UString("#ADD_APP"), true));
             ASSERT_NE(add, nullptr);
             clickOn(add->findChild(UString("#AppAdd"), true));
         },
         // The main controller shows "AppSearch" pushed on the navigation view.
         [&] { return heard == "AppAdd heard" && topView<AppSearchView>() != nullptr; }},

        // --- Groups: the tile, the overlay, the cover ---
        {"root event", "openAppGroup", "a click on a group tile",
         [&] {
             groupOf("member1", "member2");
             ASSERT_NE(groupTile(1), nullptr);
             clickOn(groupTile(1));
         },
         [&] { return opened() && opened()->getGroupId() == 1; }},
        {"attribute", "AppGroupId", "the opened group's controller, given the group when it opens",
         [&] {},
         // The opened group shows the members of the group its model names.
         [&] {
             UController* group = opened() ? opened()->getController(false) : nullptr;
             UModel* model = group ? group->getModel(false) : nullptr;
             return model && model->getAttribute(UString("AppGroupId")).toInt() == 1 && openedTile("member1")
                 && openedTile("member2");
         }},
        {"action", "SortByName (opened group)", "the opened group's menu",
         [&] { choose(opened(), "SortByName"); },
         [&] {
             auto* group = dynamic_cast<AppSubGroupController*>(opened()->getController(false));
             return group && group->getSortKind() == 0;
         }},
        {"action", "dragApp (opened group)", "the opened group, after a drop inside it",
         [&] {
             ASSERT_NE(openedTile("member1"), nullptr);
             ASSERT_NE(openedTile("member2"), nullptr);
             const UPoint from = centre(openedTile("member1")->getIcon());
             const UPoint second = centre(openedTile("member2")->getIcon());
             drag({from, UPoint {from.x + 10, from.y + 10}, UPoint {second.x + 30, second.y}});
         },
         // Sorted by position, "refreshView" rebuilt the opened group's page.
         [&] {
             auto* group = opened() ? dynamic_cast<AppSubGroupController*>(opened()->getController(false)) : nullptr;
             const AppGroupInfoPtr members = AppOrderStore::getInstance()->getGroup(1);
             return group && group->getSortKind() == 2 && members && members->apps.size() == 2
                 && members->apps[0]->id == "member2";
         }},
        {"root event", "closeGroupView", "a click on the cover",
         [&] {
             ASSERT_NE(mainView->getCoverView(), nullptr);
             const URect r = mainView->getCoverView()->toWindowRect(mainView->getCoverView()->getRect());
             input->move(r.left + 5, r.bottom - 5);
             input->press(r.left + 5, r.bottom - 5);
             input->release(r.left + 5, r.bottom - 5);
         },
         [&] { return opened() == nullptr; }},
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
         // The group controller finds its group by its model's "AppGroupId".
         [&] { return AppOrderStore::getInstance()->getGroup(1)->name == "Renamed"; }},
        {"action", "dragremove", "the opened group, a tile dragged out of it",
         [&] {
             clickOn(groupTile(1));
             ASSERT_TRUE(pumpUntil([&] { return opened() && openedTile("member1"); }));
             settle();
             const UPoint from = centre(openedTile("member1")->getIcon());
             const UPoint origin = opened()->getWindowOrigin();
             drag({from, UPoint {from.x + 10, from.y + 10}, UPoint {origin.x - 40, origin.y + 80}});
         },
         // The group's controller sends "refreshApps" to the main controller:
         // the grid shows the app's own tile again.
         [&] {
             const OrderInfoPtr entry = orderOf("member1");
             return entry && entry->groupid == 0 && tile("member1") != nullptr;
         }},
        {"action", "refreshApps", "the grid, before its reload",
         [&] {
             if (opened())
                 mainView->onEvent(UString("closeGroupView"), UValue::null());
             list("late");
             grid()->reloadPages();
         },
         [&] { return orderOf("late") != nullptr && tile("late") != nullptr; }},

        // --- The tile's rename and its notices ---
        {"named value", "AppNewName", "the tile's rename edit, at its end",
         [&] {
             AppView* shown = front("updatable");
             choose(shown->getIcon(), "AppRename");
             auto* edit = dynamic_cast<UEdit*>(shown->findChild(UString("#AppName"), false));
             ASSERT_NE(edit, nullptr);
             edit->setText(UString("Fresh name"));
             before = marked(shown);
             shown->commitRename();
         },
         [&] { return updatable->getLocalizedName() == "Fresh name"; }},
        {"root event", "appRename", "the tile, 500 ms after an accepted rename",
         [&] {},
         // The main view reloads the grid: the tile is made anew.
         [&] { return renewed("updatable"); }},
        // --- Attributes the tile follows ---
        {"attribute", "Status", "the app, an update bit set",
         [&] { plain->setStatus(0x2); },
         [&] { return tile("plain")->findChild(UString("UEllipse#updateIndicator"), false) != nullptr; }},
        {"attribute", "InstallProgress", "the app, during an operation",
         [&] {
             plain->setStatus(0x100);
             plain->setInstallProgress(40);
         },
         [&] { return tile("plain")->getProgressView() && tile("plain")->getProgressView()->getBar()->getPercent() == 40; }},
        {"attribute", "EventInfo", "the app, a step of its install",
         [&] { plain->setEventInfo(UString("1#Fetching parts")); },
         // The install's step on the main window's status line.
         [&] { return wnd->getRootGroup()->findChild(UString("#U_EVENTINFO"), false) != nullptr; }},
        {"root event", "refreshUpdatedApps", "the tile, 1000 ms after its operation ended",
         [&] {
             spoilCount();
             plain->setStatus(0);
         },
         [&] { return updatableCountIsTold() && tile("plain")->getProgressView() == nullptr; }},
        {"attribute", "Icon", "the app, a new icon",
         [&] {
             fs::copy_file(icon.str(), plain->getPath().str() + "/fresh.png");
             plain->setIcon(UString("fresh.png"));
         },
         [&] { return tile("plain")->getIcon()->getSrc() == plain->getIconPath(false); }},

        // --- The detail tab and the tab bar ---
        {"show name", "AppEdit", "the per-app controller's \"AppDetail\"",
         [&] { detail = openDetail("warm"); },
         [&] { return detail && shownView<AppEditView>("warm") == detail; }, true},
        {"attribute", "editable", "the edit controller's copy of a listed app",
         [&] {},
         // The tab of an app the catalogue holds offers its commands.
         [&] {
             UModel* model = editController(detail)->getModel(false);
             return model && model->getAttribute(UString("editable")).toBool()
                 && buttonWithId("AppRewarm", detail) != nullptr;
         },
         true},
        {"action", "ChangeIcon", "the detail tab's button",
         [&] {
             settlePage(detail);
             // The icon changes in the tab's edit mode.
             clickOn(buttonWithText("EditMode", detail));
             boxes->chosenPath = icon;
             clickOn(buttonWithId("ChangeIcon", detail));
         },
         // "iconChanged": the tab shows the copied icon.
         [&] {
             auto* shown = dynamic_cast<UImage*>(detail->findChild(UString("UImage#appIcon"), true));
             return shown && shown->getSrc().endsWith("/warm/icon.png");
         },
         true},
        {"named value", "NameEng", "the detail tab's rename edit, under the language's name key",
         [&] {
             renameInDetail(detail, "Bound");
         },
         [&] {
             UModel* model = editController(detail)->getModel(false);
             return model && model->getAttribute(UString("NameEng")).toString() == "Bound";
         },
         true},
        {"action", "AppRewarm (detail tab)", "the detail tab's button",
         [&] { clickOn(buttonWithId("AppRewarm", detail)); },
         // "startwarm": the button waits; the warm start runs the app.
         [&] {
             UShape* warm = detail->findChild(UString("#AppRewarm"), true);
             return warm && warm->isDisabled() && fs::exists(warmStarted);
         },
         true},
        {"controller event", "appWarm_changed", "the edit controller, the warm start over",
         [&] {},
         // The warm buttons follow the warm app.
         [&] {
             UShape* cancel = detail->findChild(UString("#CancelWarm"), true);
             auto* warm = dynamic_cast<UButton*>(detail->findChild(UString("#AppRewarm"), true));
             return cancel && !cancel->isDisabled() && warm && warm->getText() == "AppRewarm";
         },
         true},
        {"action", "CancelWarm", "the detail tab's button",
         [&] {
             closeBoxes();
             clickOn(buttonWithId("CancelWarm", detail));
         },
         [&] {
             auto* warm = dynamic_cast<UButton*>(detail->findChild(UString("#AppRewarm"), true));
             return warm && warm->getText() == "AppWarm";
         },
         true},
        {"action", "AppOpen", "the detail tab's button",
         [&] {
             fs::remove(warmStarted);
             // The header's action button reads "Open" for an idle app.
             clickOn(buttonWithText("Open", detail));
         },
         [&] { return fs::exists(warmStarted); }, true},
        {"action", "CloseTabOther", "the tab bar's menu",
         [&] {
             ASSERT_NE(openExport(), nullptr);
             chooseOnTab("Native#AppsExportController", "CloseTabOther");
         },
         [&] { return shownView<AppEditView>() == nullptr && shownView<AppsExportView>() != nullptr; }, true},
        {"action", "CloseTab", "the tab bar's menu",
         [&] { chooseOnTab("Native#AppsExportController", "CloseTab"); },
         [&] { return shownView<AppsExportView>() == nullptr; }},
        {"action", "CloseTabLeft", "the tab bar's menu",
         [&] {
             // Three tabs: a detail tab, the export page, another detail tab.
             tile("plain")->getController(false)->execAction(UString("AppDetail"));
             ASSERT_TRUE(pumpUntil([&] { return shownView<AppEditView>("plain") != nullptr; }));
             ASSERT_NE(openExport(), nullptr);
             tile("coded")->getController(false)->execAction(UString("AppDetail"));
             ASSERT_TRUE(pumpUntil([&] { return shownView<AppEditView>("coded") != nullptr; }));
             pumpPending();
             chooseOnTab("Native#AppsExportController", "CloseTabLeft");
         },
         [&] {
             return shownView<AppEditView>("plain") == nullptr && shownView<AppsExportView>() != nullptr
                 && shownView<AppEditView>("coded") != nullptr;
         },
         true},
        {"action", "CloseTabRight", "the tab bar's menu",
         [&] { chooseOnTab("Native#AppsExportController", "CloseTabRight"); },
         [&] { return shownView<AppEditView>("coded") == nullptr && shownView<AppsExportView>() != nullptr; }},
        {"attribute", "changeName", "the edit controller, a save after a rename",
         [&] {
             detail = openDetail("coded");
             ASSERT_NE(detail, nullptr);
             settlePage(detail);
             clickOn(buttonWithText("EditMode", detail));
             renameInDetail(detail, "Saved name");
             clickOnChangesBar(detail, "Save");
         },
         [&] {
             UModel* model = editController(detail)->getModel(false);
             return model && model->getAttribute(UString("changeName")).toBool()
                 && coded->getLocalizedName() == "Saved name";
         },
         true},
        {"root event", "appRename (detail tab)", "the detail tab, closed after a name change",
         [&] {
             before = marked(tile("coded"));
             ASSERT_NE(before, nullptr);
             wnd->tabManager->closeTab(UString("Native#coded"));
         },
         // The main view reloads the grid: the tile is made anew.
         [&] { return shownView<AppEditView>("coded") == nullptr && renewed("coded"); }},
        {"attribute", "browser", "the edit controller, an embedded web app whose entry names \"edge\"",
         [&] {
             App* embedded = list("embweb", "LightApp", "", R"(<url main="http://127.0.0.1:9/e" browser="edge"/>)");
             embedded->setOpenMode(UString("embed"));
             reloadGrid();
             detail = openDetail("embweb");
         },
         // A page in a tab has no such browser: the choice falls on Chrome.
         [&] {
             auto* openBy = detail ? child<UShape>(detail, "openby") : nullptr;
             UModel* model = detail ? editController(detail)->getModel(false) : nullptr;
             return openBy && openBy->getValue() == "chrome" && model
                 && model->getAttribute(UString("openby")).toString() == "chrome";
         }},

        {"attribute", "Name", "the edit controller's copy, whose \"Name\" is not the English name",
         [&] {
             App* named = list("named");
             named->setAttribute(UString("NameEng"), UValue(UString("English named")));
             reloadGrid();
             detail = openDetail("named");
             ASSERT_NE(detail, nullptr);
             settlePage(detail);
             // The copy is made from the descriptor, which has no "Name": the
             // model gets one as a service record names an app.
             editController(detail)->getModel(false)->setAttribute(UString("Name"), UValue(UString("Served named")));
             // A change, then "Restore": the controller's "DATA_RESET" loads the
             // view from the model again.
             clickOn(buttonWithText("EditMode", detail));
             renameInDetail(detail, "Changed");
             clickOnChangesBar(detail, "Restore");
         },
         // The name line shows the model's "Name", not the English name.
         [&] {
             auto* shown = dynamic_cast<UText*>(detail->findChild(UString("UText#AppName"), true));
             UModel* model = editController(detail)->getModel(false);
             return shown && model && model->getAttribute(UString("Name")).toString() == "Served named"
                 && shown->getText() == UString("Served named");
         }},
        // --- The export and import pages ---
        {"show name", "AppsExport", "the main controller's menu",
         [&] { exporting = openExport(); },
         // "refreshData": the page lists the user's apps.
         [&] {
             if (!exporting || exporting->rows().empty())
                 return false;
             for (AppsExportItemView* row : exporting->rows())
                 if (row->getAppId() == "shipped")
                     return true;
             return false;
         },
         true},
        {"attribute", "selected", "the export row's box",
         [&] {
             settlePage(exporting);
             for (AppsExportItemView* row : exporting->rows())
                 if (row->getAppId() == "shipped")
                     clickOn(row->getCheckBox());
         },
         [&] { return shipped->getAttribute(UString("selected"), UValue(false)).toBool(); }, true},
        {"named value", "IncludeAppData", "the export page's box",
         [&] {
             UModel* model = exporting->getController(false)->getModel(true);
             ASSERT_TRUE(model->getAttribute(UString("IncludeAppData")).toBool()) << "the shell sets it";
             clickOn(child<UCheckBox>(exporting, "IncludeAppData"));
         },
         [&] { return !exporting->getController(false)->getModel(true)->getAttribute(UString("IncludeAppData")).toBool(); },
         true},
        {"action", "export", "the export page's button",
         [&] {
             boxes->chosenPath = test_files::u(package);
             clickOn(child<UShape>(exporting, "export"));
         },
         // "export_Start": the page closes its tab; the package is written.
         [&] {
             return shownView<AppsExportView>() == nullptr && ULocalization::tr(UString(box())).str()
                 == "The selected app(s) export succeeded." && fs::exists(package);
         }},
        {"show name", "AppsImport", "the main controller's menu",
         [&] {
             ASSERT_TRUE(manager()->removeApp(UString("shipped")));
             importing = openImport(package);
         },
         // "refreshData": the page lists the package's app as new.
         [&] { return importing && importing->rows().size() == 1 && importing->rows()[0]->getAppId() == "shipped"; },
         true},
        {"action", "import", "the import page's button",
         [&] {
             clickOn(importing->rows()[0]->getCheckBox());
             ASSERT_TRUE(importing->rows()[0]->getApp()->getAttribute(UString("selected"), UValue(false)).toBool());
             clickOn(child<UShape>(importing, "import"));
         },
         // "import_Start": the page closes its tab; the app comes back.
         [&] {
             return shownView<AppsImportView>() == nullptr && ULocalization::tr(UString(box())).str()
                 == "import app success!" && tile("shipped") != nullptr;
         }},

        // --- The add-app dialog ---
        {"show name", "AppSearch (pushed, animated)", "the main controller's \"AppAdd\"",
         [&] { clickAddTile(); },
         [&] { return (dialog = topView<AppSearchView>()) != nullptr; }, true},
        {"named value", "searchText", "the search edit, bound by its ID",
         [&] {
             peer.command("clearlog");
             // The market offer found can be tried on its web page.
             peer.answer("app/searchkey.rest",
                         R"({"flag":true,"errCode":0,"errMsg":"","extinfo":[)"
                         R"({"id":"a1","name":"Mail","isMarketApp":true,"slogan":"Mail for all"},)"
                         R"({"id":"m2","name":"Planner","isMarketApp":true,"slogan":"Plan the week",)"
                         R"("appURL":"https://market.example.test/m2","canTry":true,"canDirectTry":false}]})");
             fill(dialog->getSearchEdit(), "Mail");
         },
         [&] {
             return dialog->getController(false)->getModel(true)->getAttribute(UString("searchText")).toString()
                 == "Mail";
         },
         true},
        {"named value", "AppSearch", "the search edit's Enter (13)",
         [&] {},
         // "searchApps_OK": a page of the results is pushed under "AppSearch".
         [&] {
             results = topView<AppSearchView>();
             return results && results != dialog && searchRequests() == 1
                 && cardIds(results) == std::vector<std::string> {"a1", "m2"};
         },
         true},
        {"action", "Search", "the search page's button",
         [&] {
             peer.fail("*", "hold", "path=app/searchkey.rest count=1");
             results->getSearchEdit()->setText(UString("Plan"));
             results->getController(false)->onModelCommand(UString("searchText"), UValue(UString("Plan")));
             clickOn(buttonWithId("Search", results));
         },
         // "searchApps_Start": the wait box while the service is asked.
         [&] { return box("U_WAIT") == "Searching"; }, true},
        {"controller event", "searchApps_Fail", "the search controller, the service failing",
         [&] {
             // The held search has reached the service: a release before its
             // arrival would leave it held.
             ASSERT_TRUE(pumpUntil([&] { return searchRequests() == 2; }));
             peer.command("release");
             ASSERT_TRUE(pumpUntil([&] { return box("U_WAIT").empty(); }));
             peer.fail("*", "status", "path=app/searchkey.rest");
             clickOn(buttonWithId("Search", results));
         },
         [&] {
             return ULocalization::tr(UString(box())).str() == "App search failed! Please check your network.";
         },
         true},
        {"named value", "AppDetail (search)", "a click on a market app's card icon",
         [&] {
             peer.command("clear");
             ASSERT_NE(card(results, "m2"), nullptr);
             clickOn(card(results, "m2")->getIcon());
         },
         // Shown under "MarketAppInfo"; the page asks for its detail
         // ("getAppInfo") and rebuilds with it ("updateDetail").
         [&] {
             auto* page = shownView<MarketAppInfoView>("m2");
             auto* slogan = page ? child<UText>(page, "appSlogan") : nullptr;
             return slogan && slogan->getText() == "Plan the week";
         },
         true},
        {"action", "purchase", "the market page's button",
         [&] {
             browsers = std::make_unique<browser_test::BrowserStandIns>(packages / "browsers");
             browsers->install("xdg-open");
             auto* page = shownView<MarketAppInfoView>("m2");
             ASSERT_NE(page, nullptr);
             settlePage(page);
             clickOn(child<UButton>(page, "purchase"));
         },
         // Nobody is signed in: the browser opens the offer's own address.
         [&] {
             const std::vector<browser_test::Start> starts = browsers->starts();
             return starts.size() == 1
                 && starts[0].args == std::vector<std::string> {"https://market.example.test/m2"};
         },
         true},
        {"action", "trial", "the market page's button (an offer tried on its web page)",
         [&] {
             auto* page = shownView<MarketAppInfoView>("m2");
             ASSERT_NE(page, nullptr);
             ASSERT_NE(page->getTrialButton(), nullptr);
             clickOn(page->getTrialButton());
         },
         // The browser opens the offer's page; nothing is installed.
         [&] {
             const std::vector<browser_test::Start> starts = browsers->starts();
             return starts.size() == 2 && starts[1].args == std::vector<std::string> {"https://market.example.test/m2"}
                 && !manager()->findApp(UString("m2"));
         },
         true},
        {"action", "AppDetail (search card's menu)", "the menu on a market app's card icon",
         [&] {
             // The results page again, under the closed tab.
             wnd->tabManager->closeTab(UString("Native#m2"));
             ASSERT_TRUE(pumpUntil([&] { return shownView<MarketAppInfoView>("m2") == nullptr; }));
             if (wnd->navigationView->isHidden())
                 wnd->setTabAreaShown(false);
             ASSERT_EQ(topView<AppSearchView>(), results);
             settlePage(results);
             ASSERT_NE(card(results, "a1"), nullptr);
             choose(card(results, "a1")->getIcon(), "AppDetail");
         },
         // Shown under "MarketAppInfo" in its own tab.
         [&] { return shownView<MarketAppInfoView>("a1") != nullptr; }},
        {"action", "Import", "the add-app dialog's button beside \"Search\"",
         [&] {
             ASSERT_NE(dialog = importThroughDialog(packages, "one-app",
                                          "<app><id>pkg-app</id><name>Packaged</name><category>Tools</category>"
                                          "<version>1.0</version><start><profile><exe main=\"/bin/true\"/>"
                                          "</profile></start></app>"),
                       nullptr);
         },
         // The package's app on a pushed page of results.
         [&] {
             results = topView<AppSearchView>();
             return results && results != dialog && cardIds(results) == std::vector<std::string> {"pkg-app"};
         }},
        {"attribute", "MODEL-DESTROY", "an app of the catalogue, removed while a card shows it",
         [&] {
             list("doomed");
             // The service finds the user's own app: its card shows the
             // catalogue's object.
             peer.answer("app/searchkey.rest",
                         R"({"flag":true,"errCode":0,"errMsg":"","extinfo":[{"id":"doomed","name":"N-doomed"}]})");
             ASSERT_NE(dialog = openAddDialog(), nullptr);
             fill(dialog->getSearchEdit(), "doomed");
             ASSERT_TRUE(pumpUntil([&] {
                 results = topView<AppSearchView>();
                 return results && results != dialog && card(results, "doomed");
             }));
             doomed = card(results, "doomed");
             ASSERT_EQ(doomed->getApp(), manager()->findApp(UString("doomed")));
             ASSERT_TRUE(manager()->removeApp(UString("doomed")));
         },
         // The card, still on the page, lets the deleted app go.
         [&] {
             return !manager()->findApp(UString("doomed")) && topView<AppSearchView>() == results
                 && doomed->getApp() == nullptr;
         }},
        {"attribute", "Installable", "the results page, on each card it makes",
         [&] {
             // A packaged web app nobody installed: its card offers the
             // browser it opens in.
             ASSERT_NE(dialog = importThroughDialog(packages, "web-app",
                                          "<app><id>web-pkg</id><name>Web packaged</name><category>Tools</category>"
                                          "<version>1.0</version><start><profile><url main=\"http://127.0.0.1:9/w\"/>"
                                          "</profile></start></app>"),
                       nullptr);
         },
         [&] {
             results = topView<AppSearchView>();
             AppInfoView* shown = results && results != dialog ? card(results, "web-pkg") : nullptr;
             return shown && shown->isInstallable() && shown->findChild(UString("#openby"), true) != nullptr;
         }},

        // --- The store of the add-app dialog ---
        {"attribute", "market", "the store, on the page of each market category",
         [&] {
             std::string records;
             for (int i = 0; i < storeOffers; ++i)
                 records += std::string(i ? "," : "") + R"({"id":"mk)" + std::to_string(i) + R"(","name":"Offer )"
                            + std::to_string(i) + R"(","isMarketApp":true})";
             peer.command("clearlog");
             peer.answer("app/listmarketapptype.rest",
                         R"({"flag":true,"errCode":0,"errMsg":"","extinfo":[)" + records + "]}");
             ASSERT_NE(dialog = openAddDialog(), nullptr);
             AppCategoryView* store = dialog->getStoreView();
             ASSERT_NE(store, nullptr);
             // The service's categories give the tabs; a click on one shows
             // its page.
             UShape* tab = nullptr;
             ASSERT_TRUE(pumpUntil([&] { return (tab = itemShape(store->getTabRow(), "dev")) != nullptr; }));
             settle();
             clickOn(tab);
         },
         // The page asks the service for its type's offers, and its cards own
         // the market apps they show.
         [&] {
             category = storePage(dialog, "dev");
             if (!category || category->getLoadedCount() != storeOffers || category->getItemCache().empty())
                 return false;
             for (const auto& [index, item] : category->getItemCache()) {
                 auto* shown = dynamic_cast<AppCategoryItemView*>(item);
                 if (!shown || !shown->ownsApp())
                     return false;
             }
             return peer.lastRequest("app/listmarketapptype.rest").query["typeId"] == "dev";
         },
         true},
        {"attribute", "SinglePage", "the store, cleared on each category page",
         [&] {},
         // The offers spread over as many pages as they fill.
         [&] {
             const int32_t perPage = category ? category->getItemsPerPage() : 0;
             return perPage > 0 && !category->isSinglePage()
                 && category->getPageCount() == (storeOffers + perPage - 1) / perPage && category->getPageCount() > 1;
         }},

        // --- The main controller's own events ---
        {"root event", "removeApp_OK", "the main controller, a removal answered Yes",
         [&] {
             choose(front("late")->getIcon(), "AppRemove");
             ASSERT_TRUE(pumpUntil([&] { return !box("U_QUESTION").empty(); }));
             answerYes();
         },
         [&] { return tile("late") == nullptr && !manager()->findApp(UString("late")); }},
        {"action", "AppRewarm (tile's menu)", "the menu of a warm app's tile",
         [&] {
             // The app runs warm: alive, with no process the user started.
             App* warm = manager()->findApp(UString("warm"));
             ASSERT_NE(warm, nullptr);
             warm->terminate();
             ASSERT_TRUE(pumpUntil([&] { return !warm->isRunning(); }));
             fs::remove(warmStarted);
             manager()->asyncStartApp(UString("warm"), UString(), AppController::StartWarm, UString(), -1, nullptr);
             ASSERT_TRUE(pumpUntil(
                 [&] { return fs::exists(warmStarted) && warm->isRunning() && !warm->hasLiveProcess(); }));
             fs::remove(warmStarted);
             choose(front("warm")->getIcon(), "AppRewarm");
         },
         // The warm process is made anew.
         [&] { return box() == "[N-warm]App rewarm completed." && fs::exists(warmStarted); }},
        {"root event", "sortApps", "the main controller itself",
         [&] {
             browsers.reset();
             before = marked(front("coded"));
             controller->sendEvent(UString("sortApps"), UValue::null());
         },
         // The main view reloads the grid: the tile is made anew.
         [&] { return renewed("coded"); }},
        {"root event", "apps_reorder", "the main controller, the user's apps loaded after a login",
         [&] {
             before = marked(front("coded"));
             controller->onUserAppsLoaded(nullptr);
         },
         [&] { return renewed("coded"); }},
        {"root event", "logout_OK", "the main controller, at the end of a logout",
         [&] {
             UString challenge;
             ASSERT_EQ(ServerInvoker::getInstance()->parseLoginResponse(
                           UString(R"({"flag":true,"errCode":0,"sessionid":"s-1","accesstoken":"a",)"
                                   R"("extinfo":{"id":"10001","username":"alice"}})"),
                           challenge),
                       0);
             controller->sendEvent(UString("login_OK"), UValue::null());
             auto* name = dynamic_cast<UText*>(wnd->getStatusBar()->findChild(UString("UText#Login"), false));
             ASSERT_NE(name, nullptr);
             ASSERT_TRUE(pumpUntil([&] { return name->getText() == "alice"; }));
             before = marked(front("coded"));
             controller->onLogoutDone(0);
         },
         // The status bar names nobody; the grid is reloaded.
         [&] {
             auto* name = dynamic_cast<UText*>(wnd->getStatusBar()->findChild(UString("UText#Login"), false));
             return name && name->getText() == "Login" && renewed("coded");
         }},

        // --- A Kirra client's tile ---
        {"action", "AppRunAsAdmin", "the Kirra tile's menu",
         [&] {
             recorder(packages / "bin/pkexec", pkexecAsked, "exec \"$@\"\n");
             setenv("PATH", ((packages / "bin").string() + ":" + pathRestore.old).c_str(), 1);
             recorder(javaHome / "bin/java", javaAsked, "");
             // The Java entry names the client's runtime; the warmable program
             // entry is the one an administrator start picks.
             kirra = list("kirra", "KirraApp", "",
                          "<java main=\"erp.Main\" jrepath=\"" + javaHome.string() + "\"/><exe main=\""
                              + std::string(ORVEX_PEER_DIR) + "/orvex-process-peer\" warmable=\"1\" commandline=\"--touch "
                              + kirraStarted + " --sleep 300\"/>");
             kirra->setCodebase(UString("http://127.0.0.1:9/kirra"));
             reloadGrid();
             choose(front("kirra")->getIcon(), "AppRunAsAdmin");
         },
         // The start went through pkexec, which ran the program.
         [&] {
             return fs::exists(pkexecAsked) && fs::exists(kirraStarted) && !(kirra->getStatus() & 0xFF00)
                 && linesOf(pkexecAsked)
                 == std::vector<std::string> {std::string(ORVEX_PEER_DIR) + "/orvex-process-peer", "--touch",
                                              kirraStarted, "--sleep", "300"};
         }},
        {"action", "BindKVOUser", "the Kirra tile's menu, signed in with the binding program present",
         [&] {
             UString challenge;
             ASSERT_EQ(ServerInvoker::getInstance()->loginWithPassword(UString("demo"), UString("pw"), challenge), 0);
             ASSERT_TRUE(ServerInvoker::getInstance()->isLoggedIn());
             fs::create_directories(fs::path(bindingJar).parent_path());
             std::ofstream(bindingJar) << "PK";
             listed.push_back("Orvex_Agent");
             choose(front("kirra")->getIcon(), "BindKVOUser");
         },
         // The binding dialog runs on the client's own runtime.
         [&] {
             if (!fs::exists(javaAsked))
                 return false;
             const std::vector<std::string> args = linesOf(javaAsked);
             return args.size() == 5 && args[0] == "-jar" && args[1] == bindingJar
                 && args[2] == kirra->getInstallDir().str() && args[4] == "http://127.0.0.1:9/kirra";
         }},
        // The same two from the detail tab, whose buttons a Kirra app on the
        // client's starter offers.
        {"action", "AppRunAsAdmin (detail tab)", "the detail tab's button of a Kirra app on the starter",
         [&] {
             fs::remove(pkexecAsked);
             fs::remove(javaAsked);
             starter = list("starter", "KirraApp", "",
                            "<java main=\"kirra.starter.test.JStarter\" jrepath=\"" + javaHome.string() + "\"/>");
             starter->setCodebase(UString("http://127.0.0.1:9/starter"));
             reloadGrid();
             detail = openDetail("starter");
             ASSERT_NE(detail, nullptr);
             settlePage(detail);
             UShape* button = buttonWithId("AppRunAsAdmin", detail);
             ASSERT_NE(button, nullptr);
             clickOn(button);
         },
         [&] {
             // On the client's starter the administrator start is the Java entry's
             // (the java that pkexec ran has written its own record too, so that
             // the next row's record is the binding's alone).
             if (!fs::exists(pkexecAsked) || !fs::exists(javaAsked) || (starter->getStatus() & 0xFF00))
                 return false;
             const std::vector<std::string> args = linesOf(pkexecAsked);
             return !args.empty() && args.front() == (javaHome / "bin/java").string()
                 && std::find(args.begin(), args.end(), "-DisAdmin=Y") != args.end()
                 && args.back() == "kirra.starter.test.JStarterOrvex";
         },
         true},
        {"action", "BindKVOUser (detail tab)", "the detail tab's button, signed in with the binding program present",
         [&] {
             fs::remove(javaAsked);
             UShape* button = buttonWithId("BindKVOUser", detail);
             ASSERT_NE(button, nullptr);
             clickOn(button);
         },
         [&] {
             if (!fs::exists(javaAsked))
                 return false;
             const std::vector<std::string> args = linesOf(javaAsked);
             return args.size() == 5 && args[0] == "-jar" && args[1] == bindingJar
                 && args[2] == starter->getInstallDir().str() && args[4] == "http://127.0.0.1:9/starter";
         }},
    };

    // The values the detail tab binds by ID, each control changed as the user
    // does in the tab's edit mode, and awaited in the edit controller's model.
    // Each app's kind shows its own controls.
    enum Change { Rename, Type, Pick, Tick };
    const struct {
        const char* name;
        const char* app;
        Change how;
        const char* input;    // the typed text or the radio's item
        const char* expected;
        const char* language = "English";
        // The bar of unsaved changes covers the tab's last rows when they fit
        // the window: the user saves, and the bar goes.
        bool saveFirst = false;
    } bound[] = {
        {"NameHans", "javaset", Rename, "Simplified", "Simplified", "zh-Hans"},
        {"NameHant", "javaset", Rename, "Traditional", "Traditional", "zh-Hant"},
        {"OpenMode", "javaset", Pick, "embed", "embed"},
        {"Enterprise", "javaset", Type, "Acme", "Acme"},
        {"Project", "javaset", Type, "Ledger", "Ledger"},
        {"ProjectVersion", "javaset", Type, "2.1", "2.1"},
        {"maxMemory", "javaset", Type, "1024", "1024"},
        {"minMemory", "javaset", Type, "256", "256"},
        {"permMemory", "javaset", Type, "128", "128"},
        {"jvmargs", "javaset", Type, "-Xss2m", "-Xss2m"},
        {"cmdargs", "javaset", Type, "--fast", "--fast"},
        {"proxyPolicy", "kirraset", Pick, "use_system_proxy", "use_system_proxy"},
        {"AutoUpdate", "kirraset", Tick, "", "1", "English", true},
        {"AutoClean", "kirraset", Tick, "", "1", "English", true},
        {"openby", "web", Pick, "ie", "ie"},
        {"trustedSite", "web", Tick, "", "1"},
        {"compatibleMode", "web", Tick, "", "1"},
        // Away from Internet Explorer the Flash box shows.
        {"openby", "web", Pick, "chrome", "chrome"},
        {"useFlash", "web", Tick, "", "1"},
    };
    std::string detailOf;
    for (size_t i = 0; i < std::size(bound); ++i) {
        const auto c = bound[i];
        rows.push_back(
            {"named value", c.name, "the detail tab's control bound by its ID",
             [&, c] {
                 if (detailOf != c.app) {
                     closeTabs();
                     if (c.app == std::string("javaset"))
                         list("javaset", "JavaApp", "", R"(<java main="erp.Main"/>)");
                     else if (c.app == std::string("kirraset"))
                         list("kirraset", "KirraApp", "", R"(<java main="erp.Main"/>)");
                     reloadGrid();
                     detail = openDetail(c.app);
                     ASSERT_NE(detail, nullptr);
                     settlePage(detail);
                     detailOf = c.app;
                     clickOn(buttonWithText("EditMode", detail));
                 }
                 if (c.saveFirst) {
                     UGroup* root = detail->getWindow()->getRootGroup();
                     UButton* save = buttonWithText("Save", root);
                     ASSERT_NE(save, nullptr);
                     settle();
                     clickOn(save);
                     ASSERT_TRUE(pumpUntil([&] { return !buttonWithText("Save", root); })) << "the bar stays";
                 }
                 switch (c.how) {
                 case Rename: {
                     // The edit of a rename before goes a moment after its end.
                     ASSERT_TRUE(pumpUntil([&] { return !detail->findChild(UString("UEdit#ShowAppName"), true); }));
                     inSight(detail, buttonWithId("AppRename", detail));
                     clickOn(buttonWithId("AppRename", detail));
                     UEdit* edit = nullptr;
                     ASSERT_TRUE(pumpUntil([&] {
                         return (edit = dynamic_cast<UEdit*>(detail->findChild(UString("UEdit#ShowAppName"), true)))
                             && edit->isEditing();
                     }));
                     // The name goes under the key of the language shown when
                     // the edit ends.
                     AppContext::getInstance(true)->getLocalization()->setLanguage(c.language);
                     ui_test::SyntheticInput keys(*edit->getWindow());
                     edit->setText(UString());
                     for (const char* at = c.input; *at; ++at)
                         keys.key(gdk_unicode_to_keyval(static_cast<guint32>(*at)));
                     keys.key(GDK_KEY_Return);
                     const bool ended = pumpUntil([&] {
                         return !detail->findChild(UString("UEdit#ShowAppName"), true) || !edit->isEditing();
                     });
                     AppContext::getInstance(true)->getLocalization()->setLanguage("English");
                     ASSERT_TRUE(ended);
                     break;
                 }
                 case Type:
                     typeInto(detail, child<UEdit>(detail, c.name), c.input);
                     break;
                 case Pick: {
                     auto* radio = child<URadio>(detail, c.name);
                     ASSERT_NE(radio, nullptr);
                     UShape* item = itemShape(radio, c.input);
                     ASSERT_NE(item, nullptr) << c.input;
                     inSight(detail, item);
                     clickOn(item);
                     break;
                 }
                 case Tick: {
                     UShape* box = nullptr;
                     ASSERT_TRUE(pumpUntil([&] { return (box = child<UCheckBox>(detail, c.name)) != nullptr; }));
                     inSight(detail, box);
                     // The box's square takes the click.
                     clickOn(static_cast<UGroup*>(box)->findChild(UString("UImage"), false));
                     pumpPending();
                     break;
                 }
                 }
             },
             [&, c] {
                 UModel* model = detail ? editController(detail)->getModel(false) : nullptr;
                 return model && model->getAttribute(UString(c.name)).toString() == c.expected;
             },
             i + 1 < std::size(bound)});
    }

    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.channel) + " \"" + row.name + "\" from " + row.sender);
        row.raise();
        if (HasFatalFailure())
            return;
        EXPECT_TRUE(pumpUntil(row.reached, 30000)) << "not reached; the box: " << box();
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
