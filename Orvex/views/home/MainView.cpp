/*
 * Builds the home view from a page of app tiles, a foldable banner, an optional status bar and two
 * overlays: an opened app group and an install card. After onCreated the work is driven by named
 * events that reach onEvent, which updates a few fields (update count, unread count, newest
 * version, status text) and then asks a helper to show them. refreshCounters puts the counts and
 * the version state on the status bar, and relayout places the shapes by m_appsTop, the upper edge
 * of the app area, which moves when the banner folds. Overlays exist only while their pointers are
 * set, so the methods here test those pointers before use.
 */
#include "MainView.h"

#include "App.h"
#include "AppContext.h"
#include "AppManager.h"
#include "AppOrderStore.h"
#include "AppSubGroupController.h"
#include "AppSubGroupView.h"
#include "AppsPageController.h"
#include "AppsPageView.h"
#include "BadgeView.h"
#include "BannerConfig.h"
#include "BannerView.h"
#include "BaseUI.h"
#include "BrindleInstallView.h"
#include "CoverView.h"
#include "MainTabManager.h"
#include "PageWnd.h"
#include "InboxModule.h"
#include "LoginView.h"
#include "MPTool.h"
#include "MainController.h"
#include "MainWnd.h"
#include "MarkView.h"
#include "ServerInvoker.h"
#include "UFlowLayout.h"
#include "UImage.h"
#include "ULayout.h"
#include "ULocalization.h"
#include "UNavigationView.h"
#include "UText.h"
#include "Util.h"

#include <algorithm>
#include <vector>

U_IMPLEMENT_CLASS(MainView, UControllerView)

namespace {

constexpr int itemHeight = 24;
const UString msgStyle("msg");

// Used when the texts are built and again by refreshCounters, which goes back to this colour once
// no newer version is known.
int32_t statusTextColor()
{
    return Util::parseColor(UString("#505050"));
}

// Opaque red: a newer program version is known.
constexpr int32_t newVersionColor = static_cast<int32_t>(0xFFFF0000);

} // namespace

// The status bar belongs to the caller's layout and may be null. The items put on it are created
// in buildStatusBar, so their pointers stay null without a bar and are tested before use.
MainView::MainView(UView* statusBar)
    : UControllerView(UString())
    , m_statusBar(statusBar)
{
}

// Modules left at the end (no "releaseExModules" came) are stopped as they go.
MainView::~MainView() = default;

// The order matters: the tile page exists before the banner configuration is applied, because that
// ends in a relayout which moves the page to its new top. The main controller is attached last,
// when the view's parts are in place.
void MainView::onCreated()
{
    UControllerView::onCreated();
    getLayout(true, UString("ULayout"));
    setPlaceholder(UString("HomeNoApps"));

    m_appsPage = new AppsPageView();
    m_appsPage->setController(new AppsPageController(), true);
    m_appsPage->setLeft(0)->setTop(m_appsTop);
    m_appsPage->setToRight(0);
    m_appsPage->setToBottom(0);
    m_appsPage->setID(UString("AppsPageView"));
    getLayout(true, UString("ULayout"))->addItem(m_appsPage);
    m_appsPage->addEventHandler(UString("rmousedown"), [this](UShape* shape, void*) {
        UPoint point = shape->getWindowOrigin();
        m_appsPage->showContextMenu(shape, point);
        return 1;
    });
    // A click on the tile area beside the overlays dismisses both: it requests the closing of the
    // group and hides the install card, which is kept and can be shown again.
    m_appsPage->addEventHandler(UString("click"), [this](UShape*, void*) {
        requestCloseGroupView();
        hideInstallView(true);
        return 1;
    });

    // release() gives up the unique pointer because applyBannerConfig takes a raw one and puts it
    // into a shared pointer at once.
    applyBannerConfig(BannerView::loadBanners().release());

    // A bar of height 0 is treated like no bar: nothing is built on it, and the badges, the
    // version text and the status text stay null.
    if (m_statusBar && m_statusBar->getRect().height() != 0)
        buildStatusBar();
    if (g_mainController)
        setController(g_mainController, false);
}

