// Where an install puts things and where it fetches them from: the owner's folders,
// the setup and download places of a resource, the Java and Chrome runtimes, and the
// rewrites of built-in service addresses.
#include "AppInstaller.h"

#include "App.h"
#include "AppContext.h"
#include "AppManager.h"
#include "JavaApp.h"
#include "JavaArgsInfo.h"
#include "JavaRuntimePackage.h"
#include "Log.h"
#include "MPTool.h"
#include "MPUtil.h"
#include "ServerInvoker.h"
#include "UZipFile.h"
#include "Util.h"

#include <cstdlib>

namespace {

// Where the content-delivery network keeps the service's files, unless the setting
// names another prefix.
const char kDefaultContentDeliveryUrl[] = "https://cdn.orvex.quarrin.com/pro/orvex";

// The program of a Chrome runtime folder.
const char kChromeProgram[] = "chrome";

UString contentDeliveryUrl()
{
    // May give no context, in which case the default applies, as it does for a setting that is
    // blank after trimming.
    AppContext* context = AppContext::getInstance(false);
    const UString url = context ? context->getSetting(UString("ContentDeliveryUrl")).toString().trim() : UString();
    return url.isEmpty() ? UString(kDefaultContentDeliveryUrl) : url;
}

// The host part ("scheme://host") of a built-in service address.
UString hostPrefix(const char* serviceUrl, const char* scheme)
{
    const std::string url = serviceUrl;
    const size_t at = url.find("://");
    return UString(scheme + (at == std::string::npos ? url : url.substr(at + 3)));
}

// Replaces each built-in service host prefix, in order, by the replacement.
UString rewriteServiceHosts(const UString& address, const UString& replacement)
{
    UString result = address;
    const UString prefixes[] = {
        hostPrefix(ServerInvoker::kFirstCloudUrl, "http://"),
        hostPrefix(ServerInvoker::kFirstCloudUrl, "https://"),
        hostPrefix(ServerInvoker::kSecondCloudUrl, "https://"),
    };
    // Works on the result of the round before and matches anywhere in the text, not just at its
    // start. An address without any of the prefixes comes back unchanged, which `downloadWorker`
    // uses to tell that a rewrite gives no further source.
    for (const UString& prefix : prefixes)
        if (result.indexOf(prefix) >= 0)
            result = result.replace(prefix, replacement);
    return result;
}

// The codes are compared with what `MPUtil::getJreArch` returns for a folder. 0 means that the
// resource states no known architecture, so either will do; the match is case-sensitive.
int archCode(const UString& arch)
{
    if (arch == "x86")
        return 2;
    if (arch == "x64")
        return 1;
    return 0;
}

bool holdsRuntime(const UString& home)
{
    return Util::getPathType(home + "/bin/java") == Util::PATH_FILE;
}

// The leading number of a version text ("88.0.4324" gives 88).
long leadingNumber(const UString& version)
{
    // A text without leading digits gives 0, so an unreadable Chrome version counts as older than
    // any positive one.
    return std::strtol(version.c_str(), nullptr, 10);
}

// The version of a Chrome runtime folder: its "version" file, else the version the
// program carries.
UString chromeVersion(const UString& folder)
{
    const UString text = Util::readFile(folder + "/version").trim();
    if (!text.isEmpty())
        return text;
    return MPTool::instance()->getFileProductVersion(folder + "/" + kChromeProgram);
}

} // namespace

UString AppInstaller::getCloudBaseUrl(const UString& url)
{
    return rewriteServiceHosts(url, contentDeliveryUrl());
}

UString AppInstaller::getBaseUrl(const UString& url)
{
    if (!app)
        return url;
    return rewriteServiceHosts(url, app->getCodebase());
}

UString AppInstaller::getInstallDir(const UString& id)
{
    const UString work = AppContext::getInstance(true)->getWorkPath();
    // `run` fills in the owner. Asked before that, the owner is empty and the path lacks its user
    // folder.
    if (owner == "anonymous")
        return work + "/apps/" + id;
    return UString::format("%s/users/%s/apps/%s", work.c_str(), owner.c_str(), id.c_str());
}

UString AppInstaller::getShareDir(DownloadItem& resource)
{
    const UString installDir = app->getInstallDir();
    // The shared folder lies two levels above the install folder: "/w/apps/x" leads to "/w/share",
    // and "/w/users/u/apps/x" to "/w/users/u/share". Without an install folder the path is
    // relative.
    const UString share = installDir.isEmpty() ? UString("share")
                                               : Util::resolvePath(parentOf(parentOf(installDir)), UString("share"));
    return Util::resolvePath(resource.sharable ? share : installDir, resource.setupName);
}

UString AppInstaller::getDownloadFile(DownloadItem& resource)
{
    if (resource.kind == "j2se") {
        const UString candidate = Util::resolvePath(AppManager::getTempDownloadsPath(),
                                                    ".h_share/" + Util::getFileName(resource.fileName, true));
        // Taken only if the archive is already there, so the answer for one resource can change
        // between calls as files come and go.
        if (Util::getPathType(candidate) == Util::PATH_FILE)
            return candidate;
    }
    return Util::resolvePath(resource.sharable ? app->getShareDir() : app->getDownloadDir(), resource.fileName);
}

