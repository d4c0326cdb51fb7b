#include "DynamicLoginController.h"

#include "BaseUI.h"
#include "LoginPages.h"
#include "MainController.h"
#include "RememberedLogin.h"
#include "ServerInvoker.h"
#include "UICallback.h"

U_BEGIN_ACTIONS(DynamicLoginController, UController)
U_ACTION("Login", DynamicLoginController::onLogin)
U_ACTION("fetchSmsCode", DynamicLoginController::onFetchSmsCode)
U_END_ACTIONS()

DynamicLoginController::DynamicLoginController(bool setupDefaultApps, std::function<void(int)> afterLogin)
    : m_setupDefaultApps(setupDefaultApps)
    , m_afterLogin(std::move(afterLogin))
{
}

DynamicLoginController::~DynamicLoginController() = default;

int DynamicLoginController::onFetchSmsCode()
{
    const UString number = LoginPages::modelText(this, "mobile");
    const UString imageCode = LoginPages::modelText(this, "imagecode");
    // The number's form is the service's to judge.
    if (number.isEmpty() || imageCode.isEmpty() || captchaKey.isEmpty()) {
        LoginPages::showBox(UString("DynamicInput"), BaseUI::BoxError);
        return 1;
    }
    ServerInvoker::getInstance()->asyncSendSmsCode(
        number, imageCode, captchaKey, UString("mobile"), UString("1"),
        [this, number](int code, const UString& text) { onSmsCodeSent(this, number, code, text); });
    return 1;
}

void DynamicLoginController::onSmsCodeSent(ImageCodeController* controller, const UString& number, int code,
                                           const UString& text)
{
    LoginPages::showBox(UString(), BaseUI::BoxWait);
    if (!BaseUI::isObjectAlive(controller, BaseUI::KindController))
        return;
    if (code != 0) {
        controller->sendEvent(UString("sendSmsCode_Fail"), UValue(number));
        LoginPages::showBox(ServerInvoker::getInstance()->formatErrorText(UString("SmsCodeSendFail"), code),
                            BaseUI::BoxError);
        return;
    }
    controller->lastSmsAnswer = text;
    controller->sendEvent(UString("sendSmsCode_OK"), UValue(number));
}

int DynamicLoginController::onLogin()
{
    if (LoginPages::isAnyAppBusy()) {
        LoginPages::showBox(UString("CanNotLoginOrLogout"), BaseUI::BoxInformation);
        return 1;
    }
    const UString number = LoginPages::modelText(this, "mobile");
    const UString imageCode = LoginPages::modelText(this, "imagecode");
    const UString smsCode = LoginPages::modelText(this, "smsCode");
    // The image code is not sent with the sign-in, but a page without one has
    // never had a code sent.
    if (number.isEmpty() || imageCode.isEmpty() || smsCode.isEmpty() || captchaKey.isEmpty()) {
        LoginPages::showBox(UString("EmptyInput"), BaseUI::BoxError);
        return 1;
    }
    LoginPages::showBox(UString("LoginPrompt"), BaseUI::BoxWait);
    // A second sign-in while one runs would spend the code twice.
    if (m_loginInProgress)
        return 1;
    m_loginInProgress = true;
    ServerInvoker::getInstance()->asyncDynamicLogin(
        number, smsCode,
        makeUICallback<int>(
            [this, setup = m_setupDefaultApps, after = m_afterLogin](int code) {
                onLoginResult(this, code, setup, after);
            },
            true));
    return 1;
}

void DynamicLoginController::onLoginResult(DynamicLoginController* controller, int code, bool setupDefaultApps,
                                           const std::function<void(int)>& afterLogin)
{
    LoginPages::showBox(UString(), BaseUI::BoxWait);
    const bool alive = BaseUI::isObjectAlive(controller, BaseUI::KindController);
    if (alive)
        controller->m_loginInProgress = false;
    if (code == LoginPages::serverUnreachable) {
        LoginPages::showBox(UString("OXServerUnreachable"), BaseUI::BoxError);
        return;
    }
    if (code != 0) {
        LoginPages::showBox(ServerInvoker::getInstance()->formatErrorText(UString("LoginFail"), code),
                            BaseUI::BoxError);
        return;
    }
    if (alive) {
        RememberedLogin::forget();
        controller->sendEvent(UString("goHome"), UValue::null());
    }
    // The after-login function goes to the shell, which calls it once the
    // user's apps are loaded again; a page the user closed meanwhile has none
    // (the work it was for, such as an app's start, was left with the page).
    if (g_mainController)
        g_mainController->onLoginChanged(setupDefaultApps, alive ? afterLogin : std::function<void(int)>());
}
