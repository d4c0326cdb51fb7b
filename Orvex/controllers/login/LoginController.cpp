#include "LoginController.h"

#include "BaseUI.h"
#include "DynamicLoginController.h"
#include "LoginPages.h"
#include "MainController.h"
#include "MainWnd.h"
#include "QRCodeLoginController.h"
#include "RememberedLogin.h"
#include "ServerInvoker.h"
#include "UBoxBackend.h"
#include "UICallback.h"
#include "ULocalization.h"
#include "UModel.h"
#include "UTaskManager.h"
#include "UserActiveController.h"
#include "UserRegisterController.h"
#include "UtilText.h"

#include <memory>

namespace {

const UString userNameKey("userName");
const UString passwordKey("password");
const UString rememberUserKey("rememberUser");
const UString autoLoginKey("autoLogin");

// The number of logins left that the service gives when it counts none.
constexpr int32_t uncountedLogins = 10000;

UString tr(const char* key)
{
    return ULocalization::tr(UString(key));
}

// A system message box without an owner window; its answer.
int askUser(const char* titleKey, const UString& text, int kind)
{
    return UBoxBackend::get()->messageBox(tr(titleKey), text, kind, 0);
}

} // namespace

U_BEGIN_ACTIONS(LoginController, UController)
U_ACTION("Login", LoginController::onLogin)
U_ACTION("Register", LoginController::onRegister)
U_ACTION("ForgetPassword", LoginController::onForgetPassword)
U_ACTION("DynamicLogin", LoginController::onDynamicLogin)
U_ACTION("QRCodeLogin", LoginController::onQRCodeLogin)
U_END_ACTIONS()

LoginController::LoginController(bool setup, std::function<void(int)> after)
    : m_setupDefaultApps(setup)
    , m_afterLogin(std::move(after))
{
    RememberedLogin::dropPlainDigests();
    UString user, md5, sha1;
    const bool remembered = RememberedLogin::load(user, md5, sha1);
    UModel* model = getModel(true);
    model->setAttribute(rememberUserKey, UValue(true));
    model->setAttribute(autoLoginKey, UValue(remembered));
    model->setAttribute(userNameKey, UValue(RememberedLogin::lastUser()));
}

LoginController::~LoginController() = default;

int LoginController::onLogin()
{
    getModel(true);
    if (LoginPages::isAnyAppBusy()) {
        LoginPages::showBox(UString("BusyNotLogin"), BaseUI::BoxInformation);
        return 1;
    }
    const UString account = LoginPages::modelText(this, "userName").trim();
    const UString password = LoginPages::modelText(this, "password");
    if (account.isEmpty() || password.isEmpty()) {
        LoginPages::showBox(UString("EmptyInput"), BaseUI::BoxError);
        return 1;
    }
    LoginPages::showBox(UString("LoginPrompt"), BaseUI::BoxWait);
    // Tested before anything goes to the service: a second click sends nothing.
    if (m_loginInProgress)
        return 0;
    m_loginInProgress = true;
    Request request {this, account, password, m_setupDefaultApps, m_afterLogin};
    // The request holds the password from here on; the page does not.
    getModel(true)->setAttribute(passwordKey, UValue(UString()));

    // Whether the account must be activated first is asked in the background:
    // the window never waits for the service.
    struct Check {
        int code = 0;
        int32_t status = 0;
    };
    auto check = std::make_shared<Check>();
    runInBackground(
        [check, account]() {
            check->code = ServerInvoker::getInstance()->isKvoUserActivated(account, check->status);
            return UValue(check->code == 0);
        },
        [check, request](const UValue&) { onActivationChecked(request, check->code, check->status); });
    return 1;
}

void LoginController::onActivationChecked(const Request& request, int code, int32_t status)
{
    LoginController* controller = request.controller;
    if (!BaseUI::isObjectAlive(controller, BaseUI::KindController)) {
        // The page was left while the service was asked: nothing is signed in.
        LoginPages::showBox(UString(), BaseUI::BoxWait);
        return;
    }
    // A failed check lets the login go on: the login itself will tell.
    if (code != 0 || status <= 0) {
        startLogin(request);
        return;
    }
    LoginPages::showBox(UString(), BaseUI::BoxWait);
    controller->m_loginInProgress = false;
    uptr<UController> page = std::make_unique<UserActiveController>(request.account);
    controller->showController(page, UString("UserActive"), PushAnimated);
}

void LoginController::startLogin(const Request& request)
{
    ServerInvoker::getInstance()->asyncLogin(
        request.account, request.password,
        makeUiThreadCallback([request](int code, const UString& challenge) { onLoginResult(request, code, challenge); },
                             true));
}

