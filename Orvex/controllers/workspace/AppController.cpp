/*
 * Carries out the commands a user gives for one app, such as starting, renaming, updating,
 * exporting and removing it. The handlers look at the bound app and its status bits, then leave
 * the long work to AppManager or the worker pool, mostly under the app's id instead of its
 * pointer. Results come back in callbacks; those that use the controller ask BaseUI::isObjectAlive
 * first, because it may be gone by then. Starts run through openApp and startById, with a detour
 * over the login for apps that need a sign-on. Questions are followed by a second look at the
 * app's state, since it can change before the answer.
 */
#include "AppController.h"

#include "App.h"
#include "AppContext.h"
#include "AppEditController.h"
#include "AppManager.h"
#include "BaseUI.h"
#include "ExecuteInfo.h"
#include "Log.h"
#include "MainController.h"
#include "ServerInvoker.h"
#include "ShellQuestions.h"
#include "ThreadPool.h"
#include "UICallback.h"
#include "ULocalization.h"
#include "UShellHooks.h"
#include "UtilSystem.h"

// The names are the contract with the callers: getContextMenuItems hands out these same strings as
// item ids, so a name changed here must change there too.
U_BEGIN_ACTIONS(AppController, UController)
    U_ACTION("AppDetail", AppController::onAppDetail)
    U_ACTION("AppRename", AppController::onAppRename)
    U_ACTION("AppUpgrade", AppController::onAppUpgrade)
    U_ACTION("AppCheck", AppController::onAppCheck)
    U_ACTION("AppRewarm", AppController::onAppRewarm)
    U_ACTION("AppShortcut", AppController::onAppShortcut)
    U_ACTION("AppClearCache", AppController::onAppClearCache)
    U_ACTION("AppRunAsAdmin", AppController::onAppRunAsAdmin)
    U_ACTION("AppRemove", AppController::onAppRemove)
    U_ACTION("AppStart", AppController::onAppStart)
    U_ACTION("Export", AppController::onExport)
    U_ACTION("updateIndicator", AppController::onUpdateIndicator)
    U_ACTION("Clone", AppController::onClone)
    U_ACTION("BindKVOUser", AppController::onBindKvoUser)
    U_ACTION("Retry", AppController::onRetry)
U_END_ACTIONS()

namespace {

// A static inside the function is made at its first use, so the order in which files set up their
// globals does not matter. Empty means that nowMillis reads the steady clock.
std::function<uint64_t()>& clockFunction()
{
    static std::function<uint64_t()> clock;
    return clock;
}

// Empty until setDefaultAppsSetup fills it. Calling an empty std::function throws, so startEvents
// tests it before the call.
std::function<void(bool)>& defaultAppsSetup()
{
    static std::function<void(bool)> setup;
    return setup;
}


void showBox(const UString& text, int kind, UWnd* wnd = nullptr)
{
    if (BaseUI* service = BaseUI::getInstance())
        service->showBox(text, kind, nullptr, wnd);
}

// Posts the work on the worker pool; false when the pool takes no more.
bool postToPool(std::function<void()> work)
{
    ThreadPool* pool = AppContext::getInstance(true)->getThreadPool();
    return pool && pool->post(std::move(work));
}

// "App[name] has a new version(2.0). ..." from the localized question.
UString updateQuestion(const UString& name, const UString& latestVersion)
{
    // "2.0" becomes "(2.0)", while an unknown version leaves no empty brackets in the question.
    // The translated text serves as the format string, so a translation may hold at most two "%s",
    // the name before the version.
    const UString version = latestVersion.isEmpty() ? UString() : "(" + latestVersion + ")";
    return UString::format(ULocalization::tr(UString("AppHasUpdate")).c_str(), name.c_str(), version.c_str());
}

// Bits of App::getStatus(). Anything set in the bits 8 to 15 means that an operation runs: 0x0102
// is a busy app that also has an update, 0x0002 an idle one with an update.
constexpr int failedBit = 0x1;
constexpr int updateBit = 0x2;
constexpr int busyBits = 0xFF00;

// A start brings the app forward once its window is there (one activation
// for the records it reports); the wait box goes then, and after a login the
// default apps follow.
AppEventCallback startEvents(bool afterLogin, int flags, const UString& appId)
{
    return makeUICallback<UBag&>(AppManager::activateOnStart(appId, flags,
                                                             makeUICallback<bool>(
                                                                 [afterLogin](bool) {
                                                                     showBox(UString(), BaseUI::BoxWait);
                                                                     // The hook is read when the callback runs, not when
                                                                     // the start is asked for, so a setup installed in
                                                                     // between still counts. The reported bool is not
                                                                     // looked at.
                                                                     if (afterLogin && defaultAppsSetup())
                                                                         defaultAppsSetup()(true);
                                                                 },
                                                                 true)),
                                 true);
}

} // namespace

