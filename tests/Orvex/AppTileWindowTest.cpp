// App tiles and their progress overlays in a real window, probed on
// screenshots: icon, caption and update dot, the menu button and the status
// bar's tooltip on hover, the overlay through an install and a failure, the
// status line, the rename in place, and the automatic upgrade a tile starts.
#include "WorkspaceTestSupport.h"

#include "AppInfoView.h"
#include "Installer.h"
#include "ProgressView.h"
#include "UEdit.h"
#include "UEllipse.h"
#include "UImage.h"
#include "UInfoBox.h"
#include "UMenu.h"
#include "UProgressBar.h"
#include "UText.h"

#include <atomic>

using namespace workspace_test;

namespace {

// Drives app tiles in a real window by changing an app's status, progress or event info, or by
// sending pointer messages, then checks the widget tree and, for several tests, the pixels drawn.
// A tile built by showTile watches its App, so most tests change the App, pump pending messages,
// and only then look at the tile; pixel probes come after settle. Work that ends later, such as
// the overlay's removal or a pooled upgrade, is waited for with pumpUntil or waitForIdlePool. The
// last test needs no window and checks the mapping from status to operation text directly.
class AppTileWindowTest : public WindowFixture {
protected:
    // The pointer moved there, as the window hears it.
    void hover(int x, int y) { wnd.sendMessage(WM_MOUSEMOVE, 0, makePointParam(x, y)); }
    // Looks the dot up by class and ID; the result is null when the tile has no dot, so tests also
    // use it to check presence.
    UEllipse* dotOf(AppView* tile)
    {
        return dynamic_cast<UEllipse*>(tile->findChild(UString("UEllipse#updateIndicator"), false));
    }
    // Returns the first direct child that is a text but not an edit. During a rename the tile
    // holds both the caption and the edit, and the edit must not be mistaken for the caption.
    UText* captionOf(AppView* tile)
    {
        for (int i = 0; i < tile->getChildCount(); ++i)
            if (auto* text = dynamic_cast<UText*>(tile->getChild(i)); text && !dynamic_cast<UEdit*>(text))
                return text;
        return nullptr;
    }
};

bool near(uint32_t a, uint32_t b, int tolerance = 24)
{
    return ui_test::nearColor(a, b, tolerance);
}

} // namespace

TEST_F(AppTileWindowTest, ATileShowsItsIconNameAndUpdateDot)
{
    App* app = listExe("ledger", "Ledger");
    app->setCategory(UString("LIGHT"));
    app->setStatus(0x2);
    AppView* tile = showTile(app, 20, 20);
    ASSERT_NE(tile->getIcon(), nullptr);
    EXPECT_EQ(tile->getIcon()->getID(), UString("AppStart"));
    // The icon is 74 px square in tile coordinates. With the tile at (20, 20) it covers 40 to 114
    // across and 22 to 96 down in the window, so the probe at tile point (28, 39) lies 8 px inside
    // its left edge at half height.
    EXPECT_EQ(tile->getIcon()->getRect(), URect(20, 2, 94, 76));
    EXPECT_EQ(captionOf(tile)->getText(), UString("Ledger"));
    ASSERT_NE(dotOf(tile), nullptr);
    settle();
    // The web app's built-in icon is blue; the dot at (85, 0) 11 px is red.
    EXPECT_TRUE(near(pixel(20 + 28, 20 + 39), 0xFF1A7CC6)) << std::hex << pixel(20 + 28, 20 + 39);
    EXPECT_TRUE(near(pixel(20 + 90, 20 + 5), 0xFFFF0000)) << std::hex << pixel(20 + 90, 20 + 5);
    EXPECT_TRUE(hasDarkPixel(URect(20, 20 + 80, 20 + 114, 20 + 104), 0xB0)) << "the caption's letters";
    EXPECT_EQ(tile->getProgressView(), nullptr);

    app->setStatus(0);
    // The tile reacts to the new status while pending messages run, so the dot is looked for only
    // after the pump.
    ui_test::pumpPending();
    EXPECT_EQ(dotOf(tile), nullptr);
    settle();
    EXPECT_FALSE(near(pixel(20 + 90, 20 + 5), 0xFFFF0000));
}

