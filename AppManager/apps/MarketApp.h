#pragma once

#include "App.h"

#include <vector>

// An app offered by the market: an App with the market's texts and pictures.
class MarketApp : public App {
    U_DECLARE_CLASS(MarketApp)
public:
    static UObject* create();

    bool setAppURL(const UString& value);
    bool setSlogan(const UString& value);
    bool setDetail(const UString& value);
    bool setVendor(const UString& value);
    bool setAppEsc(const UString& value);
    bool setCanTry(bool value);
    bool setCanDirectTry(bool value);
    bool setRecommend(int value);
    bool setRecommendCode(const UString& value);

    std::vector<UString> caseScreenshots;
    std::vector<UString> productImages;
};
