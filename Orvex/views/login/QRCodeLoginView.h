#pragma once

#include "UControllerView.h"

#include <cstdint>
#include <functional>

class UImage;

// The QR-code login page (QRCodeLoginController), 410 x 500, titled
// "QRCodeLogin": the code (330 x 330, "waiting.gif" until the first one shows)
// above the hint "QRCodeHint".
//
// Showing the page begins a polling run for it once its first code is there;
// leaving it (endEdit) or its end stops the run of its showing at the next
// cycle. Codes come in the background, one request at a time: the service
// makes the code (its id becomes the one polled for) and the image cache
// fetches its picture (web addresses only). A picture that does not load
// leaves the last one on screen. A click asks for a new code; after an expired
// run ("outtime.png") it also polls again.
//
// UI thread only.
class QRCodeLoginView : public UControllerView {
    U_DECLARE_CLASS(QRCodeLoginView)
public:
    QRCodeLoginView();
    // Stops the run of its showing, as leaving does.
    ~QRCodeLoginView() override;

    void onCreated() override;
    // The page is left: the run of its showing stops; then the base.
    bool endEdit(bool cancel) override;

    // A new code onto the image; then `then` runs (on the UI thread, while the
    // view lives), also when the picture did not load.
    void refreshCodeImage(UImage* image, std::function<void()> then);
    // The code's "click": a new code, and a new run after an expired one; 1.
    int onCodeImageClick(UShape* shape, void* data);
    // The run expired: "outtime.png" in place of the code.
    void showExpired();

    // Owned by the view's tree; null until the view built it.
    UImage* codeImage = nullptr;

private:
    // Ends the polling of this view's showing, unless a later showing began.
    void stopPolling();

    // The showing this view began (ServerInvoker::getQrPollRun).
    uint64_t m_showing = 0;
    // A code is being fetched; a request meanwhile waits in m_next.
    bool m_refreshing = false;
    UImage* m_nextImage = nullptr;
    std::function<void()> m_next;
};
