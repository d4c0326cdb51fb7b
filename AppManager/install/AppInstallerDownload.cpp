// Bringing every resource of an install into a local package file: which are already
// here, and one thread per resource that fetches the others.
#include "AppInstaller.h"

#include "App.h"
#include "Log.h"
#include "MPUtil.h"
#include "UHttpClient.h"
#include "Util.h"
#include "UtilSystem.h"

#include <system_error>
#include <thread>

namespace {

// Decides for each resource whether a local copy will do and fetches the others. `checkResources`
// runs first and sets the state: 1 for ready, 0 for to be fetched, -1 for not found. `download`
// then starts a `downloadWorker` for each resource not at 1, joins them and fails if a required
// one is still not at 1. A worker changes the state of its own resource alone, but progress sums
// the sizes of the whole list from any of these threads. An accepted download gets a digest file
// beside it, named after it with ".DG" added.
UString digestFileOf(const UString& localPath)
{
    return localPath + ".DG";
}

// The folder part of a path: before its last '/', else before its last '\'.
// Seconds since 1970 of a web resource's Last-Modified, 0 when it gives none.
int64_t serverSeconds(const UString& address)
{
    // Server and file times are both reduced to whole Unix seconds, so that the callers can
    // compare them with ==.
    const int64_t fileTime = Util::getUrlLastModified(address);
    return fileTime > 0 ? Util::fileTimeToUnixTime(static_cast<uint64_t>(fileTime)) : 0;
}

int64_t fileSeconds(const UString& path)
{
    // A time of 0 cannot equal a known server time, so a file whose time is not available counts
    // as out of date.
    const uint64_t fileTime = Util::getFileModifyTime(path);
    return fileTime ? Util::fileTimeToUnixTime(fileTime) : 0;
}

bool isRuntime(const DownloadItem& resource)
{
    return resource.kind == "j2se" || resource.kind == "chrome";
}

UString md5Of(const UString& path)
{
    UString digest;
    return MPUtil::getFileMd5(path, digest) ? digest : UString();
}

} // namespace

UString AppInstaller::expectedDigest(const DownloadItem& resource)
{
    const UString digest = resource.digest.trim();
    return digest.toLower() == "null" ? UString() : digest;
}

bool AppInstaller::digestMatches(const UString& computed, const UString& expected)
{
    // The check for empty keeps a file that could not be hashed from matching an empty expected
    // digest.
    return !computed.isEmpty() && computed.toLower() == expected.toLower();
}

void AppInstaller::writeDigestFile(const UString& localPath, const UString& digest)
{
    Util::writeFile(digest, digestFileOf(localPath));
}

UString AppInstaller::getPackagePath(DownloadItem& resource)
{
    // With a description loaded from the server, addresses resolve against that description's
    // codebase and not the listed app's.
    App* source = sourceApp();
    UString base = source->getCodebase();
    // A descriptor read from a local folder, without an address of its own, names its
    // files beside itself.
    if (base.trim().isEmpty() && !Util::isUrl(resource.href))
        base = source->getPath();
    return Util::resolvePath(base, resource.href);
}

UString AppInstaller::getLocalPackagePath(DownloadItem& resource)
{
    const UString address = getPackagePath(resource);
    if (Util::isUrl(address) || isPackageLocal())
        return getDownloadFile(resource);
    return address;
}

bool AppInstaller::isPackageLocal()
{
    return false;
}

double AppInstaller::getDownloadPercent()
{
    int64_t done = 0;
    int64_t total = 0;
    for (const DownloadItem& resource : resources) {
        done += resource.downloaded.load();
        const int64_t size = resource.size.load();
        total += size == 0 ? 1000 : size;
    }
    return total == 0 ? 0.0 : static_cast<double>(done) * 100.0 / static_cast<double>(total);
}

void AppInstaller::updateDownloadProgress()
{
    double percent = getDownloadPercent();
    // Downloads fill the bar up to 90. Lifting small values makes a started download visible: 0.5
    // becomes 2, then 1.8, shown as 1, where 0.45 would show as 0.
    if (percent > 0.001 && percent < 2)
        percent = 2;
    percent *= 0.9;
    // The sum can pass 100 percent while a total is unknown: 5000 bytes done with size 0 counts as
    // 500 percent, which is capped at 90 here.
    app->setInstallProgress(percent > 90 ? 90 : static_cast<int>(percent));
}

