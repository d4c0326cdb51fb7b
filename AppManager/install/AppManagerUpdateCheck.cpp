// Whether one installed app has a newer state on its server. Only descriptors and
// headers are fetched; the update itself is the upgrade installer's.
#include "AppManager.h"

#include "App.h"
#include "FilePlatform.h"
#include "Log.h"
#include "MPUtil.h"
#include "Util.h"

#include <cctype>
#include <climits>
#include <string>
#include <vector>

namespace {

constexpr int kUpdatePending = 0x2;
// Resource files whose times lie closer than this are taken as the same: copies
// and unpacked archives seldom keep the server's time to the second.
constexpr int64_t kResourceTimeSlack = 1000;

const char kTimeFormat[] = "%Y-%m-%d %H:%M:%S";

// A file time (100 ns since 1601) in Unix seconds; 0 stays 0.
int64_t unixSeconds(uint64_t fileTime)
{
    return fileTime == 0 ? 0 : Util::fileTimeToUnixTime(fileTime);
}

int64_t remoteTimeOf(const UString& address)
{
    const int64_t fileTime = Util::getUrlLastModified(address);
    return fileTime > 0 ? unixSeconds(static_cast<uint64_t>(fileTime)) : 0;
}

int64_t localTimeOf(const UString& path)
{
    return unixSeconds(FilePlatform::modifyTime(path.str()));
}

// The leading number of a version text as the C library's atoi reads it (blanks,
// a sign, digits), held within int instead of overflowing.
int leadingNumber(const UString& text)
{
    const std::string& bytes = text.str();
    size_t at = 0;
    while (at < bytes.size() && std::isspace(static_cast<unsigned char>(bytes[at])))
        ++at;
    bool negative = false;
    if (at < bytes.size() && (bytes[at] == '+' || bytes[at] == '-'))
        negative = bytes[at++] == '-';
    long long value = 0;
    while (at < bytes.size() && bytes[at] >= '0' && bytes[at] <= '9') {
        value = value * 10 + (bytes[at++] - '0');
        if (value > static_cast<long long>(INT_MAX) + 1)
            value = static_cast<long long>(INT_MAX) + 1;
    }
    if (negative)
        return static_cast<int>(-value);
    return value > INT_MAX ? INT_MAX : static_cast<int>(value);
}

// The address followed by the file name, with one '/' between.
UString joinAddress(const UString& address, const char* name)
{
    return address + (address.endsWith("/") ? "" : "/") + name;
}

// The text between the first "<version>" and the first "</version>" after it,
// trimmed; false when either is missing.
bool findVersion(const UString& descriptor, UString& version)
{
    const std::string& text = descriptor.str();
    const std::string open = "<version>";
    const size_t start = text.find(open);
    if (start == std::string::npos)
        return false;
    const size_t end = text.find("</version>", start + open.size());
    if (end == std::string::npos)
        return false;
    version = UString(text.substr(start + open.size(), end - start - open.size())).trim();
    return true;
}

} // namespace

bool AppManager::checkAppUpdate(const UString& appId)
{
    if (exiting)
        return false;
    ULOG_DEBUG("checkapp id=%s", appId.c_str());

    // What the check goes by, read while the app cannot leave the list; the network
    // is asked without the lock.
    App* checked = nullptr;
    UString address, version;
    bool autogen = false, byVersion = false;
    {
        std::lock_guard lock(appListMutex);
        checked = findApp(appId);
        if (!checked)
            return false;
        const int status = checked->getStatus();
        if (status & kUpdatePending)
            return true;
        // Installing, upgrading or removing: not now.
        if (status != 0)
            return false;
        address = checked->getAddress();
        autogen = checked->getAutogen();
        byVersion = checked->getByversion();
        version = checked->getVersion();
    }
    const UString folder = getAppsPath() + "/" + appId;

    UString descriptor;
    bool fetched = false;
    if (!autogen && byVersion) {
        fetched = fetchAppDescriptor(address, descriptor);
        UString latest;
        if (!fetched)
            ULOG_DEBUG("app %s: no app descriptor at %s", appId.c_str(), Util::addressForLog(address).c_str());
        else if (findVersion(descriptor, latest) && latest != version) {
            // Any other version counts, a lower one too: the server may roll back.
            ULOG_DEBUG("New version to update, from %s to %s", version.c_str(), latest.c_str());
            const bool marked = markUpdatePending(appId, checked, latest);
            ULOG_DEBUG("New version to update, app id is %s", appId.c_str());
            return marked;
        }
    }

    ResourceUrls resources;
    withApp(appId, [&](App* app) {
        if (app == checked)
            collectResourceUrls(app, resources);
    });
    int64_t remoteTime = 0;
    if (anyResourceChanged(resources, remoteTime))
        return markUpdatePending(appId, checked, Util::formatTime(kTimeFormat, remoteTime));

    // The browser runtime an app brings along matters only where no Chrome-family
    // browser is installed.
    std::vector<UString> runtimeVersions;
    withApp(appId, [&](App* app) {
        if (app != checked)
            return;
        for (const uptr<ResourceEntry>& entry : app->getResources())
            if (entry->kind == "chrome")
                runtimeVersions.push_back(entry->version);
    });
    if (!runtimeVersions.empty() && MPUtil::getChromePath().isEmpty()) {
        for (const UString& runtimeVersion : runtimeVersions) {
            UString remoteVersion;
            if (!isChromeRuntimeNewer(runtimeVersion, remoteVersion))
                continue;
            const bool marked = markUpdatePending(appId, checked, remoteVersion);
            ULOG_DEBUG("New chrome to update, app id is %s", appId.c_str());
            return marked;
        }
    }

    if (!autogen && !address.isEmpty() && !byVersion) {
        const UString local = folder + "/app.esc";
        const UString remote = address.indexOf(UString(".esc")) >= 0 ? address : joinAddress(address, "app.esc");
        const int64_t localTime = localTimeOf(local);
        const int64_t serverTime = remoteTimeOf(remote);
        if (serverTime != 0 && serverTime != localTime) {
            const UString label = Util::formatTime(kTimeFormat, serverTime);
            ULOG_DEBUG("new esc file to update, file is %s, time is %s", Util::addressForLog(remote).c_str(),
                       label.c_str());
            return markUpdatePending(appId, checked, label);
        }
    }

    withApp(appId, [&](App* app) {
        if (app == checked && (app->getStatus() & kUpdatePending))
            app->setStatus(app->getStatus() & ~kUpdatePending);
    });
    if (fetched)
        writeBackDescriptor(appId, checked, descriptor);
    return false;
}