// Fills the bar. Several items share an id on purpose: the id tells onButtonClick what was
// clicked, while showLogin, showLogout and refreshCounters find one of them by type and id
// together, as in "UImage#Login" or "UText#Login". A changed type or id therefore breaks those
// lookups, which then skip the item silently.
void MainView::buildStatusBar()
{
    UFlowLayout* flow = m_statusBar->getFlowLayout(UString("statusbar"));
    // Gives the shape its id and routes its click to onButtonClick; the bool answer becomes the 1
    // or 0 an event handler returns.
    const auto clickable = [this](UShape* shape, const char* id) {
        shape->setID(UString(id));
        shape->addEventHandler(UString("click"),
                               [this](UShape* item, void* data) { return onButtonClick(item, data) ? 1 : 0; });
        return shape;
    };
    const auto text = [&](const char* content, const char* id) {
        auto* item = new UText(UString(content), msgStyle);
        item->setHeight(itemHeight);
        item->setTextColor(statusTextColor());
        clickable(item, id);
        return item;
    };

    flow->addItem(text("Version", "OrvexVer"));
    m_versionText = text("", "OrvexVer");
    // Its colour tells a newer version: the style's colour would always win.
    m_versionText->setStyleEnabled(false);
    m_versionText->setText(UString(": ") + MPTool::instance()->getProductVersion());
    flow->addItem(m_versionText);
    auto* upgrade = new UImage(UString("icon_upgrade"));
    upgrade->setHeight(itemHeight);
    upgrade->setPaddingRight(20);
    // Stays hidden until refreshCounters finds a non-empty m_newestVersion.
    upgrade->setHidden(true);
    flow->addItem(clickable(upgrade, "OrvexVer"));

    // From the right edge leftwards.
    UText* logout = text("Logout", "Logout");
    logout->setPaddingLeft(10);
    flow->placeItem(logout, 2, 2);
    flow->placeItem(text("Login", "Login"), 2, 2);
    auto* user = new UImage(UString("user_notlogin"), msgStyle);
    user->setHeight(itemHeight);
    user->setPaddingLeft(15);
    flow->placeItem(clickable(user, "Login"), 2, 2);
    // Placed before its label, since items placed later stand further left: on the screen the
    // label "AppsToUpdate" comes first and the number follows it.
    m_updatesBadge = new BadgeView(m_updatableCount);
    m_updatesBadge->setPaddingTop(3);
    flow->placeItem(clickable(m_updatesBadge, "UpdatedApps"), 2, 2);
    UText* updates = text("AppsToUpdate", "UpdatedApps");
    updates->setPaddingLeft(15);
    flow->placeItem(updates, 2, 2);
    m_languageMark = new MarkView(languageMarkText());
    m_languageMark->setHeight(22)->setWidth(22);
    m_languageMark->setPaddingTop(3);
    flow->placeItem(clickable(m_languageMark, "changeLanguage"), 2, 2);
    // The same leftward order: "Language" lands left of its mark, then come "ConnectUS" and
    // "OnlineHelp".
    for (const auto& [content, id] : {std::pair {"Language", "changeLanguage"}, std::pair {"ConnectUS", "contactUS"},
                                      std::pair {"OnlineHelp", "onlineHelp"}}) {
        UText* item = text(content, id);
        item->setPaddingLeft(15);
        flow->placeItem(item, 2, 2);
    }
    addMessagesItem();

    m_statusText = new UText();
    m_statusText->setHeight(itemHeight);
    m_statusText->setPaddingLeft(20);
    m_statusText->setLeft(0)->setToRight(0);
    m_statusText->setTextColor(statusTextColor());
    flow->addItem(m_statusText);
    // The logout link shows only while someone is signed in.
    if (auto* logout = dynamic_cast<UText*>(m_statusBar->findChild(UString("UText#Logout"), false)))
        logout->setText(UString());
    // Covers a user who is already signed in when the bar is built; later sign-ins arrive as
    // "login_OK".
    if (ServerInvoker::getInstance()->isLoggedIn())
        showLogin();
}

// Adds the unread count and, to its left, its label. Both carry the id "Messages", so a click on
// either one is handled alike.
void MainView::addMessagesItem()
{
    UFlowLayout* flow = m_statusBar->getFlowLayout(UString("statusbar"));
    const auto onClick = [this](UShape* item, void* data) { return onButtonClick(item, data) ? 1 : 0; };
    m_messagesBadge = new BadgeView(m_unreadCount);
    m_messagesBadge->setID(UString("Messages"));
    m_messagesBadge->setPaddingTop(3);
    m_messagesBadge->addEventHandler(UString("click"), onClick);
    flow->placeItem(m_messagesBadge, 2, 2);
    auto* messages = new UText(UString("Messages"), msgStyle);
    messages->setID(UString("Messages"));
    messages->setHeight(itemHeight);
    messages->setTextColor(statusTextColor());
    messages->setPaddingLeft(15);
    messages->addEventHandler(UString("click"), onClick);
    flow->placeItem(messages, 2, 2);
}

