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
// (MainController::onLoginChanged) with the setup flag and the after-login
// function of the controller made last.
//
// UI thread only.
class LoginController : public UController {
    U_DECLARE_ACTIONS()
public:
    LoginController(bool setupDefaultApps, std::function<void(int)> afterLogin);
    ~LoginController() override;

    // The action "Login".
    int onLogin();
    // The login's result (code, challenge text) on the UI thread. The closure
    // that calls it may outlive the controller: it checks first.
    static void onLoginResult(LoginController* controller, const UString& account, const UString& password, int code,
                              const UString& text);

    bool isLoginInProgress() const { return m_loginInProgress; }

    // Replaced by every construction; the result handling uses them.
    static bool setupDefaultApps;
    static std::function<void(int)> afterLogin;

private:
    bool m_loginInProgress = false;
};
