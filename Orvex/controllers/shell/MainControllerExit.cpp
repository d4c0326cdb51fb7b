// The shell's smaller commands (the pages of the menu and the status bar, the
// enterprise's default apps) and the orderly end of the program: the "Exit"
// command with its refusals and question, exitApplication and its closing work.
#include "MainController.h"

#include "App.h"
#include "AppContext.h"
#include "AppManager.h"
#include "AppProcess.h"
#include "AppSearchController.h"
#include "BaseUI.h"
#include "IPCConnectMgr.h"
#include "Log.h"
#include "MainWnd.h"
#include "ServerInvoker.h"
#include "ShellQuestions.h"
#include "UClass.h"
#include "UModel.h"
#include "UNavigationView.h"
#include "UProcessComm.h"
#include "UTask.h"
#include "UTaskManager.h"

#include <memory>

// --- Pages ---

bool MainController::showNamedController(const char* className, const UString& viewName, int mode,
                                         const std::function<void(UController&)>& prepare)
{
    // The pages of the settings, help and workspace units are found by their
    // class names, so that the shell needs none of their headers.
    uptr<UObject> object = UClass::createObject(UString(className));
    // The class is found by name at run time, so the type is checked before use. A null object or
    // one of another type ends here with false, still owned by the first pointer, which frees it.
    auto* made = dynamic_cast<UController*>(object.get());
    if (!made) {
        ULOG_WARN("no page of the class %s", className);
        return false;
    }
    // Ownership passes to the typed pointer only after the cast has succeeded. Without the release
    // both pointers would own the page and delete it twice.
    object.release();
    uptr<UController> page(made);
    // The callers' attributes have to be in the page before it is shown, and the page must not be
    // used through this pointer after it is handed to showController.
    if (prepare)
        prepare(*page);
    showController(page, viewName, mode);
    return true;
}

int MainController::showAppSearch()
{
    // Leaving the search page does not bring back the tab that was current.
    if (MainWnd* wnd = getMainWnd(); wnd && wnd->navigationView)
        wnd->navigationView->setNavigationCode(0);
    // Its results open in a dialog page of their own.
    showNamedController("AppSearchController", UString("AppSearch"), PushAnimated, [](UController& page) {
        if (auto* search = dynamic_cast<AppSearchController*>(&page))
            search->setOpenedFromMainWnd(true);
    });
    // The result is 1 even when no page could be made, as the answer of showNamedController is not
    // looked at.
    return 1;
}

void MainController::showAbout()
{
    showNamedController("OrvexInfoController", UString("OrvexInfo"), PlaceByController, [](UController& page) {
        page.getModel(true)->setAttribute(UString("title"), UValue(UString("AboutOrvex")));
    });
}

void MainController::showAppsExport()
{
    showNamedController("AppsExportController", UString("AppsExport"), PlaceByController, [](UController& page) {
        page.getModel(true)->setAttribute(UString("IncludeAppData"), UValue(true));
    });
}

void MainController::showAppsImport()
{
    BaseUI* service = BaseUI::getInstance();
    const UString path = service ? service->openFileDialog(UString(), UString("Apps Package (*.vpk)")) : UString();
    if (path.isEmpty())
        return;
    // Capturing the path by reference is sound because the callback runs before
    // showNamedController returns.
    showNamedController("AppsImportController", UString("AppsImport"), PlaceByController, [&path](UController& page) {
        page.getModel(true)->setAttribute(UString("packagePath"), UValue(path));
    });
}

// --- The enterprise's default apps ---

void MainController::setupEnDefaultApps(bool checkRemoved)
{
    ULOG_DEBUG("start setup en default apps: checkRmApp=%d", checkRemoved ? 1 : 0);
    // Without an account there is nobody to ask the server for, so the login message replaces the
    // task.
    if (ServerInvoker::getInstance()->getAccount().isEmpty()) {
        if (BaseUI* service = BaseUI::getInstance())
            service->showBox(UString("NeedLogin"), BaseUI::BoxInformation, nullptr, nullptr);
        ULOG_DEBUG("setup en default apps: user need login");
        return;
    }
    UTaskManager* tasks = UTaskManager::getInstance();
    if (!tasks)
        return;
    // The request runs as a task and touches no member of the controller there. The pointer is
    // handed to postIfAlive, which drops the result if the controller has gone meanwhile.
    tasks->addTask(std::make_unique<UTask>([this, checkRemoved](UTask*) {
        std::vector<UString> addresses;
        const int code = ServerInvoker::getInstance()->fetchDefaultEnterpriseApps(addresses);
        // The check looks for the user's apps: while they load (the login that asked
        // for the list loads them) it waits for them.
        BaseUI::postIfAlive(
            this, BaseUI::KindController,
            [this, code, addresses = std::move(addresses), checkRemoved]() mutable {
                whenAppsLoaded([this, code, addresses = std::move(addresses), checkRemoved]() mutable {
                    onDefaultEnterpriseApps(code, std::move(addresses), checkRemoved);
                });
            },
            false);
        return code == 0 ? UTask::Finished : UTask::Failed;
    }));
}

