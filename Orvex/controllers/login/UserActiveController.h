#pragma once

#include "ImageCodeController.h"

// The activation page's controller, shown as "UserActive" by the password
// login when the service says that the account still needs activation: the
// user proves the mobile number or e-mail address that names the account (an
// image code, then a code sent to it) and chooses a new password.
//
// Model keys: "userName" (set by the constructor, shown in its edit),
// "imagecode", "smsCode" and "password", written by the view's edits.
//
// "fetchSmsCode" sends the code ("EmptyInput" while the name, the image code
// or its key is missing, 1; "InvalidUserName" for a name that is neither a
// mobile number nor an e-mail address, -1). "Next" activates behind the wait
// box "ActivePrompt" ("EmptyInput" while the name, the image code, the code or
// the image code's key is missing, 1; then "InvalidUserName" -1,
// "PasswordEmpty" -2, "PasswordStrengthNotMatch" -4). The service receives the
// new password's SHA-1, never the password, and not the image code. Success
// leaves the page, back to the password login; a failure says why.
//
// Events to the view: "sendSmsCode_OK" and "sendSmsCode_Fail" with the name
// the code was asked for; "goBack".
//
// UI thread only.
class UserActiveController : public ImageCodeController {
    U_DECLARE_ACTIONS()
public:
    explicit UserActiveController(const UString& userName);
    ~UserActiveController() override;

    // "fetchSmsCode".
    int onFetchSmsCode();
    // "Next".
    int onNext();
    // The activation's result on the UI thread. Checks the controller before
    // it touches it.
    static void onActivated(UserActiveController* controller, int code);

};
