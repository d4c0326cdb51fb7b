#pragma once

#include "AppInstaller.h"

// Provides the Chrome runtime of an installed web app and nothing else: one shared,
// optional "chrome" resource from the service's runtime manifest. A runtime that
// cannot be fetched still ends the run as a success. Records carry "eventID" 18.
class OfflineChromeInstaller : public AppInstaller {
public:
    OfflineChromeInstaller(App* app, AppEventCallback callback);

    bool installIcons() override;
};
