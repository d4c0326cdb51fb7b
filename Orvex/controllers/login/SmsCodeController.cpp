/*
 * Sends a verification code to the page's account and checks the one the user typed. Both requests
 * show a wait box, and their results remove it before testing whether the page still lives. The
 * answer kept from the last successful send is what the page hands back once a code is accepted.
 */
#include "SmsCodeController.h"

#include "BaseUI.h"
#include "LoginPages.h"
#include "ServerInvoker.h"
#include "UModel.h"
#include "UTaskManager.h"
#include "UtilText.h"

U_BEGIN_ACTIONS(SmsCodeController, UController)
U_ACTION("Resend", SmsCodeController::onResend)
U_ACTION("Finish", SmsCodeController::onFinish)
U_END_ACTIONS()

SmsCodeController::SmsCodeController() = default;

SmsCodeController::~SmsCodeController() = default;

UString SmsCodeController::contactType() const
{
    // Sending and checking both take the type from here, so they name the same kind of contact for
    // one account.
    return UString(Util::isEmail(account) ? "email" : "mobile");
}

int SmsCodeController::onResend()
{
    requestSmsCode();
    return 1;
}

void SmsCodeController::requestSmsCode()
{
    LoginPages::showBox(UString("SmsCodeSending"), BaseUI::BoxWait);
    const UString imageCode = getModel(true)->getAttribute(UString("imagecode"), UValue(UString())).toString();
    ServerInvoker::getInstance()->asyncSendSmsCode(
        account, imageCode, captchaKey, contactType(), UString("0"),
        [this](int code, const UString& text) { onSmsCodeSent(this, code, text); });
}

void SmsCodeController::onSmsCodeSent(SmsCodeController* controller, int code, const UString& text)
{
    LoginPages::showBox(UString(), BaseUI::BoxWait);
    if (!BaseUI::isObjectAlive(controller, BaseUI::KindController))
        return;
    // A failed send leaves lastSmsAnswer as it was, so the answer of an earlier successful one
    // stays in use.
    if (code != 0) {
        controller->sendEvent(UString("sendSmsCode_Fail"), UValue(controller->account));
        LoginPages::showBox(ServerInvoker::getInstance()->formatErrorText(UString("SmsCodeSendFail"), code),
                            BaseUI::BoxError);
        return;
    }
    controller->lastSmsAnswer = text;
    controller->sendEvent(UString("sendSmsCode_OK"), UValue(controller->account));
}

int SmsCodeController::onFinish()
{
    // One check at a time; the wait box stays until it ends.
    if (m_checking)
        return 1;
    // The model is read here, on the UI thread, before the background work starts.
    const UString code = getModel(true)->getAttribute(UString("verificationCode"), UValue(UString())).toString();
    m_checking = true;
    LoginPages::showBox(UString("SmsCodeChecking"), BaseUI::BoxWait);
    // The background part holds copies of the contact, type and code and never touches the page,
    // which may close meanwhile. Only the second function uses the controller, after a liveness
    // test.
    runInBackground(
        [contact = account, type = contactType(), code]() {
            return UValue(ServerInvoker::getInstance()->validateSmsCode(contact, type, code));
        },
        [this](const UValue& result) { onCodeChecked(this, result.toInt()); });
    return 1;
}

void SmsCodeController::onCodeChecked(SmsCodeController* controller, int code)
{
    LoginPages::showBox(UString(), BaseUI::BoxWait);
    if (!BaseUI::isObjectAlive(controller, BaseUI::KindController))
        return;
    // Cleared before either outcome: a wrong code can be followed by another try, and goBack may
    // end the page, after which no member may be touched.
    controller->m_checking = false;
    if (code != 0) {
        LoginPages::showBox(UString("VerificationCodeNotMatch"), BaseUI::BoxError);
        return;
    }
    controller->goBack(1, UValue(controller->lastSmsAnswer));
}