void MainController::onDefaultEnterpriseApps(int code, std::vector<UString> addresses, bool checkRemoved)
{
    // The task posts its result on failure too, so a failed request ends here and leaves the apps
    // as they are.
    if (code != 0)
        return;
    AppManager* manager = AppManager::getInstance();
    for (const UString& address : addresses) {
        if (checkRemoved && isRemovedApp(address)) {
            ULOG_DEBUG("setup en default apps: url=%s has already been removed by user, will not install",
                       address.c_str());
            continue;
        }
        // The id is kept, not the app pointer: the steps below look the app up again, and it may
        // be gone by then.
        UString existingId;
        manager->forEachUserApp([&](App* app) {
            if (!app->matchesAddress(address))
                return true;
            existingId = app->getId();
            ULOG_DEBUG("Cloud app url = %s same as existed app url = %s", address.c_str(), app->getAddress().c_str());
            // False ends the walk, so the first app that matches the address counts.
            return false;
        });
        if (!existingId.isEmpty()) {
            bool useSso = false;
            bool tallisCloud = false;
            bool found = false;
            manager->withApp(existingId, [&](App* app) {
                found = app != nullptr;
                if (app) {
                    useSso = app->getSso();
                    tallisCloud = app->isTallisCloud();
                }
            });
            // An existing app is left alone if it has SSO already or is no Tallis cloud app. With
            // useSso=false and tallisCloud=true the code goes on to compare with the descriptor;
            // with found=false it goes on to the install.
            if (found && (useSso || !tallisCloud)) {
                ULOG_DEBUG("Setup en apps App exist url %s : existApp=%s ", address.c_str(), existingId.c_str());
                continue;
            }
            if (found) {
                // The descriptor is loaded just for a found cloud app without SSO. If it cannot be
                // loaded or has no SSO either, control goes on to the install below.
                uptr<App> remote = manager->loadAppFromDescriptor(address, false);
                if (remote && remote->getSso()) {
                    ULOG_DEBUG("Setup en apps App update app  url %s : existApp=%s sso=false but remoteApp sso=true ",
                               address.c_str(), existingId.c_str());
                    manager->withApp(existingId, [](App* app) {
                        if (app)
                            app->setSso(true);
                    });
                    manager->asyncUpgradeApp(existingId, nullptr);
                    continue;
                }
            }
        }
        // An install of the address that an earlier setup started is not listed before
        // its descriptor is in: it is not started again meanwhile.
        if (m_defaultAppsInstalling.count(address.str())) {
            ULOG_DEBUG("Setup en apps App install under way url %s ", address.c_str());
            continue;
        }
        ULOG_DEBUG("Setup en apps check for install App: url=%s ", address.c_str());
        // Entered before the install starts, so that its callback cannot come first. An address
        // listed twice therefore starts one install: the second pass finds it here.
        m_defaultAppsInstalling.insert(address.str());
        // A record without a stage reads as 0 and is ignored like the other stages; stage 1 takes
        // the address out again, by posted work instead of in the callback itself.
        manager->asyncInstallAppByUrl(address, [this, address](UBag& record) {
            if (record.get(UString("stage"), UValue(0)).toInt() != 1)
                return;
            BaseUI::postIfAlive(
                this, BaseUI::KindController, [this, address] { m_defaultAppsInstalling.erase(address.str()); },
                false);
        });
    }
}

// --- Exit ---

int MainController::quit()
{
    bool starting = false;
    bool busy = false;
    // Active apps refuse the exit before the question is asked. If both flags are set, the message
    // for starting apps is shown.
    if (AppManager::getInstance()->hasActiveApps(&starting, &busy)) {
        if (BaseUI* service = BaseUI::getInstance())
            service->showBox(UString(starting ? "AppRunningNotToExit" : "CanNotUinstallForAppBusy"),
                             BaseUI::BoxError, nullptr, nullptr);
        return 1;
    }
    // The controller may be gone when the answer comes. The pointer is therefore compared and
    // checked for life before any member is touched.
    showQuestionBox(UString("OrvexExitConfirm"), [this](int answer) {
        if (answer != UShellHooks::AnswerYes || g_mainController != this
            || !BaseUI::isObjectAlive(this, BaseUI::KindController))
            return;
        runningState = Closing;
        if (BaseUI* service = BaseUI::getInstance())
            service->showBox(UString("QuitPrompt"), BaseUI::BoxWait, nullptr, nullptr);
        exitApplication();
    });
    // Refusal and question both give 1, so the result does not tell whether the program will end.
    return 1;
}

void MainController::exitApplication()
{
    ULOG_DEBUG("Orvex Start closing");
    runningState = Closing;
    // Both closing marks are set before the event and the closing work, so that code run by these
    // steps can already see them.
    AppManager::getInstance()->exiting = true;
    sendEvent(UString("goHome"), UValue::null());
    doBeforeExit();
    // The message loop is told to end last, after the closing work has run.
    if (BaseUI* service = BaseUI::getInstance())
        service->quitMessageLoop();
    ULOG_DEBUG("Orvex Start closed");
}

void MainController::doBeforeExit()
{
    ULOG_DEBUG("Orvex doBeforeExit start");
    closePushChannel();
    stopNetworkWatcher();
    AppManager* manager = AppManager::getInstance();
    // The four browser programs the app manager keeps.
    for (int index = 0; index < 4; ++index) {
        // The condition accepts any process, so each slot from 0 to 3 is emptied whatever state
        // its process is in.
        AppProcessPtr process = manager->takeSharedBrowserIf(index, [](AppProcess&) { return true; });
        closeAppProcess(process);
    }
    manager->setWarmApps();
    sendEvent(UString("releaseExModules"), UValue::null());
    // exitApplication has set this already; setting it here makes it hold for a direct call of
    // doBeforeExit too.
    runningState = Closing;
    // A later start becomes the instance at once.
    if (instanceServer) {
        // While this pipe is served, a later start gets a reply to its "hello" and hands over its
        // command line instead of becoming the instance. The pointer is null if serveInstancePipe
        // could not bind the name.
        instanceServer->close();
        instanceServer.reset();
    }
    if (auto connections = IPCConnectMgr::getInstance()) {
        connections->closeAll();
        connections->dropTable();
    }
    ULOG_DEBUG("Orvex doBeforeExit end");
}
