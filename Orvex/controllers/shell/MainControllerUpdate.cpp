// The update checks as the user meets them ("OrvexVer", "UpdatedApps", "Check
// Updates" and the timed checks): what was found is kept, the home view told,
// the user asked; and the self-upgrade, which hands over to the checked new
// program and closes.
#include "MainController.h"

#include "AppManager.h"
#include "BaseUI.h"
#include "Log.h"
#include "MPTool.h"
#include "UICallback.h"
#include "ULocalization.h"
#include "UProcess.h"
#include "UProcessComm.h"
#include "ShellQuestions.h"
#include "UpgradePlatform.h"
#include "UtilFile.h"

#include <map>
#include <string>

namespace {

// The localized text of the key with its first "%d" or "%s" filled.
UString filled(const char* key, const UString& value)
{
    std::string text = ULocalization::tr(UString(key)).str();
    for (const char* mark : {"%d", "%s"}) {
        const size_t at = text.find(mark);
        if (at != std::string::npos) {
            text.replace(at, 2, value.str());
            break;
        }
    }
    return UString(text);
}

void showBox(const UString& text, int kind)
{
    if (BaseUI* service = BaseUI::getInstance())
        service->showBox(text, kind, nullptr, nullptr);
}

int recordInt(const UBag& record, const char* key)
{
    return record.get(UString(key)).toInt();
}

UString recordText(const UBag& record, const char* key)
{
    return record.get(UString(key), UValue(UString())).toString();
}

// A timed check asks only about what is new since the last result.
constexpr int userPrompt = 2;

} // namespace

bool MainController::dispatchUpdateEvent(int eventId, const UBag& record)
{
    switch (eventId) {
    case 1:
        onProgramChecked(record);
        return true;
    case 3:
        onAppsChecked(record);
        return true;
    case 4:
        onAllChecked(record);
        return true;
    default:
        return false;
    }
}

// --- Starting the checks ---

int MainController::checkProgramUpdate()
{
    AppManager* manager = AppManager::getInstance();
    if (checkingProgram || manager->checkingClient) {
        showBox(UString("CheckingPleaseWait"), BaseUI::BoxInformation);
        return -1;
    }
    if (!pendingVersion.isEmpty()) {
        showUpgradePage();
        return 1;
    }
    checkingProgram = true;
    sendEvent(UString("checkOrvex_Start"), UValue::null());
    manager->asyncCheckClientUpdate(userPrompt, nullptr);
    return 1;
}

int MainController::checkAppUpdates()
{
    openMainWnd();
    AppManager* manager = AppManager::getInstance();
    if (manager->checkingApps) {
        showBox(UString("CheckingPleaseWait"), BaseUI::BoxInformation);
        return -1;
    }
    if (pendingAppUpdates <= 0) {
        sendEvent(UString("checkApps_Start"), UValue::null());
        manager->asyncCheckApps(userPrompt, nullptr);
        return 1;
    }
    // Updates are known already: asked about as they stand now.
    const int count = manager->getUpdatableAppCount();
    pendingAppUpdates = count;
    if (count > 0) {
        showQuestionBox(filled("MoreAppsHasUpdate", UString::format("%d", count)), [](int answer) {
            if (answer == UShellHooks::AnswerYes)
                AppManager::getInstance()->asyncUpdateApps(nullptr);
        });
    } else {
        showBox(UString("MoreAppsHasNoUpdate"), BaseUI::BoxInformation);
    }
    return 1;
}

int MainController::checkAll()
{
    AppManager* manager = AppManager::getInstance();
    if (manager->checkingClient && manager->checkingApps) {
        showBox(UString("CheckingPleaseWait"), BaseUI::BoxInformation);
        return -1;
    }
    sendEvent(UString("checkAll_Start"), UValue::null());
    manager->asyncCheckAll(nullptr);
    return 1;
}

// --- Results ---