// Expects an empty module list: the loop initialises whatever is in it, including modules left
// from an earlier call. stopModules empties it again.
void MainView::startModules()
{
    m_modules.push_back(std::make_unique<InboxModule>());
    for (const uptr<UModule>& module : m_modules)
        module->initModule();
}

// Releases the modules while they all still exist and destroys them afterwards. With an empty list
// it does nothing, so a repeated call is harmless.
void MainView::stopModules()
{
    for (const uptr<UModule>& module : m_modules)
        module->releaseModule();
    m_modules.clear();
}

// Handles an event by its name. A branch that returns 1 ends the event here; one that returns
// base() does its part and then passes the event on to the base class, as do names not listed. The
// kind of the value is tested before it is used as a pointer or a count, since the same name can
// come with different values.
int MainView::onEvent(const UString& name, const UValue& value)
{
    const auto base = [&] { return UControllerView::onEvent(name, value); };
    // A value that is not a string reads as an empty one, which the branches take as "no app" or
    // "no text".
    const auto text = [&value] { return value.kind() == UValue::String ? value.toString() : UString(); };
    if (name == "open") {
        showMainWindow();
        return 1;
    }
    if (name == "loadApps_Start") {
        setStatus(UString("AppsLoading"));
        return base();
    }
    if (name == "loadApps_OK") {
        setStatus(UString("LoadAppsOK"));
        // The page gets the app manager before it rebuilds, because the tiles come from it. The
        // main controller's follow-up command runs after that, with the new pages in place.
        if (m_appsPage) {
            m_appsPage->setAppManager(AppManager::getInstance());
            m_appsPage->reloadPages();
        }
        if (g_mainController)
            g_mainController->doAfterLoadAppsCmd();
        return 1;
    }
    if (name == "loadApps_Fail") {
        setStatus(UString("LoadAppsFail"));
        return 1;
    }
    if (name == "installApp_Start") {
        showInstallingApp(text());
        return 1;
    }
    if (name == "installApp_OK") {
        if (m_appsPage)
            m_appsPage->addAppTile(text());
        return 1;
    }
    if (name == "removeApp_OK") {
        // Goes to the first page before the rebuild, so that the view does not stand on a page
        // that the removal took away. The event carries the app's id and no count, so the number
        // of updatable apps is asked for anew.
        if (m_appsPage) {
            m_appsPage->setCurrentPage(0);
            m_appsPage->reloadPages();
        }
        m_updatableCount = AppManager::getInstance()->getUpdatableAppCount();
        refreshCounters();
        const UString id = text();
        MainTabManager* tabs = MainTabManager::getInstance();
        if (!id.isEmpty() && tabs) {
            // Closes the removed app's tab only when it is a native page whose key is exactly this
            // id. A page of another kind that findPage answers for the id stays open.
            std::shared_ptr<PageEntry> page = tabs->findPage(id);
            if (page && page->kind == PageEntry::kNativePage && page->key == id)
                tabs->closePage(id, true, false);
        }
        return 1;
    }
    if (name == "checkApp_OK" || name == "refreshUpdatedApps") {
        // "refreshUpdatedApps" without a value asks for a recount; otherwise the value is the
        // count. A "checkApp_OK" without a number leaves the count as it was.
        if (name == "refreshUpdatedApps" && value.kind() == UValue::Null)
            m_updatableCount = AppManager::getInstance()->getUpdatableAppCount();
        else
            setUpdatableCount(value);
        refreshCounters();
        return 1;
    }
    if (name == "hoverApp") {
        UString tip;
        const UString id = text();
        // The app is used only inside the callback and may be null there; the tooltip is taken out
        // as text. An unknown or empty id leaves the tip empty, which clears the status text.
        if (!id.isEmpty())
            AppManager::getInstance()->withApp(id, [&tip](App* app) {
                if (app)
                    tip = app->getTooltip();
            });
        setStatus(tip);
        return 1;
    }
    if (name == "hoverTab") {
        setStatus(text());
        return 1;
    }
    if (name == "checkAll_Start" || name == "checkOrvex_Start" || name == "checkApps_Start") {
        setStatus(UString("CheckStarting"));
        return 1;
    }
    if (name == "checkAll_OK") {
        // The combined check's record (a UBag): the apps to update and the
        // newest version.
        if (value.kind() != UValue::Pointer)
            return 1;
        // The sender must pass a UBag here, as the cast cannot check it. The record is only read
        // and is not deleted.
        const auto* record = static_cast<const UBag*>(value.toPointer());
        if (!record)
            return 1;
        m_updatableCount = record->get(UString("updatedApps")).toInt();
        const UValue version = record->get(UString("orvexVer"));
        // A version that is missing or not a string becomes empty, which refreshCounters shows as
        // "no newer version": icon hidden, normal colour.
        m_newestVersion = version.kind() == UValue::String ? version.toString() : UString();
        setStatus(UString("CheckCompleted"));
        refreshCounters();
        return 1;
    }
    if (name == "checkOrvex_OK") {
        setStatus(UString("CheckCompleted"));
        m_newestVersion = text();
        refreshCounters();
        return 1;
    }
    if (name == "checkApps_OK") {
        setStatus(UString("CheckCompleted"));
        setUpdatableCount(value);
        refreshCounters();
        return 1;
    }
    if (name == "updateApps_Start") {
        setStatus(UString("AppsUpdating"));
        return 1;
    }
    // A failed run also takes over the count it brings and shows the same closing text as a
    // successful one.
    if (name == "updateApps_OK" || name == "updateApps_Fail") {
        setStatus(UString("AppsUpdateFinish"));
        setUpdatableCount(value);
        refreshCounters();
        return 1;
    }
    if (name == "updateApp_OK" || name == "updateApp_Fail") {
        setStatus(UString());
        setUpdatableCount(value);
        refreshCounters();
        return 1;
    }
    if (name == "setLanguage_OK") {
        relayoutAfterLanguage();
        return 1;
    }
    if (name == "login_OK") {
        showLogin();
        return 1;
    }
    if (name == "apps_reorder" || name == "appRename") {
        if (m_appsPage)
            m_appsPage->reloadPages();
        return 1;
    }
    if (name == "logout_OK") {
        // The unread messages belonged to the user who left, so their count drops to 0. The count
        // of updatable apps is kept.
        m_unreadCount = 0;
        refreshCounters();
        showLogout();
        if (m_appsPage)
            m_appsPage->reloadPages();
        return 1;
    }
    if (name == "updateBanners") {
        // Null empties the banner list of the current configuration in place. The banner view
        // exists only after applyBannerConfig, which gives it a configuration in the same call, so
        // getConfig() has one to answer.
        if (value.kind() == UValue::Null) {
            if (m_bannerView) {
                m_bannerView->getConfig()->banners.clear();
                m_bannerView->rebuild();
            }
        } else if (value.kind() == UValue::Pointer) {
            // Ownership passes with the event: the configuration must come from new, and the
            // sender must not delete it or use it afterwards.
            applyBannerConfig(static_cast<BannerConfig*>(value.toPointer()));
        }
        return 1;
    }
    if (name == "updateUnreadMessages") {
        // A count replaces the last one; a negative number is a change of it.
        if (value.kind() == UValue::Int) {
            const int count = value.toInt();
            // With 3 unread, a value of 5 sets 5, 0 sets 0 and -2 leaves 1. With 1 unread, -3
            // would give -2 and is held at 0.
            m_unreadCount = count >= 0 ? count : std::max(0, m_unreadCount + count);
            refreshCounters();
        }
        return 1;
    }
    if (name == "updatelogo") {
        if (MainWnd* wnd = getMainWnd())
            wnd->setLogo(text());
        return 1;
    }
    if (name == "updatelocalbanners") {
        if (m_bannerView)
            m_bannerView->reloadBanners(false);
        return base();
    }
    if (name == "changeLang") {
        const UString mark = languageMarkText();
        if (m_languageMark)
            m_languageMark->setValue(mark);
        // Forced, because setConfig has marked a configuration as applied and an unforced reload
        // would then do nothing. The built-in banner has a different image in English.
        if (m_bannerView)
            m_bannerView->reloadBanners(true);
        if (m_statusBar)
            m_statusBar->relayout();
        // English texts are the longest: a login page on top, laid out for the texts
        // it had, is laid out again for them.
        if (mark.indexOf(UString("En")) >= 0)
            relayoutLoginPage();
        return 1;
    }
    if (name == "sortApps" || name == "refreshApps") {
        if (m_appsPage)
            m_appsPage->reloadPages();
        return base();
    }
    if (name == "initExModules") {
        startModules();
        return base();
    }
    if (name == "releaseExModules") {
        stopModules();
        return base();
    }
    if (name == "closeGroupView") {
        closeGroupView();
        return base();
    }
    if (name == "openAppGroup") {
        openAppGroup(value.toInt());
        return base();
    }
    if (name == "openWindow") {
        showMainWindow();
        return base();
    }
    if (name == "installBrindle" || name == "installSkiffByHand" || name == "installSkiffFlash") {
        showInstallView(text(), false);
        return base();
    }
    if (name == "installSkiff") {
        showInstallView(text(), true);
        return base();
    }
    if (name == "installDone") {
        removeInstallView();
        return base();
    }
    if (name == "hideInstallView") {
        // The value tells whether to show the card: 0 hides it, any other number shows it.
        hideInstallView(value.toInt() == 0);
        return base();
    }
    return base();
}

