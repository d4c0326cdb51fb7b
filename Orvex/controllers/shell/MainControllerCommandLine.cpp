// The command line: the process's own at start, and the lines a later start,
// the main window, the browser program and the script console hand over while
// the program runs; help, uninstall and the last launch command line.
#include "MainController.h"

#include "App.h"
#include "AppContext.h"
#include "AppManager.h"
#include "BaseUI.h"
#include "Log.h"
#include "MainWnd.h"
#include "Plugin.h"
#include "ServerInvoker.h"
#include "ThreadPool.h"
#include "UICallback.h"
#include "UShellHooks.h"
#include "Util.h"

#include <mutex>

namespace {

const UString startUrlPrefix("orvex://starturl/");
const UString ssoPrefix("orvex://sso:");
const UString registerPrefix("orvex://register:");
const UString silenceStartPrefix("orvex://silencestart");

// A part after "/f" that is no app id: an address, a switch, a descriptor or
// a package.
bool isUpdateStopWord(const UString& part)
{
    return Util::isUrl(part) || part.startsWith(UString("/")) || part.endsWith(".esc") || part.endsWith(".escr")
        || part.endsWith("zip") || part.endsWith("vpk");
}

// The hash of the start address's page key: h = h * 33 + byte over the bytes,
// each taken as a signed value, 32-bit wrap-around.
uint32_t pageKeyHash(const UString& text)
{
    uint32_t hash = 0;
    for (char c : text.str())
        hash = hash * 33u + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(c)));
    return hash;
}

} // namespace

namespace {

// What the last command line asked of the desktop, applied on a worker: the
// registrations write the registry store and run the desktop's tools, which
// would hold the window's first frame back. Every task applies the newest wish
// under the one lock, so the last line's wish stands whatever order the tasks
// run in.
struct DesktopWish {
    std::mutex lock;    // guards the fields and the application of a wish
    bool registration = false;
    bool autostart = false;
    uint64_t asked = 0;
    uint64_t applied = 0;
};

DesktopWish& desktopWish()
{
    static DesktopWish wish;
    return wish;
}

void applyNewestWish()
{
    DesktopWish& wish = desktopWish();
    std::lock_guard hold(wish.lock);
    if (wish.applied == wish.asked)
        return;
    AppManager* manager = AppManager::getInstance();
    if (wish.registration)
        manager->registerShellIntegration();
    manager->setAutoStart(wish.autostart);
    wish.applied = wish.asked;
}

} // namespace

void MainController::applyDesktopIntegration(bool registration, bool autostart)
{
    DesktopWish& wish = desktopWish();
    {
        std::lock_guard hold(wish.lock);
        wish.registration = registration;
        wish.autostart = autostart;
        ++wish.asked;
    }
    ThreadPool* pool = AppContext::getInstance(true)->getThreadPool();
    if (!pool || !pool->post(applyNewestWish))
        applyNewestWish();
}

bool MainController::isDesktopIntegrationApplied()
{
    DesktopWish& wish = desktopWish();
    std::lock_guard hold(wish.lock);
    return wish.applied == wish.asked;
}

size_t MainController::takeUpdateIds(const std::vector<UString>& parts, size_t at, bool atStart)
{
    // The ids are the parts right after "/f" up to the first stop word; a stop
    // word right after them (or right after the switch) means every app. The
    // reading goes on at the stop word, which is read as what it is.
    size_t taken = 0;
    for (size_t next = at + 1; next < parts.size(); ++next) {
        if (isUpdateStopWord(parts[next])) {
            if (atStart)
                pendingUpdates.emplace_back("--all--");
            else
                AppManager::getInstance()->asyncUpdateApps(nullptr);
            break;
        }
        if (atStart)
            pendingUpdates.push_back(parts[next]);
        else
            AppManager::getInstance()->asyncUpgradeApp(parts[next], nullptr);
        ++taken;
    }
    return taken;
}

bool MainController::actsBeyondRequests(const UString& line)
{
    for (const UString& part : Util::splitCommandLine(line, false)) {
        if (part == "/u" || part.startsWith(startUrlPrefix) || part.startsWith(ssoPrefix)
            || part.startsWith(registerPrefix))
            return true;
    }
    return false;
}