void MainController::onProgramChecked(const UBag& record)
{
    const int prompt = recordInt(record, "prompt");
    const UString latest = recordText(record, "latestVer");
    sendEvent(UString("checkOrvex_OK"), UValue(latest));
    checkingProgram = false;
    if (latest.isEmpty()) {
        pendingVersion = pendingUrl = pendingBundle = pendingExe = UString();
        // A timed check says nothing, but takes a waiting box away.
        showBox(prompt == userPrompt ? UString("OXHasNoUpdate") : UString(), BaseUI::BoxInformation);
        return;
    }
    const bool newlyFound = pendingVersion.isEmpty();
    pendingVersion = latest;
    pendingUrl = recordText(record, "downloadUrl");
    pendingBundle = recordText(record, "newBundle");
    pendingExe = recordText(record, "newExe");
    if (prompt == userPrompt || newlyFound) {
        showQuestionBox(filled("OXHasUpdate", latest), [this](int answer) {
            if (answer == UShellHooks::AnswerYes && BaseUI::isObjectAlive(this, BaseUI::KindController))
                startSelfUpgrade();
        });
    }
}

void MainController::onAppsChecked(const UBag& record)
{
    const int before = pendingAppUpdates;
    pendingAppUpdates = recordInt(record, "updatedApps");
    sendEvent(UString("checkApps_OK"), UValue(int32_t(pendingAppUpdates)));
    AppManager* manager = AppManager::getInstance();
    // The program's own apps follow without asking.
    manager->asyncUpdateInternalApps(nullptr);
    const int prompt = recordInt(record, "prompt");
    const int count = manager->getUpdatableAppCount();
    pendingAppUpdates = count;
    if (count > 0) {
        if (prompt == userPrompt || before == 0) {
            showQuestionBox(filled("MoreAppsHasUpdate", UString::format("%d", count)), [](int answer) {
                if (answer == UShellHooks::AnswerYes)
                    AppManager::getInstance()->asyncUpdateApps(nullptr);
            });
        }
    } else if (prompt == userPrompt) {
        showBox(UString("MoreAppsHasNoUpdate"), BaseUI::BoxInformation);
    }
}

void MainController::onAllChecked(const UBag& record)
{
    const int prompt = recordInt(record, "prompt");
    const bool versionWasEmpty = pendingVersion.isEmpty();
    const int before = pendingAppUpdates;
    pendingAppUpdates = recordInt(record, "updatedApps");
    pendingVersion = recordText(record, "oxVer");
    pendingUrl = recordText(record, "oxUrl");
    pendingBundle = recordText(record, "oxBundle");
    pendingExe = recordText(record, "oxExe");
    {
        // Lives for the call only.
        std::map<UString, UValue> result {{UString("updatedApps"), UValue(int32_t(pendingAppUpdates))},
                                          {UString("orvexVer"), UValue(pendingVersion)}};
        sendEvent(UString("checkAll_OK"), UValue(static_cast<void*>(&result)));
    }
    if (pendingAppUpdates == 0 && pendingVersion.isEmpty()) {
        if (prompt == userPrompt)
            showBox(UString("AllNoNeedToUpdate"), BaseUI::BoxInformation);
        return;
    }
    if (!pendingVersion.isEmpty()) {
        if (prompt != userPrompt && !versionWasEmpty)
            return;
        openMainWnd();
        BaseUI* service = BaseUI::getInstance();
        if (!service)
            return;
        // Only the program is offered: its upgrade brings the apps' checks again.
        service->showInfoBox(filled("OXHasUpdate", pendingVersion), UString("icon_orvex"),
                             {UString("UpgradeNow"), UString("ShowDetail")},
                             [this](int answer) {
                                 if (!BaseUI::isObjectAlive(this, BaseUI::KindController))
                                     return;
                                 if (answer == 0)
                                     startSelfUpgrade();
                                 else if (answer == 1)
                                     showUpgradePage();
                             },
                             false, nullptr);
        return;
    }
    if (pendingAppUpdates > 0 && (prompt == userPrompt || before == 0)) {
        openMainWnd();
        showQuestionBox(filled("MoreAppsHasUpdate", UString::format("%d", pendingAppUpdates)), [](int answer) {
            if (answer == UShellHooks::AnswerYes)
                AppManager::getInstance()->asyncUpdateApps(nullptr);
        });
    }
}