// Takes over a count that came with an event. A value of another kind, null included, keeps the
// last known count.
void MainView::setUpdatableCount(const UValue& value)
{
    if (value.kind() == UValue::Int)
        m_updatableCount = value.toInt();
}

void MainView::showMainWindow()
{
    if (MainWnd* wnd = getMainWnd()) {
        wnd->goHome();
        wnd->activate();
    }
}

// Brings the window to the front and turns to the page that holds the new app's tile. The pages
// are rebuilt first, as the tile's position is looked up in them.
void MainView::showInstallingApp(const UString& appId)
{
    if (MainWnd* wnd = getMainWnd())
        wnd->activate();
    if (!m_appsPage)
        return;
    m_appsPage->reloadPages();
    const int32_t position = m_appsPage->findItem(appId);
    // At least 1, because it is a divisor. Position 25 with 12 tiles per page gives page 2,
    // counted from 0. An app that is not found leads to the last page; with no pages at all that
    // is -1, and the page is left alone.
    const int32_t perPage = std::max(1, m_appsPage->getItemsPerPage());
    const int32_t page = position >= 0 ? position / perPage : m_appsPage->getPageCount() - 1;
    if (page >= 0 && page != m_appsPage->getCurrentIndex())
        m_appsPage->setCurrentPage(page);
}

