#pragma once

#include "UControllerView.h"

class App;
class ProgressView;
class UImage;

// The card the home view lays over its apps grid while an app the shell
// depends on (the social app, or the browser program) is being installed: a
// light grey 200 x 200 square with round corners, the social app's logo in its
// middle and the install overlay (ProgressView, kind 1) over all of it.
//
// The home view binds the card to the app before it enters the window; a card
// without an app stays an empty shape. The card follows the app's
// "InstallProgress" while it is shown and, when "Status" says no operation
// runs any more, ends the install: a success fills the bar and sends
// "installDone" with the app's id to the root controller at once; a failure
// shows "SetupFail" and an error box, and one second later sends "installDone"
// with a null value, unless the card has gone meanwhile (a newer card must not
// be removed by the old one's delayed notice).
//
// UI thread; the app's notices of other threads are posted there.
class BrindleInstallView : public UControllerView {
    U_DECLARE_CLASS(BrindleInstallView)
public:
    static constexpr int viewWidth = 200;
    static constexpr int viewHeight = 200;
    // How long a failure shows before the card asks to go.
    static constexpr uint32_t failureShowMs = 1000;

    BrindleInstallView();
    ~BrindleInstallView() override;

    // With an app: the card's size, fill, logo and install overlay.
    void onCreated() override;
    // Follows the app (not owned; the catalogue keeps it) until this view or
    // the app goes. Called before the card enters the window.
    void bindApp(App* app);
    // The bound app's notices, on the UI thread.
    void onModelChanged(UModel* model, const UString& name) override;
    // Ends the card's part of an install.
    void finishInstall(bool succeeded);

    App* getApp() const { return m_app; }
    ProgressView* getProgressView() const { return m_progress; }
    UImage* getLogo() const { return m_logo; }
    // The timer of a failure's delayed "installDone"; 0 when none runs.
    uint32_t getCloseTimer() const { return m_closeTimer; }

private:
    App* m_app = nullptr;
    UString m_appId;
    int32_t m_listener = 0;
    ProgressView* m_progress = nullptr;    // in the card's tree
    UImage* m_logo = nullptr;              // in the card's tree
    uint32_t m_closeTimer = 0;
};
