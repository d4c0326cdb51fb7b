// Loading at start-up: the plug-ins from the folders of the work directory's "exts",
// the signed-in user's apps from the user-app table and the user's app folders.
#include "AppManager.h"

#include "App.h"
#include "AppContext.h"
#include "FilePlatform.h"
#include "Log.h"
#include "Plugin.h"
#include "ThreadPool.h"
#include "UImageManager.h"
#include "UserAppDao.h"
#include "UserAppManager.h"
#include "UXmlDocument.h"
#include "UXmlNode.h"
#include "Util.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <thread>

namespace {

// The most threads that run the icon steps of one load.
constexpr size_t kIconThreads = 4;

enum class FileState { Present, Absent, Unknown };

// Whether a descriptor file is there. A file that cannot be looked at (no access, a
// failing disk) is neither: nothing may be concluded from it.
FileState descriptorState(const UString& path)
{
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(path.str(), error);
    if (status.type() == std::filesystem::file_type::not_found)
        return FileState::Absent;
    if (status.type() == std::filesystem::file_type::regular)
        return FileState::Present;
    return FileState::Unknown;
}

// The folder that holds a folder; empty for a path without '/'.
UString parentOf(const UString& folder)
{
    const std::string& bytes = folder.str();
    const size_t cut = bytes.find_last_not_of('/') == std::string::npos ? std::string::npos
                                                                          : bytes.rfind('/', bytes.find_last_not_of('/'));
    return cut == std::string::npos ? UString() : UString(bytes.substr(0, cut));
}

// Both files read whole and equal; false when either cannot be read (a built-in icon
// name is no file).
bool sameBytes(const UString& a, const UString& b)
{
    std::string first, second;
    return FilePlatform::readWhole(a.str(), first) == FilePlatform::ReadResult::Read
           && FilePlatform::readWhole(b.str(), second) == FilePlatform::ReadResult::Read && first == second;
}

void logLoadSummary(size_t listed, size_t refused)
{
    if (refused == 0)
        ULOG_INFO("apps loaded: %lu listed", static_cast<unsigned long>(listed));
    else
        ULOG_WARN("apps loaded: %lu listed, %lu descriptors skipped (see above)", static_cast<unsigned long>(listed),
                  static_cast<unsigned long>(refused));
}

bool isFolder(const UString& path)
{
    if (path.isEmpty())
        return false;
    std::error_code error;
    return std::filesystem::is_directory(path.str(), error);
}

} // namespace

void AppManager::asyncLoadApps(std::function<void(bool)> callback)
{
    ThreadPool* pool = AppContext::getInstance(true)->getThreadPool();
    if (pool)
        pool->post([this, callback = std::move(callback)] { doLoadApps(callback); });
}

void AppManager::asyncLoadPlugins(std::function<void(bool)> callback)
{
    ThreadPool* pool = AppContext::getInstance(true)->getThreadPool();
    if (pool)
        pool->post([this, callback = std::move(callback)] { doLoadPlugins(callback); });
}

void AppManager::doLoadApps(const std::function<void(bool)>& callback)
{
    ULOG_DEBUG("asyncLoadApps loading apps");
    const bool result = loadApps();
    ULOG_DEBUG("loadApps end result = %d.", result ? 1 : 0);
    if (callback)
        callback(result);
    ULOG_DEBUG("asyncLoadApps end");
}

void AppManager::doLoadPlugins(const std::function<void(bool)>& callback)
{
    ULOG_DEBUG("asyncLoadPlugins loading plugins");
    {
        std::lock_guard lock(appListMutex);
        std::vector<UString> folders;
        if (Util::listDirectory(getExtsPath(), &folders, nullptr, false))
            for (const UString& folder : folders)
                loadPlugin(folder);
    }
    ULOG_DEBUG("loadPlugins end result = %d.", 1);
    if (callback)
        callback(true);
    ULOG_DEBUG("asyncLoadPlugins end");
}

bool AppManager::loadApps()
{
    // Held for the whole load: the plug-in load and lookups wait until it ends. Nothing
    // below reaches the network, so the wait is that of the disk.
    std::lock_guard lock(appListMutex);
    UserAppManager* userApps = UserAppManager::getInstance();
    bool hasTable = false;
    {
        UserAppDao dao;
        hasTable = dao.tableExists();
    }

    if (!hasTable) {
        ULOG_DEBUG("UserApps table not exist, load apps from directory");
        std::vector<UString> folders;
        std::vector<App*> listed;
        size_t refused = 0;
        if (Util::listDirectory(getAppsPath(), &folders, nullptr, false))
            for (const UString& folder : folders)
                refused += loadAppFolder(folder, &listed) == FolderLoad::Refused;
        runIconSteps(listed);
        logLoadSummary(listed.size(), refused);
        return true;
    }

    const UString userKey = getUserFolderName();
    ULOG_DEBUG("getUserApps start!");
    std::vector<UString> ids;
    const bool found = userApps->getUserApps(userKey, ids);
    ULOG_DEBUG("getUserApps End!");
    std::vector<App*> listed;
    size_t refused = 0;
    if (found) {
        const UString appsFolder = userKey == "anonymous"
                                       ? getAppsPath()
                                       : AppContext::getInstance(true)->getWorkPath() + "/users/" + userKey + "/apps";
        for (const UString& id : ids) {
            // A row whose id could name no folder of the apps folder is left alone.
            if (id.isEmpty() || !App::isSafeFolderName(id)) {
                ULOG_ERROR("user app %s skipped: its id cannot name a folder", id.c_str());
                continue;
            }
            const UString folder = appsFolder + "/" + id;
            if (App* listedApp = findApp(id, UString())) {
                const UString descriptor = folder + "/client.esc";
                if (descriptorState(descriptor) != FileState::Present)
                    continue;
                App::clearInterruptedSaves(descriptor);
                uptr<UXmlDocument> document = UXmlDocument::create();
                if (!document->parse(Util::readFile(descriptor))) {
                    ULOG_WARN("app descriptor %s not read: it is no well-formed XML: %s", descriptor.c_str(),
                              document->getErrorText().c_str());
                    ++refused;
                } else if (listedApp->load(document->getRoot(false))) {
                    listedApp->setPath(folder);
                    listedApp->setFile(descriptor);
                }
                continue;
            }
            ULOG_DEBUG("loadappfrompath start %s!", id.c_str());
            const FolderLoad outcome = loadAppFolder(folder, &listed);
            refused += outcome == FolderLoad::Refused;
            ULOG_DEBUG("loadappfrompath end!");
            // Only an app whose files are gone leaves the user's list; one that cannot
            // be read now, or has no start profile for this system, stays for later.
            if (outcome == FolderLoad::Missing)
                userApps->removeUserApp(id, userKey);
        }
    }
    runIconSteps(listed);
    logLoadSummary(listed.size(), refused);
    ULOG_DEBUG("getUserApps End 2!");
    return true;
}

