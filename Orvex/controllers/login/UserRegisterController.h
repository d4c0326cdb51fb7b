#pragma once

#include "UController.h"

// The registration page's controller, shown as "UserRegister" by the password
// login. Model keys (written by the view's edits): "userName" (a mobile number
// or an e-mail address), "password" and "confirmPassword".
//
// "Next" checks the input, in this order, each with its error box and result:
// a user name that is neither a mobile number nor an e-mail address
// ("InvalidUserName", -1), an empty password ("PasswordEmpty", -2), two
// passwords that differ ("TwoPasswordNotMatch", -3), a password that fails the
// strength rule ("PasswordStrengthNotMatch", -4). Then the verification page
// ("SmsCode") proves the name; once it closes with an accepted code, the
// account is registered in the background behind the wait box
// "RegisterPrompt", with the name trimmed and the answer of the code request.
// The service receives the password's MD5, never the password. Success says
// "RegisterOK" and leaves the page; a failure says why and the page stays.
//
// Events to the view: "goBack".
//
// UI thread only.
class UserRegisterController : public UController {
    U_DECLARE_ACTIONS()
public:
    UserRegisterController();
    ~UserRegisterController() override;

    // "Next": 1 when the verification page was opened, else the check's result.
    int onNext();
    // Registers the account (the name is trimmed here).
    void registerAccount(const UString& userName, const UString& password, const UString& smsAnswer);
    // The verification page closed with (code, value); 1 and the page's answer
    // register. Checks the controller first.
    static void onSmsCodeResult(UserRegisterController* controller, const UString& userName, const UString& password,
                                int code, const UValue& value);
    // The registration's result on the UI thread.
    static void onRegisterResult(UserRegisterController* controller, int code);

};
