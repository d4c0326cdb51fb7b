#pragma once

#include "AppInstaller.h"

// Upgrades an installed app to the version its source describes: the source's
// description is always loaded, and a failure leaves the installed files as they were
// ("Status" back to its low byte, without the failure bit). Records carry "eventID" 8;
// a success queues usage record 12 and registers nothing.
class AppUpgradeInstaller : public AppInstaller {
public:
    AppUpgradeInstaller(App* app, AppEventCallback callback);

    bool readInstallParams() override;
    void cleanUp() override;
    void reportToManager() override;
};
