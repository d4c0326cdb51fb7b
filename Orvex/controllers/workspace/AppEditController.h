#pragma once

#include "TabControllerBase.h"
#include "UController.h"

#include <cstdint>
#include <functional>

class App;
class AppController;
class ExecuteInfo;

// The controller of an app's detail tab ("AppEdit", shown in a main-window
// tab keyed by the app's Id). It edits a copy of the app, or a model its
// creator hands over: the launch arguments appear as attributes of the model
// ("cmdargs", "jvmargs", the memory texts, "proxyPolicy", "openby", the
// Internet Explorer settings) and are written back into the records of the
// start profile on save, which stores the descriptor and copies the edited
// parts onto the parent's app. Actions of its own: "ChangeIcon", "AppOpen",
// "AppRewarm", "CancelWarm", "BindKVOUser"; every other action goes to the
// parent.
//
// The parent (the tile's per-app controller, or the search) is not owned and
// may go while the tab stays: the grid rebuilds its tiles, and their
// controllers, at every reload. Each use checks it alive; for a tab opened
// from a tile, a controller of its own for the catalogue's app of the Id then
// takes the parent's place.
//
// UI thread only; the upload after a save runs as a task on a copy of its own.
class AppEditController : public UController, public TabControllerBase {
    U_DECLARE_ACTIONS()
public:
    // Without a model: a copy of the parent's app, owned, "editable" when the
    // parent's app is the catalogue's object of its Id. With a model: bound
    // with the ownership given, no "editable".
    AppEditController(UController* parent, App* model, bool owned);
    ~AppEditController() override;

    App* getApp() const;

    // "AppNewName": renames the parent's app (and the copy), 1 saved, -1 a
    // refused name, 0 not saved or no app.
    int onNotify(const UString& name, const UValue& value) override;
    // Own actions first; the rest goes to the parent, whose boxes then open
    // over this tab's window.
    int execAction(const UString& name) override;
    // The save: validates and stores the edits; false after an error box.
    bool save() override;
    void onViewCreated(UControllerView* view) override;
    // The model's Id; empty without a model.
    UString getTabKey() override;

    // --- Actions ---
    int onChangeIcon();
    // A start, at most one a second (AppController's clock).
    int onAppOpen();
    int onAppRewarm();
    int onCancelWarm();
    int onBindKvoUser();

    // The parent while it lives, else the stand-in for a tile's controller;
    // null when neither is there.
    UController* getLiveParent();
    // The parent's app (see getLiveParent); null without one.
    App* getParentApp();

private:
    // The model's launch arguments into its edit attributes.
    void loadArgs();
    // The edit attributes into one entry's record; false after an error box.
    bool applyJava(ExecuteInfo& entry);
    void applyUrl(ExecuteInfo& entry);
    // The address the Internet Explorer settings are kept for.
    UString pageAddress();

    // The app's Id and whether the tab came from a tile's controller, for the
    // stand-in.
    UString m_appId;
    bool m_fromTile = false;
    uptr<UController> m_standIn;
    // The last start accepted by onAppOpen; 0 before any.
    uint64_t m_lastOpenTime = 0;
};
