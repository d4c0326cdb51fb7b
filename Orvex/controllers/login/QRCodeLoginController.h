#pragma once

#include "UController.h"

#include <cstdint>
#include <functional>

class QRCodeLoginView;

// The QR-code login's controller, shown as "QRCodeLogin" by the password
// login. Its view shows a QR code of the service; the user scans it with the
// mobile app, and a polling run (ServerInvoker::loginWithQrCode, in the
// background) asks the service once a second whether the scan was confirmed,
// up to 110 times per code, for as long as the page is shown.
//
// A sign-in forgets the remembered password login, sends "goHome" and hands
// the login to the shell (MainController::onLoginChanged) with the setup flag
// and the after-login function of the password page that opened this one;
// both travel with the run. A run that ended by expiry shows "outtime.png" on
// the code; a result that arrives after the page closed touches no page.
//
// UI thread only.
class QRCodeLoginController : public UController {
public:
    QRCodeLoginController(bool setupDefaultApps, std::function<void(int)> afterLogin);
    ~QRCodeLoginController() override;

    // Starts one polling run for the page's current showing, unless an app is
    // busy ("CanNotLoginOrLogout") or a run of this page still polls; 1.
    int startQrLogin();
    // The end of a run on the UI thread: its code, the pair it was started
    // with and the showing it polled for. Checks the controller first.
    static void onQrLoginResult(QRCodeLoginController* controller, int code, bool setupDefaultApps,
                                const std::function<void(int)>& afterLogin, uint64_t run);

    bool getSetupDefaultApps() const { return m_setupDefaultApps; }
    // A run of this page has not reported its end yet.
    bool isPolling() const { return m_polling; }

    // Set by the view when it is made; not owned.
    QRCodeLoginView* view = nullptr;

private:
    bool m_setupDefaultApps;
    std::function<void(int)> m_afterLogin;
    bool m_polling = false;
};