int MainController::processCommandLine(const UString& line, bool atStart)
{
    ULOG_DEBUG("Process command line: %s", Util::hideLoginTokens(line).c_str());
    std::vector<UString> parts;
    for (const UString& part : Util::splitCommandLine(line, false)) {
        if (!part.isEmpty())
            parts.push_back(part);
    }
    // How this line's requests are handed on is this line's alone: a
    // registration asked once does not turn later requests into
    // registrations.
    loginFirst = false;
    reverseLogin = false;
    registerInstall = false;
    withShortcut = false;
    bool shellRegistration = true;
    bool caSeen = false;
    std::vector<UString> requests;

    for (size_t i = 0; i < parts.size(); ++i) {
        const UString& part = parts[i];
        const bool hasNext = i + 1 < parts.size();
        if (part == "/u") {
            uninstall();
            return 1;
        }
        if (part == "/?") {
            if (BaseUI* service = BaseUI::getInstance())
                service->showBox(UString("OrvexCmdHelp"), BaseUI::BoxInformation, nullptr, nullptr);
            return 1;
        }
        if ((part == "/d" || part == "/k") && hasNext) {
            if (atStart)
                return DuplicateAndReload(parts[i + 1], part == "/k") ? 1 : 0;
            // Later the switch is skipped; the next part is read as itself.
            continue;
        }
        if (part == "-upgrade" && hasNext) {
            if (atStart)
                return DuplicateAndReload(parts[i + 1], false) ? 1 : 0;
            continue;
        }
        if (part == "/-s") {
            if (atStart)
                shellRegistration = false;
            continue;
        }
        if (part == "/s") {
            if (atStart)
                silentStart = true;
            continue;
        }
        if (part == "/-c") {
            autoUpdateOff = true;
            if (!caSeen)
                appAutoUpdateOff = true;
            continue;
        }
        if (part == "/c") {
            autoUpdateOff = false;
            appAutoUpdateOff = false;
            continue;
        }
        if (part == "/ca") {
            appAutoUpdateOff = false;
            caSeen = true;
            continue;
        }
        if (part == "/login") {
            loginFirst = true;
            ULOG_DEBUG("Process command line: needlogin = true");
            continue;
        }
        if (part == "/f") {
            i += takeUpdateIds(parts, i, atStart);
            continue;
        }
        if (part == "/ic") {
            withShortcut = true;
            continue;
        }
        if (part == "/i" || part == "/t")
            continue;
        if (part.startsWith(UString("-")))
            break;

        if (part.startsWith(startUrlPrefix)) {
            const UString address = part.substring(startUrlPrefix.length(), -1);
            ULOG_DEBUG("only start url = %s ", address.c_str());
            if (MainWnd* wnd = getMainWnd())
                wnd->openUrlPage(address, UString(), UString::format("%x", pageKeyHash(part)), -1, -1);
            else
                startUrl = address;
            continue;
        }
        if (part.startsWith(ssoPrefix)) {
            ULOG_DEBUG("Reverse Login = true ");
            reverseLogin = true;
            requests.push_back(part);
            continue;
        }
        if (part.startsWith(registerPrefix)) {
            ULOG_DEBUG("Register orvex installation ");
            registerInstall = true;
            requests.push_back(part);
            continue;
        }
        if (part.startsWith(silenceStartPrefix)) {
            ULOG_DEBUG("Silence start Orvex ");
            silentStart = true;
            requests.push_back(part);
            continue;
        }

        UString argument = part;
        if (argument.length() >= 2 && argument.startsWith(UString("\"")) && argument.endsWith("\""))
            argument = argument.trim("\"");
        // A switch nobody knows is dropped, unless it names a file or folder.
        if (argument.startsWith(UString("/")) && Util::getPathType(argument) == Util::PATH_NONE)
            continue;
        requests.push_back(argument);
    }

    AppContext* context = AppContext::getInstance(true);
    const bool autostartOff = context->getSetting(UString("noAutoStart")).toString() == "1";
    context->setSetting(UString("noAutoStart"), UValue(UString(autostartOff ? "1" : "0")));
    applyDesktopIntegration(shellRegistration, !autostartOff && shellRegistration);

    if (!requests.empty() && !atStart) {
        if (!appsLoading()) {
            handOnRequests(requests);
        } else {
            // The apps are not all there yet: the requests wait for them with the
            // flags this line gave them.
            ULOG_DEBUG("requests of another start wait for the apps to load");
            handOnWhenAppsLoaded({requests, loginFirst, reverseLogin, registerInstall, withShortcut});
        }
    } else {
        ULOG_DEBUG("need _startAppArgs  ");
        startAppArgs = requests;
        if (atStart)
            m_startFlags = {requests, loginFirst, reverseLogin, registerInstall, withShortcut};
    }
    return 0;
}

