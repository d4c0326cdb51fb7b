#pragma once

#include "TabControllerBase.h"
#include "UClass.h"
#include "UController.h"

#include <ctime>

class MarketApp;

// The controller of a market app's page ("MarketAppInfo", MarketAppInfoView,
// in a main-window tab keyed by the app's Id). It fills the page's model with
// the app's detail from the file cache and the service, and offers the
// page's "purchase" and "trial".
//
// UI thread only; the detail is fetched on the worker pool.
class MarketAppInfoController : public UController, public TabControllerBase {
    U_DECLARE_CLASS(MarketAppInfoController)
    U_DECLARE_ACTIONS()
public:
    // Binds the market app as the model, owned when `owned`.
    explicit MarketAppInfoController(MarketApp* model = nullptr, bool owned = false);
    ~MarketAppInfoController() override;

    MarketApp* getMarketApp();

    // The model's Id; empty without a model.
    UString getTabKey() override;

    // Whether a cache file is stale: no path, no file, or last written more
    // than twelve hours before `now` (Unix seconds). A time in the future is
    // fresh.
    static bool isCacheFileExpired(const UString& path, std::time_t now = std::time(nullptr));
    // "<work>/temp/store/<id>.json".
    static UString cachePathFor(const UString& appId);
};
