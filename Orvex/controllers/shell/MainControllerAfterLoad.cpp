// Requests that can run only once the user's apps are loaded or a user is
// signed in: the command kept for the loaded apps and the start address, the
// token login of "orvex://sso:", "/login" before the apps, the registration of
// "orvex://register:", and the browser check before every app start.
#include "MainController.h"

#include "App.h"
#include "AppContext.h"
#include "AppManager.h"
#include "BaseUI.h"
#include "LightApp.h"
#include "Log.h"
#include "MainWnd.h"
#include "ServerInvoker.h"
#include "UICallback.h"
#include "ULocalization.h"
#include "UShellHooks.h"
#include "UTask.h"
#include "UTaskManager.h"
#include "UserAppManager.h"
#include "Util.h"

namespace {

const UString ssoPrefix("orvex://sso:");
const UString registerPrefix("orvex://register:");

// The activation's end, whatever it found: the status bar's wait box goes.
std::function<void(bool)> removeWaitBox()
{
    return makeUICallback<bool>(
        [](bool) {
            if (BaseUI* service = BaseUI::getInstance())
                service->showBox(UString(), BaseUI::BoxWait, nullptr, nullptr);
        },
        true);
}

} // namespace

UString MainController::afterLoadActivationId(const UString& command)
{
    if (command.indexOf(UString("orvex://")) < 0)
        return command;
    UString rest = command;
    for (const char* verb : {"orvex://", "rstart/", "start/"})
        rest = rest.replace(UString(verb), UString());
    if (Util::isUrl(rest))
        return AppManager::getInstance()->getAppIdByUrl(rest, false, false);
    return rest;
}

void MainController::splitSsoRequest(const UString& request, UString& token, UString& appPart)
{
    const UString rest = request.startsWith(ssoPrefix) ? request.substring(ssoPrefix.length(), -1) : UString();
    const int slash = rest.indexOf(UString("/"));
    token = slash < 0 ? rest : rest.substring(0, slash);
    appPart = slash < 0 ? UString() : rest.substring(slash + 1, -1);
}

void MainController::doAfterLoadAppsCmd()
{
    if (!afterLoadCommand.isEmpty()) {
        const UString command = afterLoadCommand;
        afterLoadCommand = UString();
        ULOG_DEBUG("Do after load apps cmd: %s", Util::hideLoginTokens(command).c_str());
        const UString activationId = afterLoadActivationId(command);
        AppManager::getInstance()->asyncDynamicProcessApp(
            {command}, makeUICallback<UBag&>(AppManager::activateOnStart(activationId, 0, removeWaitBox()), true));
    }
    if (!startUrl.isEmpty()) {
        if (MainWnd* wnd = getMainWnd())
            wnd->openUrlPage(startUrl, UString("sys#starturl"), UString(), -1, -1);
    }
}

void MainController::doReverseLoginAndStartApp(const std::vector<UString>& requests)
{
    if (requests.empty())
        return;
    const UString& request = requests.front();
    ULOG_DEBUG("Reverse login and start app: %s", Util::hideLoginTokens(request).c_str());
    UString token, appPart;
    splitSsoRequest(request, token, appPart);
    sendEvent(UString("openWindow"), UValue::null());
    const UString command = UString("orvex://rstart/") + appPart;

    const auto onLogin = ifAlive(this, BaseUI::KindController, [this, command](int code) {
        if (code != 0) {
            if (BaseUI* service = BaseUI::getInstance())
                service->showBox(UString("ReverseLoginFailed"), BaseUI::BoxInformation, nullptr, nullptr);
            return;
        }
        afterLoadCommand = command;
        // The reloaded apps' "loadApps_OK" runs the command.
        onLoginChanged(true, nullptr);
    });
    const auto login = [this, token, onLogin] {
        ULOG_DEBUG("Reverse Login and start app: do login");
        sendEvent(UString("openWindow"), UValue::null());
        ServerInvoker::getInstance()->asyncReverseLogin(token, onLogin);
    };
    const auto runCommand = [this, command] {
        afterLoadCommand = command;
        doAfterLoadAppsCmd();
    };
    const bool signedIn = !ServerInvoker::getInstance()->getUserId().isEmpty();
    if (token.indexOf(UString("@@")) >= 0) {
        if (signedIn) {
            ULOG_DEBUG("Reverse Login and start app: user already login");
            runCommand();
        } else {
            login();
        }
        return;
    }
    if (!signedIn) {
        login();
        runCommand();
        return;
    }
    // Someone is signed in: a link must not switch the account unasked.
    UShellHooks::showQuestionBox(UString("SsoLoginSwitchUser"),
                                 ifAlive(this, BaseUI::KindController, [login, runCommand](int answer) {
                                     if (answer != UShellHooks::AnswerYes) {
                                         ULOG_INFO("Reverse Login and start app: the user kept the signed-in account");
                                         return;
                                     }
                                     login();
                                     runCommand();
                                 }));
}

