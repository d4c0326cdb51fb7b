// The apps that come with the service rather than from the user's catalogue:
// the agent app, the browser program in its builds, and the social app. Their
// installs go through the app manager's request processing of a descriptor
// address on the service's own base; their records show and hide the home
// view's install overlay and start the app that waited for the install.
#include "MainController.h"

#include "AppManager.h"
#include "BaseUI.h"
#include "Log.h"
#include "OSInfoImpl.h"
#include "ServerInvoker.h"
#include "UICallback.h"
#include "UserAppManager.h"

namespace {

const char* const agentPath = "/app/internals/agent/app.esc";
const char* const skiffPath = "/app/internals/Skiff/app.esc";
const char* const skiffXpPath = "/app/internals/SkiffXP/app.esc";
const char* const skiffFlashPath = "/app/internals/SkiffFlash/app.esc";

bool isXpFamily()
{
    return osInfo && osInfo->isWindowsXpFamily();
}

UString descriptorUrl(const char* path)
{
    return MainController::builtinDescriptorUrl(ServerInvoker::getInstance()->getCloudUrl(), UString(path));
}

enum class Builtin { Skiff, SkiffFlash, Brindle };

} // namespace

UString MainController::builtinDescriptorUrl(const UString& base, const UString& path)
{
    UString lower = base.toLower();
    if (lower.endsWith("/"))
        lower = lower.substring(0, lower.length() - 1);
    return lower + path;
}

bool MainController::isBuiltinRequest(const UString& request)
{
    // The shell's own installs name the service's descriptors: they need no
    // question to the user.
    for (const char* path : {agentPath, skiffPath, skiffXpPath, skiffFlashPath})
        if (request == descriptorUrl(path))
            return true;
    return false;
}

bool MainController::isBrowserBuildInstalled(bool flash)
{
    const char* path = flash ? skiffFlashPath : (isXpFamily() ? skiffXpPath : skiffPath);
    return !AppManager::getInstance()->getAppIdByUrl(descriptorUrl(path), false, false).isEmpty();
}

void MainController::installAgent()
{
    AppManager::getInstance()->asyncDynamicProcessApp({descriptorUrl(agentPath)}, nullptr);
}

void MainController::installSkiff(const UString& waitingAppId, bool byHand)
{
    const UString address = descriptorUrl(isXpFamily() ? skiffXpPath : skiffPath);
    if (!waitingAppId.isEmpty())
        pendingStartAppId = waitingAppId;
    AppManager::getInstance()->asyncDynamicProcessApp(
        {address}, makeUICallback<UBag&>(ifAlive(this, BaseUI::KindController,
                                                 [this, byHand](UBag& record) { onSkiffInstallEvent(record, byHand); }),
                                         true));
}

void MainController::installSkiffFlash(const UString& waitingAppId)
{
    if (isXpFamily())
        return;
    if (!waitingAppId.isEmpty())
        pendingStartAppId = waitingAppId;
    AppManager::getInstance()->asyncDynamicProcessApp(
        {descriptorUrl(skiffFlashPath)},
        makeUICallback<UBag&>(
            ifAlive(this, BaseUI::KindController, [this](UBag& record) { onSkiffFlashInstallEvent(record); }), true));
}

namespace {

// The rule the three install callbacks share; only the start event differs.
void onBuiltinEvent(MainController& controller, const UBag& record, Builtin kind, const char* startEvent)
{
    const int stage = record.get(UString("stage")).toInt();
    const UValue idValue = record.get(UString("id"));
    const UString id = idValue.kind() == UValue::String ? idValue.toString() : UString();
    const UValue paramValue = record.get(UString("param"));
    const UString param = paramValue.kind() == UValue::String ? paramValue.toString() : UString();
    AppManager* manager = AppManager::getInstance();
    if (stage == 0) {
        if (record.get(UString("eventID")).toInt() == 5) {
            ULOG_DEBUG("%s need to install", id.c_str());
            controller.sendEvent(UString(startEvent), UValue(id));
        }
        return;
    }
    if (stage == 2) {
        if (record.get(UString("result")).toInt() == 3)
            controller.sendEvent(UString("hideInstallView"), UValue(int32_t(1)));
        return;
    }
    if (stage != 1)
        return;
    const UValue result = record.get(UString("result"));
    const bool ok = result.kind() == UValue::Bool && result.toBool();
    if (ok) {
        if (!id.isEmpty())
            UserAppManager::getInstance()->addUserApp(id, UString("anonymous"));
    } else if (!id.isEmpty()) {
        UserAppManager::getInstance()->removeUserApp(id, getUserFolderName());
    }
    if (kind == Builtin::Brindle) {
        if (ok && !id.isEmpty())
            manager->asyncStartApp(id, param, 0, UString(), -1, nullptr);
        return;
    }
    // The waiting app starts once, whatever the install did; after a failure
    // without the browser check, so that it cannot start another install.
    if (controller.pendingStartAppId.isEmpty())
        return;
    const UString waiting = controller.pendingStartAppId;
    controller.pendingStartAppId = UString();
    manager->asyncStartApp(waiting, param, 0, UString(), ok ? -1 : 0, nullptr);
}

} // namespace

void MainController::onSkiffInstallEvent(const UBag& record, bool byHand)
{
    onBuiltinEvent(*this, record, Builtin::Skiff, byHand ? "installSkiffByHand" : "installSkiff");
}

void MainController::onSkiffFlashInstallEvent(const UBag& record)
{
    onBuiltinEvent(*this, record, Builtin::SkiffFlash, "installSkiffFlash");
}

void MainController::onBrindleStartEvent(const UBag& record)
{
    onBuiltinEvent(*this, record, Builtin::Brindle, "installBrindle");
}
