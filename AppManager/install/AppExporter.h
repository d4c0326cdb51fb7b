#pragma once

#include "AppInstaller.h"

#include <functional>

// Copies one installed app into the folder an apps package is built from, through the
// install pipeline with the package folder in place of the machine's folders: its
// download step copies each resource from where the app has it (its set-up copy, else
// its downloaded file, else the address), and its setup places it where an install
// from the package looks for it (VPKDirInstaller):
//
//   apps/<id>                  "app.esc" and "client.esc" (or the app's whole folder
//                              with the app's data), and each resource of the app's own
//   share/<target>             each sharable resource as set up
//   downloads/[share/]<file>   a resource known here only as its downloaded file
//
// The app on this machine is not changed, and nothing of it is deleted, even on
// failure. "Status" carries 0x300 meanwhile; records carry "eventID" 13. The package's
// completion function hears every app's outcome; a successful exporter waits in its
// finish until the package is written. The app's sign-on markers (".unc" files) never
// travel with its data.
class AppExporter : public AppInstaller {
public:
    using Completion = std::function<bool(const UString& appId, bool success)>;

    AppExporter(App* app, const UString& exportFolder, bool includeAppData, AppEventCallback callback,
                Completion onAppExported);

    UString getPackagePath(DownloadItem& resource) override;
    bool prepareJre(DownloadItem& resource) override;
    bool prepare() override;
    void cleanUp() override;
    UString getShareDir(DownloadItem& resource) override;
    UString getDownloadFile(DownloadItem& resource) override;
    bool isPackageLocal() override { return true; }
    bool locateResource(DownloadItem& resource) override;
    void checkResources() override;
    bool readInstallParams() override { return true; }
    bool setupJreResource(DownloadItem& resource) override;
    bool finish() override;
    void reportToManager() override;
    bool download() override;
    bool installIcons() override;

private:
    // The app's installed copy of a resource: below the machine's shared folder, or
    // the app's own folder.
    UString installedCopy(const DownloadItem& resource);

    UString exportFolder;
    bool includeAppData;
    UString dataRoot;
    Completion onAppExported;
};
