#pragma once

#include "AppInstaller.h"

// Installs an app whose descriptor and files lie in a local folder (its "Path"): the
// folder is copied into the app's install folder first, and every resource is looked
// for there before anything is fetched. An app that already lies in its install folder
// is refused, and nothing of it is deleted. A success queues usage record 18 and has
// the catalogue register the app with the service.
class AppLocalInstaller : public AppInstaller {
public:
    AppLocalInstaller(App* app, AppEventCallback callback);

    bool readInstallParams() override;
    bool download() override;
    bool installIcons() override;
    void reportToManager() override;

protected:
    // The usage record's operation of a success.
    virtual int usageOperation() const { return 18; }
};