// Looks for an installed copy first, then at a local source, then at an earlier download. Where a
// web resource must be fetched it also asks for the size, so that the overall percentage has a
// total before the threads start.
void AppInstaller::checkResources()
{
    for (DownloadItem& resource : resources) {
        // Without this mark `locateResource` would not search at all and would just repeat the
        // current state.
        if (resource.sharable && isRuntime(resource))
            resource.located = true;
        if (resource.located && locateResource(resource)) {
            resource.state = 1;
        } else {
            const UString address = getPackagePath(resource);
            if (!Util::isUrl(address)) {
                if (!exists(address)) {
                    // Not final: `download` still starts a worker for this state, and a resource
                    // that stays at -1 fails the install unless it is optional.
                    resource.state = -1;
                } else if (isPackageLocal()) {
                    resource.size = Util::getFileSize(address);
                    resource.state = 0;
                } else {
                    // Nothing to copy: `getLocalPackagePath` hands the setup this local address
                    // itself.
                    resource.state = 1;
                }
            } else {
                const UString local = getDownloadFile(resource);
                const UString expected = expectedDigest(resource);
                if (!exists(local)) {
                    resource.size = Util::getUrlContentLength(address);
                    // The `locateResource` here clears the mark when it finds nothing, so this
                    // branch is reached when an override leaves it set.
                    resource.state = 0;
                } else if (resource.located) {
                    resource.state = 1;
                } else if (const UString md5 = md5Of(local); md5.isEmpty()) {
                    // A file that cannot be hashed is treated as unusable and fetched again.
                    resource.size = Util::getUrlContentLength(address);
                    resource.state = 0;
                } else if (!expected.isEmpty()) {
                    // When a digest is given it decides alone, and the server's time is not asked
                    // for.
                    if (digestMatches(md5, expected)) {
                        resource.state = 1;
                        writeDigestFile(local, md5);
                    } else {
                        resource.size = Util::getUrlContentLength(address);
                        resource.state = 0;
                    }
                } else {
                    const int64_t server = serverSeconds(address);
                    // Without a digest the time decides. A finished download carries the server's
                    // time, so equal seconds mean the same file; a server that gives no time
                    // leaves the local file in use.
                    if (server == 0 || server == fileSeconds(local)) {
                        resource.state = 1;
                    } else {
                        resource.size = Util::getUrlContentLength(address);
                        resource.state = 0;
                    }
                }
            }
        }
        ULOG_DEBUG("check SETUP:%s, is %d", Util::addressForLog(resource.href).c_str(), resource.state);
    }
}

bool AppInstaller::locateResource(DownloadItem& resource)
{
    if (!resource.located)
        return resource.state == 1;
    if (resource.kind == "j2se") {
        if (!findInstalledJre(resource).isEmpty())
            resource.state = 1;
        else
            resource.located = false;
    } else if (resource.kind == "chrome") {
        locateChromeRuntime(resource);
    } else {
        // Anything but a runtime is searched for once. Its set-up copy counts by existence alone,
        // without a look at digest or time.
        resource.located = false;
        resource.state = exists(getShareDir(resource)) ? 1 : 0;
    }
    return resource.state == 1;
}

bool AppInstaller::download()
{
    setEventInfo(0, UString("DownloadFile"), UString(), UString());
    std::vector<std::thread> threads;
    for (size_t i = 0; i < resources.size(); ++i) {
        DownloadItem& resource = resources[i];
        // Positions in notices count from 1, because 0 marks a notice about the whole step.
        const int position = static_cast<int>(i + 1);
        setEventInfo(0, UString("DownloadFile"), UString(), UString());
        const UString address = getPackagePath(resource);
        if (resource.state == 1) {
            setEventInfo(position, UString("DownloadFile"), address, UString("FileReady"));
            continue;
        }
        ULOG_DEBUG("download url is %s", Util::addressForLog(address).c_str());
        // The exception must not leave this method: destroying a vector of threads not yet joined
        // would end the process.
        try {
            // The thread keeps a reference into `resources`, so the list must not grow or shrink
            // until the joins below are done.
            threads.emplace_back([this, &resource, position] { downloadWorker(resource, position); });
        } catch (const std::system_error& error) {
            // No thread: the resource counts as not fetched.
            ULOG_ERROR("download of %s not started: %s", Util::addressForLog(address).c_str(), error.what());
            resource.state = -1;
        }
    }
    // The states are read after all threads have ended, and no worker outlives the call, even when
    // the install is about to fail.
    for (std::thread& thread : threads)
        thread.join();

    for (DownloadItem& resource : resources) {
        // The workers' return codes are not collected; the state is what tells how a fetch went.
        if (resource.state == 1)
            continue;
        const UString address = Util::addressForLog(getPackagePath(resource));
        if (!resource.optional) {
            ULOG_ERROR("download: app error: %s, resource not found: %s", app->getId().c_str(), address.c_str());
            return false;
        }
        ULOG_DEBUG("download: app optional: %s, resource not found: %s", app->getId().c_str(), address.c_str());
    }
    return true;
}