bool AppManager::loadAppFromPath(const UString& folder)
{
    return loadAppFolder(folder, nullptr) == FolderLoad::Listed;
}

AppManager::FolderLoad AppManager::loadAppFolder(const UString& folder, std::vector<App*>* laterIcons)
{
    // App folders are local: nothing is fetched here.
    if (folder.isEmpty() || Util::isUrl(folder))
        return FolderLoad::Skipped;
    const UString descriptor = folder + "/client.esc";
    switch (descriptorState(descriptor)) {
    case FileState::Present:
        break;
    case FileState::Absent:
        // Gone only when the folder that holds the app folders is there to say so: an
        // apps folder that cannot be reached says nothing about its apps.
        return isFolder(parentOf(folder)) ? FolderLoad::Missing : FolderLoad::Skipped;
    case FileState::Unknown:
        return FolderLoad::Skipped;
    }
    App::clearInterruptedSaves(descriptor);
    UString problem;
    uptr<App> app = loadAppFromDescriptor(descriptor, false, &problem);
    if (!app) {
        // The user's row stays: the folder may be mended, or serve another system.
        ULOG_WARN("app descriptor %s not loaded: %s", descriptor.c_str(), problem.c_str());
        return FolderLoad::Refused;
    }

    if (!laterIcons)
        saveIcon(app.get());

    std::lock_guard lock(appListMutex);
    if (findApp(app->getId(), UString())) {
        // A dropped app's step is not left for later: its object goes now.
        if (laterIcons)
            saveIcon(app.get());
        return FolderLoad::Skipped;
    }
    if (laterIcons)
        laterIcons->push_back(app.get());
    appendApp(std::move(app));
    return FolderLoad::Listed;
}

void AppManager::runIconSteps(const std::vector<App*>& listed)
{
    // Several at once: each step reads and writes only its own app's folder and the
    // image cache, and none asks for the lists, which the load holds until all are done.
    const size_t threads = std::min<size_t>({kIconThreads, listed.size(), std::max(1u, std::thread::hardware_concurrency())});
    std::atomic<size_t> next {0};
    auto work = [this, &listed, &next] {
        for (size_t i = next++; i < listed.size(); i = next++)
            saveIcon(listed[i]);
    };
    std::vector<std::thread> helpers;
    for (size_t i = 1; i < threads; ++i)
        helpers.emplace_back(work);
    work();
    for (std::thread& helper : helpers)
        helper.join();
}

bool AppManager::loadPlugin(const UString& folder)
{
    if (folder.isEmpty() || Util::isUrl(folder))
        return false;
    const UString descriptor = folder + "/ext.esc";
    if (descriptorState(descriptor) != FileState::Present)
        return false;
    uptr<Plugin> plugin = loadPluginDescriptor(descriptor);
    if (!plugin)
        return false;
    saveIcon(plugin.get());
    std::lock_guard lock(appListMutex);
    plugins.push_back(std::move(plugin));
    return true;
}

void AppManager::saveIcon(App* app)
{
    const UString folder = app->getPath();
    if (folder.isEmpty())
        return;
    // The folder's picture is "logo.png"; a folder that has only "app.png" keeps that,
    // and one with "logo_tallisc.png" keeps its "logo.png" as it is. The icon is asked
    // for only when the picture may be written.
    const UString logo = folder + "/logo.png";
    const bool hasLogo = Util::getPathType(logo) != Util::PATH_NONE;
    if (hasLogo ? Util::getPathType(folder + "/logo_tallisc.png") != Util::PATH_NONE
                : Util::getPathType(folder + "/app.png") != Util::PATH_NONE)
        return;
    const UString icon = app->getIconPath(false);
    if (icon.isEmpty() || icon == logo)
        return;
    // A picture that already holds the icon's bytes is left as it is: writing the
    // same bytes again at every start would only cost time.
    if (hasLogo && sameBytes(icon, logo))
        return;
    UImageManager::instance()->saveImage(icon, logo);
}
