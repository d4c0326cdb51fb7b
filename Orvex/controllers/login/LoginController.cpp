/*
 * Takes a password sign-in from the page's model to the shell. The constructor fills the model
 * from the last remembered account, onLogin reads it back, refuses unusable input and starts one
 * background request, and onLoginResult updates what is remembered before passing the login on.
 * The in-progress flag joins the last two: it is set before the request starts and cleared when
 * the result finds the page alive.
 */
#include "LoginController.h"

#include "AppContext.h"
#include "BaseUI.h"
#include "DynamicLoginController.h"
#include "LoginDigestStore.h"
#include "LoginPages.h"
#include "MainController.h"
#include "QRCodeLoginController.h"
#include "ServerInvoker.h"
#include "UCryptMD5.h"
#include "UCryptSha1.h"
#include "UModel.h"

namespace {

const UString userNameKey("userName");
const UString passwordKey("password");
const UString rememberUserKey("rememberUser");
const UString autoLoginKey("autoLogin");
const UString lastLoginUser("LastLoginUser");

// The stored form of a digest: "ab12" becomes "{ab12}".
UString wrapped(const UString& digest)
{
    return UString("{") + digest + "}";
}

} // namespace

U_BEGIN_ACTIONS(LoginController, UController)
U_ACTION("Login", LoginController::onLogin)
U_ACTION("DynamicLogin", LoginController::onDynamicLogin)
U_ACTION("QRCodeLogin", LoginController::onQRCodeLogin)
U_END_ACTIONS()

LoginController::LoginController(bool setup, std::function<void(int)> after)
{
    AppContext* context = AppContext::getInstance(true);
    const UString user = context->getSetting(lastLoginUser).toString();
    UString md5, sha1;
    // With no last user the store is not asked at all. Only the success of the load matters here:
    // it decides how "autoLogin" starts, and the digests themselves are dropped.
    const bool remembered = !user.isEmpty() && LoginDigestStore::create()->load(user, md5, sha1);
    UModel* model = getModel(true);
    model->setAttribute(rememberUserKey, UValue(true));
    model->setAttribute(autoLoginKey, UValue(remembered));
    model->setAttribute(userNameKey, UValue(user));
    m_setupDefaultApps = setup;
    m_afterLogin = std::move(after);
}

LoginController::~LoginController() = default;

int LoginController::onLogin()
{
    UModel* model = getModel(true);
    if (LoginPages::isAnyAppBusy()) {
        LoginPages::showBox(UString("BusyNotLogin"), BaseUI::BoxInformation);
        return 1;
    }
    // The account is trimmed, so " ann " signs in and is remembered as "ann", and one of spaces
    // alone counts as empty. The password is taken as typed, since a space may belong to it.
    const UString account = model->getAttribute(userNameKey).toString().trim();
    const UString password = model->getAttribute(passwordKey).toString();
    if (account.isEmpty() || password.isEmpty()) {
        LoginPages::showBox(UString("EmptyInput"), BaseUI::BoxError);
        return 1;
    }
    LoginPages::showBox(UString("LoginPrompt"), BaseUI::BoxWait);
    // A repeated "Login" only shows the wait box again; the result of the request already running
    // removes it.
    if (m_loginInProgress)
        return 0;
    m_loginInProgress = true;
    // The setup flag and the after-login function travel with the request: the
    // shell gets this page's pair even when the page is gone by then.
    ServerInvoker::getInstance()->asyncLogin(
        account, password,
        [this, account, password, setup = m_setupDefaultApps, after = m_afterLogin](int code, const UString& text) {
            onLoginResult(this, account, password, code, text, setup, after);
        });
    return 1;
}

int LoginController::onDynamicLogin()
{
    // The new page gets a copy of the after-login function, so this page can still sign in itself
    // or open another one.
    uptr<UController> page = std::make_unique<DynamicLoginController>(m_setupDefaultApps, m_afterLogin);
    return showController(page, UString("DynamicLogin"), PushAnimated);
}

int LoginController::onQRCodeLogin()
{
    uptr<UController> page = std::make_unique<QRCodeLoginController>(m_setupDefaultApps, m_afterLogin);
    return showController(page, UString("QRCodeLogin"), PushAnimated);
}

void LoginController::onLoginResult(LoginController* controller, const UString& account, const UString& password,
                                    int code, const UString& text, bool setupDefaultApps,
                                    const std::function<void(int)>& afterLogin)
{
    // Done before the liveness test: the box belongs to the main window and would otherwise stay
    // there after the page closed.
    LoginPages::showBox(UString(), BaseUI::BoxWait);
    const bool alive = BaseUI::isObjectAlive(controller, BaseUI::KindController);
    // Code 0 with a text is a challenge, not a finished login, so nothing is remembered and the
    // shell is not told.
    if (code == 0 && !text.isEmpty()) {
        LoginPages::showBox(UString("UserNeedCALogin"), BaseUI::BoxError);
    } else if (code == 0) {
        if (alive) {
            UModel* model = controller->getModel(true);
            const bool remember = model->getAttribute(rememberUserKey).toBool();
            const bool automatic = model->getAttribute(autoLoginKey).toBool();
            AppContext* context = AppContext::getInstance(true);
            // "autoLogin" alone also keeps the name, because the digests are looked up by it at
            // the next start. With both choices off an empty name is stored.
            context->setSetting(lastLoginUser, UValue(remember || automatic ? account : UString()));
            uptr<LoginDigestStore> store = LoginDigestStore::create();
            // Without the automatic login an entry kept earlier for this account is removed, so it
            // cannot outlive the user's choice.
            if (automatic && !password.isEmpty())
                store->save(account, wrapped(UCryptMD5().digest(password)), wrapped(UCryptSha1().digest(password)));
            else
                store->remove(account);
            controller->sendEvent(UString("goBack"), UValue::null());
            LoginPages::showBox(UString("LoginSuccess"), BaseUI::BoxInformation);
        }
        // Outside the liveness test, as the sign-in has succeeded whether or not the page is still
        // there.
        if (g_mainController)
            g_mainController->onLoginChanged(setupDefaultApps, afterLogin);
    } else if (code == LoginPages::serverUnreachable) {
        LoginPages::showBox(UString("OXServerUnreachable"), BaseUI::BoxError);
    } else {
        LoginPages::showBox(ServerInvoker::getInstance()->formatErrorText(UString("LoginFail"), code), BaseUI::BoxError);
    }
    // Asked again instead of reusing the first answer: the "goBack" event and the shell's call run
    // in between and may have ended the page.
    if (BaseUI::isObjectAlive(controller, BaseUI::KindController))
        controller->m_loginInProgress = false;
}