int AppInstaller::downloadWorker(DownloadItem& resource, int position)
{
    // Taken before the local file is looked at, so that a second install waits here and then finds
    // what the first one fetched. It is held until the return, so sharable resources load one
    // after the other, even within one install, while the others run in parallel.
    std::unique_lock<std::mutex> shared(sharedDownloadLock, std::defer_lock);
    if (resource.sharable)
        shared.lock();
    UString address = getPackagePath(resource);
    const UString local = getDownloadFile(resource);
    ULOG_DEBUG("Start download file %s for app : %s  ", Util::addressForLog(address).c_str(), app->getId().c_str());
    ULOG_DEBUG("download file url=%s,  dt=%s", Util::addressForLog(address).c_str(), local.c_str());
    if (resource.sharable && isRuntime(resource))
        resource.located = true;
    // Asked again although `checkResources` has done so: another install may have set the runtime
    // up while this thread waited for the lock.
    if (resource.located)
        locateResource(resource);

    const UString expected = expectedDigest(resource);
    if (resource.state != 1 && Util::getPathType(local) == Util::PATH_FILE) {
        // Stays 0 for a local address or a server that gives no time; without an expected digest
        // the file then counts as current.
        const int64_t server = Util::isUrl(address) ? serverSeconds(address) : 0;
        const int64_t own = fileSeconds(local);
        if (!expected.isEmpty()) {
            const UString md5 = md5Of(local);
            // On a mismatch the state keeps its value and the fetch below replaces the file.
            if (digestMatches(md5, expected)) {
                resource.state = 1;
                writeDigestFile(local, md5);
                // The digest outweighs a differing time, and the file takes the server's time so
                // that a later comparison by time agrees too.
                if (server != 0 && server != own)
                    Util::setFileModifyTime(local, Util::unixTimeToFileTime(server));
            }
        } else if (server != 0 && server != own) {
            resource.size = Util::getUrlContentLength(address);
            resource.state = 0;
        } else {
            resource.state = 1;
        }
    }
    if (resource.state == 1) {
        // Counted as fully loaded, or the overall percentage would stop short of its end.
        resource.downloaded = resource.size.load();
        updateDownloadProgress();
        setEventInfo(position, UString("DownloadFile"), address, UString("FileReady"));
        return 0;
    }

    const UString folder = parentOf(local);
    if (!folder.isEmpty() && Util::getPathType(folder) != Util::PATH_DIRECTORY)
        Util::createDirectory(folder);

    if (Util::isUrl(address)) {
        ULOG_DEBUG("download file start! dp=%s", local.c_str());
        // The sources of one attempt, in order: a runtime archive is looked for on
        // the app's own server and the content-delivery network before its address.
        std::vector<UString> sources;
        // A "j2se" address on a built-in service host gives three sources: the app's server, the
        // network, the address itself. "chrome" leaves out the first, and other kinds have the
        // address alone. Both rewrites leave an address without such a host unchanged, so it is
        // then tried once per attempt.
        if (resource.kind == "j2se")
            sources.push_back(getBaseUrl(address));
        if (resource.kind == "j2se" || resource.kind == "chrome") {
            const UString cloud = getCloudBaseUrl(address);
            if (cloud != address && (sources.empty() || cloud != sources.back()))
                sources.push_back(cloud);
        }
        if (sources.empty() || sources.back() != address)
            sources.push_back(address);
        int result = -1;
        // An attempt goes through all sources before the next pause, so three sources mean up to
        // twelve fetches with three waits of a second.
        for (int attempt = 0; attempt < 4 && result != 0; ++attempt) {
            if (attempt > 0) {
                setEventInfo(position, UString("DownloadFile"), address, UString("DownloadFailed"));
                pause(1000);
            }
            for (const UString& source : sources) {
                result = fetchResource(resource, local, source, position);
                if (result == 0) {
                    // The log line and the notice below then name the source that delivered the
                    // file.
                    address = source;
                    break;
                }
            }
        }
        resource.state = result == 0 ? 1 : -1;
        if (resource.state == 1) {
            const UString md5 = md5Of(local);
            // With an expected digest `fetchResource` has already compared the file, so that text
            // is stored. Otherwise the MD5 computed here is stored and also becomes the resource's
            // digest.
            writeDigestFile(local, expected.isEmpty() ? md5 : expected);
            if (expected.isEmpty() && !md5.isEmpty())
                resource.digest = md5;
            ULOG_DEBUG("%s download succeed. %lld bytes", Util::addressForLog(address).c_str(),
                       static_cast<long long>(resource.size.load()));
            setEventInfo(position, UString("DownloadFile"), address, UString("DownloadSucceed"));
        } else {
            ULOG_ERROR("%s download failure! Error code: %d", Util::addressForLog(address).c_str(), result);
            setEventInfo(position, UString("DownloadFile"), address, UString("DownloadFailed"));
        }
        return result;
    }

    // A local source is copied into its download file.
    resource.state = -1;
    // The state stays at -1 until a copy has succeeded, so an address that is neither file nor
    // folder fails as well.
    const int type = Util::getPathType(address);
    if (type == Util::PATH_FILE) {
        if (Util::copyFile(address, local)) {
            resource.downloaded = Util::getFileSize(address);
            updateDownloadProgress();
            resource.state = 1;
        }
    } else if (type == Util::PATH_DIRECTORY) {
        if (Util::copyDirectory(address, local)) {
            resource.downloaded = resource.size.load();
            updateDownloadProgress();
            resource.state = 1;
        }
    }
    return resource.state == -1 ? 52 : 0;
}

