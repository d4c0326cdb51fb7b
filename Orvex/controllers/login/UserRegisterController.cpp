/*
 * Registers an account in stages, each started by the one before: the form is checked, a
 * verification page opens, and its accepted result starts the request to the service. The name and
 * password are read from the model once and then handed along by value through the callback, so
 * later edits cannot change what was checked. The static handlers get the controller as a plain
 * pointer and test it before use.
 */
#include "UserRegisterController.h"

#include "BaseUI.h"
#include "LoginPages.h"
#include "ServerInvoker.h"
#include "SmsCodeController.h"
#include "UtilText.h"

U_BEGIN_ACTIONS(UserRegisterController, UController)
U_ACTION("Next", UserRegisterController::onNext)
U_END_ACTIONS()

UserRegisterController::UserRegisterController() = default;

UserRegisterController::~UserRegisterController() = default;

int UserRegisterController::onNext()
{
    const UString userName = LoginPages::modelText(this, "userName");
    const UString password = LoginPages::modelText(this, "password");
    const UString confirmation = LoginPages::modelText(this, "confirmPassword");
    // Row order decides which error the user sees: "abc" against "abd" answers -3 even when both
    // also fail the strength rule.
    const struct {
        bool failed;
        const char* box;
        int result;
    } checks[] = {
        {!Util::isPhoneNumber(userName) && !Util::isEmail(userName), "InvalidUserName", -1},
        {password.isEmpty(), "PasswordEmpty", -2},
        // Byte for byte, and before the strength rule.
        {password.str() != confirmation.str(), "TwoPasswordNotMatch", -3},
        {!Util::isValidPassword(password), "PasswordStrengthNotMatch", -4},
    };
    for (const auto& check : checks) {
        if (check.failed) {
            LoginPages::showBox(UString(check.box), BaseUI::BoxError);
            return check.result;
        }
    }
    auto page = std::make_unique<SmsCodeController>();
    // The code goes to the name as typed; the registration trims it.
    page->account = userName;
    // Set while page still owns the controller; the move below leaves page empty.
    page->setFinishCallback([this, userName, password](int code, const UValue& value) {
        onSmsCodeResult(this, userName, password, code, value);
    });
    uptr<UController> shown = std::move(page);
    showController(shown, UString("SmsCode"), PushAnimated);
    return 1;
}

void UserRegisterController::onSmsCodeResult(UserRegisterController* controller, const UString& userName,
                                             const UString& password, int code, const UValue& value)
{
    // Leaving the page without an accepted code gives 2, which ends the attempt here with no
    // registration sent.
    if (code != 1 || !BaseUI::isObjectAlive(controller, BaseUI::KindController))
        return;
    controller->registerAccount(userName, password, value.toString());
}

void UserRegisterController::registerAccount(const UString& userName, const UString& password,
                                             const UString& smsAnswer)
{
    LoginPages::showBox(UString("RegisterPrompt"), BaseUI::BoxWait);
    ServerInvoker::getInstance()->asyncRegisterUser(userName.trim(), password, smsAnswer,
                                                    [this](int code) { onRegisterResult(this, code); });
}

void UserRegisterController::onRegisterResult(UserRegisterController* controller, int code)
{
    // Comes before the code is examined, so the wait box from registerAccount goes on failure and
    // success alike.
    LoginPages::showBox(UString(), BaseUI::BoxWait);
    if (code != 0) {
        LoginPages::showBox(ServerInvoker::getInstance()->formatErrorText(UString("RegisterFail"), code),
                            BaseUI::BoxError);
        return;
    }
    LoginPages::showBox(UString("RegisterOK"), BaseUI::BoxInformation);
    // Only the event needs the controller; the success box is shown even when the page has already
    // closed.
    if (BaseUI::isObjectAlive(controller, BaseUI::KindController))
        controller->sendEvent(UString("goBack"), UValue::null());
}
