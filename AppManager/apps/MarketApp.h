#pragma once

#include "App.h"

#include <vector>

// An app the market offers and the user has not installed: an App with the offer's
// web address, texts, trial flags and recommendation, and the pictures of its cases
// and product. AppManager::createMarketApp fills it from a record of the service's
// market lists; the market views read it.
class MarketApp : public App {
    U_DECLARE_CLASS(MarketApp)
public:
    static UObject* create();

    // The app's copy through its descriptor (App::clone), with what no descriptor
    // holds: the offer's properties, its market flag and service app id, and both
    // picture lists.
    uptr<UObject> clone() override;

    // Each pair stores and reads one named property ("AppURL", "Slogan", "Detail",
    // "Vendor", "AppEsc", "CanTry", "CanDirectTry", "Recommend", "RecommendCode"); an
    // unset property reads as "", false or 0.
    virtual bool setAppURL(const UString& value);
    virtual UString getAppURL();
    virtual bool setSlogan(const UString& value);
    virtual UString getSlogan();
    virtual bool setDetail(const UString& value);
    virtual UString getDetail();
    virtual bool setVendor(const UString& value);
    virtual UString getVendor();
    virtual bool setAppEsc(const UString& value);
    virtual UString getAppEsc();
    virtual bool setCanTry(bool value);
    virtual bool getCanTry();
    virtual bool setCanDirectTry(bool value);
    virtual bool getCanDirectTry();
    virtual bool setRecommend(int value);
    virtual int getRecommend();
    virtual bool setRecommendCode(const UString& value);
    virtual UString getRecommendCode();

    // Opens the offer's "AppURL" in the desktop's default browser: for a signed-in
    // user through the identity service's sign-on address, which carries a fresh
    // token; otherwise as it is. Blocks for the token request, so a UI caller blocks
    // its thread for it. Only an http or https address is opened.
    virtual void openSsoUrl();
    // The same for an offer's address and id (for the log) copied off the object, so
    // that a worker can open it while the offer itself may go.
    static void openSsoAddress(const UString& url, const UString& id);

    std::vector<UString> caseScreenshots;
    std::vector<UString> productImages;
};
