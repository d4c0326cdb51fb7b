/*
 * Lists the exportable apps for the tab's view and turns the ticked ones into one background
 * export. The ticks travel through the catalogue's App objects: listApps clears them and hands the
 * apps to the view, and exportApps reads them back. Between these steps the controller keeps ids,
 * not App pointers, and looks each app up again at use. The outcome arrives in a static handler
 * that needs no controller.
 */
#include "AppsExportController.h"

#include "App.h"
#include "AppManager.h"
#include "BaseUI.h"
#include "Log.h"
#include "UBag.h"
#include "UControllerView.h"
#include "UICallback.h"
#include "UModel.h"

U_IMPLEMENT_CLASS(AppsExportController, UController)

U_BEGIN_ACTIONS(AppsExportController, UController)
U_ACTION("export", AppsExportController::exportApps)
U_END_ACTIONS()

namespace {

const UString selectedKey("selected");

UString tabBarKey(TabControllerBase& tab)
{
    return UString("Native#") + tab.getTabKey();
}

} // namespace

AppsExportController::AppsExportController() = default;

AppsExportController::~AppsExportController()
{
    // A later tab starts from unticked apps.
    AppManager* manager = AppManager::getInstance();
    // An app may have left the catalogue since it was listed; its id then finds nothing and is
    // passed over.
    for (const UString& id : m_offered)
        if (App* app = manager->findApp(id))
            app->setAttribute(selectedKey, UValue(false));
}

bool AppsExportController::isExportable(App* app)
{
    // The mask tests the second byte of the status alone: 0x0003 passes, while 0x0103 leaves
    // 0x0100 and is refused.
    return app && !app->getInternal() && AppManager::isUserApp(app->getId()) && (app->getStatus() & 0xFF00) == 0;
}

void AppsExportController::onViewCreated(UControllerView* view)
{
    showViewInTab(view);
    listApps();
}

void AppsExportController::listApps()
{
    AppManager* manager = AppManager::getInstance();
    std::vector<App*> apps;
    m_offered.clear();
    // The end of the catalogue is the first null from getAppAt; an app that may not be exported is
    // skipped and does not end the loop.
    for (int32_t index = 0;; ++index) {
        App* app = manager->getAppAt(index);
        if (!app)
            break;
        if (!isExportable(app))
            continue;
        app->setAttribute(selectedKey, UValue(false));
        apps.push_back(app);
        m_offered.push_back(app->getId());
    }
    sendEvent(UString("refreshData"), UValue(static_cast<const void*>(&apps)));
}

int AppsExportController::exportApps()
{
    AppManager* manager = AppManager::getInstance();
    std::vector<UString> ids;
    for (const UString& id : m_offered) {
        App* app = manager->findApp(id);
        if (app && app->getAttribute(selectedKey, UValue(false)).toBool() && isExportable(app))
            ids.push_back(id);
    }
    BaseUI* service = BaseUI::getInstance();
    if (!service)
        return 1;
    // This return and the one for an empty path come before "export_Start", so the tab stays open
    // for another try.
    if (ids.empty()) {
        service->showBox(UString("SelectAppsToExport"), BaseUI::BoxError, nullptr, getWindow());
        return 1;
    }
    const UString path = service->saveFileDialog(UString(), UString("Apps Package (*.vpk)"));
    if (path.isEmpty())
        return 1;
    sendEvent(UString("export_Start"), UValue(tabBarKey(*this)));
    const bool includeAppData = getModel(true)->getAttribute(UString("IncludeAppData"), UValue(false)).toBool();
    ULOG_DEBUG("export %d app(s) to %s, includeAppData=%d", static_cast<int>(ids.size()), path.c_str(),
               includeAppData ? 1 : 0);
    // The handler outlives the tab: it uses nothing of the controller.
    manager->asyncExportApps(ids, path, includeAppData,
                             makeUICallback<UBag&>([](UBag& record) { onExportRecord(record); }, true));
    return 1;
}

void AppsExportController::onExportRecord(UBag& record)
{
    // Only the record with event 14 and stage 1 brings a box; event 14 with stage 0, for example,
    // passes silently.
    if (record.get("eventID").toInt() != 14 || record.get("stage").toInt() != 1)
        return;
    BaseUI* service = BaseUI::getInstance();
    if (!service)
        return;
    if (record.get("result").toBool())
        service->showBox(UString("ExportOK"), BaseUI::BoxInformation, nullptr, nullptr);
    else
        service->showBox(UString("ExportFail"), BaseUI::BoxError, nullptr, nullptr);
}
