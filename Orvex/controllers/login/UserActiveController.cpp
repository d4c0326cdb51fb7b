/*
 * Activates an account in two steps driven by the view: one action requests a code for the account
 * name, the other sends that code with a new password to the service. Both read their inputs
 * afresh from the model, so the second step works with whatever the edits hold by then. The
 * service answers later, through static handlers that get the controller as a plain pointer, which
 * may be dead by that time.
 */
#include "UserActiveController.h"

#include "BaseUI.h"
#include "DynamicLoginController.h"
#include "LoginPages.h"
#include "ServerInvoker.h"
#include "UICallback.h"
#include "UModel.h"
#include "UtilText.h"

U_BEGIN_ACTIONS(UserActiveController, UController)
U_ACTION("Next", UserActiveController::onNext)
U_ACTION("fetchSmsCode", UserActiveController::onFetchSmsCode)
U_END_ACTIONS()

namespace {

// Shared by both actions, so a name accepted for requesting a code is also accepted for
// activation.
bool isAccountName(const UString& name)
{
    return Util::isPhoneNumber(name) || Util::isEmail(name);
}

} // namespace

UserActiveController::UserActiveController(const UString& userName)
{
    getModel(true)->setAttribute(UString("userName"), UValue(userName));
}

UserActiveController::~UserActiveController() = default;

int UserActiveController::onFetchSmsCode()
{
    const UString userName = LoginPages::modelText(this, "userName");
    const UString imageCode = LoginPages::modelText(this, "imagecode");
    if (userName.isEmpty() || imageCode.isEmpty() || captchaKey.isEmpty()) {
        LoginPages::showBox(UString("EmptyInput"), BaseUI::BoxError);
        return 1;
    }
    if (!isAccountName(userName)) {
        LoginPages::showBox(UString("InvalidUserName"), BaseUI::BoxError);
        return -1;
    }
    // The name has passed isAccountName, so what is not a phone number here is an e-mail address.
    const UString type(Util::isPhoneNumber(userName) ? "mobile" : "email");
    // The quick login's handler takes the answer: the same events, the same boxes.
    ServerInvoker::getInstance()->asyncSendSmsCode(
        userName, imageCode, captchaKey, type, UString("1"),
        [this, userName](int code, const UString& text) {
            // The captured copy is the name the code was requested for, even if the edit has
            // changed since.
            DynamicLoginController::onSmsCodeSent(this, userName, code, text);
        });
    return 1;
}

int UserActiveController::onNext()
{
    const UString userName = LoginPages::modelText(this, "userName");
    const UString imageCode = LoginPages::modelText(this, "imagecode");
    const UString smsCode = LoginPages::modelText(this, "smsCode");
    const UString password = LoginPages::modelText(this, "password");
    // The image code is not sent, but without one no code was ever sent.
    if (userName.isEmpty() || imageCode.isEmpty() || smsCode.isEmpty() || captchaKey.isEmpty()) {
        LoginPages::showBox(UString("EmptyInput"), BaseUI::BoxError);
        return 1;
    }
    // All tests run while the table is built, and the loop reports the first failed row: the name
    // "abc" with an empty password gives InvalidUserName and -1, not -2.
    const struct {
        bool failed;
        const char* box;
        int result;
    } checks[] = {
        {!isAccountName(userName), "InvalidUserName", -1},
        {password.isEmpty(), "PasswordEmpty", -2},
        {!Util::isValidPassword(password), "PasswordStrengthNotMatch", -4},
    };
    for (const auto& check : checks) {
        if (check.failed) {
            LoginPages::showBox(UString(check.box), BaseUI::BoxError);
            return check.result;
        }
    }
    LoginPages::showBox(UString("ActivePrompt"), BaseUI::BoxWait);
    ServerInvoker::getInstance()->asyncActivateKvoUser(
        userName, password, smsCode, makeUICallback<int>([this](int code) { onActivated(this, code); }, true));
    return 1;
}

void UserActiveController::onActivated(UserActiveController* controller, int code)
{
    // Done before the code is examined, so the wait box from onNext goes on every outcome.
    LoginPages::showBox(UString(), BaseUI::BoxWait);
    if (code == LoginPages::serverUnreachable) {
        LoginPages::showBox(UString("OXServerUnreachable"), BaseUI::BoxError);
        return;
    }
    if (code != 0) {
        LoginPages::showBox(ServerInvoker::getInstance()->formatErrorText(UString("ActiveFail"), code),
                            BaseUI::BoxError);
        return;
    }
    // Only the event needs the controller; the boxes above work without it.
    if (BaseUI::isObjectAlive(controller, BaseUI::KindController))
        controller->sendEvent(UString("goBack"), UValue::null());
}
