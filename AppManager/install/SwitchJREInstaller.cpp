/*
 * Builds the single Java runtime resource for a switch of width. installIcons looks at the app's
 * own runtime entry first and asks getJreDownload when that entry gives no address of the wanted
 * width; cleanUp puts the app's earlier status back.
 */
#include "SwitchJREInstaller.h"

#include "App.h"
#include "JavaApp.h"
#include "JavaRuntimePackage.h"
#include "Log.h"
#include "Util.h"

SwitchJREInstaller::SwitchJREInstaller(App* app, AppEventCallback callback, bool useX64)
    : AppInstaller(app, std::move(callback)), useX64(useX64)
{
    setEventId(17);
}

bool SwitchJREInstaller::installIcons()
{
    if (!dynamic_cast<JavaApp*>(app))
        return false;
    DownloadItem resource;
    resource.kind = "j2se";
    resource.sharable = true;
    resource.arch = useX64 ? "x64" : "x86";
    for (const uptr<ResourceEntry>& entry : app->getResources()) {
        if (entry->kind != "j2se" || !entry->matchesSystem())
            continue;
        // Width 1 goes with x64 and 2 with x86. Any other value leaves the address empty, so the
        // runtime table decides.
        const int width = getArchKind(entry->href);
        if ((width == 1 && useX64) || (width == 2 && !useX64))
            resource.href = entry->href;
        // The version is kept even when the entry's address has the wrong width, so that the table
        // is asked for the same version in the other width.
        resource.version = entry->version;
        if (resource.version.isEmpty()) {
            UString installer, version;
            parseClientJreVersion(entry->href, installer, version);
            resource.version = version;
        }
        break;
    }
    if (resource.href.isEmpty()) {
        const UString wanted = resource.version.isEmpty() ? UString("1.7") : resource.version;
        // If the table has no download for the wanted version, 1.7 is tried instead.
        if (!getJreDownload(wanted, useX64, resource))
            getJreDownload(UString("1.7"), useX64, resource);
    }
    resource.fileName = Util::getFileName(resource.href, true);
    resource.optional = true;
    resource.located = true;
    resource.setupName = "java" + resource.version + "-" + resource.arch;
    if (!Util::isPlainFileName(resource.fileName) || !Util::isPlainFileName(resource.setupName)) {
        ULOG_ERROR("runtime switch of app %s refused: the runtime's names are no plain file names",
                   app->getId().c_str());
        return false;
    }
    resources.push_back(std::move(resource));
    return true;
}

void SwitchJREInstaller::cleanUp()
{
    // Only the low eight bits of the saved status are restored: 0x103 would come back as 0x03.
    app->setStatus(statusBefore & 0xFF);
}
