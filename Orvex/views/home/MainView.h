#pragma once

#include "UControllerView.h"
#include "uptr.h"

#include <functional>
#include <vector>

class AppSubGroupView;
class AppsPageView;
class BadgeView;
class BannerConfig;
class BannerView;
class BrindleInstallView;
class CoverView;
class MarkView;
class UImage;
class UModule;
class UText;

// The home view: the first page of the main window and the view of the root
// controller, so that every event the root controller sends arrives here. It
// fills the window's status bar (version, status message, help and contact
// links, language and its mark, updates and their badge, the login name and
// logout), each item running the root controller's action of its ID, and the
// inbox's item: "Messages" with the badge of the unread messages, which runs
// the root action "Messages" (the inbox module shows or hides its panel). The
// body of the page shows the apps grid under the banner carousel (210 px,
// foldable), the overlay of an opened app group and the install overlay of a
// built-in app.
//
// Its modules (the inbox) are made and started on "initExModules" and stopped
// and deleted on "releaseExModules".
class MainView : public UControllerView {
    U_DECLARE_CLASS(MainView)
public:
    // The status bar is the main window's; it stays the window's.
    explicit MainView(UView* statusBar = nullptr);
    ~MainView() override;

    static constexpr int bannerHeight = 210;
    static constexpr int groupPanelWidth = 360;
    static constexpr int overlayTop = 230;

    // Builds the page and the status-bar items, then binds the root controller.
    void onCreated() override;
    // The overlays, the apps grid and the fold button follow the banner area.
    void relayout() override;
    int onEvent(const UString& name, const UValue& value) override;

    // The group overlay: a cover, a white panel with the group's name and its
    // grid. Opening closes the one open before.
    void openAppGroup(int groupId);
    void closeGroupView();

    // The install overlay of a built-in app: made once (hidden when asked),
    // shown again on later calls; an app the catalogue does not know gets
    // none unless it is made hidden.
    void showInstallView(const UString& appId, bool createHidden);
    void removeInstallView();
    void hideInstallView(bool hidden);

    // The banner area as the configuration says (the view takes it over).
    void applyBannerConfig(BannerConfig* config);
    int onBannerToggle(UShape* shape, void* data);
    // The home page's main window forward.
    static void showMainWindow();

    // The counters into the status bar (the badges).
    void refreshCounters();
    // "initExModules": the inbox module is made, then every module started.
    void startModules();
    // "releaseExModules": every module stopped and deleted.
    void stopModules();
    // The mark's text: the first two letters of "English", else the first
    // letter of the language's own name.
    static UString languageMarkText();

    UText* getStatusText() const { return m_statusText; }
    BadgeView* getUpdatesBadge() const { return m_updatesBadge; }
    BadgeView* getMessagesBadge() const { return m_messagesBadge; }
    int getUnreadCount() const { return m_unreadCount; }
    const std::vector<uptr<UModule>>& getModules() const { return m_modules; }
    MarkView* getLanguageMark() const { return m_languageMark; }
    UText* getVersionText() const { return m_versionText; }
    int getUpdatableCount() const { return m_updatableCount; }
    const UString& getNewestVersion() const { return m_newestVersion; }
    AppsPageView* getAppsPage() const { return m_appsPage; }
    BannerView* getBannerView() const { return m_bannerView; }
    UImage* getBannerToggle() const { return m_bannerToggle; }
    bool isBannerShown() const { return m_bannerShown; }
    int getAppsTop() const { return m_appsTop; }
    CoverView* getCoverView() const { return m_coverView; }
    AppSubGroupView* getSubGroupView() const { return m_subGroupView; }
    UView* getGroupPanel() const { return m_groupPanel; }
    BrindleInstallView* getInstallView() const { return m_installView; }

private:
    void buildStatusBar();
    // "installApp_Start": the grid shows the page with the app's tile.
    void showInstallingApp(const UString& appId);
    // "setLanguage_OK": the window and its pages laid out again.
    void relayoutAfterLanguage();
    // "changeLang" to English: the top page of the main window's navigation view,
    // once for each login page it holds.
    void relayoutLoginPage();
    void setUpdatableCount(const UValue& value);
    // The inbox's text and badge, left of the items at the right.
    void addMessagesItem();
    // The status message (a localization key; empty clears it).
    void setStatus(const UString& key);
    void showLogin();
    void showLogout();

    AppsPageView* m_appsPage = nullptr;
    UView* m_statusBar = nullptr;
    BannerView* m_bannerView = nullptr;
    UText* m_versionText = nullptr;
    BadgeView* m_updatesBadge = nullptr;
    UText* m_statusText = nullptr;
    MarkView* m_languageMark = nullptr;
    int m_updatableCount = 0;
    BadgeView* m_messagesBadge = nullptr;
    // The unread messages as last reported.
    int m_unreadCount = 0;
    std::vector<uptr<UModule>> m_modules;
    UString m_newestVersion;
    CoverView* m_coverView = nullptr;
    AppSubGroupView* m_subGroupView = nullptr;
    UView* m_groupPanel = nullptr;
    BrindleInstallView* m_installView = nullptr;
    UImage* m_bannerToggle = nullptr;
    bool m_bannerShown = true;
    int m_appsTop = 0;
};
