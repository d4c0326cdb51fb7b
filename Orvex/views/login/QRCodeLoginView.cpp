#include "QRCodeLoginView.h"

#include "BaseUI.h"
#include "Log.h"
#include "LoginPages.h"
#include "QRCodeLoginController.h"
#include "ServerInvoker.h"
#include "UFlowLayout.h"
#include "UImage.h"
#include "UImageManager.h"
#include "UTaskManager.h"
#include "UText.h"

#include <memory>

U_IMPLEMENT_CLASS(QRCodeLoginView, UControllerView)

QRCodeLoginView::QRCodeLoginView()
    : UControllerView(UString())
{
    setTitle(UString("QRCodeLogin"));
    // A white card with a light frame, as the password login's panel (square:
    // a rounded background would be a child, which the flow would place).
    setFill(static_cast<int32_t>(0xFFFFFFFFu));
    setStroke(static_cast<int32_t>(0xFFD3D3D3u));
    // The code's 330 pixels and the dialog margins of 40 at either side.
    setWidth(410)->setHeight(500);
}

QRCodeLoginView::~QRCodeLoginView()
{
    stopPolling();
}

void QRCodeLoginView::onCreated()
{
    UControllerView::onCreated();
    UFlowLayout* flow = getFlowLayout(UString("dialog"));
    codeImage = new UImage(UString("waiting.gif"));
    codeImage->setID(UString("codeimage"));
    codeImage->setWidth(330)->setHeight(330);
    codeImage->setAnchor(0);
    codeImage->setCursorID(1);
    codeImage->addEventHandler(UString("click"),
                               [this](UShape* shape, void* data) { return onCodeImageClick(shape, data); });
    flow->addItem(codeImage);

    auto* hint = new UText(UString("QRCodeHint"));
    // The whole line, in two lines where the text needs them.
    hint->setWidth(330)->setHeight(48);
    hint->setAutoWrap(true);
    hint->setTextAnchor(UString("middle"));
    hint->setFontSize(15);
    flow->placeItem(hint, 1, 0);

    ServerInvoker* invoker = ServerInvoker::getInstance();
    invoker->setQrViewShown(true);
    m_showing = invoker->getQrPollRun();
    auto* controller = dynamic_cast<QRCodeLoginController*>(getController(true));
    if (!controller)
        return;
    controller->view = this;
    // The run begins once the first code is known, so that it polls for it.
    refreshCodeImage(codeImage, [controller] { controller->startQrLogin(); });
}

bool QRCodeLoginView::endEdit(bool cancel)
{
    stopPolling();
    return UControllerView::endEdit(cancel);
}

void QRCodeLoginView::stopPolling()
{
    if (m_showing == 0)
        return;
    ServerInvoker* invoker = ServerInvoker::getInstance();
    if (invoker->getQrPollRun() == m_showing)
        invoker->setQrViewShown(false);
}

void QRCodeLoginView::refreshCodeImage(UImage* image, std::function<void()> then)
{
    if (!image)
        return;
    // One request at a time: the code polled for is always the one shown.
    if (m_refreshing) {
        m_nextImage = image;
        m_next = std::move(then);
        return;
    }
    m_refreshing = true;
    struct Fetched {
        UString address;
        bool loads = false;
    };
    auto fetched = std::make_shared<Fetched>();
    runInBackground(
        [fetched]() {
            fetched->address = ServerInvoker::getInstance()->createQrCode();
            fetched->loads = LoginPages::isWebImageAddress(fetched->address)
                             && UImageManager::instance()->hasImage(fetched->address);
            return UValue(fetched->loads);
        },
        [this, image, fetched, then = std::move(then)](const UValue&) {
            if (!BaseUI::isObjectAlive(this, BaseUI::KindControllerView))
                return;
            m_refreshing = false;
            ULOG_DEBUG("The image code url is %s", fetched->address.c_str());
            if (fetched->loads) {
                image->setSrc(fetched->address);
                image->repaintNow();
            }
            if (then)
                then();
            if (m_nextImage) {
                UImage* next = m_nextImage;
                m_nextImage = nullptr;
                refreshCodeImage(next, std::move(m_next));
            }
        });
}

int QRCodeLoginView::onCodeImageClick(UShape* shape, void*)
{
    refreshCodeImage(dynamic_cast<UImage*>(shape), [this] {
        // A run that is still polling takes the new code by itself; an expired
        // one is started again.
        auto* controller = dynamic_cast<QRCodeLoginController*>(getController(true));
        if (controller && ServerInvoker::getInstance()->isQrExpired())
            controller->startQrLogin();
    });
    return 1;
}

void QRCodeLoginView::showExpired()
{
    if (!codeImage)
        return;
    codeImage->setSrc(UString("outtime.png"));
    codeImage->repaintNow();
}