AppController::AppController(App* app)
{
    m_app = app;
    bindModel(app, false);
}

// m_app and the model are set together, so that the actions and the view speak of the same app.
// The constructor does the same with owned as false.
void AppController::bindApp(App* app, bool owned)
{
    m_app = app;
    bindModel(app, owned);
}

void AppController::setClock(std::function<uint64_t()> clock)
{
    clockFunction() = std::move(clock);
}

// A steady clock rather than the time of day: setting the system time must not shorten or stretch
// the gap that onAppStart measures.
uint64_t AppController::nowMillis()
{
    if (clockFunction())
        return clockFunction()();
    return static_cast<uint64_t>(Util::steadyTimeMillis());
}

// Gives 1 for a usable app, 0 for a busy one and -1 for one whose install failed, after showing
// its error. The failure is tested first, so 0x0101 gives -1 and not 0. The app must not be null.
int AppController::checkUsable(App* app, UWnd* wnd)
{
    const int status = app->getStatus();
    if (status & failedBit) {
        showBox(app->getInstallError(), BaseUI::BoxError, wnd);
        return -1;
    }
    return (status & busyBits) ? 0 : 1;
}

void AppController::setDefaultAppsSetup(std::function<void(bool)> setup)
{
    defaultAppsSetup() = std::move(setup);
}

// Appends to the items without clearing them; false means that there is no menu, for want of an
// app or because an operation runs. A failed install is tested before the busy bits and leaves
// only removal and another try.
bool AppController::getContextMenuItems(UShape*, std::vector<UMenuItem>& items)
{
    if (!m_app)
        return false;
    const int status = m_app->getStatus();
    auto add = [&items](const char* id) { items.emplace_back(UString(id), UString()); };
    if (status & failedBit) {
        add("AppRemove");
        add("Retry");
        return true;
    }
    if (status & busyBits)
        return false;
    add("AppDetail");
    add("AppRename");
    // One entry or the other, never both: status 0x2 offers the upgrade, status 0 the check. An
    // app without a codebase gets neither.
    if (!m_app->getCodebase().isEmpty())
        add((status & updateBit) ? "AppUpgrade" : "AppCheck");
    // The same condition that onAppRewarm tests again, as the app may have changed state while the
    // menu was open.
    if (m_app->isRunning() && !m_app->hasLiveProcess())
        add("AppRewarm");
    add("AppShortcut");
    add("AppRemove");
    add("Export");
    add("Clone");
    ExecuteInfo* entry = m_app->getExecuteInfo(0);
    const UString category = m_app->getCategory();
    // This limits the menu alone: the cleaning after an upgrade calls onAppClearCache without it.
    // The entry may be null and is tested before its kind is read.
    if (entry && entry->kind == "url" && category != "Corbel cloud" && category != "Corbel")
        add("AppClearCache");
    return true;
}

// Gives 1 once the new name is saved, -1 for a name that is refused, and 0 for another event, a
// busy app or a descriptor that could not be written.
int AppController::onNotify(const UString& name, const UValue& value)
{
    if (name != "AppNewName" || !m_app)
        return 0;
    // The installer writes the descriptor while it works: a rename then would
    // be lost or mixed into its file.
    if (m_app->getStatus() & busyBits)
        return 0;
    // Read before the setter runs: it is the name that memory goes back to when saving fails.
    const UString oldName = m_app->getLocalizedName();
    const UString newName = value.toString();
    // The name setters of the languages take any text; the descriptor's name
    // rules hold for all of them.
    if (!m_app->isValidName(newName) || !m_app->setLocalizedName(newName)) {
        showBox(UString("AppRenameFail"), BaseUI::BoxError);
        return -1;
    }
    if (!m_app->saveClientDescriptor(UString())) {
        // Memory and file agree again: the name on disk is the old one.
        m_app->setLocalizedName(oldName);
        showBox(UString("SaveClientEscFail"), BaseUI::BoxError);
        return 0;
    }
    return 1;
}

