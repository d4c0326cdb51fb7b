#pragma once

#include "UController.h"

#include <cstdint>
#include <functional>

// The password login page's controller, shown as "Login" by the shell (its
// "Login" action, with the setup flag on; showLogin before an operation that
// needs a user, with the caller's after-login function).
//
// Model keys: "userName" (the remembered account at first), "password",
// "rememberUser" (true at first) and "autoLogin" (true while a login is
// remembered in the keyring); the flags are read as UValue::toBool reads them,
// so the check boxes' "0" and "1" count.
//
// "Login": refused while an app is busy ("BusyNotLogin") or a field is empty
// ("EmptyInput"); a second one while a login runs only shows the wait box
// again. Otherwise, behind the wait box "LoginPrompt", the service is asked in
// the background whether the account still needs activation (the activation
// page "UserActive" opens instead), then the login runs in the background. The
// request carries the account, the password and this page's pair (setup flag,
// after-login function) to its result; the model's password is cleared once
// it has left. A successful login remembers the account ("LastLoginUser") and,
// with "autoLogin", the password's digests in the keyring (RememberedLogin),
// leaves the page, asks about a missing real-name authentication and a weak
// password (the system's message boxes; Yes opens the page in the browser)
// and hands the login to the shell (MainController::onLoginChanged) with the
// request's pair, also when the page is gone by then.
//
// "Register", "DynamicLogin" and "QRCodeLogin" open the registration, the
// quick login and the QR-code login above this page, the last two with this
// page's pair; "ForgetPassword" opens the service's page for a forgotten
// password in a tab.
//
// UI thread only.
class LoginController : public UController {
    U_DECLARE_ACTIONS()
public:
    // What a login request carries from the page to its result.
    struct Request {
        LoginController* controller = nullptr;
        UString account;
        UString password;
        bool setupDefaultApps = false;
        std::function<void(int)> afterLogin;
    };

    LoginController(bool setupDefaultApps, std::function<void(int)> afterLogin);
    ~LoginController() override;

    // The actions.
    int onLogin();
    int onRegister();
    int onForgetPassword();
    int onDynamicLogin();
    int onQRCodeLogin();

    // The activation check's result (code, the service's number) on the UI
    // thread: the activation page, or the login. Checks the page first.
    static void onActivationChecked(const Request& request, int code, int32_t status);
    // The login's result (code, certificate challenge) on the UI thread.
    // Checks the page before it touches it.
    static void onLoginResult(const Request& request, int code, const UString& challenge);

    // The text of the real-name prompt for the number of logins left (10000:
    // no number).
    static UString realNameMessage(int32_t loginsLeft);
    // The identity service's user-management page (https on the host of the
    // identity server of the login); empty when that server is unknown.
    static UString userCenterAddress();

    bool isLoginInProgress() const { return m_loginInProgress; }
    bool getSetupDefaultApps() const { return m_setupDefaultApps; }

private:
    // The login request itself, once the account needs no activation.
    static void startLogin(const Request& request);
    // The prompts after a successful login; no page is touched.
    static void askAboutRealName(int32_t loginsLeft);
    static void askAboutWeakPassword(const UString& changeAddress, bool signedIn);

    bool m_loginInProgress = false;
    bool m_setupDefaultApps = false;
    std::function<void(int)> m_afterLogin;
};
