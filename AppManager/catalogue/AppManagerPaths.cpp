// The work directory's folders, the signed-in user's folder name, and the test of the
// user's apps.
#include "AppManager.h"

#include <memory>
#include <unordered_set>

#include "AppContext.h"
#include "ServerInvoker.h"
#include "UserAppManager.h"
#include "Util.h"

namespace {

// Builds the program's folder paths from the work and temporary paths, and answers whether an app
// belongs to a user. A test installed through setUserAppTest sits in one holder shared by the
// whole process and, while set, replaces UserAppManager's list both for the single question and
// for the filter. Each reader copies the test under the holder's lock and calls the copy after
// releasing it.
struct UserAppTestHolder {
    std::mutex lock;    // guards test
    AppManager::UserAppTest test;
};

UserAppTestHolder& userAppTestHolder()
{
    // Never deleted, so a thread still running at exit cannot meet a destroyed mutex.
    static auto* holder = new UserAppTestHolder;
    return *holder;
}

UString workPath()
{
    return AppContext::getInstance(true)->getWorkPath();
}

} // namespace

UString AppManager::getAppsPath()
{
    return workPath() + "/apps";
}

UString AppManager::getExtsPath()
{
    return workPath() + "/exts";
}

UString AppManager::getDownloadsPath()
{
    return workPath() + "/downloads";
}

UString AppManager::getTempDownloadsPath()
{
    const UString folder = AppContext::getInstance(true)->getTempPath() + "/downloads";
    if (Util::getPathType(folder) != Util::PATH_DIRECTORY)
        Util::createDirectory(folder);
    return folder;
}

UString AppManager::getUserAppsPath()
{
    const UString user = getUserFolderName();
    // The anonymous user has the common apps folder; a user folder "u1" gives "users/u1/apps"
    // below the work path.
    if (user == "anonymous")
        return getAppsPath();
    return workPath() + "/users/" + user + "/apps";
}

void AppManager::setUserAppTest(UserAppTest test)
{
    UserAppTestHolder& holder = userAppTestHolder();
    std::lock_guard lock(holder.lock);
    // An empty function brings the list of UserAppManager back into use.
    holder.test = std::move(test);
}

bool AppManager::isUserApp(const UString& appId)
{
    return isUserAppOf(appId, getUserFolderName());
}

bool AppManager::isUserAppOf(const UString& appId, const UString& userKey)
{
    // Calling the test under the lock would deadlock if it called setUserAppTest itself.
    UserAppTest test;
    {
        UserAppTestHolder& holder = userAppTestHolder();
        std::lock_guard lock(holder.lock);
        test = holder.test;
    }
    if (test)
        return test(appId, userKey);
    return UserAppManager::getInstance()->isUserApp(appId, userKey);
}

std::function<bool(const UString&)> AppManager::userAppFilter(const UString& userKey)
{
    UserAppTest test;
    {
        UserAppTestHolder& holder = userAppTestHolder();
        std::lock_guard lock(holder.lock);
        test = holder.test;
    }
    if (test)
        return [test, userKey](const UString& appId) { return test(appId, userKey); };
    // The list is read once: the filter answers from this snapshot and misses later changes, while
    // its copies share one set.
    std::vector<UString> ids;
    UserAppManager::getInstance()->getUserApps(userKey, ids);
    auto listed = std::make_shared<std::unordered_set<UString>>(ids.begin(), ids.end());
    return [listed](const UString& appId) { return listed->count(appId) > 0; };
}

UString getUserFolderName()
{
    // Asked anew at each call, so that the name follows logins and logouts at once.
    return ServerInvoker::getInstance()->getUserFolderName();
}