void MainController::showUpgradePage()
{
    showNamedController("OrvexUpgradeController", UString("OrvexInfo"), PlaceByController, nullptr);
}

// --- Self-upgrade ---

int MainController::actionSelfUpgrade()
{
    startSelfUpgrade();
    return 1;
}

void MainController::startSelfUpgrade()
{
    showBox(UString("UpdateOrvexStarting"), BaseUI::BoxWait);
    if (!pendingBundle.isEmpty() && !pendingExe.isEmpty() && Util::getPathType(pendingExe) != 0) {
        handOverUpgrade(pendingExe);
        return;
    }
    AppManager::getInstance()->asyncUpgradeClient(
        true, pendingUrl, [this](bool ok, const UString& bundle, const UString& program) {
            // The worker does not wait for the UI thread.
            BaseUI::post([this, ok, bundle, program] { onUpgradeDownloaded(ok, bundle, program); }, false);
        });
}

void MainController::onUpgradeDownloaded(bool ok, const UString&, const UString& programPath)
{
    showBox(UString(), BaseUI::BoxWait);
    if (!BaseUI::isObjectAlive(this, BaseUI::KindController))
        return;
    if (!ok) {
        // The next "OrvexVer" checks again instead of offering this version.
        pendingUrl = UString();
        pendingVersion = UString();
        showBox(UString("OrvexUpgradeFail"), BaseUI::BoxError);
        return;
    }
    if (!programPath.isEmpty() && Util::getPathType(programPath) == 1)
        handOverUpgrade(programPath);
}

UString MainController::handOverArguments(const UString& programPath)
{
    const bool quote = programPath.indexOf(UString(" ")) >= 0;
    return UString("/d ") + (quote ? UString("\"") + programPath + "\"" : programPath);
}

void MainController::handOverUpgrade(const UString& programPath)
{
    // The program stays as it is, and says so. The recorded program is forgotten: the
    // next upgrade fetches and checks the release again instead of meeting the same
    // refusal until the program restarts.
    const auto refuse = [this] {
        pendingBundle = UString();
        pendingExe = UString();
        showBox(UString(), BaseUI::BoxWait);
        showBox(UString("OrvexUpgradeFail"), BaseUI::BoxError);
    };
    // Checked right before the start: the file must still be the program whose
    // signature the download verified. Anything else is never started.
    if (!AppManager::getInstance()->isVerifiedUpgrade(programPath)) {
        ULOG_ERROR("the new program is not the one that was checked; it is not started: %s", programPath.c_str());
        refuse();
        return;
    }
    if (!UpgradePlatform::isRunnableProgram(programPath)) {
        // Never handed to the desktop to open: it is run, or nothing happens.
        ULOG_ERROR("the new program cannot be run: %s", programPath.c_str());
        refuse();
        return;
    }
    const int16_t stateBefore = runningState;
    runningState = Closing;
    // Closed before the start: the new program must become the running instance,
    // never meet this one's pipe and hand its start over to it.
    const bool served = instanceServer != nullptr;
    if (instanceServer) {
        instanceServer->close();
        instanceServer.reset();
    }
    uptr<UProcess> process = UProcess::create();
    process->setFile(programPath);
    process->setArguments(handOverArguments(MPTool::instance()->getProgramPath()));
    if (!process->shellRun(UProcess::kNoWait)) {
        ULOG_ERROR("the new program could not be started: %s", programPath.c_str());
        // Still the running instance: later starts hand over to it again.
        runningState = stateBefore;
        if (served)
            serveInstancePipe();
        refuse();
        return;
    }
    exitApplication();
}
