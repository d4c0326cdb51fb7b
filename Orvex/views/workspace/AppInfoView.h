#pragma once

#include "UControllerView.h"
#include "UString.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>

class App;
class ProgressView;
class UGroup;
class UImage;
class UFlowLayout;
class UShape;

// The card of one app in a list: the icon ("appIcon") on the left, the
// information block in the middle (buildLayout: name, version or vendor,
// category, browser choice or update time, description) and the action button
// on the right ("Open", "+ Add", "Upgrade", "Remove", or a state such as
// "Installing" on a grey disabled button); a market offer gets "Trial" and
// "Purchase" instead. While an operation runs, a progress overlay covers the
// icon. Search results show plain cards; the category items, the detail
// tab's header and the export and import rows derive from it.
//
// The card follows its app through a listener of its own on the app (kind 2),
// which it takes out again whenever it lets the app go and when it dies, so
// that nothing the app says later reaches another card at the same address.
// Whether the card deletes its app is fixed when it gets it (setApp): objects
// of the catalogue are never the card's, a transient one made from a service
// record is, and stays so; "+ Add" hands the installer a copy.
//
// Work that comes back later (the icon download, the update-time query, the
// overlay's removal) finds the card by its serial, so a card that died in
// between is left alone. UI thread only.
class AppInfoView : public UControllerView {
    U_DECLARE_CLASS(AppInfoView)
public:
    // "ACTION_FLAG" of the action button.
    static constexpr int FlagNone = 0;
    static constexpr int FlagOpen = 1;
    static constexpr int FlagAdd = 2;
    static constexpr int FlagUpgrade = 3;
    static constexpr int FlagRemove = 4;
    // The overlay stays this long over the icon after a success.
    static constexpr uint32_t overlayRemovalDelayMs = 1000;
    // Two opens of one card closer than this are one open.
    static constexpr uint64_t openGuardMs = 1000;

    // Takes the next serial and enters the card in the serial table.
    explicit AppInfoView(const UString& styleName = UString());
    // Lets the app go (deleting an owned one) and leaves the serial table.
    ~AppInfoView() override;

    // Width 0, height 74, or the card's height when its texts need more.
    USize getNaturalSize() override;
    // The heights of the information block's three lines: the Part's 24, 20
    // and 20, or more where the line's text needs more in its font; and the
    // card's height, which holds them with its margins. The same for every
    // card; measured once the theme is there.
    struct BlockHeights {
        int32_t line1 = 0;
        int32_t line2 = 0;
        int32_t line3 = 0;
        int32_t lineSpace = 0;
        int32_t card = 0;
        int32_t block() const { return line1 + line2 + line3 + 2 * lineSpace; }
    };
    static BlockHeights blockHeights();
    // Icon, button(s) and information block, once; the overlay when an
    // operation already runs.
    void onCreated() override;
    void relayout() override;

    // An attribute of the app changed ("MODEL-DESTROY", "Icon",
    // "InstallProgress", "Status", "EventInfo"), on the UI thread.
    virtual void onModelAttributeChanged(const UString& name);
    // The view property "Installable": the card offers a web app's browser.
    virtual void setInstallable(bool installable);
    virtual bool isInstallable();
    // Makes or refreshes the button(s) from the app's state.
    virtual void updateActionButton();
    // Builds the information block into the card's layout and answers it:
    // mode 0 name and version; 1 name, version and category, browser choice
    // or update time, description; 2 the market card.
    virtual UGroup* buildLayout(int mode, bool withDescription);
    // The overlay over the icon, once.
    virtual void showProgress();
    // Ends the overlay: after a success it goes after overlayRemovalDelayMs,
    // after a failure it stays and the failure is told once.
    virtual void finishProgress(bool ok);

    // Binds the card to the app; owned: the card deletes it when it lets it
    // go. A plug-in or user app the catalogue holds under the same id takes
    // the place of a copy (not owned).
    void setApp(App* app, bool owned);
    // The check boxes of the browser on the line: "ie" the trusted-site and
    // compatibility boxes, any other the Flash box.
    void showBrowserOptions(UGroup* line, const UString& browser);

