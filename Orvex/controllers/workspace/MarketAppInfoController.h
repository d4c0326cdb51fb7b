#pragma once

#include "TabControllerBase.h"
#include "UClass.h"
#include "UController.h"

#include <atomic>
#include <ctime>
#include <memory>

class App;
class MarketApp;
class UBag;

// The controller of a market app's page ("MarketAppInfo", MarketAppInfoView,
// in a main-window tab keyed by the app's Id). It fills the page's model with
// the app's detail from the file cache and the service, and offers the
// page's "purchase" and "trial".
//
// The model is the tab's own: a market app handed over without ownership
// (a search result, which goes with the dialog that found it) is copied. The
// parent that opened the tab is never used: it may go while the tab stays.
// While the user's installed app of the Id is listed, the page's copy
// follows its status, progress and failure text, so that the page shows the
// installs and upgrades it started, and those started elsewhere.
//
// UI thread only; the detail is fetched on the worker pool, and every result
// reaches the controller on the UI thread while it lives.
class MarketAppInfoController : public UController, public TabControllerBase {
    U_DECLARE_CLASS(MarketAppInfoController)
    U_DECLARE_ACTIONS()
public:
    // Binds the market app as the model: owned when `owned`, else a copy of
    // it, owned.
    explicit MarketAppInfoController(MarketApp* model = nullptr, bool owned = false);
    ~MarketAppInfoController() override;

    MarketApp* getMarketApp();

    // The model's Id; empty without a model.
    UString getTabKey() override;
    // Opens the page in its tab.
    void onViewCreated(UControllerView* view) override;
    // "getAppInfo": fetches the detail (cache, then the service when the
    // cache is stale); "updateDetail" follows each copy into the model.
    int onNotify(const UString& name, const UValue& value) override;

    // --- Actions ---
    // The offer's page through the identity service's sign-on, in the
    // default browser.
    int onPurchase();
    // What the trial button reads (trialKeyFor): "Trial" installs a copy of
    // the offer, "Open" starts the installed app, "Upgrade" upgrades it; an
    // offer that cannot be tried directly opens its page in the browser.
    int onTrial();

    // The trial button's text key for the app's state: "Installing",
    // "SetupFail", "Added" (another operation runs), "Upgrade" or "Open" for
    // the user's installed app, else "Trial".
    static UString trialKeyFor(MarketApp* app);
    // Whether a button reading the key can be pressed.
    static bool isTrialKeyEnabled(const UString& key);

    // Whether a cache file is stale: no path, no file, last written more than
    // twelve hours before `now` (Unix seconds), or written after `now`.
    static bool isCacheFileExpired(const UString& path, std::time_t now = std::time(nullptr));
    // "<work>/temp/store/<id>.json"; empty for an empty id or one that could
    // not safely name a file there.
    static UString cachePathFor(const UString& appId);

    // The listed app the page's copy follows; null when none.
    App* getFollowedApp() const { return m_followed; }

private:
    // The fetched detail's texts and pictures into the model, then "updateDetail".
    void takeDetail(MarketApp& detail);
    // Follows the app: its "Status", "InstallProgress" and "InstallError"
    // changes are copied onto the model. The app must live for the call.
    void follow(App* app);
    void unfollow();
    // The user's listed app of the Id, followed when there is one.
    void followListed();
    void mirror(const UString& key, int status, int progress, const UString& error);
    void installCopy();
    void onInstallRecord(UBag& record);

    // The followed app and its listener. `gone` is set by the listener itself
    // when the app announces its end, on whatever thread that happens.
    App* m_followed = nullptr;
    int32_t m_followId = 0;
    std::shared_ptr<std::atomic<bool>> m_followedGone;
};
