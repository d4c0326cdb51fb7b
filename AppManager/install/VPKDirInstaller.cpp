#include "VPKDirInstaller.h"

#include "App.h"
#include "Util.h"

namespace {

UString parentOf(const UString& path)
{
    const std::string& bytes = path.str();
    size_t cut = bytes.rfind('/');
    if (cut == std::string::npos)
        cut = bytes.rfind('\\');
    return cut == std::string::npos ? UString() : UString(bytes.substr(0, cut));
}

bool exists(const UString& path)
{
    return !path.isEmpty() && Util::getPathType(path) != Util::PATH_NONE;
}

} // namespace

VPKDirInstaller::VPKDirInstaller(App* app, AppEventCallback callback)
    : AppLocalInstaller(app, std::move(callback))
{
    packageAppFolder = app ? app->getPath() : UString();
    packageRoot = parentOf(parentOf(packageAppFolder));
    packageShareFolder = Util::resolvePath(packageRoot, UString("share"));
    packageDownloadsFolder = Util::resolvePath(packageRoot, UString("downloads"));
    packageDownloadsShareFolder = Util::resolvePath(packageDownloadsFolder, UString("share"));
}

UString VPKDirInstaller::getPackagePath(DownloadItem& resource)
{
    UString path = Util::resolvePath(resource.sharable ? packageShareFolder : packageAppFolder, resource.setupName);
    if (exists(path))
        return path;
    path = Util::resolvePath(resource.sharable ? packageDownloadsShareFolder : packageDownloadsFolder,
                             resource.fileName);
    if (exists(path))
        return path;
    return AppInstaller::getPackagePath(resource);
}
