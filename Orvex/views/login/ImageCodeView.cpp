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

U_IMPLEMENT_ABSTRACT_CLASS(ImageCodeView, LoginFormView)

uint32_t ImageCodeView::resendTickMs = 1000;

namespace {

const UString waitingImage("waiting.gif");

UString secondsToResend(int seconds)
{
    return ULocalization::tr(UString("SecondsToResend")).replace(UString("%d"), UString::format("%d", seconds));
}

} // namespace

ImageCodeView::ImageCodeView() = default;

ImageCodeView::~ImageCodeView()
{
    if (m_countdownTimer != 0) {
        if (BaseUI* service = BaseUI::current())
            service->killTimer(m_countdownTimer);
    }
}

UImage* ImageCodeView::addImageCodeImage(UFlowLayout* flow)
{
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
    auto fetched = std::make_shared<Fetched>();
    const uint64_t number = ++m_refreshes;
    runInBackground(
        [fetched]() {
            fetched->source = ImageCodeController::getImageCodeSource(fetched->key);
            fetched->loads = LoginPages::isWebImageAddress(fetched->source)
                             && UImageManager::instance()->hasImage(fetched->source);
            return UValue(fetched->loads);
        },
        [this, image, fetched, number](const UValue&) {
            if (!BaseUI::isObjectAlive(this, BaseUI::KindControllerView) || number != m_refreshes)
                return;
            auto* controller = dynamic_cast<ImageCodeController*>(getController(true));
            if (!controller)
                return;
            ULOG_DEBUG("The image code url is %s", fetched->source.c_str());
            controller->captchaKey = fetched->key;
            image->setSrc(fetched->loads ? fetched->source : waitingImage);
            image->setAnchor(7);
            image->repaintNow();
        });
}

int ImageCodeView::onCodeRequestEvent(const UString& name, const UValue& value, const UString& buttonId)
{
    if (name == "sendSmsCode_OK") {
        LoginPages::showBox(ULocalization::tr(UString("SmsCodeHasSend")) + value.toString(), BaseUI::BoxInformation);
        startResendCountdown(buttonId);
        return 1;
    }
    if (name == "sendSmsCode_Fail") {
        LoginPages::showBox(UString("SmsCodeSendFail"), BaseUI::BoxInformation);
        if (auto* button = dynamic_cast<UButton*>(findChild(UString("#") + buttonId, true)))
            button->setDisabled(false);
        return 1;
    }
    return 0;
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
    if (m_countdownTimer != 0)
        service->killTimer(m_countdownTimer);
    // The timer dies with its last tick; the view may die first.
    m_countdownTimer = service->setTimer(resendTickMs, [this, buttonId]() {
        if (!BaseUI::isObjectAlive(this, BaseUI::KindControllerView))
            return false;
        const bool goesOn = onResendTick(buttonId);
        if (!goesOn)
            m_countdownTimer = 0;
        return goesOn;
    });
}

bool ImageCodeView::onResendTick(const UString& buttonId)
{
    auto* button = dynamic_cast<UButton*>(findChild(UString("#") + buttonId, true));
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