TEST_F(AppTileWindowTest, HoveringTheIconShowsTheMenuButtonAndTheTooltip)
{
    App* app = listExe("ledger", "Ledger");
    AppView* tile = showTile(app, 20, 20);
    // Tile point (57, 39) is the icon's centre: (20 + 94) / 2 and (2 + 76) / 2.
    hover(20 + 57, 20 + 39);
    // This has to be an ASSERT, since the next line reads events.back(), which needs a non-empty
    // list.
    ASSERT_EQ(root.count("hoverApp"), 1);
    EXPECT_EQ(root.events.back().second, "ledger");
    ASSERT_NE(tile->getMenuButton(), nullptr);
    EXPECT_FALSE(tile->getMenuButton()->isHidden());
    settle();
    const URect button = tile->getMenuButton()->toWindowRect(tile->getMenuButton()->getRect());
    EXPECT_TRUE(hasDarkPixel(button, 0x80)) << "the menu button's grey disc";

    // This point is well outside the tile. Leaving is reported as an event whose value is the text
    // "null", and the menu button is hidden rather than removed, so it can still be asked for.
    hover(400, 400);
    EXPECT_EQ(root.events.back().second, "null");
    EXPECT_TRUE(tile->getMenuButton()->isHidden());
}

TEST_F(AppTileWindowTest, TheRightButtonOpensTheControllersMenuWhoseChoiceRunsAsAnAction)
{
    App* app = listExe("ledger", "Ledger");
    app->setCodebase(UString("http://h/ledger"));
    const auto folder = test_files::freshFolder();
    app->setPath(test_files::u(folder));
    AppView* tile = showTile(app, 20, 20);
    wnd.sendMessage(WM_RBUTTONDOWN, 0, makePointParam(20 + 57, 20 + 39));
    ui_test::pumpPending();
    // The menu hangs under the window's root group, not under the tile, so the search starts
    // there.
    auto* menu = dynamic_cast<UMenu*>(wnd.getRootGroup()->findChild(UString("UMenu"), false));
    ASSERT_NE(menu, nullptr);
    std::vector<std::string> ids;
    for (const auto& item : menu->getItems())
        ids.push_back(item->id.str());
    // The order matters as well as the content: the click below takes the item at index 1 as
    // "AppRename".
    EXPECT_EQ(ids, (std::vector<std::string> {"AppDetail", "AppRename", "AppCheck", "AppShortcut", "AppRemove",
                                              "Export", "Clone"}));
    // "Rename" opens the edit in place.
    settle();
    UShape* rename = menu->getItems()[1]->row;
    ASSERT_NE(rename, nullptr);
    const URect r = rename->toWindowRect(rename->getRect());
    const int x = (r.left + r.right) / 2;
    const int y = (r.top + r.bottom) / 2;
    wnd.sendMessage(WM_MOUSEMOVE, 0, makePointParam(x, y));
    wnd.sendMessage(WM_LBUTTONDOWN, MK_LBUTTON, makePointParam(x, y));
    wnd.sendMessage(WM_LBUTTONUP, 0, makePointParam(x, y));
    // The chosen item's action is not expected to have run when the button-up message returns, so
    // the edit is waited for.
    ASSERT_TRUE(ui_test::pumpUntil([&] { return tile->findChild(UString("#AppName"), false) != nullptr; }));
}

