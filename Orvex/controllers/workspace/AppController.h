#pragma once

#include "UBag.h"
#include "UController.h"

#include <cstdint>
#include <functional>

class App;
class UWnd;

// The controller of one app tile: it holds the tile's app (not owned; the app
// catalogue owns it) as its model, offers the tile's context menu, renames the
// app in place and starts it. A tile owns its controller; the per-kind
// controllers ("JavaAppController", "KirraAppController") derive from it and
// are found by the app's class name followed by "Controller".
//
// Handlers answer 1 when they acted, 0 when they did nothing, -1 when they
// refused after a message. UI thread only; the callbacks of a start capture
// ids and names only, so they stay valid when the tile is gone.
class AppController : public UController {
    U_DECLARE_ACTIONS()
public:
    // Start flags of AppManager::asyncStartApp.
    static constexpr int StartAsAdmin = 1;
    static constexpr int StartWarm = 2;
    // Two starts of one tile closer than this are one start.
    static constexpr uint64_t startGuardMs = 2000;

    AppController() = default;
    // A plain controller for the app, bound without ownership.
    explicit AppController(App* app);

    // Stores the app and binds it as the model with the ownership given.
    virtual void bindApp(App* app, bool owned);
    App* getApp() const { return m_app; }

    // Failed install: "AppRemove", "Retry". Busy: no menu. Otherwise the app's
    // actions, the upgrade or check only with a codebase, the re-warm only for
    // an app running hidden, the cache only for a web app outside Corbel.
    bool getContextMenuItems(UShape* item, std::vector<UMenuItem>& items) override;
    // "AppNewName" from the tile's rename edit: 1 renamed and saved, -1 a name
    // the app refuses, 0 not saved (the old name is back) or busy.
    int onNotify(const UString& name, const UValue& value) override;

    // --- Actions ---
    // Asks the tile to edit the name in place.
    int onAppRename();
    // The tile's icon: a plain start, at most one per startGuardMs.
    int onAppStart();
    int onAppRunAsAdmin();
    // Starts again, warm, an app that only runs hidden.
    int onAppRewarm();

    // "AppDetail": the app's detail tab (an AppEditController on a copy of
    // the app, shown as "AppEdit" in mode 3); the show handler's answer.
    int onAppDetail();
    // The handlers below read the app's status when they run, and refuse
    // (0) an app with an operation under way, whatever the menu offered when
    // it opened.
    // Upgrades in the background; with "AutoClean" the cache is cleared once
    // the upgrade's final record came.
    int onAppUpgrade();
    // One update check at a time per tile (-1 with "CheckingPleaseWait").
    int onAppCheck();
    // The tile's update dot: asks, and upgrades on Yes.
    int onUpdateIndicator();
    int onAppShortcut();
    int onAppClearCache();
    // Asks, then removes on Yes; the answer checks the app again.
    int onAppRemove();
    // Asks for the package file, then exports the app alone without its data.
    int onExport();
    int onClone();
    int onBindKvoUser();
    // A failed install again, from a copy of its descriptor.
    int onRetry();

    // Results of the work above, on the UI thread.
    void onCheckResult(bool hasUpdate);
    void onShortcutResult(int code);
    void onClearCacheResult(bool ok);
    void onRemoveAnswer(int answer);
    void onExportEvent(UBag& record);
    bool isCheckingUpdate() const { return m_checkingUpdate; }

    // The start after the state checks; a sign-on app waits for a login.
    int openApp(bool asAdmin);
    void launchApp(bool asAdmin);
    // After a successful login: starts the user's app of that id.
    static void launchAfterLogin(const UString& appId, bool asAdmin);
    // Starts the app of that id with the flags; each start record brings its
    // window forward and closes the wait box, and after a login the default
    // apps are set up.
    static void startById(const UString& appId, int flags, bool afterLogin);

    // The steady clock of the start guard, in milliseconds; tests put their
    // own. Null puts the real one back.
    static void setClock(std::function<uint64_t()> clock);
    // That clock's time now.
    static uint64_t nowMillis();
    // Whether new work may start on the app: -1 its install failed (its
    // error shown in the window, null the main one), 0 an operation runs,
    // 1 usable.
    static int checkUsable(App* app, UWnd* wnd);
    // Sets up the enterprise's default apps for a user who has just signed in
    // (the flag: skip the apps the user removed). Installed by the shell;
    // nothing happens without it.
    static void setDefaultAppsSetup(std::function<void(bool)> setup);

private:
    App* m_app = nullptr;
    // The last start accepted by onAppStart; 0 before any.
    uint64_t m_lastStartTime = 0;
    // An update check of this tile runs.
    bool m_checkingUpdate = false;
};
