#pragma once

#include "ImageCodeView.h"

class UText;

// The verification page (SmsCodeController), 540 x 380, titled
// "VerificationCode": a line telling where the code went ("hasSendTo"), the
// image code, the verification code with the code button ("Resend") and the
// default button "Finish". Its edits write the controller's model keys
// "imagecode" and "verificationCode"; the buttons run the actions of their IDs.
// Each activation shows a new image code.
//
// UI thread only.
class SmsCodeView : public ImageCodeView {
    U_DECLARE_CLASS(SmsCodeView)
public:
    SmsCodeView();
    ~SmsCodeView() override;

    void onCreated() override;
    // "sendSmsCode_OK" (where the code went; the countdown) and
    // "sendSmsCode_Fail"; others go to the base.
    int onEvent(const UString& name, const UValue& value) override;

private:
    UText* m_sentTo = nullptr;
};
