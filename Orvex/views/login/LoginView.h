#pragma once

#include "LoginFormView.h"

class UModel;

// The password login page (LoginController), 540 x 280, titled "Login": the
// account name with the link "Register", the password with the link "Forget
// Password", the check boxes "Remember User" and "Auto Login", and the buttons
// of the quick login, the QR-code login and the default button "Login". Its
// controls carry the model keys of LoginController as their IDs ("userName",
// "password", "rememberUser", "autoLogin"); the links and buttons run the
// actions of their IDs ("Register", "ForgetPassword", "DynamicLogin",
// "QRCodeLogin", "Login"). Enter in the password runs "Login"; Enter in the
// account name only ends its editing.
//
// Shown, it puts the focus on the password when an account name is there,
// else on the account name. A password the controller cleared from the model
// is cleared from its field too.
//
// UI thread only.
class LoginView : public LoginFormView {
    U_DECLARE_CLASS(LoginView)
public:
    LoginView();
    ~LoginView() override;

    void onCreated() override;
    // The check boxes keep their places, then the base.
    void relayout() override;
    // The focus as above (in place of the base's first edit).
    void onActivated() override;
    // "password" emptied in the model: the field follows.
    void onModelChanged(UModel* model, const UString& name) override;

    // The password's "keydown": Enter (13) runs "Login" and counts as handled.
    int onPasswordKeyDown(UShape* shape, void* data);
};