// Changes no name itself. That happens in onNotify, when "AppNewName" brings the text.
int AppController::onAppRename()
{
    sendEvent(UString("renameApp_Edit"), UValue::null());
    return 1;
}

int AppController::onAppStart()
{
    const uint64_t now = nowMillis();
    // Unsigned: a clock below the stored time wraps to a large gap and passes.
    if (now - m_lastStartTime < startGuardMs) {
        ULOG_DEBUG("App Start time interval is too short!!");
        return 0;
    }
    // Stamped before openApp, so an attempt that openApp turns down counts as well. A start
    // refused by the guard does not move the stamp, so impatient clicks do not prolong the wait.
    m_lastStartTime = now;
    ULOG_DEBUG("onAppStart");
    return openApp(false);
}

// Goes past the guard of onAppStart: it neither reads nor moves the time of the last start.
int AppController::onAppRunAsAdmin()
{
    return openApp(true);
}

// The result 1 means that the start was passed on, not that the app runs: with a login in between,
// the start is asked for only later, from launchAfterLogin.
int AppController::openApp(bool asAdmin)
{
    if (!m_app)
        return 0;
    if (const int usable = checkUsable(m_app, nullptr); usable != 1)
        return usable;
    // An app without getSso() never waits for a login here, whatever its category or address.
    const bool needsSignOn =
        m_app->getSso() &&
        (m_app->isTallisCloud() ||
         (m_app->getCategory() == "CORBEL" && m_app->getAddress().indexOf(UString("/talliscloudapp.jsp")) != -1));
    if (needsSignOn && !ServerInvoker::getInstance()->isLoggedIn()) {
        // Only the id and the flag travel into the login's callback. The user may take long, and
        // neither this controller nor the App object has to last until then.
        const UString appId = m_app->getId();
        BaseUI::post(
            [appId, asAdmin] {
                // Looked up when the posted work runs. Without a MainController the cast gives
                // null, and the app is not started.
                auto* main = dynamic_cast<MainController*>(UShellHooks::getMainController());
                if (!main)
                    return;
                main->showLogin([appId, asAdmin](int) { AppController::launchAfterLogin(appId, asAdmin); });
            },
            true);
        return 1;
    }
    launchApp(asAdmin);
    return 1;
}

// Uses m_app untested; openApp has checked it before coming here.
void AppController::launchApp(bool asAdmin)
{
    ULOG_DEBUG("Start App");
    startById(m_app->getId(), asAdmin ? StartAsAdmin : 0, false);
}

// Needs nothing of a controller, so that launchAfterLogin can use it when the one that asked is
// gone.
void AppController::startById(const UString& appId, int flags, bool afterLogin)
{
    AppManager::getInstance()->asyncStartApp(appId, UString(), flags, UString(), -1,
                                             startEvents(afterLogin, flags, appId));
}

void AppController::launchAfterLogin(const UString& appId, bool asAdmin)
{
    ULOG_DEBUG("Start App by id %s", appId.c_str());
    // Looked up anew, because the app may have been removed while the login was open. Nothing is
    // shown when it is not found.
    if (appId.isEmpty() || !AppManager::getInstance()->findUserApp(appId, UString()))
        return;
    startById(appId, asAdmin ? StartAsAdmin : 0, true);
}

