/*
 * Lays out the verification form row by row in the "dialog" flow and shows on it how a code
 * request ended. onCreated builds the rows with helpers of the base classes; onEvent later takes
 * the two send results, updates the status line and the "Resend" button, and passes other events
 * on.
 */
#include "SmsCodeView.h"

#include "UButton.h"
#include "UEdit.h"
#include "UFlowLayout.h"
#include "UImage.h"
#include "ULocalization.h"
#include "UText.h"

U_IMPLEMENT_CLASS(SmsCodeView, ImageCodeView)

SmsCodeView::SmsCodeView()
{
    setTitle(UString("VerificationCode"));
    setWidth(620)->setHeight(380);
}

SmsCodeView::~SmsCodeView() = default;

void SmsCodeView::onCreated()
{
    UControllerView::onCreated();
    UFlowLayout* flow = getFlowLayout(UString("dialog"));

    // Starts empty and at its natural width, since its text is known only once a send result
    // reaches onEvent.
    m_sentTo = makeLabel(UString(), 0);
    m_sentTo->setID(UString("hasSendTo"));
    flow->addItem(m_sentTo);

    flow->placeItem(makeLabel(UString("image_code"), labelWidth), 1, 0);
    flow->addItem(makeEdit(UString("imagecode")));
    addImageCodeImage(flow);

    flow->placeItem(makeLabel(UString("VerificationCode"), labelWidth), 1, 0);
    UEdit* code = makeEdit(UString("verificationCode"));
    runOnEnter(code, UString("Finish"));
    flow->addItem(code);
    // Both buttons run the action of their ID through the view's wiring.
    auto* resend = new UButton(UString("fetchSmsCode"));
    resend->setID(UString("Resend"));
    flow->addItem(resend);

    auto* finish = new UButton(UString("Finish"));
    finish->setID(UString("Finish"));
    finish->setWidth(160);
    finish->setDefault(true);
    finish->setPaddingTop(30);
    finish->setPaddingRight(20);
    flow->placeItem(finish, 1, 1);
}

int SmsCodeView::onEvent(const UString& name, const UValue& value)
{
    if (name == "sendSmsCode_OK") {
        if (m_sentTo)
            m_sentTo->setText(ULocalization::tr(UString("SmsCodeHasSend")) + value.toString());
        startResendCountdown(UString("Resend"));
        return 1;
    }
    if (name == "sendSmsCode_Fail") {
        if (m_sentTo)
            m_sentTo->setText(UString("SmsCodeSendFail"));
        // The button is enabled again so that the user can ask for another code. The dynamic_cast
        // gives null, and the call is skipped, when the lookup finds no button of that ID.
        if (auto* button = dynamic_cast<UButton*>(findChild(UString("#Resend"), true)))
            button->setDisabled(false);
        relayout();
        return 1;
    }
    return ImageCodeView::onEvent(name, value);
}