namespace {

// A group and every group below it, each after its parent placed it: a layout
// otherwise arranges again only the groups whose rectangle changed, and a text that
// now reads in another language changes no rectangle.
void relayoutTree(UGroup* group)
{
    // The parent goes first, since its layout decides the rectangles its children then work in.
    // Hidden groups are skipped together with what is below them.
    group->relayout();
    for (int32_t i = 0; i < group->getChildCount(); ++i)
        if (auto* child = dynamic_cast<UGroup*>(group->getChild(i)); child && !child->isHidden())
            relayoutTree(child);
}

} // namespace

// Acts only when the topmost page of the navigation stack has a login view as a direct child. The
// whole page is then laid out again, not just that child.
void MainView::relayoutLoginPage()
{
    MainWnd* wnd = getMainWnd();
    if (!wnd || !wnd->navigationView || wnd->navigationView->getStack().empty())
        return;
    UView* top = wnd->navigationView->getStack().back();
    for (int32_t i = 0; i < top->getChildCount(); ++i)
        if (dynamic_cast<LoginView*>(top->getChild(i)))
            relayoutTree(top);
}

void MainView::relayoutAfterLanguage()
{
    // The texts changed their widths: the window lays itself out again at the
    // size it has (it is not resized, so switching back and forth leaves it as
    // it was).
    if (MainWnd* wnd = getMainWnd()) {
        // A hidden window is brought up before its layout is renewed.
        if (!wnd->isVisible())
            wnd->activate();
        if (UGroup* root = wnd->getRootGroup())
            root->relayout();
        wnd->invalidate();
    }
    if (UGroup* parent = getParent())
        parent->relayout();
    if (MainTabManager* tabs = MainTabManager::getInstance()) {
        // Goes through the open tabs by key; a key without a page window is skipped.
        for (const std::string& key : tabs->pageKeys())
            if (PageWnd* page = tabs->findPageWnd(UString(key)))
                page->relayoutContent();
    }
}