// Meant for an app that counts as running but has no live process. It is terminated and then
// started again with StartWarm; in any other state there is nothing to do, and the result is still
// 1.
int AppController::onAppRewarm()
{
    if (!m_app || !m_app->isRunning() || m_app->hasLiveProcess())
        return 1;
    showBox(UString("AppRewarming"), BaseUI::BoxWait);
    m_app->terminate();
    // Copied for the callback, which holds neither the controller nor the app.
    const UString name = m_app->getLocalizedName();
    AppManager::getInstance()->asyncStartApp(
        m_app->getId(), UString(), StartWarm, UString(), -1,
        makeUICallback<UBag&>(
            [name](UBag& record) {
                // Records of other stages pass unnoticed, so the wait box stays up until stage 1
                // brings the result.
                if (record.get("stage").toInt() != 1)
                    return;
                // The wait box goes first, then the result is shown, for example "[Mail]" followed
                // by the translated text.
                showBox(UString(), BaseUI::BoxWait);
                if (record.get("result").toBool())
                    showBox(UString::format("[%s]%s", name.c_str(), ULocalization::tr(UString("AppRewarmOK")).c_str()),
                            BaseUI::BoxInformation);
                else
                    showBox(UString("OperationFail"), BaseUI::BoxError);
            },
            true));
    return 1;
}

// --- Update, maintenance and package actions ---

namespace {

// Refused work is only logged: the tile shows the operation that runs.
bool refusedWhileBusy(App* app, const char* action)
{
    // Unlike checkUsable, this lets a failed install through: 0x0001 passes, so that such an app
    // can be removed or retried, while 0x0101 is refused for its busy bit.
    if (!(app->getStatus() & busyBits))
        return false;
    ULOG_DEBUG("%s refused: an operation of app %s runs", action, app->getId().c_str());
    return true;
}

} // namespace

int AppController::onAppDetail()
{
    if (!m_app)
        return 0;
    uptr<UController> child = std::make_unique<AppEditController>(this, nullptr, false);
    return showController(child, UString("AppEdit"), PlaceByController);
}

int AppController::onAppUpgrade()
{
    if (!m_app || refusedWhileBusy(m_app, "AppUpgrade"))
        return 0;
    if (auto* main = dynamic_cast<MainController*>(UShellHooks::getMainController()))
        main->openMainWnd();
    const UString appId = m_app->getId();
    // The cache goes once the upgrade is over: cleared while the installer
    // still writes the app's files, it would be filled again or half gone.
    AppManager::getInstance()->asyncUpgradeApp(
        appId, makeUICallback<UBag&>(
                   [this, appId](UBag& record) {
                       // Only the record with event 8 at stage 1 goes on to the cleaning; earlier
                       // records of the same upgrade return here.
                       if (record.get("eventID").toInt() != 8 || record.get("stage").toInt() != 1)
                           return;
                       // Found again by id, as the App object of the start of the upgrade may no
                       // longer exist.
                       App* app = AppManager::getInstance()->findApp(appId);
                       if (!app || !app->getAutoClean())
                           return;
                       // The order matters: m_app may be read only once the controller is known to
                       // be alive. If it still shows this app, onAppClearCache also reports the
                       // outcome; otherwise the cache is cleared without a message.
                       if (BaseUI::isObjectAlive(this, BaseUI::KindController) && m_app == app)
                           onAppClearCache();
                       else
                           AppManager::getInstance()->asyncClearAppCache(appId, [](bool) {});
                   },
                   true));
    return 1;
}

int AppController::onAppCheck()
{
    if (!m_app || refusedWhileBusy(m_app, "AppCheck"))
        return 0;
    if (m_checkingUpdate) {
        showBox(UString("CheckingPleaseWait"), BaseUI::BoxInformation, getWindow());
        return -1;
    }
    // Set before the work is posted. onCheckResult clears it, and a second check meanwhile gets
    // the "please wait" box.
    m_checkingUpdate = true;
    const UString appId = m_app->getId();
    auto result = makeUICallback<bool>(
        [this](bool hasUpdate) {
            if (BaseUI::isObjectAlive(this, BaseUI::KindController))
                onCheckResult(hasUpdate);
        },
        true);
    // When the pool refuses the work no result will ever come, so the flag is taken back here;
    // otherwise each later check would be turned away.
    if (!postToPool([appId, result] { AppManager::getInstance()->doCheckAppUpdate(appId, result); }))
        m_checkingUpdate = false;
    return 1;
}

