#pragma once

#include "UControllerView.h"

#include <cstdint>

class UEdit;
class UFlowLayout;
class UImage;
class UText;

// The base of the pages that send a code by SMS once the user typed an image
// code (SmsCodeView, DynamicLoginView): the image-code image and its
// refresh, and the countdown on the code button after a code was sent.
//
// Image codes come in the background: the captcha address and its key from
// the controller's image-code rule, the picture from the image cache (web
// addresses only). Only the newest refresh shows; its key goes to the
// controller (ImageCodeController::captchaKey) as the picture appears, so that
// the key sent is always that of the picture on screen. A picture that does
// not load shows as "waiting.gif"; a click on it tries again.
//
// The countdown: the button reads "60 Seconds To Resend", disabled, then one
// second less at each tick of a UI timer; after the 60th tick it reads
// "Resend", enabled, and a new image code is shown (the last one is used up).
//
// UI thread only.
class ImageCodeView : public UControllerView {
    U_DECLARE_CLASS(ImageCodeView)
public:
    static constexpr int resendSeconds = 60;
    // The countdown's tick in milliseconds (tests shorten it).
    static uint32_t resendTickMs;

    ~ImageCodeView() override;

    // Base, then a new image code on imageCodeImage.
    void onActivated() override;

    // A new image code onto the image (null: nothing).
    void refreshImageCode(UImage* image);
    // The image's "click": a new image code on it; 1.
    int onImageClick(UShape* shape, void* data);
    // A code was sent: the countdown on the button of the ID starts again.
    void startResendCountdown(const UString& buttonId);
    // One tick of the countdown; false ends its timer.
    bool onResendTick(const UString& buttonId);

    // Seconds left until a new code may be asked for.
    int countdown = resendSeconds;
    // Owned by the view's tree; null until the view built it.
    UImage* imageCodeImage = nullptr;

protected:
    static constexpr int32_t rowHeight = 30;
    // Wide enough for the longest label of the shipped languages.
    static constexpr int32_t labelWidth = 150;

    ImageCodeView();
    // A label of the given width (0: its natural width), its text right-aligned.
    static UText* makeLabel(const UString& key, int32_t width);
    // An edit of 200 whose ID names the model key it writes.
    static UEdit* makeEdit(const UString& id);
    // Enter in the edit (once its text is in the model) runs the action, as
    // the page's default button does.
    void runOnEnter(UEdit* edit, const UString& action);
    // The image-code image (ID "codeimage", 120 x 40, "waiting.gif" until the
    // first code) as the next item of the flow.
    UImage* addImageCodeImage(UFlowLayout* flow);

private:
    // The number of the newest refresh: older ones arrive to no effect.
    uint64_t m_refreshes = 0;
    uint32_t m_countdownTimer = 0;
};
