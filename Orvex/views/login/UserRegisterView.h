#pragma once

#include "LoginFormView.h"

// The registration page (UserRegisterController), 480 x 280, titled
// "UserRegister": the user name (a mobile number or an e-mail address), the
// password and its confirmation, and the default button "Next". Its edits
// write the controller's model keys "userName", "password" and
// "confirmPassword"; the button runs the action "Next".
//
// UI thread only.
class UserRegisterView : public LoginFormView {
    U_DECLARE_CLASS(UserRegisterView)
public:
    UserRegisterView();
    ~UserRegisterView() override;

    void onCreated() override;
};
