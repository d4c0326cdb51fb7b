// What the catalogue asks of the application shell above it before it starts an app,
// and what the shell asks of the catalogue's desktop, running and update sides in
// their least forms: each answers without doing the work until its side is built.
#include "AppManager.h"

#include "AppContext.h"
#include "Log.h"
#include "MPUtil.h"
#include "ThreadPool.h"

#include <mutex>

namespace {

std::mutex g_browserCheckLock;    // guards g_browserCheck
AppManager::BrowserCheck g_browserCheck;

} // namespace

void AppManager::setBrowserCheck(BrowserCheck check)
{
    std::lock_guard lock(g_browserCheckLock);
    g_browserCheck = std::move(check);
}

int AppManager::checkBrowser(const UString& appId, const UString& arguments, int startFlags, const UString& pageKey)
{
    BrowserCheck check;
    {
        std::lock_guard lock(g_browserCheckLock);
        check = g_browserCheck;
    }
    return check ? check(appId, arguments, startFlags, pageKey) : 1;
}

UString AppManager::getLastStartedAppId()
{
    std::lock_guard lock(lastUseMutex);
    return lastStartedAppId;
}

void AppManager::asyncExtractGJar()
{
    ThreadPool* pool = AppContext::getInstance(true)->getThreadPool();
    if (pool)
        pool->post([] { extractGJar(); });
}

void AppManager::registerShellIntegration()
{
    MPUtil::registerUrlProtocol(UString("orvex"));
    MPUtil::registerFileAssociation(UString(".esc"));
    MPUtil::registerFileAssociation(UString(".escr"));
}

bool AppManager::setAutoStart(bool on)
{
    return MPUtil::isAutoStart() == on || MPUtil::setAutoStart(on);
}

void AppManager::cleanUpOnUninstall()
{
    addAppUsageRecord(3, UString(), 0, 0);
    MPUtil::removeStartMenuFolder();
    MPUtil::setAutoStart(false);
    for (const char* key : {"orvex", ".esc", ".escr"})
        MPUtil::deleteRegistryTree(HKEY_CURRENT_USER, UString("Software\\Classes\\") + key);
    MPUtil::removeAppShortcuts(std::nullopt, UString());
}

void AppManager::asyncUpdateApps(AppEventCallback)
{
    ULOG_DEBUG("The update of all apps is not available in this version");
}

void AppManager::asyncUpgradeApp(const UString& appId, AppEventCallback)
{
    ULOG_DEBUG("The upgrade of app %s is not available in this version", appId.c_str());
}
