#pragma once

#include "UControllerView.h"

class App;
class UText;

// The install page of a built-in app, laid by the home view over its apps
// grid (200 pixels wide): the app's name and how far its install has come.
// Bound to the app, it follows the app's "InstallProgress", "Status" and
// "EventInfo"; once the install has ended it sends "installDone" to the root
// controller, which removes it.
//
// UI thread; the app's notices of other threads are posted there.
class BrindleInstallView : public UControllerView {
    U_DECLARE_CLASS(BrindleInstallView)
public:
    static constexpr int viewWidth = 200;
    static constexpr int viewHeight = 90;

    BrindleInstallView();
    ~BrindleInstallView() override;

    void onCreated() override;
    // Follows the app (not owned; the catalogue keeps it) until this view goes.
    void bindApp(App* app);
    const UString& getAppId() const { return m_appId; }
    UText* getProgressText() const { return m_progress; }

private:
    void onAppChanged(const UString& key);
    void refresh();

    UString m_appId;
    App* m_app = nullptr;
    int32_t m_listener = 0;
    UText* m_name = nullptr;
    UText* m_progress = nullptr;
    bool m_done = false;
};
