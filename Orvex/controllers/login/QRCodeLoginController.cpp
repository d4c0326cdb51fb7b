/*
 * Starts a polling run for the QR code on screen and turns its end into a login, an expiry mark,
 * an error box or silence. startQrLogin ties the run to the page's current showing by a number,
 * and onQrLoginResult compares that number later to tell whether the user still looks at the same
 * code.
 */
#include "QRCodeLoginController.h"

#include "BaseUI.h"
#include "LoginPages.h"
#include "MainController.h"
#include "QRCodeLoginView.h"
#include "ServerInvoker.h"
#include "UICallback.h"

QRCodeLoginController::QRCodeLoginController(bool setupDefaultApps, std::function<void(int)> afterLogin)
    : m_setupDefaultApps(setupDefaultApps)
    , m_afterLogin(std::move(afterLogin))
{
}

QRCodeLoginController::~QRCodeLoginController() = default;

int QRCodeLoginController::startQrLogin()
{
    getModel(true);
    // The view may ask again while a run polls; one page keeps a single run.
    if (m_polling)
        return 1;
    if (LoginPages::isAnyAppBusy()) {
        LoginPages::showBox(UString("CanNotLoginOrLogout"), BaseUI::BoxInformation);
        return 1;
    }
    ServerInvoker* invoker = ServerInvoker::getInstance();
    // Read once and given to both the request and its callback, so the two speak of the same
    // showing.
    const uint64_t run = invoker->getQrPollRun();
    m_polling = true;
    invoker->asyncLoginWithQrCode(
        makeUICallback<int>(
            [this, setup = m_setupDefaultApps, after = m_afterLogin, run](int code) {
                onQrLoginResult(this, code, setup, after, run);
            },
            true),
        run);
    return 1;
}

void QRCodeLoginController::onQrLoginResult(QRCodeLoginController* controller, int code, bool setupDefaultApps,
                                            const std::function<void(int)>& afterLogin, uint64_t run)
{
    LoginPages::showBox(UString(), BaseUI::BoxWait);
    const bool alive = BaseUI::isObjectAlive(controller, BaseUI::KindController);
    // Cleared for every outcome, so that startQrLogin can begin another run after a failure or an
    // expiry.
    if (alive)
        controller->m_polling = false;
    if (code == 0) {
        if (alive) {
            LoginPages::forgetRememberedLogin();
            controller->sendEvent(UString("goHome"), UValue::null());
        }
        // The after-login function goes to the shell, which calls it once the
        // user's apps are loaded again.
        if (g_mainController)
            g_mainController->onLoginChanged(setupDefaultApps, afterLogin);
        return;
    }
    // Nothing of a page that is gone is touched, nor is anything shown for it.
    if (!alive)
        return;
    ServerInvoker* invoker = ServerInvoker::getInstance();
    // Expiry is handled before the error codes, so it marks the code in the view and opens no
    // error box. The view is not owned and may be gone before its controller, hence its own
    // liveness test.
    if (invoker->isQrExpired()) {
        if (controller->view && BaseUI::isObjectAlive(controller->view, BaseUI::KindControllerView))
            controller->view->showExpired();
        return;
    }
    // The page was left (or shown anew) while its run polled: nothing to say.
    if (!invoker->isQrViewShown() || invoker->getQrPollRun() != run)
        return;
    if (code == LoginPages::serverUnreachable)
        LoginPages::showBox(UString("OXServerUnreachable"), BaseUI::BoxError);
    else
        LoginPages::showBox(invoker->formatErrorText(UString("LoginFail"), code), BaseUI::BoxError);
}
