// The clone of an installed app: a copy under a new id, name and discriminator,
// listed and added to the user's apps, then installed from the source app's files.
#include "AppManager.h"

#include "App.h"
#include "AppContext.h"
#include "Installer.h"
#include "Log.h"
#include "ThreadPool.h"
#include "UserAppManager.h"
#include "Util.h"

#include <mutex>
#include <random>

namespace {

// Keys drawn for one clone before a copy that collides is refused.
constexpr int kCloneTries = 5;

std::mutex g_drawLock;    // guards g_draw and g_generator
AppManager::CloneDraw g_draw;
// The default draw's own generator: a clone never disturbs, nor is disturbed by, the
// C library's shared one.
std::minstd_rand g_generator(static_cast<std::minstd_rand::result_type>(Util::steadyTimeMillis()));

int drawNumber()
{
    std::lock_guard lock(g_drawLock);
    if (g_draw)
        return g_draw();
    return static_cast<int>(g_generator() % 32768);
}

UString prefixOf(const UString& key, int count)
{
    return key.length() <= count ? key : key.substring(0, count);
}

} // namespace

void AppManager::setCloneDraw(CloneDraw draw)
{
    std::lock_guard lock(g_drawLock);
    g_draw = std::move(draw);
}

UString AppManager::makeCloneKey(const UString& sourceId, int draw)
{
    const uint32_t h = Util::nameHash(sourceId);
    const uint32_t n = static_cast<uint32_t>(draw) * 57u + h * 37u;
    return UString::format("%x", n);
}

void AppManager::asyncCloneApp(const UString& appId, AppEventCallback callback)
{
    if (ThreadPool* pool = AppContext::getInstance(true)->getThreadPool())
        pool->post([this, appId, relay = makeRelay(std::move(callback))] { doCloneApp(appId, relay); });
}

void AppManager::doCloneApp(const UString& appId, const AppEventCallback& relay)
{
    App* source = findApp(appId);
    uptr<App> copy;
    if (source) {
        uptr<UObject> object = source->clone();
        copy.reset(dynamic_cast<App*>(object.get()));
        if (copy)
            object.release();
    }
    bool added = false;
    App* listed = copy.get();    // the list's once added
    const UString name = source ? source->getLocalizedName() : UString();
    for (int attempt = 0; copy && !added && attempt < kCloneTries; ++attempt) {
        const UString key = makeCloneKey(appId, drawNumber());
        const UString id = UString("DUP_") + key;
        copy->setLocalizedName(name + "-" + prefixOf(key, 2));
        copy->setId(id);
        copy->setPath(UString());
        copy->setDiscriminator(prefixOf(key, 6));
        // A key that names a listed app or a folder left on disk is drawn again.
        if (findApp(id) || Util::getPathType(copy->getInstallDir()) != Util::PATH_NONE) {
            ULOG_DEBUG("clone of app %s: the id %s is taken", appId.c_str(), id.c_str());
            continue;
        }
        added = addApp(copy, false);
    }
    if (!added) {
        ULOG_ERROR("app %s not cloned: %s", appId.c_str(), source ? "no free id" : "no such app");
        UBag record;
        record["eventID"] = UValue(5);
        record["appid"] = UValue(appId);
        record["stage"] = UValue(1);
        record["result"] = UValue(false);
        record["errorCode"] = UValue(releasing ? -3 : -1);
        if (relay)
            relay(record);
        return;
    }
    const UString userKey = getUserFolderName();
    UserAppManager::getInstance()->addUserApp(listed->getId(), userKey);
    listed->setAttribute(UString("owner"), UValue(userKey));
    InstallerRequest request;
    request.kind = InstallerKind::Clone;
    request.app = listed;
    request.callback = relay;
    request.source = source;
    runInstaller(request, false);
}
