#pragma once

#include "OrvexWndInterface.h"
#include "ShellMenus.h"
#include "UWnd.h"
#include "tabParams.h"

#include <memory>

class FloatBarView;
class MainTabManager;
class SidebarView;
class TabbarView;
class UNavigationView;
class UView;

// The program's one top-level window. Its client area holds the home area (a
// navigation view whose root page is the home view MainView), the page area
// where the tab manager shows the window of the current tab's page, the side
// panel at the right and the status bar along the bottom (30 px). Its own
// caption carries the logo, the tab bar, a drop box for the main menu, the
// float-bar toggle, and the minimize, maximize and close boxes ("mminbox",
// "mmaxbox"/"mresbox", "mclosebox" of the theme).
//
// Start: the first of its two start-up messages finishes the launch
// (MainController::doFinishLaunching), the second adds the tray icon. The first
// activation before any paint shows it maximized. Closing it hides it (to the
// tray; minimized where there is no tray): the program ends only through the
// main controller, and the close box asks whether to exit when the setting
// "CloseExit" is on.
//
// Page area (MainWndPages.cpp): the tab bar's events switch between the home
// area and the pages; pages are placed in pageRect, less the side panel's 260
// pixels, the float bar's 39 and the height of the boxes shown over the status
// bar while they are there.
//
// Another program hands it a command line as WM_COPYDATA: here the running
// instance's pipe request {"identifier": "copydata", "text": ...}.
//
// Menus and tray (MainWndMenus.cpp): the tray icon's clicks and the caption's
// drop box pop up the kept menus of resource 109; a chosen command arrives as
// WM_COMMAND and runs on the main controller.
//
// Native plug-ins (MainWndPlugins.cpp): the window is the plug-in host's window
// while it exists, and offers them the twelve services of OrvexWndInterface.
//
// UI thread only.
class MainWnd : public UWnd, public OrvexWndInterface {
public:
    // The message of the tray icon's clicks.
    static constexpr uint32_t WM_TRAY_NOTIFY = WM_USER + 111;
    static constexpr int statusBarHeight = 30;
    static constexpr int sidebarWidth = 260;
    // Commands (WM_COMMAND) of the script console.
    static constexpr uint16_t NewScriptCommand = 32804;
    static constexpr uint16_t OpenScriptCommand = 32805;

    explicit MainWnd(const UString& caption);
    // Takes the tray icon away.
    ~MainWnd() override;

    // Shows, restores and raises the window; maximized before the first paint;
    // centred when it lies on no monitor.
    void activate() override;
    // Builds the content (see the class comment) and posts the second start-up
    // message.
    int onCreate() override;
    // The start-up messages: the first finishes the launch, the second adds the
    // tray icon, later ones do nothing.
    void onAfterCreate() override;
    // The first paint ends the maximized first show.
    int onPaint() override;
    // Hides the window (see the class comment); false: it stays.
    bool onClose() override;
    // The tab manager the window made goes with it, and its pages.
    void onDestroy() override;
    // The maximize box's look by the zoom state; the pages are placed again.
    void onSize(int sizeType, int width, int height) override;
    // The close box asks whether to exit when "CloseExit" is on.
    int onCaptionButton(UShape* button, void* data) override;
    // After the program became active again, the focus goes to the current page.
    int onSetFocus(uintptr_t wParam, intptr_t lParam) override;
    int onActivateApp(uintptr_t wParam, intptr_t lParam) override;
    const MessageEntry* getMessageTable() override;

    // Back to the home view when a tab is current.
    virtual void goHome();

    // A text another program sent: a command line for the main controller unless
    // empty or a "NewPage-" notice. Answers 0.
    int onCopyData(const UString& text);
    // The logo at the left of the caption (an empty name: "app_name").
    void setLogo(const UString& imageName);
    // The tray icon; false where there is none (no tray on this desktop).
    bool addTrayIcon();
    int onTrayNotify(uintptr_t wParam, intptr_t lParam);
    int onMenuCommand(uintptr_t wParam, intptr_t lParam);
    // The script console's commands, which the main menu never shows: they
    // run when posted to the window. 1 for one of them, else E_NOTIMPL.
    int runScriptCommand(uint16_t command);
    int onDropBoxClick(UShape* shape, void* data);

