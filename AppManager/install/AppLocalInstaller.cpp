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

App* AppLocalInstaller::listedUnderId()
{
    AppManager* manager = AppManager::getInstance();
    const UString id = m_app->getId();
    if (dynamic_cast<Plugin*>(m_app))
        return manager->findPlugin(id);
    return manager->findApp(id);
}

void AppLocalInstaller::report(UBag& record)
{
    const UString id = m_app->getId();
    record["eventID"] = UValue(m_eventId);
    record["appid"] = UValue(id);
    record["id"] = UValue(id);
    record["appName"] = UValue(m_app->getLocalizedName());
    if (m_callback)
        m_callback(record);
}

bool AppLocalInstaller::run(bool upgrade)
{
    if (!m_app)
        return false;
    // Usage records count whole seconds.
    const int64_t started = Util::currentTimeMillis() / 1000 * 1000;
    const UString id = m_app->getId();
    const UString owner = m_app->getAttribute(UString("owner")).toString();
    ULOG_DEBUG("Start install app %s ", id.c_str());
    m_app->setStatus((m_app->getStatus() & 0xFF) | 0x100 | (upgrade ? 0x8 : 0));
    UBag start;
    start["stage"] = UValue(0);
    report(start);

    const UString source = m_app->getPath();
    const UString target = m_app->getInstallDir();
    const bool existed = Util::getPathType(target) == Util::PATH_DIRECTORY;
    bool placed = !target.isEmpty() && listedUnderId() == m_app && Util::createDirectory(target);
    const bool made = placed && !existed;
    if (placed && !source.isEmpty() && source != target)
        placed = Util::copyDirectory(source, target);
    // The copy takes a while: the app may have been removed meanwhile.
    if (placed && listedUnderId() != m_app) {
        ULOG_WARN("install app %s stopped: it is no longer listed", id.c_str());
        placed = false;
    }
    if (placed) {
        m_app->setPath(target);
        // A plug-in is read from the "ext.esc" its folder brought along.
        if (!dynamic_cast<Plugin*>(m_app))
            placed = m_app->saveClientDescriptor(target + "/client.esc");
    }

    UBag end;
    if (!placed) {
        ULOG_ERROR("install app %s from %s to %s failed", id.c_str(), source.c_str(), target.c_str());
        // The folder this run made goes again, unless an app that replaced this one
        // in the list is being installed into it.
        App* listed = listedUnderId();
        if (made && (listed == m_app || !listed))
            Util::removeDirectory(target);
        m_app->setStatus((m_app->getStatus() & 0xFF) | 0x1);
        end["result"] = UValue(false);
        end["stage"] = UValue(1);
        end["errorCode"] = UValue(-7);
        report(end);
        ULOG_DEBUG("End install app %s  Failed ", id.c_str());
        return false;
    }
    m_app->setInstallProgress(100);
    m_app->setStatus(0);
    AppManager* manager = AppManager::getInstance();
    manager->addAppUsageRecord(m_operation, id, started, Util::currentTimeMillis() / 1000 * 1000);
    manager->registerInstalledApp(id);
    ULOG_DEBUG("End install app %s  Success", id.c_str());
    end["stage"] = UValue(1);
    end["result"] = UValue(true);
    end["owner"] = UValue(owner);
    report(end);
    return true;
}