UString AppInstaller::findInstalledJre(DownloadItem& resource)
{
    const int code = archCode(resource.arch);
    const UString base = resource.sharable ? AppContext::getInstance(true)->getWorkPath() + "/share/java"
                                           : app->getInstallDir() + "/java";
    // The version follows "java" directly: version 1.8 is looked for as "java1.8", then as
    // "java1.8-x64" or "java1.8-x86".
    const UString path = base + resource.version;
    const auto fits = [code](const UString& home) {
        // A folder counts when it has "bin/java" and its architecture is recognised. One of the
        // wrong architecture is passed over, even under the right name.
        const int found = holdsRuntime(home) ? MPUtil::getJreArch(home) : 0;
        return found != 0 && (code == 0 || code == found);
    };
    if (fits(path))
        return path;
    // A resource without a stated architecture tries "-x86" here.
    const UString second = path + (code == 1 ? "-x64" : "-x86");
    return fits(second) ? second : UString();
}

bool AppInstaller::prepareJre(DownloadItem& resource)
{
    // A runtime that is already set up is used as it is, and the package is not touched.
    const UString found = findInstalledJre(resource);
    if (!found.isEmpty())
        return setAppJavaHome(found, sourceApp());
    const int code = archCode(resource.arch);
    // A runtime of the app's own is set up where findInstalledJre looks for it, so
    // that the next install of the app finds it.
    UString target = (resource.sharable ? AppContext::getInstance(true)->getWorkPath() + "/share/java"
                                        : app->getInstallDir() + "/java")
        + resource.version;
    // Without a stated architecture the folder gets no suffix, which is the first name
    // `findInstalledJre` tries.
    if (code == 1)
        target = target + "-x64";
    else if (code == 2)
        target = target + "-x86";
    if (!prepareJavaRuntime(getLocalPackagePath(resource), target, resource.version))
        return false;
    // If the target holds no runtime after the preparation, the one `findJavaHome` gives for the
    // version is used, and the step fails when that is empty too.
    const UString runtime = MPUtil::getJreArch(target) != 0 || holdsRuntime(target)
        ? target
        : MPUtil::findJavaHome(resource.version);
    if (runtime.isEmpty())
        return false;
    return setAppJavaHome(runtime, sourceApp());
}

bool AppInstaller::getJreDownload(const UString& version, bool x64, DownloadItem& resource)
{
    UString url, fullVersion;
    if (!JavaApp::getJreDownload(version, x64, url, fullVersion))
        return false;
    resource.href = url;
    resource.version = fullVersion;
    return true;
}

bool AppInstaller::locateChromeRuntime(DownloadItem& resource)
{
    // A Chrome path known to `MPUtil` is enough, and its version is not compared with the
    // service's.
    if (!MPUtil::getChromePath().isEmpty()) {
        resource.state = 1;
        return true;
    }
    const UString folder = getShareDir(resource);
    // Cleared ahead of the checks, so each early return leaves the resource marked as one to
    // fetch; it is set again once the folder has passed them all.
    resource.located = false;
    if (Util::getPathType(folder + "/" + kChromeProgram) != Util::PATH_FILE)
        return false;
    UString serviceVersion, address;
    // Without the service's version the folder cannot be judged, so it counts as not found.
    if (!AppManager::getChromeRuntimeInfo(serviceVersion, address) || serviceVersion.isEmpty())
        return false;
    // Compares leading numbers alone: a folder at 88.0 serves for 88.9, one at 87.9 does not serve
    // for 88.0.
    if (leadingNumber(chromeVersion(folder)) < leadingNumber(serviceVersion))
        return false;
    resource.state = 1;
    resource.located = true;
    return true;
}

bool AppInstaller::setupChrome(DownloadItem& resource)
{
    resource.located = true;
    // The download has left a 1 here. Unless it is reset, `locateResource` could return it as an
    // installed runtime and nothing would be unpacked.
    resource.state = 0;
    if (locateResource(resource))
        return true;
    const UString folder = getShareDir(resource);
    const UString work = AppContext::getInstance(true)->getWorkPath();
    // The search above did not accept this runtime, so its folder goes first; its files would
    // otherwise mix with those of the new one.
    if (Util::getPathType(work + "/share/" + resource.setupName + "/" + kChromeProgram) == Util::PATH_FILE
        && exists(folder))
        Util::removeDirectory(folder);
    const UString package = getLocalPackagePath(resource);
    if (!exists(package))
        return false;
    if (Util::getPathType(package) == Util::PATH_DIRECTORY) {
        // A package given as a folder must hold the program at its top level, as an archive must.
        if (Util::getPathType(package + "/" + kChromeProgram) != Util::PATH_FILE)
            return false;
        return copyResource(resource);
    }
    std::unique_ptr<UZipFile> zip = UZipFile::create();
    // A package without the program cannot give a runtime: the step fails rather
    // than report a runtime that is not there.
    if (!zip->openFile(package) || zip->findEntry(UString(kChromeProgram)) < 0) {
        ULOG_ERROR("setup chrome: %s holds no program \"%s\"", package.c_str(), kChromeProgram);
        return false;
    }
    if (!zip->extractAll(folder)) {
        zip->close();
        // A half-filled folder may already hold the program, and a later search could take it for
        // a complete runtime.
        Util::removeDirectory(folder);
        return false;
    }
    zip->close();
    return true;
}