bool AppManager::fetchAppDescriptor(const UString& address, UString& text)
{
    if (address.isEmpty() || releasing)
        return false;
    if (!address.endsWith("app.esc"))
        text = Util::readFile(joinAddress(address, "app.esc"));
    if (releasing)
        return false;
    if (!isAppDescriptor(text))
        text = Util::readFile(address);
    return isAppDescriptor(text);
}

void AppManager::collectResourceUrls(App* app, ResourceUrls& urls)
{
    const UString installDir = app->getInstallDir();
    const UString codebase = app->getCodebase();
    for (const uptr<ResourceEntry>& entry : app->getResources()) {
        if (!entry->matchesSystem() || (entry->kind != "jar" && entry->kind != "file"))
            continue;
        const UString name = entry->localName();
        if (!Util::isPlainFileName(name)) {
            // Its time would be read from outside the app's folder.
            ULOG_DEBUG("app %s: resource %s left out of the check: no plain file name", app->getId().c_str(),
                       Util::addressForLog(entry->href).c_str());
            continue;
        }
        const UString remote = Util::resolvePath(codebase, entry->href);
        if (Util::isUrl(remote))
            urls[installDir + "/" + name] = remote;
    }
}

bool AppManager::anyResourceChanged(const ResourceUrls& urls, int64_t& remoteTime)
{
    for (const auto& [local, remote] : urls) {
        if (!isResourceChanged(local, remote, remoteTime))
            continue;
        ULOG_DEBUG("new resource to update, resouce is %s, time is %s", Util::addressForLog(remote).c_str(),
                   Util::formatTime(kTimeFormat, remoteTime).c_str());
        return true;
    }
    return false;
}

bool AppManager::isResourceChanged(const UString& localPath, const UString& remoteAddress, int64_t& remoteTime)
{
    const int64_t serverTime = remoteTimeOf(remoteAddress);
    const int64_t localTime = localTimeOf(localPath);
    ULOG_DEBUG("url:rtime:ltime, %s:%lld:%lld", Util::addressForLog(remoteAddress).c_str(),
               static_cast<long long>(serverTime), static_cast<long long>(localTime));
    if (serverTime <= 0)
        return false;
    remoteTime = serverTime;
    const int64_t difference = serverTime > localTime ? serverTime - localTime : localTime - serverTime;
    return difference >= kResourceTimeSlack;
}

bool AppManager::isChromeRuntimeNewer(const UString& localVersion, UString& remoteVersion)
{
    UString version, address;
    if (!getChromeRuntimeInfo(version, address))
        return false;
    remoteVersion = version;
    // Only the major version counts.
    return leadingNumber(version) > leadingNumber(localVersion);
}

bool AppManager::markUpdatePending(const UString& appId, App* checked, const UString& label)
{
    bool marked = false;
    withApp(appId, [&](App* app) {
        if (app != checked)
            return;
        app->setStatus(app->getStatus() | kUpdatePending);
        app->setLatestVer(label);
        marked = true;
    });
    if (!marked)
        ULOG_DEBUG("app %s left the list during its update check", appId.c_str());
    return marked;
}

void AppManager::writeBackDescriptor(const UString& appId, App* checked, const UString& text)
{
    UString path;
    withApp(appId, [&](App* app) {
        if (app != checked)
            return;
        const UString folder = app->getInstallDir();
        if (Util::getPathType(folder) == Util::PATH_DIRECTORY)
            path = folder + "/app.esc";
    });
    if (path.isEmpty())
        return;
    std::string present;
    if (FilePlatform::readWhole(path.str(), present) == FilePlatform::ReadResult::Read && present == text.str())
        return;    // the same bytes: nothing to write
    // Read as the catalogue would read it: a page of another app, or one that names
    // no app, never replaces this one's.
    uptr<App> server = createAppFromXml(text);
    if (!server || server->getId() != appId) {
        ULOG_DEBUG("app %s: the server's descriptor is not this app's; app.esc is kept", appId.c_str());
        return;
    }
    // Under the list's lock, so that the app cannot be removed between the test
    // and the write.
    withApp(appId, [&](App* app) {
        if (app != checked)
            return;
        if (Util::writeFile(text, path))
            ULOG_DEBUG("update app.esc success ! the full path is %s", path.c_str());
        else
            ULOG_DEBUG("update app.esc Fail ! the full path is %s", path.c_str());
    });
}
