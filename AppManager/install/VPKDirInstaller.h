#pragma once

#include "AppLocalInstaller.h"

// Installs one app of an unpacked apps package (the app's "Path" is the package's
// "apps/<id>" folder), taking every resource it can from the package: first as the
// package carries it set up ("share/<target>", or below the app's folder), then as
// the package's copy of its download ("downloads/[share/]<fileName>"), else from its
// address. A success queues usage record 16.
class VPKDirInstaller : public AppLocalInstaller {
public:
    VPKDirInstaller(App* app, AppEventCallback callback);

    UString getPackagePath(DownloadItem& resource) override;

protected:
    int usageOperation() const override { return 16; }

private:
    UString packageRoot;
    UString packageAppFolder;
    UString packageShareFolder;
    UString packageDownloadsFolder;
    UString packageDownloadsShareFolder;
};
