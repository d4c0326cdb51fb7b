/*
 * Fetches image codes in the background and runs the wait between two SMS codes. Each fetch has a
 * number, and its answer counts only while that number is the newest. The wait is one timer, its
 * id in m_countdownTimer (0: none), which startResendCountdown replaces, the last tick clears and
 * the destructor stops. The end of the wait leads back to a new fetch.
 */
#include "ImageCodeView.h"

#include "BaseUI.h"
#include "ImageCodeController.h"
#include "Log.h"
#include "LoginPages.h"
#include "UButton.h"
#include "UEdit.h"
#include "UFlowLayout.h"
#include "UImage.h"
#include "UImageManager.h"
#include "ULocalization.h"
#include "UTaskManager.h"
#include "UText.h"

#include <memory>

U_IMPLEMENT_ABSTRACT_CLASS(ImageCodeView, UControllerView)

uint32_t ImageCodeView::resendTickMs = 1000;

namespace {

const UString waitingImage("waiting.gif");

// The number replaces "%d" in the translated text, which is never used as a format itself; a
// translation without "%d" simply shows no number.
UString secondsToResend(int seconds)
{
    return ULocalization::tr(UString("SecondsToResend")).replace(UString("%d"), UString::format("%d", seconds));
}

} // namespace

ImageCodeView::ImageCodeView()
    : UControllerView(UString())
{
    // A white card with a light frame, as the password login's panel (square:
    // a rounded background would be a child, which the flow would place).
    setFill(static_cast<int32_t>(0xFFFFFFFFu));
    setStroke(static_cast<int32_t>(0xFFD3D3D3u));
}

ImageCodeView::~ImageCodeView()
{
    // Stops a countdown that is still running. If there is no current service, the tick's own
    // isObjectAlive check keeps it off the destroyed view.
    if (m_countdownTimer != 0) {
        if (BaseUI* service = BaseUI::current())
            service->killTimer(m_countdownTimer);
    }
}

UText* ImageCodeView::makeLabel(const UString& key, int32_t width)
{
    auto* label = new UText(key);
    if (width > 0)
        label->setWidth(width);
    label->setHeight(rowHeight);
    label->setTextAnchor(UString("end"));
    label->setLineAnchor(UString("middle"));
    return label;
}

UEdit* ImageCodeView::makeEdit(const UString& id)
{
    auto* edit = new UEdit();
    edit->setID(id);
    edit->setWidth(200)->setHeight(rowHeight);
    return edit;
}

void ImageCodeView::runOnEnter(UEdit* edit, const UString& action)
{
    edit->addEventHandler(UString("keydown"), [this, action](UShape*, void*) {
        // Posted rather than run at once, so that the handling of the key ends first. The
        // controller is looked up when the posted call runs; without one nothing happens.
        BaseUI::postIfAlive(
            this, BaseUI::KindControllerView,
            [this, action] {
                if (UController* controller = getController(true))
                    controller->execAction(action);
            },
            false);
        return 1;
    });
}

UImage* ImageCodeView::addImageCodeImage(UFlowLayout* flow)
{
    // Kept for onActivated. In a view that never calls this method it stays null, and
    // refreshImageCode then does nothing.
    imageCodeImage = new UImage(waitingImage);
    imageCodeImage->setID(UString("codeimage"));
    imageCodeImage->setWidth(120)->setHeight(40);
    imageCodeImage->setAnchor(7);
    imageCodeImage->setCursorID(1);
    imageCodeImage->addEventHandler(UString("click"),
                                    [this](UShape* shape, void* data) { return onImageClick(shape, data); });
    flow->addItem(imageCodeImage);
    return imageCodeImage;
}

void ImageCodeView::onActivated()
{
    UControllerView::onActivated();
    refreshImageCode(imageCodeImage);
}

int ImageCodeView::onImageClick(UShape* shape, void*)
{
    refreshImageCode(dynamic_cast<UImage*>(shape));
    return 1;
}

void ImageCodeView::refreshImageCode(UImage* image)
{
    if (!image)
        return;
    struct Fetched {
        UString source;
        UString key;
        bool loads = false;
    };
    // Shared by both steps, so it lives until the later one is done. The background step only
    // writes it and the UI step reads it afterwards, so it needs no lock.
    auto fetched = std::make_shared<Fetched>();
    // If refresh 6 answers before refresh 5, the late 5 no longer equals m_refreshes and is
    // dropped.
    const uint64_t number = ++m_refreshes;
    runInBackground(
        [fetched]() {
            fetched->source = ImageCodeController::getImageCodeSource(fetched->key);
            // The address is checked first, so the image manager is asked for web addresses only.
            // Asking it here keeps a slow answer off the UI thread.
            fetched->loads = LoginPages::isWebImageAddress(fetched->source)
                             && UImageManager::instance()->hasImage(fetched->source);
            return UValue(fetched->loads);
        },
        [this, image, fetched, number](const UValue&) {
            // The alive check has to come first: m_refreshes is a member and may be read only
            // while the view exists. The image belongs to the view's tree.
            if (!BaseUI::isObjectAlive(this, BaseUI::KindControllerView) || number != m_refreshes)
                return;
            auto* controller = dynamic_cast<ImageCodeController*>(getController(true));
            if (!controller)
                return;
            ULOG_DEBUG("The image code url is %s", fetched->source.c_str());
            // The key is taken over even when the picture did not load and the waiting image
            // shows.
            controller->captchaKey = fetched->key;
            image->setSrc(fetched->loads ? fetched->source : waitingImage);
            image->setAnchor(7);
            image->repaintNow();
        });
}

void ImageCodeView::startResendCountdown(const UString& buttonId)
{
    if (auto* button = dynamic_cast<UButton*>(findChild(UString("#") + buttonId, true))) {
        button->setText(secondsToResend(resendSeconds));
        button->setDisabled(true);
    }
    relayout();
    countdown = resendSeconds;
    BaseUI* service = BaseUI::getInstance();
    // An earlier timer left running would lower the same countdown too, and the seconds would pass
    // at double speed.
    if (m_countdownTimer != 0)
        service->killTimer(m_countdownTimer);
    // The timer dies with its last tick; the view may die first.
    m_countdownTimer = service->setTimer(resendTickMs, [this, buttonId]() {
        if (!BaseUI::isObjectAlive(this, BaseUI::KindControllerView))
            return false;
        const bool goesOn = onResendTick(buttonId);
        // Returning false ends the timer, so its id is forgotten here; otherwise the destructor or
        // the next start would try to stop a timer that is gone.
        if (!goesOn)
            m_countdownTimer = 0;
        return goesOn;
    });
}

bool ImageCodeView::onResendTick(const UString& buttonId)
{
    // Looked up by ID at each tick, so no pointer to the button is held between ticks. Without a
    // button the seconds still run down.
    auto* button = dynamic_cast<UButton*>(findChild(UString("#") + buttonId, true));
    // Lowered before the test: from 60, the 59th tick shows 1 and the 60th finds 0 and ends the
    // wait.
    --countdown;
    if (countdown > 0) {
        if (button)
            button->setText(secondsToResend(countdown));
        return true;
    }
    if (button) {
        button->setText(UString("Resend"));
        button->setDisabled(false);
    }
    refreshImageCode(dynamic_cast<UImage*>(findChild(UString("#codeimage"), true)));
    relayout();
    return false;
}
