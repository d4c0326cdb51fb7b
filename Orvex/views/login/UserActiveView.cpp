#include "UserActiveView.h"

#include "BaseUI.h"
#include "LoginPages.h"
#include "UButton.h"
#include "UEdit.h"
#include "UFlowLayout.h"
#include "UText.h"

U_IMPLEMENT_CLASS(UserActiveView, ImageCodeView)

UserActiveView::UserActiveView()
{
    setTitle(UString("UserActive"));
    // The labels' width of the shipped languages, the image code and the code
    // button beside their edits.
    setWidth(620)->setHeight(380);
}

UserActiveView::~UserActiveView() = default;

void UserActiveView::onCreated()
{
    UControllerView::onCreated();
    UFlowLayout* flow = getFlowLayout(UString("dialog"));

    flow->addItem(makeLabel(UString("Uid_c"), labelWidth));
    flow->addItem(makeEdit(UString("userName")));

    flow->placeItem(makeLabel(UString("image_code"), labelWidth), 1, 0);
    flow->addItem(makeEdit(UString("imagecode")));
    addImageCodeImage(flow);

    flow->placeItem(makeLabel(UString("VerificationCode"), labelWidth), 1, 0);
    flow->placeItem(makeEdit(UString("smsCode")), 2, 0);
    // Both buttons run the action of their ID through the view's wiring.
    auto* fetch = new UButton(UString("fetchSmsCode"));
    fetch->setID(UString("fetchSmsCode"));
    // Wide enough for the countdown's text, as on the quick login.
    fetch->setWidth(170);
    flow->placeItem(fetch, 2, 0);

    flow->placeItem(makeLabel(UString("Password_N"), labelWidth), 1, 0);
    UEdit* password = makeEdit(UString("password"));
    password->setPasswordMode(true);
    flow->addItem(password);

    auto* next = new UButton(UString("Next"));
    next->setID(UString("Next"));
    next->setWidth(160);
    next->setDefault(true);
    next->setPaddingTop(10);
    next->setPaddingRight(20);
    flow->placeItem(next, 1, 1);

    LoginPages::showBox(UString("UserNeedActive"), BaseUI::BoxInformation);
}

int UserActiveView::onEvent(const UString& name, const UValue& value)
{
    if (onCodeRequestEvent(name, value, UString("fetchSmsCode")))
        return 1;
    return ImageCodeView::onEvent(name, value);
}