TEST_F(AppTileWindowTest, TheOverlayFollowsAnInstallToItsEndAndShowsAFailure)
{
    App* app = listExe("ledger", "Ledger");
    // The status is set before the tile is built, so the overlay has to come from the tile's first
    // look at its app and not from a change notice.
    app->setStatus(0x100);
    AppView* tile = showTile(app, 20, 20);
    ProgressView* overlay = tile->getProgressView();
    ASSERT_NE(overlay, nullptr);
    // The overlay's rectangle matches the icon's client rectangle, so it covers the icon exactly,
    // in the icon's own coordinates.
    EXPECT_EQ(overlay->getRect(), tile->getIcon()->getClientRect());
    EXPECT_EQ(overlay->getText()->getText(), UString("Installing"));
    EXPECT_EQ(overlay->getBar()->getStatusText(), UString("Installing"));
    settle();
    // The dark square over the blue-grey icon, the white bar near its edge.
    EXPECT_FALSE(near(pixel(20 + 28, 20 + 39), 0xFF5B6B7F));

    app->setInstallProgress(40);
    ui_test::pumpPending();
    EXPECT_EQ(overlay->getBar()->getPercent(), 40);

    // Going from 0x100 to 0 means the install ended well: the bar jumps from 40 to 100 and the
    // overlay leaves only later.
    app->setStatus(0);
    ui_test::pumpPending();
    EXPECT_EQ(overlay->getBar()->getPercent(), 100);
    EXPECT_EQ(tile->getProgressView(), overlay) << "it stays for a moment";
    // Once the overlay has left the tile, the local pointer is no longer used; the checks below
    // ask the tile for its current overlay.
    ASSERT_TRUE(ui_test::pumpUntil([&] { return tile->getProgressView() == nullptr; }));
    EXPECT_EQ(root.count("refreshUpdatedApps"), 1);
    settle();
    EXPECT_TRUE(near(pixel(20 + 28, 20 + 39), 0xFF5B6B7F)) << std::hex << pixel(20 + 28, 20 + 39);

    app->setStatus(0x100);
    ui_test::pumpPending();
    ASSERT_NE(tile->getProgressView(), nullptr);
    // The low bit marks the failure while 0x100 still names the install, so the overlay stays and
    // its text changes to the failure.
    app->setStatus(0x101);
    ui_test::pumpPending();
    EXPECT_EQ(tile->getProgressView()->getText()->getText(), UString("SetupFail"));
    // The colour has its top bit set and is above the int32_t maximum, so the expected value is
    // cast to the signed type the getter is compared as.
    EXPECT_EQ(tile->getProgressView()->getText()->getTextColor(), static_cast<int32_t>(0xFFFFB6C1));
}

TEST_F(AppTileWindowTest, ATileBuiltDuringAFailedInstallShowsTheFailure)
{
    App* app = listExe("ledger", "Ledger");
    app->setStatus(0x0101);
    AppView* tile = showTile(app, 20, 20);
    ASSERT_NE(tile->getProgressView(), nullptr);
    EXPECT_EQ(tile->getProgressView()->getText()->getText(), UString("SetupFail"));
    EXPECT_TRUE(tile->getProgressView()->getBar()->isStopped());
    settle();
    EXPECT_TRUE(hasDarkPixel(tile->getIcon()->getRect(), 0x40)) << "the overlay's dark square";
}

TEST_F(AppTileWindowTest, AFreshOverlayPreparesThenNamesItsOperation)
{
    App* app = listExe("ledger", "Ledger");
    for (int kind : {0, 1}) {
        SCOPED_TRACE(kind);
        // Built directly, without a tile, to see the text before any status arrives. Each round
        // ends its overlay with deleteLater, so the two kinds do not pile up on the same spot.
        auto* overlay = new ProgressView(app, kind);
        overlay->setBounds(URect(300, 20, 374, 94));
        wnd.getRootGroup()->addChild(overlay);
        settle();
        EXPECT_EQ(overlay->getText()->getText(), UString("SetupReady"));
        EXPECT_EQ(overlay->getBar()->getStatusText(), UString(kind == 1 ? "Initializing" : "Installing"));
        EXPECT_EQ(overlay->getPointerEvents(), 0) << "clicks reach the icon below";
        // The top byte is the alpha: 0x40 is about a quarter opaque for kind 1, 0x80 about half
        // for kind 0.
        EXPECT_EQ(overlay->getBackground()->getFill(), static_cast<int32_t>(kind == 1 ? 0x40000000 : 0x80000000));
        app->setStatus(0x1);
        // Relayout is called directly, so the text is renewed at once without pumping messages.
        overlay->relayout();
        EXPECT_EQ(overlay->getText()->getText(), UString("SetupFail"));
        // The app is shared by both rounds; without this reset the second overlay would start from
        // the failed status instead of "SetupReady".
        app->setStatus(0);
        overlay->deleteLater(0);
    }
}

