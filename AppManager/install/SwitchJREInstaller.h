#pragma once

#include "AppInstaller.h"

// Switches an installed Java app to a 64-bit or a 32-bit Java runtime: one shared,
// optional "j2se" resource, taken from the app's own runtime entry when that names
// the wanted width, else from the runtime table. A failure leaves the app and its
// files as they were; nothing is counted or registered. Records carry "eventID" 17.
class SwitchJREInstaller : public AppInstaller {
public:
    SwitchJREInstaller(App* app, AppEventCallback callback, bool useX64);

    bool installIcons() override;
    bool applyOpenByChrome() override { return true; }
    void cleanUp() override;
    void reportToManager() override {}

private:
    bool useX64;
};
