#pragma once

#include "ImageCodeController.h"

#include <functional>

// The quick login's controller, shown as "DynamicLogin" by the password login:
// a sign-in with a mobile number and a one-time code sent to it by SMS.
//
// Model keys (written by the view's edits): "mobile", "imagecode" (the
// characters of the image code) and "smsCode". Actions: "fetchSmsCode" sends
// the code to the number (refused with "DynamicInput" while the number, the
// image code or its key is missing), "Login" signs in (refused with
// "CanNotLoginOrLogout" while an app is busy, with "EmptyInput" while anything
// is missing). A sign-in forgets the remembered password login, sends
// "goHome" and hands the login to the shell (MainController::onLoginChanged)
// with the setup flag and the after-login function of the password page that
// opened this one; both travel with the request, so a page closed meanwhile
// changes nothing for the shell.
//
// Events to the view: "sendSmsCode_OK" and "sendSmsCode_Fail" with the number;
// "goHome".
//
// UI thread only.
class DynamicLoginController : public ImageCodeController {
    U_DECLARE_ACTIONS()
public:
    DynamicLoginController(bool setupDefaultApps, std::function<void(int)> afterLogin);
    ~DynamicLoginController() override;

    // "fetchSmsCode".
    int onFetchSmsCode();
    // "Login".
    int onLogin();
    // The code request's result on the UI thread, for the number it was made
    // for; checks the controller first. The activation page takes it too.
    static void onSmsCodeSent(DynamicLoginController* controller, const UString& number, int code,
                              const UString& text);
    // The sign-in's result on the UI thread, with the pair the request was
    // started with; checks the controller first.
    static void onLoginResult(DynamicLoginController* controller, int code, bool setupDefaultApps,
                              const std::function<void(int)>& afterLogin);

    bool getSetupDefaultApps() const { return m_setupDefaultApps; }
    // A sign-in is under way.
    bool isLoginInProgress() const { return m_loginInProgress; }

private:
    UString modelText(const char* key);

    bool m_setupDefaultApps;
    std::function<void(int)> m_afterLogin;
    bool m_loginInProgress = false;
};