TEST_F(AppTileWindowTest, TheStatusLineFollowsAnInstallOnly)
{
    // The line is searched for in this window's root group, so the main window known to BaseUI
    // must be this one.
    ASSERT_EQ(BaseUI::getMainWnd(), &wnd);
    App* app = listExe("ledger", "Ledger");
    showTile(app, 20, 20);
    // A missing box gives "(none)", which keeps it apart from a box whose text is empty.
    auto line = [&]() -> std::string {
        auto* box = dynamic_cast<UInfoBox*>(wnd.getRootGroup()->findChild(UString("#U_EVENTINFO"), false));
        return box ? box->getText().str() : std::string("(none)");
    };
    // Another app's install said its last words before.
    App::formatEventInfo(UString("1#Setup#mk-other-icon.png#SetupSucceed#"));
    app->setStatus(0x100);
    app->setEventInfo(UString("2#Downloading"));
    ui_test::pumpPending();
    EXPECT_EQ(line(), App::formatEventMessage(UString("2#Downloading")).str());
    app->setStatus(0x200);
    app->setEventInfo(UString("2#Removing files"));
    ui_test::pumpPending();
    EXPECT_EQ(line(), App::formatEventMessage(UString("2#Downloading")).str()) << "a removal does not report";
    // The line ends on this install's outcome, and on nothing of the other's.
    app->setStatus(0);
    // The status is already 0 when the last message arrives, yet the line must still take it: the
    // outcome comes after the install's end.
    app->setEventInfo(UString("0#SetupSucceed# # #"));
    ui_test::pumpPending();
    EXPECT_EQ(line(), App::formatEventMessage(UString("0#SetupSucceed# # #")).str());
    EXPECT_EQ(line().find("mk-other-icon.png"), std::string::npos);
    app->setStatus(0x100);
    // Empty event info removes the line even though the status says an install is running.
    app->setEventInfo(UString());
    ui_test::pumpPending();
    EXPECT_EQ(line(), "(none)");

    // A new line takes an information box's place, as a box takes the line's.
    BaseUI::getInstance()->showBox(UString("ExportOK"), BaseUI::BoxInformation, nullptr, nullptr);
    app->setEventInfo(UString("1#Downloading"));
    ui_test::pumpPending();
    EXPECT_EQ(wnd.getRootGroup()->findChild(UString("#U_INFO"), false), nullptr);
    EXPECT_EQ(line(), App::formatEventMessage(UString("1#Downloading")).str());
    BaseUI::getInstance()->showBox(UString("ExportOK"), BaseUI::BoxInformation, nullptr, nullptr);
    ui_test::pumpPending();
    EXPECT_EQ(line(), "(none)");
    app->setStatus(0);
}

TEST_F(AppTileWindowTest, ARenameInPlaceIsKeptOrLeftAsItWas)
{
    App* app = listExe("ledger", "Ledger");
    const auto folder = test_files::freshFolder();
    app->setPath(test_files::u(folder));
    AppView* tile = showTile(app, 20, 20);
    // The action runs within the call, so the edit is expected at once, with no pump.
    tile->getController(false)->execAction(UString("AppRename"));
    auto* edit = dynamic_cast<UEdit*>(tile->findChild(UString("#AppName"), false));
    ASSERT_NE(edit, nullptr);
    EXPECT_TRUE(captionOf(tile)->isHidden());
    tile->getController(false)->execAction(UString("AppRename"));
    int edits = 0;
    for (int i = 0; i < tile->getChildCount(); ++i)
        edits += dynamic_cast<UEdit*>(tile->getChild(i)) != nullptr;
    EXPECT_EQ(edits, 1) << "a second rename while editing does nothing";

    edit->setText(UString("Books"));
    edit->fireEvent(UString("endEdit"), nullptr);
    EXPECT_EQ(captionOf(tile)->getText(), UString("Books"));
    EXPECT_FALSE(captionOf(tile)->isHidden());
    EXPECT_EQ(app->getLocalizedName(), UString("Books"));
    // The caption and the app's name change as soon as endEdit fires, but the "appRename" event
    // comes later; the edit's removal is checked only after it.
    ASSERT_TRUE(ui_test::pumpUntil([&] { return root.count("appRename") == 1; }));
    EXPECT_EQ(tile->findChild(UString("#AppName"), false), nullptr);

    // A name the app refuses leaves the edit open.
    tile->beginRename();
    edit = dynamic_cast<UEdit*>(tile->findChild(UString("#AppName"), false));
    ASSERT_NE(edit, nullptr);
    edit->setText(UString("A>B"));
    edit->fireEvent(UString("endEdit"), nullptr);
    EXPECT_EQ(tile->findChild(UString("#AppName"), false), edit);
    EXPECT_EQ(app->getLocalizedName(), UString("Books"));
}

