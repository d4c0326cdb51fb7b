#pragma once

#include "UControllerView.h"

class UView;

// The password login page: a panel of 540 x 280 in the middle of the page with
// the account name, the password, "remember me" and "sign in automatically"
// boxes and the sign-in button. Its controls carry the model keys of
// LoginController as their IDs ("userName", "password", "rememberUser",
// "autoLogin"); the button runs the action "Login", and so does Enter in the
// password field.
class LoginView : public UControllerView {
    U_DECLARE_CLASS(LoginView)
public:
    static constexpr int32_t panelWidth = 540;
    static constexpr int32_t panelHeight = 280;

    LoginView();
    ~LoginView() override;

    void onCreated() override;
    // The panel stays in the middle.
    void relayout() override;

private:
    UView* m_panel = nullptr;
};
