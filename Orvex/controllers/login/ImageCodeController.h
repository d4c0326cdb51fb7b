#pragma once

#include "UController.h"

// The base of the pages that send a code by SMS once the user typed the
// characters of an image code (the verification page, the quick login): the
// key of the image code on screen, sent with the request so that only the
// characters of the image shown last are taken, and the answer of the last
// code request.
//
// The page's view fetches image codes in the background (getImageCodeSource)
// and hands the key of the one it shows to captchaKey.
//
// UI thread, except getImageCodeSource.
class ImageCodeController : public UController {
public:
    ImageCodeController();
    ~ImageCodeController() override;

    // The image-code rule: the address of a new captcha image of the identity
    // server; its key (the time in milliseconds) goes to `key`. Any thread; it
    // may ask the service for the identity server's address.
    static UString getImageCodeSource(UString& key);

    // Empty until an image code is on screen.
    UString captchaKey;
    // The answer ("extinfo") of the last successful code request.
    UString lastSmsAnswer;
};