// Places the shapes whose position depends on the current size or on m_appsTop, then lets the base
// class do the layout with these values. It must therefore run after each change of m_appsTop, as
// applyBannerConfig and onBannerToggle do. Overlays that are not open are skipped.
void MainView::relayout()
{
    const URect client = getClientRect();
    if (m_groupPanel && m_appsPage) {
        // Centred over the tile page: with a page 1000 wide and a panel 600 wide the left edge is
        // 500 - 300 = 200.
        m_groupPanel->setLeft(m_appsPage->getRect().width() / 2 - groupPanelWidth / 2)->setTop(overlayTop);
        m_groupPanel->setWidth(groupPanelWidth);
        m_groupPanel->setToBottom(20);
        m_groupPanel->setPosition(1);
    }
    if (m_installView)
        m_installView->setLeft((getRect().width() - BrindleInstallView::viewWidth) / 2)->setTop(overlayTop);
    if (m_appsPage)
        m_appsPage->setTop(m_appsTop);
    // The toggle hangs at the upper edge of the app area, so it sits under the open banner and
    // moves to the top of the view when the banner is folded.
    if (m_bannerToggle)
        m_bannerToggle->setTop(m_appsTop)->setLeft((client.width() - m_bannerToggle->getWidth()) / 2);
    UControllerView::relayout();
}

void MainView::closeGroupView()
{
    // The close may come from inside a handler of these very shapes (a click
    // on the cover, a tile dragged out of the group, whose controller is still
    // running): they leave the view now and are deleted once that handler has
    // returned.
    std::vector<UShape*> parts;
    // The group view is taken out of its panel before the panel itself goes, so that the three are
    // separate shapes when they are deleted one by one.
    for (UShape* shape : {static_cast<UShape*>(m_subGroupView), static_cast<UShape*>(m_coverView),
                          static_cast<UShape*>(m_groupPanel)}) {
        if (!shape)
            continue;
        shape->removeFromParent();
        parts.push_back(shape);
    }
    // Cleared at once, although the shapes live a little longer: a second close finds nothing to
    // do, and openAppGroup can set new ones right away.
    m_subGroupView = nullptr;
    m_coverView = nullptr;
    m_groupPanel = nullptr;
    if (parts.empty())
        return;
    // Holds its own copy of the list, because it runs after this method has returned and the
    // members are null by then.
    const auto deleteParts = [parts] {
        for (UShape* shape : parts)
            shape->deleteLater(0);
    };
    // When the call cannot be queued it is made directly; deleteLater still takes the place of a
    // plain delete.
    if (!BaseUI::post(deleteParts, false))
        deleteParts();
}

// Shows a group as a panel with its name and its tiles over a cover. A group that is open is
// closed first, even if the new one cannot be shown: an id of 0 or an unknown group just closes
// the old one.
void MainView::openAppGroup(int groupId)
{
    closeGroupView();
    if (!m_appsPage || groupId <= 0)
        return;
    AppGroupInfoPtr group = AppOrderStore::getInstance()->getGroup(groupId);
    if (!group)
        return;
    const UString groupName = group->name;
    m_coverView = new CoverView();
    m_coverView->setLeft(0)->setTop(bannerHeight);
    m_coverView->setToRight(0);
    m_coverView->setToBottom(0);
    getLayout(true, UString("ULayout"))->addItem(m_coverView);

    m_groupPanel = new UView(UString());
    m_groupPanel->setCornerRadius(10);
    m_groupPanel->setFill(static_cast<int32_t>(0xFFFFFFFF));
    m_groupPanel->setLeft(m_appsPage->getRect().width() / 2 - groupPanelWidth / 2)->setTop(overlayTop);
    m_groupPanel->setWidth(groupPanelWidth);
    m_groupPanel->setToBottom(20);
    m_groupPanel->setPosition(1);
    // Added as a child, not as a layout item, so its place is set by hand here and again in
    // relayout when the size changes.
    addChild(m_groupPanel);

    auto* title = new UText();
    title->setFontSize(10);
    title->setTextAnchor(UString("middle"));
    title->setLineAnchor(UString("middle"));
    title->setText(groupName);
    title->setFill(static_cast<int32_t>(0xFFFFFFFF));
    title->setLeft(10)->setTop(0);
    title->setToRight(10);
    // 15 px, or what the name needs in its font.
    const int32_t titleHeight = std::max(15, title->measureText(2048).height);
    title->setHeight(titleHeight);
    title->setPosition(1);
    ULayout* panelLayout = m_groupPanel->getLayout(true, UString("ULayout"));
    panelLayout->addItem(title);

    m_subGroupView = new AppSubGroupView(groupId);
    // Starts right below the title: a name 22 high puts the tiles at 22, one 9 high at the minimum
    // of 15.
    m_subGroupView->setLeft(0)->setTop(titleHeight);
    m_subGroupView->setToRight(0);
    m_subGroupView->setToBottom(10);
    m_subGroupView->setFill(static_cast<int32_t>(0xFFFFFFFF));
    auto* groupController = new AppSubGroupController(groupId);
    // The group's id is put into the model before the view gets the controller and loads its
    // pages, so it is there when they are built.
    groupController->getModel(true)->setAttribute(UString("AppGroupId"), UValue(static_cast<int32_t>(groupId)));
    m_subGroupView->setController(groupController, true);
    panelLayout->addItem(m_subGroupView);
    m_subGroupView->reloadPages();
    m_subGroupView->addEventHandler(UString("rmousedown"), [this](UShape* shape, void*) {
        UPoint point = shape->getWindowOrigin();
        // closeGroupView clears the member while the shape itself may still be waiting for its
        // deletion, so the pointer is tested at the time of the click.
        if (m_subGroupView)
            m_subGroupView->showContextMenu(shape, point);
        return 1;
    });
    relayout();
}