TEST_F(AppTileWindowTest, AnUpdateIsUpgradedAutomaticallyOncePerVersionOrShownAsADot)
{
    // Atomic because the maker may be called from a pool thread while the test's thread reads the
    // count.
    std::atomic<int> upgrades {0};
    InstallerFactory::setMaker(InstallerKind::Upgrade, [&upgrades](const InstallerRequest&) -> uptr<Installer> {
        ++upgrades;
        return nullptr;
    });
    // Bit 0x2 announces an update, 0x8 beside it (0xA) rules out the automatic upgrade, 0x1 is a
    // failure and 0x100 a running install. In the longest row the first 0x2 starts the one
    // upgrade; the later two add none, as the latest version is still 2.0.
    const struct {
        const char* name;
        bool autoUpdate;
        std::vector<int> statuses;
        int upgrades;
        bool dot;
    } cases[] = {
        {"update, automatic", true, {0x2}, 1, false},
        {"update, not automatic", false, {0x2}, 0, true},
        {"update, no automatic upgrade", true, {0xA}, 0, false},
        {"update while installing", true, {0x102}, 0, false},
        {"update after a failure", true, {0x3}, 0, false},
        {"notices again after a failed upgrade", true, {0x2, 0x102, 0x3, 0x2, 0x2}, 1, false},
        {"no update", true, {0x0}, 0, false},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new ID for each case keeps an upgrade already tried for one app from affecting the
        // next.
        App* app = listExe("app" + std::to_string(n), "App");
        app->setAutoUpdate(c.autoUpdate);
        app->setLatestVer(UString("2.0"));
        // Five tiles to a row, 120 px apart: the sixth case (n = 5) lands at (20, 140).
        AppView* tile = showTile(app, 20 + 120 * (n % 5), 20 + 120 * (n / 5));
        ++n;
        upgrades = 0;
        for (int status : c.statuses) {
            app->setStatus(status);
            // Pumping after each status lets the tile handle every step of the sequence, not just
            // the last one.
            ui_test::pumpPending();
        }
        // Upgrades may still be queued on the pool; reading the count earlier could miss one, or
        // let it leak into the next case.
        EXPECT_TRUE(app_test::waitForIdlePool());
        EXPECT_EQ(upgrades.load(), c.upgrades);
        EXPECT_EQ(dotOf(tile) != nullptr, c.dot);
    }
    // Removes the maker before the counter it refers to goes out of scope.
    InstallerFactory::setMaker(InstallerKind::Upgrade, nullptr);
}

TEST(AppInfoViewState, TheOverlayTextNamesTheRunningOperation)
{
    // The part above the low byte picks the operation. The low bit turns an install into
    // "SetupFail" (0x101) but leaves a removal as "Deleting" (0x201).
    const struct {
        int status;
        const char* text;
    } cases[] = {{0x101, "SetupFail"}, {0x100, "Installing"}, {0x201, "Deleting"}, {0x300, "P_Exporting"},
                 {0x400, "AA_CLEANING"}, {0x500, "AA_CLOING"}, {0x600, ""}, {0x1, ""}, {0, ""}};
    for (const auto& c : cases) {
        App app;
        app.setStatus(c.status);
        EXPECT_EQ(AppInfoView::stateTextFor(&app), UString(c.text)) << std::hex << c.status;
    }
    EXPECT_EQ(AppInfoView::stateTextFor(nullptr), UString());
}
