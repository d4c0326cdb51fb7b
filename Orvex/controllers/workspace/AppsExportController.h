#pragma once

#include "TabControllerBase.h"
#include "UClass.h"
#include "UController.h"

#include <vector>

class App;
class UBag;

// The controller of the export tab ("AppsExport", AppsExportView, in the tab
// "AppsExportController"): it offers the signed-in user's apps that are not
// internal and not busy, and exports the ones ticked on its page into an apps
// package that the user names, with or without the apps' installed files (the
// model's "IncludeAppData", which the shell sets true). The export runs on the
// worker pool; the tab closes as soon as it starts, and the outcome comes as a
// box in the main window.
//
// The marks are the attribute "selected" of the catalogue's apps. Only the apps
// this tab offered count, and each is checked again when the export starts; the
// tab takes its marks off the apps when it goes.
//
// Events to the view: "refreshData" with a pointer to the list of offered apps
// (a std::vector<App*>, valid while the event runs) and "export_Start" with the
// key under which the tab bar knows the tab.
//
// UI thread only.
class AppsExportController : public UController, public TabControllerBase {
    U_DECLARE_CLASS(AppsExportController)
    U_DECLARE_ACTIONS()
public:
    AppsExportController();
    ~AppsExportController() override;

    // Shows the view in its tab, then lists the apps.
    void onViewCreated(UControllerView* view) override;
    UString getTabKey() override { return UString("AppsExportController"); }

    // The action "export". 1.
    int exportApps();

    // The ids of the offered apps, in catalogue order.
    const std::vector<UString>& offeredIds() const { return m_offered; }
    // Whether the app may be exported by the signed-in user now.
    static bool isExportable(App* app);
    // A record of the export, on the UI thread: the box at its end.
    static void onExportRecord(UBag& record);

private:
    void listApps();

    std::vector<UString> m_offered;
};