void AppController::onCheckResult(bool hasUpdate)
{
    bool exists = false;
    bool autoUpdate = false;
    UString name;
    UString latest;
    // The fields are copied out inside withApp and the pointer does not leave it, so the boxes
    // below do not depend on how long the app lives. The app may be null, when it has gone during
    // the check.
    AppManager::getInstance()->withApp(m_app ? m_app->getId() : UString(), [&](App* app) {
        if (!app)
            return;
        exists = true;
        name = app->getLocalizedName();
        latest = app->getLatestVer();
        autoUpdate = app->getAutoUpdate();
    });
    if (exists) {
        if (hasUpdate && !autoUpdate) {
            showQuestionBoxIn(getWindow(), updateQuestion(name, latest), [this](int answer) {
                if (answer == UShellHooks::AnswerYes && BaseUI::isObjectAlive(this, BaseUI::KindController))
                    onAppUpgrade();
            });
        } else {
            showBox(UString::format(ULocalization::tr(UString("AppHasNoUpdate")).c_str(), name.c_str()),
                    BaseUI::BoxInformation, getWindow());
        }
    }
    // Cleared even if the app has gone, and the count of updatable apps is sent in that case too.
    m_checkingUpdate = false;
    if (UController* main = UShellHooks::getMainController())
        main->sendEvent(UString("checkApp_OK"), UValue(AppManager::getInstance()->getUpdatableAppCount()));
}

int AppController::onUpdateIndicator()
{
    if (!m_app)
        return 1;
    // No busy test is needed before the question: onAppUpgrade makes it when the answer comes,
    // which is when it matters.
    showQuestionBox(updateQuestion(m_app->getLocalizedName(), m_app->getLatestVer()), [this](int answer) {
        if (answer == UShellHooks::AnswerYes && BaseUI::isObjectAlive(this, BaseUI::KindController))
            onAppUpgrade();
    });
    return 1;
}

// Gives 0 even when the work was handed on; the outcome reaches the user through onShortcutResult.
int AppController::onAppShortcut()
{
    if (!m_app)
        return 0;
    AppManager::getInstance()->asyncCreateAppShortcut(m_app->getId(), makeUICallback<int>(
                                                                           [this](int code) {
                                                                               if (BaseUI::isObjectAlive(
                                                                                       this, BaseUI::KindController))
                                                                                   onShortcutResult(code);
                                                                           },
                                                                           true));
    return 0;
}

void AppController::onShortcutResult(int code)
{
    // -1 stands for a shortcut that is there already and 1 for a new one; any other code counts as
    // a failure.
    if (code == -1)
        showBox(UString("AppShortcutExists"), BaseUI::BoxError);
    else if (code == 1)
        showBox(UString("AppShortcutCreateOK"), BaseUI::BoxInformation);
    else
        showBox(UString("AppShortcutCreateFail"), BaseUI::BoxError);
}

// Gives -1 for a busy or started app, whose cache stays as it is, and 1 when the clearing was
// asked for.
int AppController::onAppClearCache()
{
    if (!m_app)
        return 0;
    if (refusedWhileBusy(m_app, "AppClearCache"))
        return -1;
    if (m_app->isStarting()) {
        showBox(UString("ExitAppToClearCache"), BaseUI::BoxError);
        return -1;
    }
    AppManager::getInstance()->asyncClearAppCache(m_app->getId(), [this](bool ok) {
        if (BaseUI::isObjectAlive(this, BaseUI::KindController))
            onClearCacheResult(ok);
    });
    return 1;
}

void AppController::onClearCacheResult(bool ok)
{
    // m_app is tested again, because bindApp may have changed it while the cache was being
    // cleared. Without an app the brackets stay empty.
    const UString name = m_app ? m_app->getLocalizedName() : UString();
    const UString text = ULocalization::tr(UString(ok ? "AppCacheClearOK" : "AppCacheClearFail"));
    showBox(UString::format("[%s]%s", name.c_str(), text.c_str()), ok ? BaseUI::BoxInformation : BaseUI::BoxError);
}

int AppController::onAppRemove()
{
    if (!m_app)
        return 0;
    // Tested before the question, so that the user is not asked in vain. onRemoveAnswer repeats
    // both tests, since an answer can come much later.
    if (m_app->isStarting()) {
        showBox(UString("AppRunningNoRemove"), BaseUI::BoxError);
        return -1;
    }
    if (refusedWhileBusy(m_app, "AppRemove"))
        return -1;
    const UString question =
        UString::format(ULocalization::tr(UString("ConfirmDeleteApp")).c_str(), m_app->getLocalizedName().c_str());
    showQuestionBox(question, [this](int answer) {
        if (BaseUI::isObjectAlive(this, BaseUI::KindController))
            onRemoveAnswer(answer);
    });
    return 1;
}