int AppInstaller::fetchResource(DownloadItem& resource, const UString& localPath, const UString& address,
                                int position)
{
    uptr<UHttpClient> client = UHttpClient::create();
    client->setUrl(address);
    if (Util::getPathType(localPath) != Util::PATH_NONE)
        Util::deletePath(localPath);
    // Goes together with its package. After a failed fetch it would otherwise give the digest of a
    // file that is gone.
    const UString digestFile = digestFileOf(localPath);
    if (Util::getPathType(digestFile) != Util::PATH_NONE)
        Util::deletePath(digestFile);
    // Starts anew with each fetch, so a second source or attempt reports its percentages from the
    // beginning again.
    int lastPercent = 0;
    int result = client->download(localPath, [this, &resource, &address, position, &lastPercent](int64_t done,
                                                                                                 int64_t total) {
        onDownloadProgress(resource, address, position, lastPercent, done, total);
    });
    if (result != 0)
        return result;
    // What the descriptor's digest promises is checked before the file is used: a
    // package that differs is not kept.
    const UString expected = expectedDigest(resource);
    // A mismatch is returned as a failure like a broken transfer, so the worker goes on to its
    // next source or attempt.
    if (!expected.isEmpty() && !digestMatches(md5Of(localPath), expected)) {
        ULOG_ERROR("%s: the downloaded file does not have the digest its descriptor gives",
                   Util::addressForLog(address).c_str());
        Util::deletePath(localPath);
        return UHttpClient::NotSaved;
    }
    // The client gave the file the server's time: the next install recognises it.
    return 0;
}

void AppInstaller::onDownloadProgress(DownloadItem& resource, const UString& address, int position,
                                      int& lastPercent, int64_t done, int64_t total)
{
    // Stored before the checks below, so the overall progress moves even when no notice is sent.
    resource.downloaded = done;
    resource.size = total;
    updateDownloadProgress();
    // An unknown total gives no percentage, and dividing by 0 has to be avoided.
    if (total <= 0)
        return;
    const int percent = static_cast<int>(static_cast<double>(done) / static_cast<double>(total) * 100.0);
    // Limits notices to one per whole percent. At 4500 of 300000 bytes the value is 1 and "4KB /
    // 292KB" goes out; 5400 bytes is 1.8, again 1, and stays silent.
    if (percent <= lastPercent)
        return;
    lastPercent = percent;
    const auto kilobytes = [](int64_t bytes) {
        return static_cast<long long>(static_cast<float>(bytes) * (1.0f / 1024.0f));
    };
    setEventInfo(position, UString("DownloadFile"), address,
                 UString::format("%lldKB / %lldKB", kilobytes(done), kilobytes(total)));
}