// A card that exists is only shown again with the app it has; removeInstallView has to come first
// for a card with another app. A new card needs a known app, unless createHidden is set: then it
// is made without one if need be and stays hidden until a later call shows it.
void MainView::showInstallView(const UString& appId, bool createHidden)
{
    if (m_installView) {
        m_installView->setHidden(false);
        return;
    }
    App* app = appId.isEmpty() ? nullptr : AppManager::getInstance()->findUserApp(appId, UString());
    if (!app && !createHidden)
        return;
    m_installView = new BrindleInstallView();
    m_installView->setLeft((getRect().width() - BrindleInstallView::viewWidth) / 2)->setTop(overlayTop);
    m_installView->setPosition(1);
    // Bound first: the card builds its content for its app as it enters.
    if (app)
        m_installView->bindApp(app);
    addChild(m_installView);
    if (createHidden)
        m_installView->setHidden(true);
}

// Deletion is put off with deleteLater, while the pointer is cleared at once, so the next
// showInstallView creates a new card.
void MainView::removeInstallView()
{
    if (!m_installView)
        return;
    m_installView->deleteLater(0);
    m_installView = nullptr;
    relayout();
}

void MainView::hideInstallView(bool hidden)
{
    if (m_installView)
        m_installView->setHidden(hidden);
}

// Takes ownership of the configuration; null changes nothing. With show set, the style "collapse"
// builds the banner folded, with the tiles at the top and a toggle to open it; "none" shows it
// open without a toggle; other styles show it open with one. With show unset no banner is created,
// and one that exists is hidden together with its toggle.
void MainView::applyBannerConfig(BannerConfig* taken)
{
    std::shared_ptr<BannerConfig> config(taken);
    if (!config)
        return;
    const bool isNone = config->defaultStyle == "none";
    const bool expanded = config->show && config->defaultStyle != "collapse";
    if (config->show && !m_bannerView) {
        m_bannerView = new BannerView();
        m_bannerView->setLeft(0)->setTop(0);
        m_bannerView->setToRight(0);
        m_bannerView->setHeight(bannerHeight);
        getLayout(true, UString("ULayout"))->addItem(m_bannerView);
        m_appsTop = bannerHeight;
    }
    if (config->show && !isNone && !m_bannerToggle) {
        m_bannerToggle = new UImage(UString(expanded ? "banner_btn_fold" : "banner_btn_expanse"));
        m_bannerToggle->setAnchor(1);
        m_bannerToggle->setWidth(64);
        m_bannerToggle->setHeight(26);
        m_bannerToggle->setTop(m_appsTop);
        m_bannerToggle->addEventHandler(UString("click"),
                                        [this](UShape* shape, void* data) { return onBannerToggle(shape, data); });
        getLayout(true, UString("ULayout"))->addItem(m_bannerToggle);
    }
    if (m_bannerView) {
        const bool show = config->show;
        // Set before the rebuild, which makes the pages from it. A configuration that is not to be
        // shown is stored too, but no pages are built for it.
        m_bannerView->setConfig(config);
        if (show)
            m_bannerView->rebuild();
        m_bannerView->setHidden(!expanded);
        // m_bannerShown and m_appsTop change together here and in onBannerToggle: bannerHeight
        // while the banner is open, 0 while it is folded.
        m_bannerShown = expanded;
        m_appsTop = expanded ? bannerHeight : 0;
    }
    if (m_bannerToggle)
        m_bannerToggle->setHidden(!(config->show && !isNone));
    relayout();
}

