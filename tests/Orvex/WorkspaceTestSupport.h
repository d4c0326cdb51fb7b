#pragma once
// The workspace's tiles, overlays and grids in a real window on the test's X
// server, over a catalogue of the test's own: a stand-in of the main
// controller that hears the workspace's events and actions, apps listed for
// the signed-in user, and screenshots probed at their pixels.
#include "AppContext.h"
#include "AppController.h"
#include "AppOrderStore.h"
#include "AppsPageController.h"
#include "AppTestSupport.h"
#include "AppView.h"
#include "AppsPageView.h"
#include "UIWindowSupport.h"
#include "UShellHooks.h"
#include "UText.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace workspace_test {

// Hears what the workspace tells the main controller.
class RootProbe : public UController {
public:
    RootProbe()
    {
        setEventHandler([this](UController*, const UString& name, const UValue& value) {
            events.emplace_back(name.str(), value.kind() == UValue::Null ? std::string("null") : value.toString().str());
            return 1;
        });
    }
    int execAction(const UString& name) override
    {
        actions.push_back(name.str());
        return 1;
    }
    int count(const std::string& name) const
    {
        int n = 0;
        for (const auto& event : events)
            n += event.first == name;
        return n;
    }

    std::vector<std::pair<std::string, std::string>> events;
    std::vector<std::string> actions;
};

// A descriptor of an app whose one execute entry starts the process stand-in.
inline std::string exeDescriptor(const std::string& id, const std::string& name)
{
    return "<app><id>" + id + "</id><name>" + name + "</name><openMode>disembed</openMode>"
           "<start><profile><exe main=\"" + std::string(ORVEX_PEER_DIR) + "/orvex-process-peer\""
           " commandline=\"--sleep 120000\"/></profile></start></app>";
}

class WindowFixture : public app_test::CatalogueTest {
protected:
    void SetUp() override
    {
        CatalogueTest::SetUp();
        // The grid keeps its order files in the work folder: one of the test's own.
        oldWorkPath = AppContext::getInstance(true)->getWorkPath();
        AppContext::getInstance(true)->setWorkPath(test_files::u(test_files::freshFolder() / "work"));
        forgetArrangementFiles();
        app_test::setLanguage("English");
        AppManager::setUserAppTest([](const UString&, const UString&) { return true; });
        AppManager::getInstance()->setActivationPause([](int32_t) {});
        ASSERT_TRUE(ui_test::openFocusedWindow(wnd, URect(0, 0, 800, 600))) << "no window on the test's X server";
        origin = wnd.clientToScreen(UPoint {0, 0});
        UShellHooks::setMainController(&root);
        AppView::resetAutoUpgrades();
    }
    void TearDown() override
    {
        // A task the test started (a save's upload) may still ask the window
        // for a box: the loop runs while it ends.
        EXPECT_TRUE(ui_test::pumpUntil([] {
            UTaskManager* tasks = UTaskManager::getInstance();
            return !tasks || tasks->getRunningCount() == 0;
        }, 60000));
        UShellHooks::setMainController(nullptr);
        wnd.getRootGroup()->removeAllChildren(true);
        wnd.destroyWindow();
        ui_test::pumpPending();
        AppController::setClock(nullptr);
        AppController::setDefaultAppsSetup(nullptr);
        AppOrderStore::getInstance()->clearOrders();
        AppOrderStore::getInstance()->clearGroups();
        forgetArrangementFiles();
        CatalogueTest::TearDown();
        AppContext::getInstance(true)->setWorkPath(oldWorkPath);
    }

    // No order or group file of an earlier test is read back.
    static void forgetArrangementFiles()
    {
        std::error_code ignored;
        const std::filesystem::path work(AppContext::getInstance(true)->getWorkPath().str());
        for (const char* name : {"apporder.xml", "appgroup.xml"})
            std::filesystem::remove(work / name, ignored);
        for (std::filesystem::recursive_directory_iterator it(work / "users", ignored), end; !ignored && it != end;
             it.increment(ignored)) {
            const std::string name = it->path().filename().string();
            if (name == "apporder.xml" || name == "appgroup.xml")
                std::filesystem::remove(it->path(), ignored);
        }
    }

    // A drag with the X server's own pointer: pressed at the first point,
    // moved through the others, released at the last (window coordinates).
    // Each step is seen by the window before the next is made.
    void xDrag(const std::vector<UPoint>& path, const std::function<void()>& beforeRelease = {})
    {
        ui_test::PointerEventsSeen seen;
        const auto step = [&](const std::function<void()>& make) {
            const int before = seen.count();
            make();
            ui_test::xSettle();
            EXPECT_TRUE(ui_test::pumpUntil([&] { return seen.count() > before; })) << "a pointer step not seen";
        };
        const auto moveTo = [&](const UPoint& p) {
            step([&] { ui_test::xPointerMove(origin.x + p.x, origin.y + p.y); });
        };
        moveTo(path.front());
        step([] { ui_test::xPointerButton(true); });
        for (size_t i = 1; i < path.size(); ++i)
            moveTo(path[i]);
        if (beforeRelease)
            beforeRelease();
        step([] { ui_test::xPointerButton(false); });
        settle();
    }

