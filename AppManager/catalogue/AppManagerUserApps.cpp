// Taking over, after a sign-in, the apps that were installed before it: they become
// the signed-in user's apps (unless the user removed them at an earlier sign-in) and
// are loaded from the user's apps folder.
#include "AppManager.h"

#include "AppContext.h"
#include "Log.h"
#include "ServerInvoker.h"
#include "ThreadPool.h"
#include "UserAppManager.h"
#include "Util.h"

#include <algorithm>

void AppManager::asyncLoadUserApps(std::function<void(bool)> callback)
{
    if (ThreadPool* pool = AppContext::getInstance(true)->getThreadPool())
        pool->post([this, callback = std::move(callback)] { doLoadUserApps(callback); });
}

void AppManager::doLoadUserApps(const std::function<void(bool)>& callback)
{
    if (ServerInvoker::getInstance()->getAccount().isEmpty())
        return;
    std::vector<UString> anonymous;
    if (!UserAppManager::getInstance()->getUserApps(UString("anonymous"), anonymous))
        return;
    const UString userKey = getUserFolderName();
    for (const UString& id : anonymous)
        if (!UserAppManager::getInstance()->isRemovedUserApp(id, userKey) && adoptAnonymousApp(id))
            loadAppFromPath(getUserAppsPath() + "/" + id);
    if (callback)
        callback(true);
}

bool AppManager::adoptAnonymousApp(const UString& id)
{
    const UString userKey = getUserFolderName();
    std::vector<UString> owned;
    UserAppManager::getInstance()->getUserApps(userKey, owned);
    if (std::find(owned.begin(), owned.end(), id) != owned.end())
        return false;
    // The id names a folder in two places: it must be one plain name.
    if (!Util::isPlainFileName(id)) {
        ULOG_ERROR("The anonymous app %s cannot be taken over: its id names no folder", id.c_str());
        return false;
    }
    const UString target = getUserAppsPath() + "/" + id;
    if (Util::getPathType(target) == Util::PATH_NONE)
        Util::createDirectory(target);
    const UString source = getAppsPath() + "/" + id;
    for (const char* name : {"/client.esc", "/logo.png"})
        Util::copyFile(source + name, target + name);

    // The icon the descriptor names, when it is a file of the app's folder.
    const std::string descriptor = Util::readFile(source + "/client.esc").str();
    const size_t open = descriptor.find("<icon>");
    const size_t close = open == std::string::npos ? open : descriptor.find("</icon>", open);
    if (close != std::string::npos) {
        const UString icon = Util::getFileName(UString(descriptor.substr(open + 6, close - open - 6)));
        if (Util::isPlainFileName(icon) && Util::getPathType(source + "/" + icon) == Util::PATH_FILE)
            Util::copyFile(source + "/" + icon, target + "/" + icon);
    }
    UserAppManager::getInstance()->addUserApp(id, userKey);
    return true;
}