int MainView::onBannerToggle(UShape*, void*)
{
    if (!m_bannerView)
        return 0;
    // This line and the next still use the old state. An open banner is hidden and the tiles move
    // up to 0; then the flag turns false and the toggle offers to expand.
    m_bannerView->setHidden(m_bannerShown);
    m_appsTop = m_bannerShown ? 0 : bannerHeight;
    m_bannerShown = !m_bannerShown;
    if (m_bannerToggle)
        m_bannerToggle->setSrc(UString(m_bannerShown ? "banner_btn_fold" : "banner_btn_expanse"));
    relayout();
    return 0;
}

// Shows the counts and the version state held in the fields; call it after changing one of them.
// The closing relayout is needed because a number such as 10 in place of 9 changes the width of
// its badge.
void MainView::refreshCounters()
{
    if (m_updatesBadge)
        m_updatesBadge->setValue(UString::format("%d", m_updatableCount));
    if (m_messagesBadge)
        m_messagesBadge->setValue(UString::format("%d", m_unreadCount));
    if (!m_statusBar)
        return;
    if (UShape* upgrade = m_statusBar->findChild(UString("UImage#OrvexVer"), false))
        upgrade->setHidden(m_newestVersion.isEmpty());
    if (m_versionText)
        m_versionText->setTextColor(m_newestVersion.isEmpty() ? statusTextColor() : newVersionColor);
    m_statusBar->relayout();
}

// The short sign for the current language, taken from its translated name: the user's own setting
// first, then the language in use, then "zh-Hans".
UString MainView::languageMarkText()
{
    AppContext* context = AppContext::getInstance(true);
    UString language = context->getUserSetting(UString("Language"), getUserFolderName()).toString();
    // Without a setting the mark names the language the program shows.
    if (language.isEmpty() && context->getLocalization())
        language = context->getLocalization()->getLanguage();
    if (language.isEmpty())
        language = UString("zh-Hans");
    const UString name = ULocalization::tr(language);
    // "English" gives "En", another name its first character. The "changeLang" event looks for
    // "En" in the result, so the two must stay in step.
    return name == "English" ? name.substring(0, 2) : name.substring(0, 1);
}

// Takes text keys such as "AppsLoading" as well as finished text such as an app's tooltip; an
// empty string clears the line. The bar needs no test of its own, since m_statusText exists only
// when there is one.
void MainView::setStatus(const UString& key)
{
    if (!m_statusText)
        return;
    m_statusText->setText(key);
    m_statusBar->relayout();
}

// Shows the user's name, or the account when there is no name. With neither, the bar stays as it
// is.
void MainView::showLogin()
{
    if (!m_statusBar)
        return;
    ServerInvoker* invoker = ServerInvoker::getInstance();
    UString user = invoker->getUserName();
    if (user.isEmpty())
        user = invoker->getAccount();
    if (user.isEmpty())
        return;
    if (auto* icon = dynamic_cast<UImage*>(m_statusBar->findChild(UString("UImage#Login"), false)))
        icon->setSrc(UString("user_login"));
    const int at = user.indexOf(UString("@"), 0, false);
    // Only the part before an "@" is shown: with the "@" at index 4 these are the first four
    // characters. Without one, at is -1 and the whole name is used.
    if (auto* login = dynamic_cast<UText*>(m_statusBar->findChild(UString("UText#Login"), false)))
        login->setText(at < 0 ? user : user.substring(0, at));
    if (auto* logout = dynamic_cast<UText*>(m_statusBar->findChild(UString("UText#Logout"), false)))
        logout->setText(UString("Logout"));
    m_statusBar->relayout();
}

// Undoes showLogin; the logout link is hidden by emptying its text. The window's part runs even
// without a status bar and takes back the logo that "updatelogo" may have set.
void MainView::showLogout()
{
    if (m_statusBar) {
        if (auto* icon = dynamic_cast<UImage*>(m_statusBar->findChild(UString("UImage#Login"), false)))
            icon->setSrc(UString("user_notlogin"));
        if (auto* login = dynamic_cast<UText*>(m_statusBar->findChild(UString("UText#Login"), false)))
            login->setText(UString("Login"));
        if (auto* logout = dynamic_cast<UText*>(m_statusBar->findChild(UString("UText#Logout"), false)))
            logout->setText(UString());
        m_statusBar->relayout();
    }
    if (MainWnd* wnd = getMainWnd()) {
        wnd->setLogo(UString());
        wnd->hideSidebar();
    }
}
