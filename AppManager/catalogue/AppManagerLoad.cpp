// Loading at start-up: the plug-ins from the folders of the work directory's "exts",
// the signed-in user's apps from the user-app table and the user's app folders.
#include "AppManager.h"

#include "App.h"
#include "AppContext.h"
#include "Log.h"
#include "Plugin.h"
#include "ThreadPool.h"
#include "UImageManager.h"
#include "UserAppDao.h"
#include "UserAppManager.h"
#include "UXmlDocument.h"
#include "UXmlNode.h"
#include "Util.h"

#include <filesystem>
#include <fstream>

namespace {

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

std::string fileBytes(const UString& path, uintmax_t size)
{
    std::string bytes(size, '\0');
    std::ifstream in(path.str(), std::ios::binary);
    if (!in.read(bytes.data(), static_cast<std::streamsize>(size)))
        return std::string();
    return bytes;
}

bool sameBytes(const UString& a, const UString& b)
{
    std::error_code error;
    const uintmax_t size = std::filesystem::file_size(a.str(), error);
    if (error || size != std::filesystem::file_size(b.str(), error) || error)
        return false;
    return size == 0 || fileBytes(a, size) == fileBytes(b, size);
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

    // The ids listed so far, for the duplicate tests of this load.
    ListedIds listed;
    for (const uptr<App>& app : apps)
        listed.emplace(app->getId(), app.get());

    if (!hasTable) {
        ULOG_DEBUG("UserApps table not exist, load apps from directory");
        std::vector<UString> folders;
        if (Util::listDirectory(getAppsPath(), &folders, nullptr, false))
            for (const UString& folder : folders)
                loadAppFolder(folder, &listed);
        return true;
    }

    const UString userKey = getUserFolderName();
    ULOG_DEBUG("getUserApps start!");
    std::vector<UString> ids;
    const bool found = userApps->getUserApps(userKey, ids);
    ULOG_DEBUG("getUserApps End!");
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
            const auto listedApp = listed.find(id);
            if (listedApp != listed.end()) {
                const UString descriptor = folder + "/client.esc";
                if (descriptorState(descriptor) != FileState::Present)
                    continue;
                uptr<UXmlDocument> document = UXmlDocument::create();
                if (document->parse(Util::readFile(descriptor)) && listedApp->second->load(document->getRoot(false))) {
                    listedApp->second->setPath(folder);
                    listedApp->second->setFile(descriptor);
                }
                continue;
            }
            ULOG_DEBUG("loadappfrompath start %s!", id.c_str());
            const FolderLoad outcome = loadAppFolder(folder, &listed);
            ULOG_DEBUG("loadappfrompath end!");
            // Only an app whose files are gone leaves the user's list; one that cannot
            // be read now, or has no start profile for this system, stays for later.
            if (outcome == FolderLoad::Missing)
                userApps->removeUserApp(id, userKey);
        }
    }
    ULOG_DEBUG("getUserApps End 2!");
    return true;
}

bool AppManager::loadAppFromPath(const UString& folder)
{
    return loadAppFolder(folder, nullptr) == FolderLoad::Listed;
}

AppManager::FolderLoad AppManager::loadAppFolder(const UString& folder, ListedIds* listed)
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
    uptr<App> app = loadAppFromDescriptor(descriptor, false);
    if (!app)
        return FolderLoad::Skipped;
    saveIcon(app.get());

    const UString id = app->getId();
    std::lock_guard lock(appListMutex);
    if (listed ? listed->count(id) != 0 : findApp(id, UString()) != nullptr)
        return FolderLoad::Skipped;
    if (listed)
        listed->emplace(id, app.get());
    apps.push_back(std::move(app));
    return FolderLoad::Listed;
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
    if (hasLogo && Util::getPathType(icon) == Util::PATH_FILE && sameBytes(icon, logo))
        return;
    UImageManager::instance()->saveImage(icon, logo);
}