void LoginController::onLoginResult(const Request& request, int code, const UString& challenge)
{
    LoginController* controller = request.controller;
    ServerInvoker* invoker = ServerInvoker::getInstance();
    LoginPages::showBox(UString(), BaseUI::BoxWait);
    if (code == 0 && !challenge.isEmpty()) {
        // No certificate login exists here: the user is told, the shell is not.
        LoginPages::showBox(UString("UserNeedCALogin"), BaseUI::BoxError);
    } else if (code == 0) {
        if (BaseUI::isObjectAlive(controller, BaseUI::KindController)) {
            UModel* model = controller->getModel(true);
            const bool remember = model->getAttribute(rememberUserKey).toBool();
            const bool automatic = model->getAttribute(autoLoginKey).toBool();
            RememberedLogin::rememberAfterLogin(request.account, request.password, remember, automatic);
            controller->sendEvent(UString("goBack"), UValue::null());
            // The prompts wait for the user; the page may go meanwhile, so it
            // is not touched after them.
            askAboutRealName(invoker->getNoAuthLoginTimes());
            askAboutWeakPassword(invoker->getUpdatePasswordUrl(), true);
            LoginPages::showBox(UString("LoginSuccess"), BaseUI::BoxInformation);
        }
        if (g_mainController)
            g_mainController->onLoginChanged(request.setupDefaultApps, request.afterLogin);
    } else if (code == LoginPages::serverUnreachable) {
        LoginPages::showBox(UString("OXServerUnreachable"), BaseUI::BoxError);
    } else {
        LoginPages::showBox(invoker->formatErrorText(UString("LoginFail"), code), BaseUI::BoxError);
        askAboutWeakPassword(invoker->getUpdatePasswordUrl(), false);
    }
    if (BaseUI::isObjectAlive(controller, BaseUI::KindController))
        controller->m_loginInProgress = false;
}

UString LoginController::realNameMessage(int32_t loginsLeft)
{
    UString text = tr("RealNameAuth");
    if (loginsLeft != uncountedLogins)
        text = text + "\r\n" + tr("LeftLoginTimes") + UString::format("%d", loginsLeft);
    return text + "\r\n" + tr("RealNameAuthConfirm");
}

UString LoginController::userCenterAddress()
{
    const UString host = Util::webAddressHost(ServerInvoker::getInstance()->getCachedKvoServer());
    return host.isEmpty() ? UString() : UString("https://") + host + "/usercenter/usermng";
}

void LoginController::askAboutRealName(int32_t loginsLeft)
{
    if (loginsLeft == -1)
        return;
    if (askUser("RealNameAuthTitle", realNameMessage(loginsLeft), BaseUI::BoxQuestion) == BaseUI::BoxYes)
        LoginPages::openWebPage(userCenterAddress());
}

void LoginController::askAboutWeakPassword(const UString& changeAddress, bool signedIn)
{
    if (changeAddress.isEmpty())
        return;
    if (signedIn) {
        const UString text =
            tr("WeakPasswordMessage") + tr("WeakPasswordDateHint") + "\r\n" + tr("IsModifyPassword");
        if (askUser("WeakPasswordTitle", text, BaseUI::BoxQuestion) == BaseUI::BoxYes)
            LoginPages::openWebPage(changeAddress);
        return;
    }
    // Refused for the weak password: only the change is offered.
    const UString text = tr("WeakPasswordMessage") + "\r\n" + tr("ConfirmAndModify");
    if (askUser("WeakPasswordTitle", text, BaseUI::BoxWarning) == BaseUI::BoxOk)
        LoginPages::openWebPage(changeAddress);
}

int LoginController::onRegister()
{
    uptr<UController> page = std::make_unique<UserRegisterController>();
    return showController(page, UString("UserRegister"), PushAnimated);
}

int LoginController::onForgetPassword()
{
    // The page's address may need a question to the service: asked in the
    // background, the tab opens when it is known.
    runInBackground([]() { return UValue(ServerInvoker::getInstance()->getForgotPasswordUrl()); },
                    [](const UValue& address) {
                        if (MainWnd* wnd = getMainWnd())
                            wnd->openUrlPage(address.toString(), UString("sys#forgetpassword"), UString(), -1, -1);
                    });
    return 1;
}

int LoginController::onDynamicLogin()
{
    uptr<UController> page = std::make_unique<DynamicLoginController>(m_setupDefaultApps, m_afterLogin);
    return showController(page, UString("DynamicLogin"), PushAnimated);
}

int LoginController::onQRCodeLogin()
{
    uptr<UController> page = std::make_unique<QRCodeLoginController>(m_setupDefaultApps, m_afterLogin);
    return showController(page, UString("QRCodeLogin"), PushAnimated);
}
