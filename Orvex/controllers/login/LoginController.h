#pragma once

#include "UController.h"

#include <functional>

// The password login page's controller, shown as "Login". Its model holds
// "userName" (the remembered account at first), "password", "rememberUser"
// (true at first) and "autoLogin" (true when a login is remembered). Its
// action "Login" checks the input and signs in in the background; a successful
// login remembers the account name ("LastLoginUser") and, with "autoLogin",
// the password digests in the user's secret store (never in the settings),
// leaves the page and hands the login to the main controller
// (MainController::onLoginChanged) with this page's setup flag and after-login
// function. "DynamicLogin" and "QRCodeLogin" open the quick login and the QR-code
// login above it, each handed this page's pair.
//
// UI thread only.
class LoginController : public UController {
    U_DECLARE_ACTIONS()
public:
    LoginController(bool setupDefaultApps, std::function<void(int)> afterLogin);
    ~LoginController() override;

    // The action "Login".
    int onLogin();
    // The actions "DynamicLogin" and "QRCodeLogin": the show handler's answer.
    int onDynamicLogin();
    int onQRCodeLogin();
    // The login's result (code, challenge text) on the UI thread, with the pair
    // of the page that asked. The closure that calls it may outlive the
    // controller: it checks first.
    static void onLoginResult(LoginController* controller, const UString& account, const UString& password, int code,
                              const UString& text, bool setupDefaultApps, const std::function<void(int)>& afterLogin);

    bool isLoginInProgress() const { return m_loginInProgress; }
    bool getSetupDefaultApps() const { return m_setupDefaultApps; }

private:
    bool m_loginInProgress = false;
    bool m_setupDefaultApps = false;
    std::function<void(int)> m_afterLogin;
};
