#pragma once

#include "UControllerView.h"

class UView;

// The password login page: a panel of 540 x 280 in the middle of the page with
// the account name, the password, "remember me" and "sign in automatically"
// boxes, the buttons of the quick login and the QR-code login and the sign-in
// button. Its controls carry the model keys of LoginController as their IDs
// ("userName", "password", "rememberUser", "autoLogin"); the buttons run the
// actions of their IDs ("DynamicLogin", "QRCodeLogin", "Login"), and Enter in
// the password field runs "Login".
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
