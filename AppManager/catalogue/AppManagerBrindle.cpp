// Starting the social app for the signed-in user with single sign-on: its own program
// when the desktop has it, else the internal app of the same name from the service.
#include "AppManager.h"

#include "App.h"
#include "AppContext.h"
#include "DesktopPlatform.h"
#include "LaunchCommand.h"
#include "Log.h"
#include "MPUtil.h"
#include "ServerInvoker.h"
#include "ThreadPool.h"
#include "UBag.h"
#include "UProcess.h"
#include "Util.h"

namespace {

const char* const kSignOnScheme = "tessel://sso:";

// The sign-on text as it may be logged: the scheme without the token.
const char* loggedSignOn()
{
    return kSignOnScheme;
}

} // namespace

void AppManager::asyncStartBrindle(AppEventCallback callback)
{
    ThreadPool* pool = AppContext::getInstance(true)->getThreadPool();
    if (pool)
        pool->post([this, callback = std::move(callback)] { doStartBrindle(callback); });
}

void AppManager::doStartBrindle(const AppEventCallback& callback)
{
    ULOG_DEBUG("asyncStartBrindle");
    const UString signOn = UString(kSignOnScheme) + ServerInvoker::getInstance()->getAccessToken();
    UString descriptor;
    UString internalId;
    getBrindleDescriptor(descriptor, internalId);

    // A registered handler is run only when nobody else could have put it there.
    const UString registered = MPUtil::getTesselHandlerPath();
    if (!registered.isEmpty() && Util::getPathType(registered) != Util::PATH_NONE) {
        if (!DesktopPlatform::isTrustedProgram(registered)) {
            ULOG_ERROR("The registered social app %s is not run: it is no executable of this user or of the system "
                       "that only they can change",
                       registered.c_str());
        } else {
            ULOG_DEBUG("start brindle by regedit path %s, param=%s", registered.c_str(), loggedSignOn());
            if (startBrindleProgram(registered, signOn)) {
                addAppUsageRecord(41, internalId, 0, 0);
                return;
            }
        }
    }

    const UString fallback = getBrindleDefaultPath();
    ULOG_DEBUG("brindle path is %s", fallback.c_str());
    if (!fallback.isEmpty() && Util::getPathType(fallback) != Util::PATH_NONE) {
        ULOG_DEBUG("start brindle by default path %s, param=%s", fallback.c_str(), loggedSignOn());
        if (startBrindleProgram(fallback, signOn))
            addAppUsageRecord(41, internalId, 0, 0);
        return;
    }

    const auto send = [&callback](UBag& record) {
        if (callback)
            callback(record);
    };
    UBag missing;
    missing["result"] = UValue(false);
    missing["stage"] = UValue(int32_t(10));
    send(missing);

    App* app = findUserApp(internalId, UString());
    if (!app) {
        UBag installing;
        installing["result"] = UValue(false);
        installing["stage"] = UValue(int32_t(3));
        installing["id"] = UValue(internalId);
        send(installing);
        ULOG_DEBUG("install brindle url= %s, param=%s", descriptor.c_str(), loggedSignOn());
        asyncInstallAppByUrl(descriptor, [callback, signOn](UBag& record) {
            if (!callback)
                return;
            record["param"] = UValue(signOn);
            callback(record);
        });
        return;
    }
    const int busy = (app->getStatus() >> 8) & 0xFF;
    if (busy == 0) {
        ULOG_DEBUG("start brindle by startapp appid %s, param=%s", internalId.c_str(), loggedSignOn());
        asyncStartApp(internalId, signOn, 0, UString(), -1, callback);
    } else if (busy == 1) {
        UBag waiting;
        waiting["result"] = UValue(int32_t(3));
        waiting["stage"] = UValue(int32_t(2));
        waiting["id"] = UValue(internalId);
        send(waiting);
    }
}

bool AppManager::startBrindleProgram(const UString& programPath, const UString& signOn)
{
    // The sign-on text carries the user's token: it is one argument, and only the
    // masked command line reaches the log.
    LaunchCommand command;
    command.program = programPath;
    command.arguments = Util::quoteArgument(signOn);
    const UString token = signOn.substring(UString(kSignOnScheme).length());
    if (!token.isEmpty())
        command.secrets.push_back(token);
    uptr<UProcess> process = UProcess::create();
    process->setFile(command.program);
    process->setArguments(command.argumentsWith({}));
    if (process->shellRun(UProcess::kNoWait))
        return true;
    ULOG_DEBUG("start brindle failed! path=%s", command.commandLineForLog().c_str());
    return false;
}

bool AppManager::getBrindleDescriptor(UString& address, UString& appId)
{
    UString base = ServerInvoker::getInstance()->getCloudUrl().toLower();
    if (base.isEmpty())
        return false;
    if (base.endsWith("/"))
        base = base.substring(0, base.length() - 1);
    // The program runs on no old Windows release here, so the current edition is the one.
    address = base + "/app/internals/brindle/app.esc";
    appId = UString("brindle");
    return true;
}

UString AppManager::getBrindleDefaultPath()
{
    const UString folder = DesktopPlatform::userDataFolder();
    return folder.isEmpty() ? UString() : folder + "/BrindleHub/BrindleHub";
}
