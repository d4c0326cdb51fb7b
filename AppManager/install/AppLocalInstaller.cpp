#include "AppLocalInstaller.h"

#include "App.h"
#include "AppManager.h"
#include "Log.h"
#include "Plugin.h"
#include "Util.h"
#include "UtilSystem.h"

AppLocalInstaller::AppLocalInstaller(App* app, AppEventCallback callback, int operation)
    : m_app(app), m_callback(std::move(callback)), m_operation(operation)
{
}

bool AppLocalInstaller::run()
{
    if (!m_app)
        return false;
    const int64_t started = Util::currentTimeMillis();
    const UString id = m_app->getId();
    const UString source = m_app->getPath();
    const UString target = m_app->getInstallDir();
    bool placed = !target.isEmpty() && Util::createDirectory(target);
    if (placed && !source.isEmpty() && source != target)
        placed = Util::copyDirectory(source, target);
    if (placed) {
        m_app->setPath(target);
        // A plug-in is read from the "ext.esc" its folder brought along.
        if (!dynamic_cast<Plugin*>(m_app))
            placed = m_app->saveClientDescriptor(target + "/client.esc");
    }
    if (!placed)
        ULOG_ERROR("install app %s from %s to %s failed", id.c_str(), source.c_str(), target.c_str());

    UBag record;
    record["eventID"] = UValue(5);
    record["appid"] = UValue(id);
    record["stage"] = UValue(1);
    record["result"] = UValue(placed);
    record["errorCode"] = UValue(placed ? 0 : -1);
    if (m_callback)
        m_callback(record);
    AppManager::getInstance()->addAppUsageRecord(m_operation, id, started, Util::currentTimeMillis());
    return placed;
}
