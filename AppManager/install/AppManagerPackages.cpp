// Installing the apps of an apps package: the import page's task and the installation
// that it and the package request share.
#include "AppManager.h"

#include "App.h"
#include "AppContext.h"
#include "AppsPackage.h"
#include "Installer.h"
#include "Log.h"
#include "ThreadPool.h"
#include "UZipFile.h"
#include "UserAppManager.h"
#include "Util.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <system_error>
#include <thread>

namespace {

UBag packageRecord()
{
    UBag record;
    record["eventID"] = UValue(15);
    record["stage"] = UValue(0);
    return record;
}

} // namespace

int AppManager::packageInstallThreads()
{
    const unsigned processors = std::thread::hardware_concurrency();
    return static_cast<int>(std::clamp(processors, 1u, 8u));
}

void AppManager::asyncImportApps(const std::vector<UString>& appIds, const UString& packagePath,
                                 AppEventCallback callback)
{
    if (ThreadPool* workers = AppContext::getInstance(true)->getThreadPool())
        workers->post([this, appIds, packagePath, callback = std::move(callback)] {
            doImportApps(appIds, packagePath, callback);
        });
}

void AppManager::doImportApps(const std::vector<UString>& appIds, const UString& packagePath,
                              const AppEventCallback& callback)
{
    // From the emptying of the import folder until the last install has copied from it.
    PackageImportLock importing(packagePath);
    std::vector<ManifestAppInfo> entries;
    int problem = -1;
    if (unpackAppsPackage(packagePath, entries, &problem).isEmpty()) {
        ULOG_ERROR("import of %s: the package cannot be read or holds no app", packagePath.c_str());
        const AppEventCallback relay = makeRelay(callback);
        UBag record = packageRecord();
        relay(record);
        record["stage"] = UValue(1);
        record["result"] = UValue(false);
        record["errorCode"] = UValue(problem);
        relay(record);
        return;
    }
    std::vector<ManifestAppInfo> selected;
    for (const UString& id : appIds) {
        const size_t before = selected.size();
        for (const ManifestAppInfo& entry : entries)
            if (entry.id == id)
                selected.push_back(entry);
        // An id the package no longer offers fails in the installation, so that the
        // page learns of it.
        if (selected.size() == before) {
            ManifestAppInfo missing;
            missing.id = id;
            selected.push_back(std::move(missing));
        }
    }
    installAppPackages(selected, packagePath, callback);
}

void AppManager::installAppPackages(const std::vector<ManifestAppInfo>& apps, const UString& packagePath,
                                    const AppEventCallback& callback)
{
    const AppEventCallback relay = makeRelay(callback);
    const UString userKey = getUserFolderName();
    UBag package = packageRecord();
    relay(package);
    const auto end = [&](bool result, int errorCode) {
        package["stage"] = UValue(1);
        package["result"] = UValue(result);
        if (errorCode != 0)
            package["errorCode"] = UValue(errorCode);
        relay(package);
    };

    const int type = packagePath.isEmpty() ? Util::PATH_NONE : Util::getPathType(packagePath);
    if (type == Util::PATH_NONE) {
        end(false, 0);
        return;
    }
    UString folder = packagePath;
    std::unique_ptr<UZipFile> archive;
    if (type == Util::PATH_FILE) {
        folder = getImportFolder(packagePath);
        archive = UZipFile::create();
        if (!archive->openFile(packagePath)) {
            end(false, -20);
            return;
        }
        // A file name that names no import folder of its own (".." and the like).
        if (folder.isEmpty()) {
            end(false, -1);
            return;
        }
    }

    // Registration, in the package's order, before any install starts.
    bool complete = true;
    std::vector<UString> registered;
    for (const ManifestAppInfo& entry : apps) {
        UBag record;
        record["eventID"] = UValue(5);
        record["appid"] = UValue(entry.id);
        uptr<App> app;
        if (!entry.id.isEmpty() && App::isSafeFolderName(entry.id)) {
            const UString appFolder = folder + "/apps/" + entry.id;
            if (Util::getPathType(appFolder + "/client.esc") == Util::PATH_FILE)
                app = loadAppFromDescriptor(appFolder + "/client.esc", false);
            if (!app && Util::getPathType(appFolder + "/app.esc") == Util::PATH_FILE)
                app = loadAppFromDescriptor(appFolder + "/app.esc", false);
        }
        if (!app || (app->getId() != entry.id && !app->setId(entry.id))) {
            ULOG_ERROR("package %s: no app for the entry %s", packagePath.c_str(),
                       Util::addressForLog(entry.id).c_str());
            complete = false;
            record["stage"] = UValue(1);
            record["result"] = UValue(false);
            record["errorCode"] = UValue(-1);
            relay(record);
            continue;
        }
        if (!entry.name.isEmpty())
            app->setNameHans(entry.name);
        app->setStatus((app->getStatus() & 0xFF) | 0x100);
        addApp(app, true);
        UserAppManager::getInstance()->addUserApp(entry.id, userKey);
        // An entry selected twice lists its app again; one install serves both, so that
        // no two installers write one folder at once.
        if (std::find(registered.begin(), registered.end(), entry.id) == registered.end())
            registered.push_back(entry.id);
        record["stage"] = UValue(0);
        relay(record);
    }
    // Every installer finds its files in place: the whole archive, over the
    // descriptors unpacked before.
    if (archive) {
        archive->extractAll(folder);
        archive->close();
    }

    // Each app wholly on one thread, so that its records keep their order; the
    // threads take the apps in registration order.
    std::atomic<size_t> next {0};
    std::atomic<bool> allInstalled {true};
    const auto installNext = [&] {
        for (size_t index = next++; index < registered.size(); index = next++) {
            App* app = findApp(registered[index]);
            if (!app) {
                allInstalled = false;
                continue;
            }
            app->setAttribute(UString("owner"), UValue(userKey));
            if (!runInstaller(InstallerKind::PackageFolder, app, relay, false))
                allInstalled = false;
        }
    };
    // This thread is one of them; a thread that cannot be made leaves its share to
    // the others.
    const size_t threadCount = std::min(registered.size(), static_cast<size_t>(packageInstallThreads()));
    std::vector<std::thread> threads;
    for (size_t i = 1; i < threadCount; ++i) {
        try {
            threads.emplace_back(installNext);
        } catch (const std::system_error& error) {
            ULOG_WARN("package %s: an install thread could not be started (%s)", packagePath.c_str(), error.what());
            break;
        }
    }
    installNext();
    for (std::thread& thread : threads)
        thread.join();
    end(complete && allInstalled, 0);
}
