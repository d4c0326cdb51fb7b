#pragma once

#include "TabControllerBase.h"
#include "UClass.h"
#include "UController.h"
#include "uptr.h"

#include <vector>

class App;
class UBag;
struct ManifestAppInfo;

// The controller of the import tab ("AppsImport", AppsImportView, in the tab
// "AppsImportController") for one apps package: it lists the package's apps as
// temporary App objects of its own, each with the state of the installed app of
// its id (the installed status of the signed-in user's app, busy bits included;
// the update bit 0x2 only when the package's version is newer), and imports the
// ones ticked on its page on the worker pool. The tab closes as soon as the
// import starts; its outcome comes as boxes in the main window.
//
// The package's path is the model's "packagePath" (the shell sets it) unless
// setPackagePath gave one. An entry whose logo is set gets the icon file of
// that name in its app's folder of the package's import folder.
//
// Events to the view: "refreshData" with a pointer to the list of apps (a
// std::vector<App*>, valid while the controller lives) and "import_Start" with
// the key under which the tab bar knows the tab.
//
// UI thread only.
class AppsImportController : public UController, public TabControllerBase {
    U_DECLARE_CLASS(AppsImportController)
    U_DECLARE_ACTIONS()
public:
    AppsImportController();
    // Each temporary app tells its listeners "MODEL-DESTROY" and goes.
    ~AppsImportController() override;

    void setPackagePath(const UString& path) { m_packagePath = path; }
    UString getPackagePath();

    // Shows the view in its tab, then lists the package.
    void onViewCreated(UControllerView* view) override;
    UString getTabKey() override { return UString("AppsImportController"); }

    // The action "import". 1.
    int importApps();

    // The listed apps, in manifest order.
    const std::vector<App*>& apps() const { return m_view; }
    // A temporary app for the entry, null when the app model refuses its id.
    static uptr<App> makeEntryApp(const ManifestAppInfo& entry, const UString& importFolder);
    // A record of the import, on the UI thread: a box for each record that ends
    // an app or the import.
    static void onImportRecord(UBag& record);
    // Reads the package's manifest and sends the view "refreshData" with the
    // entries it lists; nothing for a path that is no ZIP package.
    void listPackage();

private:

    UString m_packagePath;
    std::vector<uptr<App>> m_apps;
    // The same apps as plain pointers, for the view.
    std::vector<App*> m_view;
};
