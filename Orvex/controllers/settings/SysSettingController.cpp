/*
 * Carries the program's settings between their stores and the settings page. loadSettings fills
 * the model, the page edits it, and save writes it back, passing a changed proxy on to the app
 * manager. A new work folder takes a longer way: a question, a check for busy apps, an
 * asynchronous migration, a second question and a restart. Server tests run on the thread pool and
 * come back to the UI thread through reportTest. The restarter is shared by all instances and has
 * its own lock.
 */
#include "SysSettingController.h"

#include "App.h"
#include "AppContext.h"
#include "AppManager.h"
#include "BaseUI.h"
#include "InstancePlatform.h"
#include "Log.h"
#include "MPTool.h"
#include "MPUtil.h"
#include "MainController.h"
#include "PushMessageListenerManager.h"
#include "ServerInvoker.h"
#include "ThreadPool.h"
#include "UControllerView.h"
#include "UModel.h"
#include "UProcess.h"
#include "UShellHooks.h"
#include "Util.h"

#include <mutex>

namespace {

const char* const blanks = " \t\r\n";
// composeProxy writes these prefixes and loadProxy looks for them. Proxies already saved with the
// old prefixes would be skipped on loading if either one changed.
const char* const httpPrefix = "HTTP=http://";
const char* const httpsPrefix = "HTTPS=https://";

std::mutex restarterLock;    // guards restarter
SysSettingController::Restarter restarter;

// A restarter that is set replaces the real process start. It is called with the lock held, so it
// must not call setRestarter: std::mutex is not recursive.
bool startProgram(const UString& program, const UString& arguments)
{
    {
        std::lock_guard hold(restarterLock);
        if (restarter)
            return restarter(program, arguments);
    }
    uptr<UProcess> process = UProcess::create();
    process->setFile(program);
    process->setArguments(arguments);
    return process->shellRun(0);
}

UValue setting(const char* key)
{
    return AppContext::getInstance(true)->getSetting(UString(key));
}

void writeSetting(const char* key, const UString& text)
{
    AppContext::getInstance(true)->setSetting(UString(key), UValue(text));
}

// True when the text begins with one of the schemes, in upper or lower case, and something follows
// the "://". A scheme alone fails, as does a host name without a scheme.
bool hasScheme(const UString& text, std::initializer_list<const char*> schemes)
{
    const UString lower = text.toLower();
    for (const char* scheme : schemes) {
        const UString prefix = UString(scheme) + "://";
        if (lower.startsWith(prefix) && lower.length() > prefix.length())
            return true;
    }
    return false;
}

} // namespace

U_IMPLEMENT_CLASS(SysSettingController, UController)

U_BEGIN_ACTIONS(SysSettingController, UController)
U_ACTION("Browse", SysSettingController::onBrowse)
U_END_ACTIONS()

SysSettingController::SysSettingController() = default;

SysSettingController::~SysSettingController() = default;

// An empty starter brings the real process start back.
void SysSettingController::setRestarter(Restarter starter)
{
    std::lock_guard hold(restarterLock);
    restarter = std::move(starter);
}

void SysSettingController::onViewCreated(UControllerView* view)
{
    showViewInTab(view);
}

void SysSettingController::onViewAttached()
{
    UController::onViewAttached();
    // A page shown without its settings loaded (made by its class name) loads
    // them now.
    if (!m_loaded)
        loadSettings();
}

void SysSettingController::loadSettings()
{
    // Keeps onViewAttached from loading a second time, which would overwrite what the model holds
    // by then.
    m_loaded = true;
    setEditState(Unchanged);
    UModel* model = getModel(true);
    AppContext* context = AppContext::getInstance(true);
    const auto set = [model](const char* key, const UValue& value) { model->setAttribute(UString(key), value); };

    set("WorkPath", UValue(context->getWorkPath()));
    set("AutoStart", UValue(MPUtil::isAutoStart()));
    set("TrustedSites", UValue(MPUtil::getTrustedSites().replace(UString("\n"), UString("\r\n"))));

    ServerInvoker* invoker = ServerInvoker::getInstance();
    set("OrvexCloud", UValue(invoker->getCloudUrl()));
    set("OrvexCloudBackup", UValue(invoker->getCloudBackupUrl()));
    set("ShowFloatBarByDefault", UValue(context->isShowFloatBar()));
    set("PushServer", UValue(PushMessageListenerManager::getInstance()->getServerUrl()));

    // A value never saved counts as on here, while UseVellumFirst below counts as off.
    const UValue autoJre = setting("AutoJRE");
    set("AutoJRE", autoJre.kind() == UValue::Null ? UValue(true) : autoJre);
    // Keys never saved stay unset: their boxes show unchecked.
    for (auto [key, name] : {std::pair {"CloseKirraPrompt", "orvex.kirra.needCloseprompt"},
                             std::pair {"CloseExit", "CloseExit"}, std::pair {"JoinUEIP", "JoinUEIP"}}) {
        const UValue value = setting(name);
        if (value.kind() != UValue::Null)
            set(key, value);
    }
    const UValue vellum = setting("UseVellumFirst");
    set("UseVellum", vellum.kind() == UValue::Null ? UValue(false) : vellum);

    const UString network = setting("NetworkAccessType").toString();
    set("Network", UValue(network.isEmpty() ? UString("NetBySystem") : network));
    loadProxy(setting("NetworkProxy").toString());
}

