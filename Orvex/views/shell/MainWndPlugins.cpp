// The services the main window offers native plug-ins (OrvexWndInterface):
// three on the window itself, the busy test of the apps, and the service
// client's login and REST calls handed through.
#include "MainWnd.h"

#include "AppManager.h"
#include "BaseUI.h"
#include "ServerInvoker.h"
#include "UNavigationView.h"
#include "UView.h"

bool MainWnd::pushView(UView* view, int)
{
    if (!navigationView || !view)
        return false;
    navigationView->pushView(uptr<UView>(view), true);
    return true;
}

bool MainWnd::isAppBusy(void*)
{
    return AppManager::getInstance()->hasActiveApps();
}

void MainWnd::loginAsync(const UString& account, const UString& password, TextCallback callback)
{
    ServerInvoker::getInstance()->asyncLogin(account, password, callback);
}

int MainWnd::parseLoginResponse(const UString& reply, UString& message)
{
    return ServerInvoker::getInstance()->parseLoginResponse(reply, message);
}

void MainWnd::afterLogin(int result, const UString& account)
{
    ServerInvoker::getInstance()->afterLogin(result, account);
}

void MainWnd::callRestAsync(const UString& path, const Parameters& parameters, RestCallback callback)
{
    // The service client answers on its worker; plug-ins get the answer on the
    // UI thread, where they may touch their views.
    ServerInvoker::getInstance()->asyncCallRest(path, parameters, [callback](int code, UString answer) {
        if (callback)
            BaseUI::post([callback, code, answer] { callback(code, answer); }, false);
    });
}

UString MainWnd::formatErrorText(const UString& key, int code)
{
    return ServerInvoker::getInstance()->formatErrorText(key, code);
}

void MainWnd::dynamicLoginAsync(const UString& account, const UString& password, ResultCallback callback)
{
    ServerInvoker::getInstance()->asyncDynamicLogin(account, password, callback);
}

void MainWnd::sendSmsCodeAsync(const UString& contact, const UString& captcha, const UString& captchaKey,
                               const UString& type, UString validateUser, TextCallback callback)
{
    ServerInvoker::getInstance()->asyncSendSmsCode(contact, captcha, captchaKey, type, validateUser, callback);
}

UString MainWnd::getCaptchaImageUrl(UString& timeStamp)
{
    return ServerInvoker::getInstance()->getCaptchaImageUrl(timeStamp);
}
