// The export of apps into an apps package: one exporter per app fills a fresh export
// folder, each on a thread of its own; the last to report writes the manifest and
// packs the folder into the package file.
#include "AppManager.h"

#include "App.h"
#include "AppContext.h"
#include "AppsPackage.h"
#include "FileLock.h"
#include "FilePlatform.h"
#include "Installer.h"
#include "Log.h"
#include "ThreadPool.h"
#include "UZipFile.h"
#include "Util.h"

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

namespace {

const char kManifestHead[] = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><apps>";
const char kManifestTail[] = "</apps>";

// What the export threads of one export share. The package is claimed for writing by
// the first report that finds every app reported; writeState only moves 0 -> 2, and
// 2 -> 1 when writing fails.
struct ExportState {
    std::mutex lock;    // guards every field below
    std::condition_variable reported;
    std::vector<UString> entries;    // manifest entries, in the order of the reports
    int expected = 0;
    int reports = 0;
    int writeState = 0;    // 0 nothing written, 2 claimed (and written), 1 writing failed
    UString exportFolder;
    UString packagePath;
};

// Writes the manifest and the package. The archive is built beside the package file and
// renamed over it only when whole, so a failed export never destroys a file there.
bool writePackage(const UString& folder, const UString& packagePath, const std::vector<UString>& entries)
{
    UString manifest(kManifestHead);
    for (const UString& entry : entries)
        manifest += entry;
    manifest += kManifestTail;
    if (!Util::writeFile(manifest, folder + "/MANIFEST.xml")) {
        ULOG_ERROR("export: the manifest could not be written into %s", folder.c_str());
        return false;
    }
    const UString partial = packagePath + ".part";
    std::unique_ptr<UZipFile> zip = UZipFile::create();
    if (!zip->createFile(partial)) {
        ULOG_ERROR("export: package file %s could not be created", partial.c_str());
        return false;
    }
    const bool filled = zip->addDirectory(folder, UString());
    zip->close();
    if (!filled || !Util::moveFile(partial, packagePath)) {
        ULOG_ERROR("export: package %s could not be %s", packagePath.c_str(), filled ? "put in place" : "filled");
        Util::deletePath(partial);
        return false;
    }
    return true;
}

// One app's report: counts it, adds its manifest entry on success, waits until every
// app has reported, and has the first such report write the package. The answer is
// whether the package was claimed for writing.
bool reportExported(ExportState& state, App* listed, bool success)
{
    const UString entry = success && listed ? formatManifestEntry(listed) : UString();
    std::unique_lock lock(state.lock);
    ++state.reports;
    state.reported.notify_all();
    if (!success)
        return false;
    if (!entry.isEmpty())
        state.entries.push_back(entry);
    state.reported.wait(lock, [&state] { return state.reports >= state.expected; });
    if (state.writeState != 0)
        return state.writeState == 2;
    state.writeState = 2;
    const std::vector<UString> entries = state.entries;
    lock.unlock();
    const bool written = writePackage(state.exportFolder, state.packagePath, entries);
    lock.lock();
    if (!written)
        state.writeState = 1;
    state.reported.notify_all();
    return state.writeState == 2;
}

// An export under way holds "<name>.export" beside its staging folder "<name>" locked,
// and names its package in "<name>.package": what a killed export left is known by a
// lock that can be taken, and cleared through it.
UString exportsFolder()
{
    return AppContext::getInstance(true)->getTempPath() + "/export";
}

UString exportLockPath(const UString& name)
{
    return exportsFolder() + "/" + name + ".export";
}

UString exportPackageRecord(const UString& name)
{
    return exportsFolder() + "/" + name + ".package";
}

// Under the export's lock: the staging folder, the package's partial file (when a
// record names the package) and the record go.
void clearExport(const UString& name)
{
    std::string package;
    if (FilePlatform::readWhole(exportPackageRecord(name).str(), package) == FilePlatform::ReadResult::Read
        && !package.empty())
        Util::deletePath(UString(package) + ".part");
    Util::removeDirectory(exportsFolder() + "/" + name);
    Util::deletePath(exportPackageRecord(name));
}

} // namespace