// Reverses composeProxy: splits the saved text at spaces and sorts each part by its prefix into a
// host and a port key. Parts with neither prefix are skipped, and the keys of an absent part are
// left as they are.
void SysSettingController::loadProxy(const UString& proxy)
{
    if (proxy.isEmpty())
        return;
    UModel* model = getModel(true);
    for (const UString& part : proxy.split(' ')) {
        const char* hostKey = nullptr;
        const char* portKey = nullptr;
        int start = 0;
        if (part.startsWith(httpPrefix)) {
            hostKey = "HttpProxyIP";
            portKey = "HttpProxyPort";
            start = UString(httpPrefix).length();
        } else if (part.startsWith(httpsPrefix)) {
            hostKey = "HttpsProxyIP";
            portKey = "HttpsProxyPort";
            start = UString(httpsPrefix).length();
        } else {
            continue;
        }
        const UString rest = part.substring(start);
        // After the prefix, "a:81" gives host "a" and port "81"; "a" alone gives an empty port,
        // which composeProxy later writes as 80.
        const int colon = rest.indexOf(':');
        model->setAttribute(UString(hostKey), UValue(colon < 0 ? rest : rest.substring(0, colon)));
        model->setAttribute(UString(portKey), UValue(colon < 0 ? UString() : rest.substring(colon + 1)));
    }
}

// A blank host drops its whole part, port included, and a blank port becomes 80, for HTTPS as
// well. Host "a" with port "81" and HTTPS host "b" without a port give an HTTP part ending in
// "a:81", a space, and an HTTPS part ending in "b:80".
UString SysSettingController::composeProxy(const UString& httpHost, const UString& httpPort,
                                           const UString& httpsHost, const UString& httpsPort)
{
    const auto port = [](const UString& text) { return text.trim(blanks).isEmpty() ? UString("80") : text.trim(blanks); };
    UString proxy;
    if (!httpHost.trim(blanks).isEmpty())
        proxy = UString(httpPrefix) + httpHost.trim(blanks) + ":" + port(httpPort);
    if (!httpsHost.trim(blanks).isEmpty())
        proxy = proxy + " " + httpsPrefix + httpsHost.trim(blanks) + ":" + port(httpsPort);
    // With only an HTTPS host the text begins with the joining space, which is removed here.
    return proxy.trim(blanks);
}

// Gives the trimmed address, or an empty text when the scheme is missing or not accepted;
// testCloudServer takes empty as invalid.
UString SysSettingController::serviceAddress(const UString& text)
{
    const UString address = text.trim(blanks);
    return hasScheme(address, {"http", "https"}) ? address : UString();
}

// Follows the same rule as serviceAddress, with the WebSocket schemes accepted too.
UString SysSettingController::pushAddress(const UString& text)
{
    const UString address = text.trim(blanks);
    return hasScheme(address, {"http", "https", "ws", "wss"}) ? address : UString();
}

void SysSettingController::showBox(const char* key, int kind)
{
    if (BaseUI* service = BaseUI::getInstance())
        service->showBox(UString(key), kind, nullptr, getWindow());
}

