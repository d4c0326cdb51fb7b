#pragma once

#include "UControllerView.h"

#include <cstdint>

class UEdit;
class UText;

// The base of the login and account pages that are forms (the password
// login, the registration, the verification page, the quick login, the
// activation): a white card with a light frame, labels right-aligned in front
// of their edits, and edits whose IDs name the model keys they write.
//
// UI thread only.
class LoginFormView : public UControllerView {
    U_DECLARE_CLASS(LoginFormView)
public:
    ~LoginFormView() override;

protected:
    static constexpr int32_t rowHeight = 30;
    // Wide enough for the longest label of the shipped languages.
    static constexpr int32_t labelWidth = 150;

    LoginFormView();
    // A label of the given width (0: its natural width), its text right-aligned.
    static UText* makeLabel(const UString& key, int32_t width);
    // An edit of the given width whose ID names the model key it writes.
    static UEdit* makeEdit(const UString& id, int32_t width = 200);
    // Enter in the edit (once its text is in the model) runs the action, as
    // the page's default button does.
    void runOnEnter(UEdit* edit, const UString& action);
};
