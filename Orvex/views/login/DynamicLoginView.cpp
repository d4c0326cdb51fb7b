/*
 * Builds the form in a flow layout and follows the outcome of sending the SMS code. A sent code
 * starts the base's countdown, which holds the code button until it ends; a failure gives the
 * button back at once. onCreated has to call addImageCodeImage, since the base's onActivated
 * refreshes the image stored there.
 */
#include "DynamicLoginView.h"

#include "BaseUI.h"
#include "LoginPages.h"
#include "UButton.h"
#include "UEdit.h"
#include "UFlowLayout.h"
#include "UImage.h"
#include "ULocalization.h"
#include "UText.h"

U_IMPLEMENT_CLASS(DynamicLoginView, ImageCodeView)

DynamicLoginView::DynamicLoginView()
{
    setTitle(UString("DynamicLogin"));
    setWidth(620)->setHeight(280);
}

DynamicLoginView::~DynamicLoginView() = default;

void DynamicLoginView::onCreated()
{
    UControllerView::onCreated();
    UFlowLayout* flow = getFlowLayout(UString("dialog"));

    flow->addItem(makeLabel(UString("mobile"), labelWidth));
    flow->addItem(makeEdit(UString("mobile")));

    flow->placeItem(makeLabel(UString("image_code"), labelWidth), 1, 0);
    flow->addItem(makeEdit(UString("imagecode")));
    addImageCodeImage(flow);

    flow->placeItem(makeLabel(UString("VerificationCode"), labelWidth), 1, 0);
    UEdit* code = makeEdit(UString("smsCode"));
    // Enter in the last field runs the same action as the default button.
    runOnEnter(code, UString("Login"));
    flow->placeItem(code, 2, 0);
    // Both buttons run the action of their ID through the view's wiring.
    auto* fetch = new UButton(UString("fetchSmsCode"));
    fetch->setID(UString("fetchSmsCode"));
    fetch->setWidth(170);
    flow->placeItem(fetch, 2, 0);

    auto* login = new UButton(UString("Login"));
    login->setID(UString("Login"));
    login->setWidth(160);
    login->setDefault(true);
    login->setPaddingTop(10);
    login->setPaddingRight(20);
    flow->placeItem(login, 1, 1);
}

int DynamicLoginView::onEvent(const UString& name, const UValue& value)
{
    // Both SMS events end here with 1 and do not reach the base. The event's value is appended to
    // the translated text.
    if (name == "sendSmsCode_OK") {
        LoginPages::showBox(ULocalization::tr(UString("SmsCodeHasSend")) + value.toString(), BaseUI::BoxInformation);
        startResendCountdown(UString("fetchSmsCode"));
        return 1;
    }
    if (name == "sendSmsCode_Fail") {
        LoginPages::showBox(UString("SmsCodeSendFail"), BaseUI::BoxInformation);
        // No countdown runs after a failure, so nothing else in this view would enable the button
        // again.
        if (auto* button = dynamic_cast<UButton*>(findChild(UString("#fetchSmsCode"), true)))
            button->setDisabled(false);
        return 1;
    }
    return ImageCodeView::onEvent(name, value);
}
