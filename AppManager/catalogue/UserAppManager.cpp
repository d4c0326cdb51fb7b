/*
 * Answers who owns an app and records changes of ownership, each call through a short-lived
 * UserAppDao. The shared instance holds no data; an atomic pointer publishes it, and a mutex
 * orders its creation and deletion. A failed read looks like a missing row, and a failed change
 * shows only in the log.
 */
#include "UserAppManager.h"

#include "UserAppDao.h"

#include <atomic>
#include <mutex>

namespace {

const char* const kRowsOfUser = "select id, appid, userid, status from UserApps where userid = ? and status = 0";
const char* const kRemovedRowsOfPair =
    "select id, appid, userid, status from UserApps where appid = ? and userid = ? and status = -1";

std::atomic<UserAppManager*> s_instance {nullptr};

std::mutex& instanceLock()
{
    // Allocated and never deleted, so the lock still works when release runs during exit, after
    // static objects are destroyed.
    static auto* lock = new std::mutex;
    return *lock;
}

} // namespace

UserAppManager* UserAppManager::getInstance()
{
    if (UserAppManager* manager = s_instance.load(std::memory_order_acquire))
        return manager;
    std::lock_guard lock(instanceLock());
    // Another thread may have created the instance while this one waited for the lock.
    if (UserAppManager* manager = s_instance.load())
        return manager;
    auto* manager = new UserAppManager;
    s_instance.store(manager, std::memory_order_release);
    return manager;
}

void UserAppManager::release()
{
    std::lock_guard lock(instanceLock());
    // At exit, after the worker pool has stopped: nobody holds the pointer any more.
    delete s_instance.exchange(nullptr);
}

bool UserAppManager::getUserApps(const UString& userKey, std::vector<UString>& appIds)
{
    UserAppDao dao;
    std::vector<UserAppRecord> rows;
    if (dao.query(UString(kRowsOfUser), {UValue(userKey)}, rows) <= 0)
        return false;
    for (const UserAppRecord& row : rows)
        appIds.push_back(row.appid);
    return true;
}

bool UserAppManager::isUserApp(const UString& appId, const UString& userKey)
{
    UserAppDao dao;
    std::vector<UserAppRecord> rows;
    if (!dao.queryByApp(appId, rows))
        return false;
    for (const UserAppRecord& row : rows)
        if (row.userid == userKey)
            return true;
    return false;
}

// Not the opposite of isUserApp: for a pair without any row both answer false.
bool UserAppManager::isRemovedUserApp(const UString& appId, const UString& userKey)
{
    UserAppDao dao;
    std::vector<UserAppRecord> rows;
    return dao.query(UString(kRemovedRowsOfPair), {UValue(appId), UValue(userKey)}, rows) > 0;
}

void UserAppManager::addUserApp(const UString& appId, const UString& userKey)
{
    UserAppDao dao;
    UserAppRecord record;
    record.appid = appId;
    record.userid = userKey;
    record.status = 0;
    dao.saveUserApp(record);
}

void UserAppManager::removeUserApp(const UString& appId, const UString& userKey)
{
    UserAppDao dao;
    UserAppRecord record;
    record.appid = appId;
    record.userid = userKey;
    // The status stays at its default because deleteUserApp writes -1 by itself.
    dao.deleteUserApp(record);
}