    // --- Page area (MainWndPages.cpp) ---
    // The tab bar and the tab manager's link, made once; pages shown or the home
    // area; the window brought forward when asked.
    void showTabArea(bool showPages, bool activate);
    void setTabAreaShown(bool showPages);
    int onLogoClick(UShape* shape, void* data);
    // The navigation view's back event.
    void onNavigationEvent(int value);
    // The tab bar's events (see TabbarView).
    void onTabEvent(int event, const UString& key, void* data);
    void showFloatBar(const UString& pageKey, int flags, bool reset, const tabParams* params);
    void hideFloatBar();
    void updateFloatBarToggle(bool available, bool shown);
    int onFloatBarToggleClick(UShape* shape, void* data);
    // The content in the side panel, which shows; the home area makes room.
    void showSidebar(UShape* content);
    void hideSidebar();
    // Places the pages in the page area, above the boxes docked over the
    // status bar: a page's window would cover them.
    void layoutPages();
    void onBoxesChanged() override;
    // With no tab current, selects the remembered previous tab while the tab bar
    // has it, and forgets it; false when nothing changed.
    bool restorePreviousTab() override;
    void forgetPreviousTab() override;
    // Opens an address in a tab (nothing for an empty one).
    void openUrlPage(const UString& address, const UString& tabKey, const UString& pageKey, int browserKind,
                     int loginNeed);
    // Opens the page of the request on the UI thread, signing in first when
    // the login need is 1 and nobody is; with a login need and a signed-in
    // user, through the service's sign-on address (only for the service's own
    // hosts: the address carries a token). Any thread.
    void openPage(int loginNeed, const tabParams& params);
    // The page tab of an installed app (tab key: the id, "_admin" appended for
    // start flag 1): the tab manager's result, 0 for an unknown app.
    int openAppPage(const UString& appId, UString& pageKey, const UString& startArgs, int startFlags, bool show);
    // The float bar's address edit: an installed app whose name matches starts,
    // a text with a dot after its first character opens as an address (with
    // "http://" unless it has a scheme of its own), anything else is searched.
    void openAddressInput(const UString& pageKey, const UString& text);
    // The search address of the text.
    static UString searchAddress(const UString& text);
    // A request of the browser program (MainWndBrowserRequests.cpp): its reply.
    // Any thread; the work runs on the UI thread.
    static UString handleBrowserRequest(const UString& request);

    // --- Plug-in services (MainWndPlugins.cpp); see OrvexWndInterface ---
    bool pushView(UView* view, int flag) override;
    bool isAppBusy(void* unused) override;
    void loginAsync(const UString& account, const UString& password, TextCallback callback) override;
    int parseLoginResponse(const UString& reply, UString& message) override;
    void afterLogin(int result, const UString& account) override;
    void callRestAsync(const UString& path, const Parameters& parameters, RestCallback callback) override;
    UString formatErrorText(const UString& key, int code) override;
    void dynamicLoginAsync(const UString& account, const UString& password, ResultCallback callback) override;
    void sendSmsCodeAsync(const UString& contact, const UString& captcha, const UString& captchaKey,
                          const UString& type, UString validateUser, TextCallback callback) override;
    UString getCaptchaImageUrl(UString& timeStamp) override;

    // --- Menus (MainWndMenus.cpp) ---
    // Runs the command of the menus; false for a command not in the table.
    bool runMenuCommand(uint16_t command);
    // The kept pop-ups of resource 109, loaded at the first use.
    std::vector<ShellMenu>& loadedMenus();
    // The tray menu and the main menu as the next pop-up shows them.
    ShellMenu& trayMenu();
    ShellMenu& mainMenu();

    TabbarView* getTabbar() const;
    UView* getStatusBar() const { return m_statusBar; }

    // The parts of the window; the shape tree owns the shapes.
    SidebarView* sidebar = nullptr;
    UNavigationView* navigationView = nullptr;
    MainTabManager* tabManager = nullptr;
    FloatBarView* floatBar = nullptr;
    URect pageRect;
    bool maximizeOnFirstShow = true;
    bool homeHiddenAtSidebarChange = false;
    bool appActivated = false;

private:
    // Lays out the root group again when the home area was hidden at the last
    // side-panel change.
    void relayoutIfHomeHidden();
    void arrangeRoot();
    // The float-bar flags of a page.
    static int floatBarFlags(bool hasAppId);

    // The tab manager the window made itself, when none was installed.
    std::unique_ptr<MainTabManager> m_ownTabManager;
    UView* m_statusBar = nullptr;
    UImage* m_dropBox = nullptr;
    UImage* m_floatBarToggle = nullptr;
    bool m_trayIcon = false;
    std::unique_ptr<TrayIcon> m_tray;
    std::vector<ShellMenu> m_menus;
    // The start-up messages seen.
    int m_startMessages = 0;
};