void MainController::handOnRequests(const std::vector<UString>& requests)
{
    if (loginFirst) {
        loginAndStartApps(requests);
    } else if (reverseLogin) {
        ULOG_DEBUG("need doReverseLoginAndStartApp %s ", Util::hideLoginTokens(requests.front()).c_str());
        doReverseLoginAndStartApp(requests);
    } else if (registerInstall) {
        registerInstallation(requests);
    } else if (withShortcut) {
        AppManager::getInstance()->asyncDynamicProcessAppWithShortcut(requests, nullptr);
    } else {
        AppManager::getInstance()->asyncDynamicProcessApp(requests, nullptr);
    }
}

void MainController::handOnKept(const KeptRequests& kept)
{
    loginFirst = kept.loginFirst;
    reverseLogin = kept.reverseLogin;
    registerInstall = kept.registerInstall;
    withShortcut = kept.withShortcut;
    handOnRequests(kept.requests);
}

void MainController::handOnWhenAppsLoaded(const KeptRequests& kept)
{
    whenAppsLoaded([this, kept] { handOnKept(kept); });
}

void MainController::beginAppsLoad()
{
    ++m_appsLoads;
}

void MainController::endAppsLoad()
{
    if (m_appsLoads == 0 || --m_appsLoads > 0)
        return;
    // Work kept meanwhile may start a load itself: what it leaves waits for that one.
    std::vector<std::function<void()>> waiting;
    waiting.swap(m_afterAppsLoad);
    for (size_t i = 0; i < waiting.size(); ++i) {
        if (appsLoading()) {
            m_afterAppsLoad.insert(m_afterAppsLoad.begin(), waiting.begin() + i, waiting.end());
            return;
        }
        waiting[i]();
    }
}

void MainController::whenAppsLoaded(std::function<void()> work)
{
    if (appsLoading())
        m_afterAppsLoad.push_back(std::move(work));
    else
        work();
}

int MainController::uninstall()
{
    openMainWnd();
    if (AppManager::getInstance()->hasActiveApps()) {
        if (BaseUI* service = BaseUI::getInstance())
            service->showBox(UString("CanNotUinstallForAppBusy"), BaseUI::BoxInformation, nullptr, nullptr);
        return 1;
    }
    UShellHooks::showQuestionBox(UString("AppUnInstall"),
                                 ifAlive(this, BaseUI::KindController, [this](int answer) { removeInstallation(answer); }));
    return 0;
}

void MainController::removeInstallation(int answer)
{
    if (answer != UShellHooks::AnswerYes)
        return;
    AppManager* manager = AppManager::getInstance();
    // A registration still to come would bring back what the clean-up removes.
    applyDesktopIntegration(false, false);
    manager->cleanUpOnUninstall();
    // The program file goes once this process has ended: the application
    // removes it after its end (a running program's file can be unlinked, and
    // the process keeps what it opened).
    removeProgramAtExit = true;
    manager->terminateApps();
    manager->forEachPlugin([](Plugin* plugin) {
        plugin->terminate();
        return true;
    });
    exitApplication();
}

int MainController::runLastCommandLine()
{
    BaseUI* service = BaseUI::getInstance();
    if (!service)
        return 1;
    AppManager* manager = AppManager::getInstance();
    UString text;
    manager->withApp(manager->getLastStartedAppId(), [&text](App* app) {
        if (app)
            text = app->getLastCommand();
    });
    service->showBox(text.isEmpty() ? UString("NoRecentApp") : text, BaseUI::BoxInformation, nullptr, nullptr);
    return 1;
}
