#pragma once

#include "ImageCodeView.h"

// The activation page (UserActiveController), titled "UserActive": the account
// name, the image code, the code sent to the name with the code button
// ("fetchSmsCode"), the new password and the default button "Next". Its edits
// write the controller's model keys "userName", "imagecode", "smsCode" and
// "password"; the buttons run the actions of their IDs. Made, it tells the
// user that the account needs activation ("UserNeedActive"); each activation
// shows a new image code.
//
// UI thread only.
class UserActiveView : public ImageCodeView {
    U_DECLARE_CLASS(UserActiveView)
public:
    UserActiveView();
    ~UserActiveView() override;

    void onCreated() override;
    // "sendSmsCode_OK" (an info box telling where the code went; the
    // countdown) and "sendSmsCode_Fail"; others go to the base.
    int onEvent(const UString& name, const UValue& value) override;
};
