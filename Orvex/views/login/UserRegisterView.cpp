/*
 * Builds the registration form in onCreated: three rows of a label and an edit in the "dialog"
 * flow, then the button. It keeps no pointers to the controls, and the two passwords are not
 * compared here.
 */
#include "UserRegisterView.h"

#include "UButton.h"
#include "UEdit.h"
#include "UFlowLayout.h"
#include "UText.h"

U_IMPLEMENT_CLASS(UserRegisterView, LoginFormView)

namespace {

// Narrower than the base's labelWidth of 150: with the default edit width of 200, a row takes 130
// + 200 = 330 of the page's 480, before any gaps.
constexpr int32_t formLabelWidth = 130;

} // namespace

UserRegisterView::UserRegisterView()
{
    setTitle(UString("UserRegister"));
    setWidth(480)->setHeight(280);
}

UserRegisterView::~UserRegisterView() = default;

void UserRegisterView::onCreated()
{
    UControllerView::onCreated();
    UFlowLayout* flow = getFlowLayout(UString("dialog"));
    flow->addItem(makeLabel(UString("Uid_c"), formLabelWidth));
    flow->addItem(makeEdit(UString("userName")));
    flow->placeItem(makeLabel(UString("Password_c"), formLabelWidth), 1, 0);
    UEdit* password = makeEdit(UString("password"));
    password->setPasswordMode(true);
    flow->addItem(password);
    flow->placeItem(makeLabel(UString("ConfirmPassword_c"), formLabelWidth), 1, 0);
    UEdit* confirmation = makeEdit(UString("confirmPassword"));
    confirmation->setPasswordMode(true);
    flow->addItem(confirmation);

    // No handler of its own: the view's wiring makes its click run "Next".
    auto* next = new UButton(UString("Next"));
    next->setID(UString("Next"));
    next->setWidth(160);
    next->setDefault(true);
    next->setPaddingTop(30);
    next->setPaddingRight(20);
    flow->placeItem(next, 1, 1);
}
