#include "AppController.h"

#include "App.h"
#include "AppManager.h"
#include "BaseUI.h"
#include "ExecuteInfo.h"
#include "Log.h"
#include "MainController.h"
#include "ServerInvoker.h"
#include "UICallback.h"
#include "ULocalization.h"
#include "UShellHooks.h"
#include "UtilSystem.h"

U_BEGIN_ACTIONS(AppController, UController)
    U_ACTION("AppRename", AppController::onAppRename)
    U_ACTION("AppRewarm", AppController::onAppRewarm)
    U_ACTION("AppRunAsAdmin", AppController::onAppRunAsAdmin)
    U_ACTION("AppStart", AppController::onAppStart)
U_END_ACTIONS()

namespace {

std::function<uint64_t()>& clockFunction()
{
    static std::function<uint64_t()> clock;
    return clock;
}

std::function<void(bool)>& defaultAppsSetup()
{
    static std::function<void(bool)> setup;
    return setup;
}

uint64_t nowMillis()
{
    if (clockFunction())
        return clockFunction()();
    return static_cast<uint64_t>(Util::steadyTimeMillis());
}

void showBox(const UString& text, int kind)
{
    if (BaseUI* service = BaseUI::getInstance())
        service->showBox(text, kind, nullptr, nullptr);
}

constexpr int failedBit = 0x1;
constexpr int updateBit = 0x2;
constexpr int busyBits = 0xFF00;

// Each record a start reports brings the app forward once its window is
// there; the wait box goes then, and after a login the default apps follow.
AppEventCallback startEvents(bool afterLogin, int flags, const UString& appId)
{
    return makeUICallback<UBag&>(
        [afterLogin, flags, appId](UBag&) {
            AppManager::getInstance()->asyncActivateApp(
                appId, flags, makeUICallback<bool>(
                                  [afterLogin](bool) {
                                      showBox(UString(), BaseUI::BoxWait);
                                      if (afterLogin && defaultAppsSetup())
                                          defaultAppsSetup()(true);
                                  },
                                  true));
        },
        true);
}

} // namespace

AppController::AppController(App* app)
{
    m_app = app;
    bindModel(app, false);
}

void AppController::bindApp(App* app, bool owned)
{
    m_app = app;
    bindModel(app, owned);
}

void AppController::setClock(std::function<uint64_t()> clock)
{
    clockFunction() = std::move(clock);
}

void AppController::setDefaultAppsSetup(std::function<void(bool)> setup)
{
    defaultAppsSetup() = std::move(setup);
}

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
    if (!m_app->getCodebase().isEmpty())
        add((status & updateBit) ? "AppUpgrade" : "AppCheck");
    if (m_app->isRunning() && !m_app->hasLiveProcess())
        add("AppRewarm");
    add("AppShortcut");
    add("AppRemove");
    add("Export");
    add("Clone");
    ExecuteInfo* entry = m_app->getExecuteInfo(0);
    const UString category = m_app->getCategory();
    if (entry && entry->kind == "url" && category != "Corbel cloud" && category != "Corbel")
        add("AppClearCache");
    return true;
}

int AppController::onNotify(const UString& name, const UValue& value)
{
    if (name != "AppNewName" || !m_app)
        return 0;
    // The installer writes the descriptor while it works: a rename then would
    // be lost or mixed into its file.
    if (m_app->getStatus() & busyBits)
        return 0;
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
    m_lastStartTime = now;
    ULOG_DEBUG("onAppStart");
    return openApp(false);
}

int AppController::onAppRunAsAdmin()
{
    return openApp(true);
}

int AppController::openApp(bool asAdmin)
{
    if (!m_app)
        return 0;
    const int status = m_app->getStatus();
    if (status & failedBit) {
        showBox(m_app->getInstallError(), BaseUI::BoxError);
        return -1;
    }
    if (status & busyBits)
        return 0;
    const bool needsSignOn =
        m_app->getSso() &&
        (m_app->isTallisCloud() ||
         (m_app->getCategory() == "CORBEL" && m_app->getAddress().indexOf(UString("/talliscloudapp.jsp")) != -1));
    if (needsSignOn && !ServerInvoker::getInstance()->isLoggedIn()) {
        const UString appId = m_app->getId();
        BaseUI::post(
            [appId, asAdmin] {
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

void AppController::launchApp(bool asAdmin)
{
    ULOG_DEBUG("Start App");
    const int flags = asAdmin ? StartAsAdmin : 0;
    const UString appId = m_app->getId();
    AppManager::getInstance()->asyncStartApp(appId, UString(), flags, UString(), -1,
                                             startEvents(false, flags, appId));
}

void AppController::launchAfterLogin(const UString& appId, bool asAdmin)
{
    ULOG_DEBUG("Start App by id %s", appId.c_str());
    if (appId.isEmpty() || !AppManager::getInstance()->findUserApp(appId, UString()))
        return;
    const int flags = asAdmin ? StartAsAdmin : 0;
    AppManager::getInstance()->asyncStartApp(appId, UString(), flags, UString(), -1, startEvents(true, flags, appId));
}

int AppController::onAppRewarm()
{
    if (!m_app || !m_app->isRunning() || m_app->hasLiveProcess())
        return 1;
    showBox(UString("AppRewarming"), BaseUI::BoxWait);
    m_app->terminate();
    const UString name = m_app->getLocalizedName();
    AppManager::getInstance()->asyncStartApp(
        m_app->getId(), UString(), StartWarm, UString(), -1,
        makeUICallback<UBag&>(
            [name](UBag& record) {
                if (record.get("stage").toInt() != 1)
                    return;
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