// Writes the model back group by group. Most groups are skipped while their key is null, so a box
// that was never set does not create a stored value. False means that the auto-start change was
// refused or the work folder was blank. True does not mean that a new work folder is in use: for
// that, this method only asks the question, and the move follows from the answer.
bool SysSettingController::save()
{
    UModel* model = getModel(true);
    AppContext* context = AppContext::getInstance(true);
    const auto value = [model](const char* key) { return model->getAttribute(UString(key), UValue::null()); };
    const auto text = [&value](const char* key) { return value(key).toString(); };
    bool saved = true;

    const UValue autoStart = value("AutoStart");
    if (autoStart.kind() != UValue::Null) {
        const bool on = autoStart.toBool();
        // A refused change is said, and the bar stays for another try.
        if (AppManager::getInstance()->setAutoStart(on)) {
            // Stored the other way round: switched on is saved as noAutoStart "0".
            writeSetting("noAutoStart", UString(on ? "0" : "1"));
        } else {
            showBox("AutoStartFail", BaseUI::BoxError);
            saved = false;
        }
    }
    // Each pair is the model key, then the setting's name. They differ for CloseKirraPrompt and
    // UseVellum, and loadSettings must use the same pairing.
    for (auto [key, name] : {std::pair {"AutoJRE", "AutoJRE"}, std::pair {"JoinUEIP", "JoinUEIP"},
                             std::pair {"CloseKirraPrompt", "orvex.kirra.needCloseprompt"},
                             std::pair {"CloseExit", "CloseExit"}, std::pair {"UseVellum", "UseVellumFirst"}}) {
        if (value(key).kind() != UValue::Null)
            writeSetting(name, text(key));
    }
    if (value("ShowFloatBarByDefault").kind() != UValue::Null)
        writeSetting("ShowFloatBar", UString(value("ShowFloatBarByDefault").toBool() ? "true" : "false"));

    if (value("Network").kind() != UValue::Null) {
        const UString type = text("Network");
        const UString proxy = composeProxy(text("HttpProxyIP"), text("HttpProxyPort"), text("HttpsProxyIP"),
                                           text("HttpsProxyPort"));
        // Compared with the values in use, so a save without a network change sends nothing. The
        // context's fields are updated together with the settings, which gives the next save the
        // right values to compare with.
        if (type != context->networkAccessType || proxy != context->networkProxy) {
            writeSetting("NetworkAccessType", type);
            writeSetting("NetworkProxy", proxy);
            context->networkAccessType = type;
            context->networkProxy = proxy;
            AppManager::getInstance()->sendProxySettings(type, proxy);
        }
    }

    if (value("TrustedSites").kind() != UValue::Null) {
        // Undoes the line ends that loadSettings put in for the edit: "a\r\nb\r\n" becomes "a\nb".
        // Without this the comparison below would see a change in an untouched list of several
        // sites.
        const UString sites = text("TrustedSites").replace(UString("\r\n"), UString("\n")).trim(" \n");
        if (sites != MPUtil::getTrustedSites())
            MPUtil::setTrustedSites(sites);
    }

    // The folder comes last, so the settings above are already written when a blank path ends the
    // save. The model then gets the current folder back.
    const UString path = text("WorkPath").trim(blanks);
    if (path.isEmpty()) {
        showBox("InvalidWorkingDirecotySetting", BaseUI::BoxError);
        model->setAttribute(UString("WorkPath"), UValue(context->getWorkPath()));
        return false;
    }
    if (path != context->getWorkPath()) {
        if (BaseUI* service = BaseUI::getInstance()) {
            service->showBox(UString("WdChangePrompt"), BaseUI::BoxQuestion,
                             [this, path](int answer) {
                                 // The page may be closed before the answer comes, so it is
                                 // checked before any member is used.
                                 if (BaseUI::isObjectAlive(this, BaseUI::KindController))
                                     onChangeWorkDirAnswer(answer, path);
                             },
                             getWindow());
        }
    }
    return saved;
}

