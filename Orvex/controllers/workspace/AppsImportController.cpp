/*
 * Shows what an apps package holds and imports the entries the user ticks. listPackage reads the
 * manifest and makeEntryApp turns each entry into a temporary App, compared with the installed app
 * of the same id. The view ticks these temporary objects, and importApps collects their ids and
 * posts the import with the package's path. From then on the worker and the static record handler
 * work on copies, so the tab may go at once.
 */
#include "AppsImportController.h"

#include "App.h"
#include "AppContext.h"
#include "AppManager.h"
#include "AppsPackage.h"
#include "BaseUI.h"
#include "Log.h"
#include "ThreadPool.h"
#include "UBag.h"
#include "UControllerView.h"
#include "UICallback.h"
#include "UModel.h"
#include "Util.h"

U_IMPLEMENT_CLASS(AppsImportController, UController)

U_BEGIN_ACTIONS(AppsImportController, UController)
U_ACTION("import", AppsImportController::importApps)
U_END_ACTIONS()

namespace {

const UString selectedKey("selected");
// The update bits of an installed app's status, which speak of the service's
// version, not of the package's.
constexpr int updateBits = 0x2 | 0x8;

} // namespace

AppsImportController::AppsImportController() = default;

AppsImportController::~AppsImportController()
{
    // The plain pointers go first, so that a listener told of an app's end finds no dying app in
    // the list.
    m_view.clear();
    // The uptr gives the app up before notifyDestroy, which ends the app itself; otherwise the
    // clear below would free it a second time.
    for (uptr<App>& app : m_apps)
        app.release()->notifyDestroy();
    m_apps.clear();
}

UString AppsImportController::getPackagePath()
{
    // The model is asked only while no path is known, and its answer is kept, so a later change of
    // the attribute has no effect here.
    if (m_packagePath.isEmpty())
        if (UModel* model = getModel(false))
            m_packagePath = model->getAttribute(UString("packagePath"), UValue(UString())).toString();
    return m_packagePath;
}

void AppsImportController::onViewCreated(UControllerView* view)
{
    showViewInTab(view);
    listPackage();
}

uptr<App> AppsImportController::makeEntryApp(const ManifestAppInfo& entry, const UString& importFolder)
{
    uptr<App> app(new App());
    if (!app->setId(entry.id)) {
        ULOG_DEBUG("import: the entry %s names no app", entry.id.c_str());
        return nullptr;
    }
    // The reader keeps only logos that are plain file names: the icon stays
    // inside the app's folder of the import folder.
    if (!entry.logo.isEmpty() && Util::isPlainFileName(entry.logo))
        app->setIcon(Util::resolvePath(importFolder + "/apps/" + entry.id, entry.logo));
    app->setLocalizedName(entry.name);
    app->setVersion(entry.version);
    app->setLocalizedDescription(entry.desc);
    app->setCategory(entry.category);
    App* installed = AppManager::getInstance()->findApp(entry.id, UString());
    if (installed && AppManager::isUserApp(entry.id)) {
        // An installed status of 0x10B becomes 0x101 once both update bits are cleared; a newer
        // version in the package then makes it 0x103. Without an installed app of the user, the
        // status stays as a new App has it.
        int status = installed->getStatus() & ~updateBits;
        if (Util::isNewerVersion(entry.version, installed->getVersion()))
            status |= 0x2;
        app->setStatus(status);
    }
    app->setAttribute(selectedKey, UValue(false));
    return app;
}

void AppsImportController::listPackage()
{
    const UString path = getPackagePath();
    // The reader opens the package itself: one that is no ZIP file, or has
    // no manifest, lists nothing.
    std::vector<ManifestAppInfo> entries;
    // The order matters: the manifest is read only when the path names an existing file, and an
    // empty result from the reader counts as no package.
    if (path.isEmpty() || Util::getPathType(path) != Util::PATH_FILE || readPackageManifest(path, entries).isEmpty()) {
        ULOG_DEBUG("import: %s is no apps package", path.c_str());
        return;
    }
    const UString importFolder = getImportFolder(path);
    for (const ManifestAppInfo& entry : entries) {
        uptr<App> app = makeEntryApp(entry, importFolder);
        if (!app)
            continue;
        // The pointer must be taken before the move below empties the uptr. It stays valid when
        // m_apps grows, because only the uptr moves and the App stays in place.
        m_view.push_back(app.get());
        m_apps.push_back(std::move(app));
    }
    if (!m_view.empty())
        sendEvent(UString("refreshData"), UValue(static_cast<const void*>(&m_view)));
}

int AppsImportController::importApps()
{
    std::vector<UString> ids;
    for (App* app : m_view)
        if (app->getAttribute(selectedKey, UValue(false)).toBool())
            ids.push_back(app->getId());
    BaseUI* service = BaseUI::getInstance();
    if (ids.empty()) {
        if (service)
            service->showBox(UString("SelectAppsToImport"), BaseUI::BoxError, nullptr, getWindow());
        return 1;
    }
    // The handler outlives the tab: it uses nothing of the controller.
    auto handler = makeUICallback<UBag&>([](UBag& record) { onImportRecord(record); }, true);
    const UString path = getPackagePath();
    ThreadPool* pool = AppContext::getInstance(true)->getThreadPool();
    // The ids, path and handler are captured by value, so the worker reads nothing that belongs to
    // the controller.
    const bool posted = pool && pool->post([ids, path, handler] {
        AppManager::getInstance()->doImportApps(ids, path, handler);
    });
    // Without a pool, or when the post is refused, no record will ever arrive, so the failure is
    // shown here.
    if (!posted) {
        ULOG_ERROR("import of %s could not start", path.c_str());
        if (service)
            service->showBox(UString("AppImportFail"), BaseUI::BoxError, nullptr, nullptr);
    }
    sendEvent(UString("import_Start"), UValue(UString("Native#") + getTabKey()));
    return 1;
}

void AppsImportController::onImportRecord(UBag& record)
{
    // The event id is not looked at: stage 1 alone decides that a record gets a box.
    if (record.get("stage").toInt() != 1)
        return;
    if (BaseUI* service = BaseUI::getInstance()) {
        if (record.get("result").toBool())
            service->showBox(UString("AppImportSuccess"), BaseUI::BoxInformation, nullptr, nullptr);
        else
            service->showBox(UString("AppImportFail"), BaseUI::BoxError, nullptr, nullptr);
    }
}