void MainController::loginAndStartApps(const std::vector<UString>& requests)
{
    ULOG_DEBUG("Login and start app");
    const auto startApps = [requests](int) {
        AppManager* manager = AppManager::getInstance();
        for (const UString& id : requests) {
            bool installed = false;
            manager->withApp(id, [&installed](App* app) { installed = app != nullptr; });
            if (!installed)
                continue;
            manager->asyncStartApp(id, UString(), 0, UString(), -1,
                                   makeUICallback<UBag&>(AppManager::activateOnStart(id, 0, removeWaitBox()), true));
        }
    };
    if (ServerInvoker::getInstance()->isLoggedIn()) {
        ULOG_DEBUG("Login and start app: not do login");
        startApps(0);
        return;
    }
    ULOG_DEBUG("Login and start app: do login");
    sendEvent(UString("openWindow"), UValue::null());
    showLogin(startApps);
}

bool MainController::isRegistrationAddress(const UString& address)
{
    // The registration is sent with the user's session: only to the service.
    if (!Util::isWebAddress(address))
        return false;
    bool userPart = false;
    const UString host = Util::webAddressHost(address, &userPart);
    if (host.isEmpty() || userPart)
        return false;
    ServerInvoker* invoker = ServerInvoker::getInstance();
    for (const UString& base : {invoker->getCloudUrl(), invoker->getCloudBackupUrl()})
        if (!base.isEmpty() && Util::webAddressHost(base) == host)
            return true;
    return false;
}

void MainController::registerInstallation(const std::vector<UString>& requests)
{
    if (requests.empty())
        return;
    const UString& request = requests.front();
    const UString address = request.startsWith(registerPrefix) ? request.substring(registerPrefix.length(), -1) : UString();
    if (!isRegistrationAddress(address)) {
        ULOG_ERROR("register orvex installation refused: %s is no address of the service",
                   Util::addressForLog(address).c_str());
        return;
    }
    uptr<UTask> task = std::make_unique<UTask>([address](UTask*) {
        UString answer;
        ServerInvoker::getInstance()->postWithUserSession(address, answer);
        ULOG_DEBUG("set orvex installation to = %s ", answer.c_str());
        BaseUI::post([] { ULOG_DEBUG("register orvex installation finished"); }, false);
        return UTask::Finished;
    });
    if (UTaskManager* tasks = UTaskManager::getInstance())
        tasks->addTask(task);
}

int MainController::ensureBrowserInstalled(const UString& appId, const UString& arguments, int startFlags,
                                           UString& pageKey)
{
    AppManager* manager = AppManager::getInstance();
    bool disembed = false;
    bool found = false;
    bool needsBrowser = false;
    bool flash = false;
    UString name;
    manager->withApp(appId, [&](App* app) {
        if (!app)
            return;
        found = true;
        name = app->getLocalizedName();
        disembed = app->getOpenMode() == "disembed";
        if (disembed)
            return;
        // A web app's pages open in the browser program. The app's kind tells
        // it without building the launch command, which may ask the service
        // for a sign-on address (this check runs on the starting thread,
        // often the UI thread).
        auto* light = dynamic_cast<LightApp*>(app);
        if (!light)
            return;
        needsBrowser = true;
        flash = light->usesFlashBrowser(false);
    });
    if (disembed)
        return 2;
    if (found && needsBrowser) {
        const UString program = AppContext::getInstance(true)->workPath
            + (flash ? "/apps/SkiffFlash/Skiff/Skiff" : "/apps/Skiff/Skiff/Skiff");
        if (Util::getPathType(program) == Util::PATH_NONE && isBrowserBuildInstalled(flash)) {
            // The build's app is there but its program is gone: an install of
            // it would find the app and do nothing, and the start would be lost
            // without a word.
            ULOG_ERROR("App id: %s, start error: the browser program %s is missing", appId.c_str(), program.c_str());
            BaseUI::post(
                [name] {
                    if (BaseUI* service = BaseUI::getInstance())
                        service->showBox(UString::format("[%s]%s", name.c_str(),
                                                         ULocalization::tr(UString("AppStartFail")).c_str()),
                                         BaseUI::BoxError, nullptr, nullptr);
                },
                true);
            return 0;
        }
        if (Util::getPathType(program) == Util::PATH_NONE) {
            // The build is missing: it is installed, and this start is made again
            // once the install has ended.
            const UString builtinId(flash ? "skiffflash" : "skiff");
            BaseUI::post(
                [this, appId, builtinId, flash] {
                    if (!BaseUI::isObjectAlive(this, BaseUI::KindController))
                        return;
                    UserAppManager::getInstance()->removeUserApp(builtinId, getUserFolderName());
                    sendEvent(UString(flash ? "installSkiffFlash" : "installSkiffByHand"), UValue(builtinId));
                    if (flash)
                        installSkiffFlash(appId);
                    else
                        installSkiff(appId, true);
                },
                true);
            return 0;
        }
    }
    // Without the main window (starts before it or after it) there is no tab.
    if (!BaseUI::getMainWnd())
        return 1;
    int result = 0;
    UString key = pageKey;
    const bool ran = BaseUI::post(
        [&result, &key, appId, arguments, startFlags] {
            if (MainWnd* wnd = getMainWnd())
                result = wnd->openAppPage(appId, key, arguments, startFlags, (startFlags & 2) == 0);
        },
        true);
    if (!ran)
        return 1;
    pageKey = key;
    return result;
}
