#pragma once

#include "ImageCodeController.h"

// The verification page's controller, shown as "SmsCode" by the page that
// needs a mobile number or e-mail address proved (the registration): it sends
// a code by SMS (or mail) to `account` and checks the code the user typed.
//
// Model keys (written by the view's edits): "imagecode" (the characters of the
// image code) and "verificationCode". Actions: "Resend" sends a code (the
// image code and its key go with it, unchecked: the service decides), "Finish"
// checks the typed code in the background behind a wait box. An accepted code
// leaves the page with the result (1, the answer of the last code request);
// leaving otherwise gives the opener (2, null).
//
// Events to the view: "sendSmsCode_OK" and "sendSmsCode_Fail" with `account`;
// "goBack".
//
// UI thread only.
class SmsCodeController : public ImageCodeController {
    U_DECLARE_ACTIONS()
public:
    SmsCodeController();
    ~SmsCodeController() override;

    // "Resend".
    int onResend();
    // "Finish".
    int onFinish();
    // Sends a code to `account`, behind the wait box "SmsCodeSending".
    void requestSmsCode();
    // The code request's result on the UI thread; the closure that calls it
    // may outlive the controller: it checks first.
    static void onSmsCodeSent(SmsCodeController* controller, int code, const UString& text);
    // The check's result on the UI thread; checks the controller first.
    static void onCodeChecked(SmsCodeController* controller, int code);

    // "email" for a well-formed e-mail address, else "mobile".
    UString contactType() const;
    // A check of the typed code is under way.
    bool isChecking() const { return m_checking; }

    // The mobile number or e-mail address, as the opener typed it.
    UString account;

private:
    bool m_checking = false;
};