// Starts the migration only after a Yes and only when no app stands in the way. A refusal is shown
// before anything has been moved.
void SysSettingController::onChangeWorkDirAnswer(int answer, const UString& path)
{
    if (answer != UShellHooks::AnswerYes)
        return;
    AppManager* manager = AppManager::getInstance();
    const char* refusal = nullptr;
    // Internal apps do not block the move. Starting is tested before the status, so an app that is
    // both starting and busy gives AppRunningNotToExit.
    manager->forEachApp([&refusal](App* app) {
        if (app->getInternal())
            return true;
        // A bit in the status's second byte counts as busy: 0x0100 blocks the move, 0x0003 does
        // not.
        if (app->isStarting())
            refusal = "AppRunningNotToExit";
        else if (app->getStatus() & 0xff00)
            refusal = "CanNotUinstallForAppBusy";
        return refusal == nullptr;
    });
    if (refusal) {
        showBox(refusal, BaseUI::BoxError);
        return;
    }
    BaseUI* service = BaseUI::getInstance();
    if (service)
        service->showBox(UString("DataMigrating"), BaseUI::BoxWait, nullptr, nullptr);
    manager->asyncChangeWorkDir(path, [this](const UValue& result) {
        // Posted without tying it to the page, since the wait box must come down and an error must
        // be shown even after the page has closed. The page's own members are used only where
        // alive is true.
        BaseUI::post(
            [this, result] {
                BaseUI* ui = BaseUI::getInstance();
                if (!ui)
                    return;
                ui->showBox(UString(), BaseUI::BoxWait, nullptr, nullptr);
                const bool alive = BaseUI::isObjectAlive(this, BaseUI::KindController);
                if (result.kind() == UValue::Error) {
                    ui->showBox(result.errorMessage(), BaseUI::BoxError, nullptr, alive ? getWindow() : nullptr);
                    // After a failed move the field goes back to the folder the context still
                    // holds.
                    if (alive)
                        getModel(true)->setAttribute(UString("WorkPath"),
                                                     UValue(AppContext::getInstance(true)->getWorkPath()));
                    return;
                }
                // The copy is made whether or not the page is still open: the
                // question goes to the main window then.
                ui->showBox(UString("WorkPathChanged"), BaseUI::BoxQuestion,
                            [](int answer) { onRestartAnswer(answer); }, nullptr);
            },
            false);
    });
}

// Uses no page state, because the page may be gone by the time the question is answered. Any
// answer but Yes leaves the program running.
void SysSettingController::onRestartAnswer(int answer)
{
    if (answer != UShellHooks::AnswerYes)
        return;
    AppManager::getInstance()->terminateApps();
    // This very process: a search by the program's file could find another
    // desktop's instance of it.
    const int processId = InstancePlatform::currentProcessId();
    const UString program = MPTool::instance()->getProgramPath();
    // The new process is given this one's id: for process 1234 the arguments are "/t 1234".
    if (!startProgram(program, UString::format("/t %d", processId)))
        ULOG_ERROR("Orvex could not be started again from %s", program.c_str());
    if (g_mainController)
        g_mainController->exitApplication();
}

// An empty result from the dialog leaves the field as it was. A chosen folder is only passed to
// the model command; the move itself begins in save.
int SysSettingController::onBrowse()
{
    BaseUI* service = BaseUI::getInstance();
    const UString folder = service ? service->browseFolderDialog() : UString();
    if (!folder.isEmpty())
        onModelCommand(UString("WorkPath"), UValue(folder));
    return 1;
}

// The address to test comes with the notification, not from the saved settings.
int SysSettingController::onNotify(const UString& name, const UValue& value)
{
    if (name == "OrvexCloud" || name == "OrvexCloudBackup")
        testCloudServer(value.toString());
    else if (name == "PushServer")
        testPushServer(value.toString());
    return 0;
}

// Reached from worker threads, so the box is posted to the UI thread. Outcome 0 is success; any
// other value shows ServerNotOK.
void SysSettingController::reportTest(int outcome)
{
    BaseUI::postIfAlive(
        this, BaseUI::KindController,
        [this, outcome] {
            showBox(outcome == 0 ? "ServerOK" : "ServerNotOK", outcome == 0 ? BaseUI::BoxInformation : BaseUI::BoxError);
        },
        false);
}

// The address is checked before a worker is used, so a malformed one is answered at once without a
// request.
void SysSettingController::testCloudServer(const UString& text)
{
    const UString address = serviceAddress(text);
    if (address.isEmpty()) {
        showBox("ServerInvalid", BaseUI::BoxError);
        return;
    }
    if (ThreadPool* pool = AppContext::getInstance(true)->getThreadPool()) {
        pool->post([this, address] {
            reportTest(ServerInvoker::getInstance()->testServiceAddress(address + "/api/orvex/connectusurl.rest"));
        });
    }
}

// The outcome reaches reportTest through the callback, or as -1 when testServer itself returns
// false.
void SysSettingController::testPushServer(const UString& text)
{
    const UString address = pushAddress(text);
    if (address.isEmpty()) {
        showBox("ServerInvalid", BaseUI::BoxError);
        return;
    }
    if (ThreadPool* pool = AppContext::getInstance(true)->getThreadPool()) {
        pool->post([this, address] {
            // The worker waits here until the test connection has an outcome.
            if (!PushMessageListenerManager::getInstance()->testServer(address, [this](int outcome) { reportTest(outcome); }))
                reportTest(-1);
        });
    }
}