void AppController::onRemoveAnswer(int answer)
{
    // bindApp may have left the controller without an app while the question was open.
    if (answer != UShellHooks::AnswerYes || !m_app)
        return;
    // The app may have started, or an operation begun, while the question
    // stood.
    if (m_app->isStarting()) {
        showBox(UString("AppRunningNoRemove"), BaseUI::BoxError);
        return;
    }
    if (refusedWhileBusy(m_app, "AppRemove"))
        return;
    const UString appId = m_app->getId();
    // Taken now, because the callback runs after the removal, when the app can no longer be asked
    // for its address.
    const UString address = m_app->getAddress();
    // The list of the user who answered, even when another signs in before
    // the removal ends.
    const UString removedList = removedAppsPath();
    // The callback does not hold the controller: the address must get into the list even if the
    // controller has gone by then.
    AppManager::getInstance()->asyncRemoveApp(appId, makeUICallback<bool>(
                                                         [address, removedList](bool ok) {
                                                             // A failed removal leaves the list alone; an app
                                                             // that is still there must not be recorded as
                                                             // removed.
                                                             if (!ok) {
                                                                 showBox(UString("OperationFail"), BaseUI::BoxError);
                                                                 return;
                                                             }
                                                             addToRemovedAppsIn(removedList, address);
                                                         },
                                                         true));
}

int AppController::onExport()
{
    if (!m_app || refusedWhileBusy(m_app, "Export"))
        return 0;
    BaseUI* service = BaseUI::getInstance();
    if (!service)
        return 1;
    const UString file = service->saveFileDialog(UString(), UString("Apps Package (*.vpk)"));
    // A cancelled dialog is no failure: nothing is exported, and the result is 1.
    if (file.isEmpty())
        return 1;
    AppManager::getInstance()->asyncExportApps({m_app->getId()}, file, false, makeUICallback<UBag&>(
                                                                                   [this](UBag& record) {
                                                                                       if (BaseUI::isObjectAlive(
                                                                                               this,
                                                                                               BaseUI::KindController))
                                                                                           onExportEvent(record);
                                                                                   },
                                                                                   true));
    return 1;
}

void AppController::onExportEvent(UBag& record)
{
    // Only event 14 at stage 1 carries the final result. Without this test, an earlier record
    // would already show a box.
    if (record.get("eventID").toInt() != 14 || record.get("stage").toInt() != 1)
        return;
    if (record.get("result").toBool())
        showBox(UString("ExportOK"), BaseUI::BoxInformation);
    else
        showBox(UString("ExportFail"), BaseUI::BoxError);
}

int AppController::onClone()
{
    if (!m_app || refusedWhileBusy(m_app, "Clone"))
        return 0;
    // The empty callback means that nothing is reported from here when the copy is done.
    AppManager::getInstance()->asyncCloneApp(m_app->getId(), AppEventCallback());
    return 1;
}

int AppController::onBindKvoUser()
{
    if (!m_app)
        return 0;
    // checkUsable instead of refusedWhileBusy: an app whose install failed is turned away too, and
    // its error is shown.
    if (const int usable = checkUsable(m_app, nullptr); usable != 1)
        return usable;
    AppManager::getInstance()->asyncBindKvoUser(m_app->getId());
    return 1;
}

int AppController::onRetry()
{
    if (!m_app || refusedWhileBusy(m_app, "Retry"))
        return 0;
    // The reinstall takes ownership of the App it gets, so it receives a copy, and m_app stays
    // with its present owner.
    uptr<UObject> copy = m_app->clone();
    auto* app = dynamic_cast<App*>(copy.get());
    if (!app) {
        showBox(UString("OperationFail"), BaseUI::BoxError);
        return -1;
    }
    // Given up only after the cast has succeeded; until then copy frees the object on the early
    // return. Both pointers mean the same object, so without the release it would be deleted
    // twice.
    copy.release();
    AppManager::getInstance()->asyncReinstallApp(uptr<App>(app), AppEventCallback());
    return 1;
}