void AppManager::clearInterruptedExports()
{
    const std::string folder = exportsFolder().str();
    std::error_code error;
    std::set<std::string> names;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        std::string name = it->path().filename().string();
        for (const char* suffix : {".export", ".package"})
            if (name.size() > std::strlen(suffix) && name.compare(name.size() - std::strlen(suffix), std::string::npos, suffix) == 0)
                name.resize(name.size() - std::strlen(suffix));
        names.insert(name);
    }
    for (const std::string& name : names) {
        // Taken only when free: an export under way, in this process or another, keeps
        // what is its own.
        FileLock lock(exportLockPath(UString(name)).str(), FileLock::Wait::No);
        if (!lock.isLocked())
            continue;
        ULOG_INFO("export: clearing what an interrupted export of %s left", name.c_str());
        clearExport(UString(name));
        lock.removeLockFile();
    }
}

void AppManager::asyncExportApps(const std::vector<UString>& appIds, const UString& packagePath,
                                 bool includeAppData, AppEventCallback callback)
{
    if (ThreadPool* pool = AppContext::getInstance(true)->getThreadPool())
        pool->post([this, appIds, packagePath, includeAppData, relay = makeRelay(std::move(callback))] {
            exportApps(appIds, packagePath, includeAppData, relay);
        });
}

bool AppManager::exportApps(const std::vector<UString>& appIds, const UString& packagePath, bool includeAppData,
                            const AppEventCallback& callback)
{
    UBag record;
    record["eventID"] = UValue(14);
    record["stage"] = UValue(0);
    auto send = [&callback](UBag& bag) {
        if (callback)
            callback(bag);
    };

    // The export folder is named after the package; a name that could not name a folder
    // of its own would reach into the temp folder itself.
    const UString name = Util::getFileName(packagePath, false);
    if (!Util::isPlainFileName(name)) {
        ULOG_ERROR("export: package path %s names no file", packagePath.c_str());
        send(record);
        record["stage"] = UValue(1);
        record["result"] = UValue(false);
        record["errorCode"] = UValue(-15);
        send(record);
        return true;
    }
    ExportState state;
    state.exportFolder = exportsFolder() + "/" + name;
    state.packagePath = packagePath;
    Util::createDirectory(exportsFolder());
    // Exports to packages of one name share the folder: they take turns, also with
    // the program's other processes.
    FileLock turn(exportLockPath(name).str());
    // What exports that were ended midway left, this name's among them.
    clearInterruptedExports();
    clearExport(name);
    if (!Util::writeFile(packagePath, exportPackageRecord(name)))
        ULOG_WARN("export: %s could not be recorded", packagePath.c_str());
    Util::createDirectory(state.exportFolder);
    send(record);

    std::vector<UString> listed;
    for (const UString& id : appIds)
        if (findApp(id))
            listed.push_back(id);
    state.expected = static_cast<int>(listed.size());

    std::vector<std::thread> threads;
    threads.reserve(listed.size());
    for (const UString& id : listed)
        threads.emplace_back([this, &state, id, callback, includeAppData] {
            // The first report of this app counts; an exporter that reports again (its
            // failure step after a refused finish) changes nothing.
            std::atomic<bool> counted {false};
            auto completion = [this, &state, &counted](const UString& appId, bool success) {
                if (counted.exchange(true))
                    return false;
                return reportExported(state, success ? findApp(appId) : nullptr, success);
            };
            if (App* app = findApp(id)) {
                InstallerRequest request;
                request.kind = InstallerKind::Export;
                request.app = app;
                request.callback = callback;
                request.exportFolder = state.exportFolder;
                request.includeAppData = includeAppData;
                request.completion = completion;
                runInstaller(request, false);
            }
            // An app gone meanwhile, or an exporter that never reported, still counts,
            // so that the others do not wait for it.
            if (!counted.load())
                completion(id, false);
        });
    for (std::thread& thread : threads)
        thread.join();

    record["stage"] = UValue(1);
    record["result"] = UValue(state.writeState == 2);
    if (state.writeState != 2)
        record["errorCode"] = UValue(state.writeState == 0 ? -14 : -15);
    send(record);
    Util::removeDirectory(state.exportFolder);
    Util::deletePath(exportPackageRecord(name));
    turn.removeLockFile();
    return true;
}