    App* listExe(const std::string& id, const std::string& name, const char* className = "App")
    {
        uptr<App> app = app_test::appFromText(exeDescriptor(id, name), className);
        // Its programs start in its install folder.
        std::filesystem::create_directories((AppManager::getAppsPath() + "/" + app->getId()).str());
        App* raw = app.get();
        EXPECT_TRUE(manager()->addApp(app, false));
        return raw;
    }

    // The apps grid as the home view makes it, at the window's top left; its
    // page area (inside the flow's margins 50, 50, 46, 20) is 600 x 300:
    // 4 columns of 136 px, 2 rows of 144 px. Reloaded (the store rebuilt from
    // the catalogue and the files), or showing the store as it stands.
    AppsPageView* addGrid(bool reload)
    {
        auto* grid = new AppsPageView();
        grid->setController(new AppsPageController(), true);
        grid->setID(UString("AppsPageView"));
        grid->setBounds(URect(0, 0, 700, 366));
        wnd.getRootGroup()->addChild(grid);
        if (reload)
            grid->reloadPages();
        else
            grid->onEvent(UString("refreshView"), UValue::null());
        settle();
        return grid;
    }
    // The app ids of the group's members, in their order.
    static std::vector<std::string> membersOf(int groupId)
    {
        std::vector<std::string> ids;
        if (AppGroupInfoPtr group = AppOrderStore::getInstance()->getGroup(groupId))
            group->forEachApp([&](const OrderInfoPtr& member) {
                ids.push_back(member->id.str());
                return true;
            });
        return ids;
    }

    // The app's tile, as the grid makes it, at (left, top) of the window.
    AppView* showTile(App* app, int left = 20, int top = 20)
    {
        auto* tile = new AppView(false);
        tile->setID(UString("PV_") + app->getId());
        tile->setController(AppsPageView::makeTileController(app).release(), true);
        tile->setBounds(URect(left, top, left + 114, top + 104));
        wnd.getRootGroup()->addChild(tile);
        wnd.getRootGroup()->relayout();
        settle();
        return tile;
    }

    // Everything queued has run and the window has painted.
    void settle()
    {
        ui_test::pumpPending();
        wnd.getRootGroup()->repaintNow();
        ui_test::pumpPending();
    }
    uint32_t pixel(int x, int y) { return ui_test::screenPixel(origin.x + x, origin.y + y); }
    // Any pixel of the rectangle darker than the level in every channel.
    bool hasDarkPixel(const URect& r, int level)
    {
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x) {
                const uint32_t p = pixel(x, y);
                if (int((p >> 16) & 0xFF) < level && int((p >> 8) & 0xFF) < level && int(p & 0xFF) < level)
                    return true;
            }
        return false;
    }

    // The first and last rows of the rectangle (window coordinates) that hold
    // a pixel darker than the level in every channel: where a text's ink
    // begins and ends. {-1, -1} without any.
    std::pair<int, int> inkRows(const URect& r, int level = 0xE0)
    {
        std::pair<int, int> rows {-1, -1};
        const auto dark = [level](uint32_t p) {
            return int((p >> 16) & 0xFF) < level && int((p >> 8) & 0xFF) < level && int(p & 0xFF) < level;
        };
        for (int y = r.top; y < r.bottom; ++y)
            if (ui_test::countScreenPixels(URect(origin.x + r.left, origin.y + y, origin.x + r.right, origin.y + y + 1),
                                           dark) > 0) {
                if (rows.first < 0)
                    rows.first = y;
                rows.second = y;
            }
        return rows;
    }
    // How many rows of ink the text shows when nothing clips it: the same
    // style, font size and text, alone in a tall box at the window's bottom
    // left.
    int freeInkHeight(UText* like)
    {
        auto* free = new UText(like->getText(), like->getStyleName());
        free->setFontSize(like->getFontSize());
        free->setFill(static_cast<int32_t>(0xFFFFFFFF));
        const URect box(0, 480, 400, 560);
        free->setBounds(box);
        wnd.getRootGroup()->addChild(free);
        settle();
        const std::pair<int, int> rows = inkRows(box);
        free->removeFromParent();
        delete free;
        settle();
        return rows.first < 0 ? 0 : rows.second - rows.first + 1;
    }

    UWnd wnd;
    ui_test::SyntheticInput input {wnd};
    UPoint origin;
    RootProbe root;
    UString oldWorkPath;
};

} // namespace workspace_test
