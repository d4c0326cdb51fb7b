// What an install takes from the app beyond its descriptor's resources: the icon and
// splash image, the Chrome runtime that "openby=chrome" asks for, the install
// parameters of a web app, and the tile image of its folder.
#include "AppInstaller.h"

#include "App.h"
#include "AppManager.h"
#include "ExecuteInfo.h"
#include "LightArgsInfo.h"
#include "Log.h"
#include "MPUtil.h"
#include "UImageManager.h"
#include "Util.h"

#include <map>

namespace {

// A record of the icon or splash image: fetched and set up under its file name.
DownloadItem imageResource(const char* kind, const UString& address)
{
    DownloadItem resource;
    resource.kind = kind;
    resource.href = address;
    resource.fileName = Util::getFileName(address, true);
    resource.setupName = resource.fileName;
    // A missing image leaves the app without its tile, which is no reason to refuse it.
    resource.optional = true;
    return resource;
}

} // namespace

bool AppInstaller::installIcons()
{
    App* source = sourceApp();
    ULOG_DEBUG("Prepare install app[%s] from: %s", source->getLocalizedName().c_str(), source->getFile().c_str());
    if (!collectDownloadItems(source, resources))
        return false;
    for (const auto& [kind, address] : {std::pair {"icon", source->getIcon()}, std::pair {"splash", source->getSplash()}}) {
        if (address.isEmpty())
            continue;
        DownloadItem resource = imageResource(kind, address);
        // An image address that ends in a folder, or could name a file elsewhere,
        // gives no file of the app's.
        if (!Util::isPlainFileName(resource.fileName)) {
            ULOG_WARN("the %s of app %s is not installed: its address names no file", kind, app->getId().c_str());
            continue;
        }
        resources.push_back(std::move(resource));
    }
    return applyOpenByChrome();
}

bool AppInstaller::applyOpenByChrome()
{
    const UString params = app->getAttribute(UString("installParams")).toString();
    if (params.indexOf(UString("openby=chrome")) < 0)
        return true;
    for (DownloadItem& resource : resources) {
        if (resource.kind != "chrome")
            continue;
        UString version, address;
        AppManager::getChromeRuntimeInfo(version, address);
        const UString fileName = makeVersionedFileName(version, address);
        const UString setupName = Util::getFileName(address, false);
        // Names that are no plain file names would make the install write elsewhere:
        // the record stays as the descriptor gave it.
        if (!Util::isPlainFileName(fileName) || !Util::isPlainFileName(setupName)) {
            ULOG_WARN("app %s keeps its browser runtime: the service names none it can install",
                      app->getId().c_str());
            break;
        }
        resource.href = address;
        resource.version = version;
        resource.sharable = true;
        resource.fileName = fileName;
        resource.setupName = setupName;
        resource.optional = true;
        break;
    }
    return true;
}

void AppInstaller::applyLightAppParams()
{
    const UString text = app->getAttribute(UString("installParams")).toString();
    if (text.isEmpty())
        return;
    app->setAttribute(UString("installParams"), UValue(UString()));
    std::map<UString, UString> params;
    for (const UString& part : text.split('&')) {
        const int equals = part.indexOf(UString("="));
        if (equals < 0)
            continue;
        const UString key = part.substring(0, equals).trim();
        const UString value = part.substring(equals + 1).trim();
        if (!value.isEmpty())
            params[key] = value;
    }
    const auto openby = params.find(UString("openby"));
    if (openby == params.end())
        return;
    ExecuteInfo* entry = app->getExecuteInfo(0);
    if (!entry)
        return;
    if (!entry->args)
        entry->args = std::make_unique<LightArgsInfo>();
    auto* light = dynamic_cast<LightArgsInfo*>(entry->args.get());
    if (!light)
        return;
    light->browser = openby->second;
    // The descriptor was saved before the parameters were applied: the browser choice
    // would not outlive the program without a second save.
    const UString folder = app->getPath();
    if (!folder.isEmpty() && !app->saveClientDescriptor(folder + "/client.esc"))
        ULOG_ERROR("install app %s: the browser choice could not be saved", app->getId().c_str());
    if (light->browser != "ie" || !Util::isUrl(entry->main))
        return;
    if (params[UString("trustedSite")] == "1")
        MPUtil::addTrustedSites({entry->main});
    if (params[UString("compatibleMode")] == "1")
        MPUtil::addCompatibilityViewSite(entry->main);
}

void AppInstaller::installLogo()
{
    const UString icon = app->getIconPath(true);
    if (icon.isEmpty())
        return;
    const UString folder = app->getInstallDir();
    const UString logo = folder + "/logo.png";
    const bool hasLogo = Util::getPathType(logo) != Util::PATH_NONE;
    if (!hasLogo && Util::getPathType(folder + "/app.png") != Util::PATH_NONE)
        return;
    if (hasLogo && Util::getPathType(folder + "/logo_tallisc.png") != Util::PATH_NONE)
        return;
    UImageManager::instance()->saveImage(icon, logo);
}
