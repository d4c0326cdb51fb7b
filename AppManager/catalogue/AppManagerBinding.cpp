// Binding a Kirra client's own account to the user of the identity service: the agent
// app's binding dialog runs on the client's Java runtime with the client's folder, the
// signed-in user's account and the client's server. The dialog goes on by itself;
// nothing but the log hears how it went.
#include "AppManager.h"

#include "AppContext.h"
#include "KirraApp.h"
#include "Log.h"
#include "ServerInvoker.h"
#include "ThreadPool.h"
#include "UProcess.h"
#include "Util.h"

void AppManager::asyncBindKvoUser(const UString& appId)
{
    ULOG_DEBUG("App id: %s Binding KVO user. ", appId.c_str());
    if (ThreadPool* pool = AppContext::getInstance(true)->getThreadPool())
        pool->post([this, appId] { doBindKvoUser(appId); });
}

void AppManager::doBindKvoUser(const UString& appId)
{
    App* app = findApp(appId);
    if (!app) {
        ULOG_ERROR("App id: %s, Bind KVO user failed, error: can't found app.", appId.c_str());
        return;
    }
    auto* kirra = dynamic_cast<KirraApp*>(app);
    if (!kirra) {
        ULOG_ERROR("App id: %s, Bind KVO user failed, error: it's not a Kirra app.", appId.c_str());
        return;
    }
    // The bare "java" of the search path would be some other runtime than the client's.
    if (kirra->getJavaHome(nullptr, true).isEmpty()) {
        ULOG_ERROR("App id: %s, Bind KVO user failed, error: can't find java home.", appId.c_str());
        return;
    }

    const UString folder = app->getInstallDir();
    ServerInvoker* invoker = ServerInvoker::getInstance();
    const UString mobile = invoker->getUserMobile();
    const UString email = invoker->getUserEmail();
    UString account = mobile;
    UString signOnFile;
    const bool mobileFile = !mobile.isEmpty() && findSignOnFile(app, 0, signOnFile)
        && Util::getFileName(signOnFile) == mobile + ".unc";
    if (!mobileFile && !email.isEmpty())
        account = email;
    const UString jar = AppContext::getInstance(true)->getWorkPath() + "/apps/Orvex_Agent/agent/bindingUI.jar";
    const UString codebase = app->getCodebase();
    ULOG_DEBUG("Bind KVO cmd : %s ", ("-jar " + jar + " " + folder + " " + account + " " + codebase).c_str());

    // Each value is one argument, whatever blanks or quotes it holds; an empty account
    // stays an (empty) argument of its own.
    uptr<UProcess> process = UProcess::create();
    process->setFile(kirra->getJavaExecutable(UString()));
    process->setArguments(Util::joinCommandLine({UString("-jar"), jar, folder, account, codebase}));
    process->setWorkDir(folder);
    if (!process->shellRun(0))
        ULOG_ERROR("App id: %s, Bind KVO user failed, start error: binding.jar", appId.c_str());
}
