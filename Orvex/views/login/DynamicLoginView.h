#pragma once

#include "ImageCodeView.h"

// The quick login page (DynamicLoginController), 540 x 280, titled
// "DynamicLogin": the mobile number, the image code, the code received by SMS
// with the code button ("fetchSmsCode") and the default button "Login". Its
// edits write the controller's model keys "mobile", "imagecode" and "smsCode";
// the buttons run the actions of their IDs. Each activation shows a new image
// code.
//
// UI thread only.
class DynamicLoginView : public ImageCodeView {
    U_DECLARE_CLASS(DynamicLoginView)
public:
    DynamicLoginView();
    ~DynamicLoginView() override;

    void onCreated() override;
    // "sendSmsCode_OK" (an info box telling where the code went; the
    // countdown) and "sendSmsCode_Fail"; others go to the base.
    int onEvent(const UString& name, const UValue& value) override;
};