    // The action text key of the app and whether the button only shows a
    // state; a market offer that is neither the user's nor triable writes
    // neither.
    static void actionKeyFor(App* app, UString& key, bool& stateOnly);
    // A button's text, or a text shape's text and its measured size.
    static void setActionText(UShape* shape, const UString& key);
    // The text key of the operation that runs on the app, for its progress
    // overlay: "SetupFail" for a failed install, else by the operation
    // "Installing", "Deleting", "P_Exporting", "AA_CLEANING", "AA_CLOING";
    // empty when none runs.
    static UString stateTextFor(App* app);
    // The "ACTION_FLAG" of an action key.
    static int flagForKey(const UString& key);
    // Whether the product version is at least the first with the Chrome core
    // (compared by numeric parts).
    static bool offersChromeCore(const UString& productVersion);

    // --- Clicks ---
    // The action button: 2 when disabled, else 1.
    int onActionClicked(UShape* shape, void* data);
    int onPurchaseClicked(UShape* shape, void* data);
    int onTrialClicked(UShape* shape, void* data);
    // Opens the app, at most once per openGuardMs; a sign-on app waits for a
    // login.
    void openApp(App* app);
    // Starts the app through the catalogue; each start record brings its
    // window forward and closes the wait box, after a login the enterprise's
    // default apps follow.
    static void startApp(App* app, bool afterLogin);

    // Where a page of the service opens in a tab (address, page key); the
    // main window by default, tests put their own. Null puts it back.
    static void setPageOpener(std::function<void(const UString&, const UString&)> opener);

    // The card of that serial, null once it died.
    static AppInfoView* findBySerial(int serial);
    // A finished icon download for the card of that serial (any thread).
    static void onIconFetched(int serial, const UString& path);

    App* getApp() const { return m_app; }
    bool ownsApp() const { return m_ownsApp; }
    const UString& getAppId() const { return m_appId; }
    int getSerial() const { return m_serial; }
    UImage* getIcon() const { return m_iconImage; }
    UShape* getActionShape() const { return m_actionShape; }
    UShape* getPurchaseShape() const { return m_purchaseShape; }
    UShape* getTrialShape() const { return m_trialShape; }
    ProgressView* getProgressView() const { return m_progressView; }

protected:
    // Whether setApp shows the catalogue's object in place of a copy of it;
    // a row that stands for a package's entry keeps its own object.
    virtual bool prefersListedApp() const { return true; }
    // Takes the listener out of the app and deletes an owned one.
    void releaseApp();
    // A button made for the card's layout, placed on the right of the line.
    UShape* makeButton(const UString& text, int (AppInfoView::*handler)(UShape*, void*));
    // The icon's click: the install error, or "AppDetail" to the controller.
    int onIconClicked(UShape* shape, void* data);
    // The browser radio of a web app on line 2.
    void addBrowserChoice(UGroup* line2, UFlowLayout* layout2);
    // Asks for the descriptor's time in the background.
    void queryUpdateTime(UGroup* line2);
    // The answer of that query.
    void showUpdateTime(int64_t fileTime);
    // "+ Add" of the card's own object: a copy goes to the installer.
    void installOwnApp();
    // A record of that install, on the UI thread.
    void onOwnInstallRecord(bool finished, bool ok);

    App* m_app = nullptr;
    bool m_ownsApp = true;
    UString m_appId;
    UShape* m_actionShape = nullptr;
    UShape* m_purchaseShape = nullptr;
    UShape* m_trialShape = nullptr;
    UImage* m_iconImage = nullptr;
    ProgressView* m_progressView = nullptr;
    // The overlay's failure has been told in a box.
    bool m_failureTold = false;
    int32_t m_listenerId = 0;
    // Bumped with every binding: a notice posted for an earlier one is dropped.
    uint32_t m_binding = 0;
    uint64_t m_lastOpenTime = 0;
    int m_serial = 0;
    // Cleared when the card dies: a query still queued for it is not sent.
    std::shared_ptr<std::atomic<bool>> m_alive;

private:
    // Adds the card's listener to m_app.
    void listenToApp();
    static int s_serialCounter;
    static std::map<int, AppInfoView*> s_views;
};
