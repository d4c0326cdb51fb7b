/*
 * Holds a market offer as named properties on top of App: each setter stores through setAttribute,
 * each getter reads the same name back through getText, getFlag or getInt. The two picture lists
 * are plain members outside that property store, so clone carries them over separately. Opening an
 * offer passes its address and id to a static method that touches no object, checks the address,
 * tries for a sign-on address and hands the result to the browser.
 */
#include "MarketApp.h"

#include "Log.h"
#include "MPTool.h"
#include "ServerInvoker.h"
#include "Util.h"

U_IMPLEMENT_CLASS_WITH(MarketApp, App, &MarketApp::create)

UObject* MarketApp::create()
{
    return new MarketApp;
}

uptr<UObject> MarketApp::clone()
{
    uptr<UObject> object = App::clone();
    auto* copy = dynamic_cast<MarketApp*>(object.get());
    // A null or differently typed base copy goes back as it is, without the offer's data.
    if (!copy)
        return object;
    static const char* const offerProperties[] = {
        "AppURL", "Slogan", "Detail", "Vendor", "AppEsc", "CanTry", "CanDirectTry", "Recommend", "RecommendCode",
        "MarketApp", "Appid",
    };
    // The list is kept by hand: a new offer property missing from it is lost in the copy. A
    // property that is unset here reads as Null and is skipped, so it stays unset in the copy
    // instead of becoming an empty value.
    for (const char* name : offerProperties) {
        const UValue value = getAttribute(UString(name), UValue());
        if (value.kind() != UValue::Null)
            copy->setAttribute(UString(name), value);
    }
    copy->caseScreenshots = caseScreenshots;
    copy->productImages = productImages;
    return object;
}

bool MarketApp::setAppURL(const UString& value)
{
    return setAttribute(UString("AppURL"), UValue(value));
}

UString MarketApp::getAppURL()
{
    return getText("AppURL");
}

bool MarketApp::setSlogan(const UString& value)
{
    return setAttribute(UString("Slogan"), UValue(value));
}

UString MarketApp::getSlogan()
{
    return getText("Slogan");
}

bool MarketApp::setDetail(const UString& value)
{
    return setAttribute(UString("Detail"), UValue(value));
}

UString MarketApp::getDetail()
{
    return getText("Detail");
}

bool MarketApp::setVendor(const UString& value)
{
    return setAttribute(UString("Vendor"), UValue(value));
}

UString MarketApp::getVendor()
{
    return getText("Vendor");
}

bool MarketApp::setAppEsc(const UString& value)
{
    return setAttribute(UString("AppEsc"), UValue(value));
}

UString MarketApp::getAppEsc()
{
    return getText("AppEsc");
}

bool MarketApp::setCanTry(bool value)
{
    return setAttribute(UString("CanTry"), UValue(value));
}

bool MarketApp::getCanTry()
{
    return getFlag("CanTry");
}

bool MarketApp::setCanDirectTry(bool value)
{
    return setAttribute(UString("CanDirectTry"), UValue(value));
}

bool MarketApp::getCanDirectTry()
{
    return getFlag("CanDirectTry");
}

bool MarketApp::setRecommend(int value)
{
    return setAttribute(UString("Recommend"), UValue(static_cast<int32_t>(value)));
}

int MarketApp::getRecommend()
{
    return getInt("Recommend");
}

bool MarketApp::setRecommendCode(const UString& value)
{
    return setAttribute(UString("RecommendCode"), UValue(value));
}

UString MarketApp::getRecommendCode()
{
    return getText("RecommendCode");
}

void MarketApp::openSsoUrl()
{
    openSsoAddress(getAppURL(), getId());
}

void MarketApp::openSsoAddress(const UString& url, const UString& id)
{
    // The offer's address comes from the service: nothing but a web page is opened,
    // and only for one is a sign-on token asked for.
    if (!Util::isWebAddress(url)) {
        ULOG_DEBUG("market app %s not opened: its address is no web address", id.c_str());
        return;
    }
    // Empty unless a user is signed in and the service gives a token and the identity
    // server; the token then goes only to that server.
    const UString signOn = ServerInvoker::getInstance()->getCasLoginUrl(url);
    const UString address = signOn.isEmpty() ? url : signOn;
    // Checked again because the address may now be the sign-on one, which the first check never
    // saw. A bad one ends the opening; there is no return to the plain address.
    if (!Util::isWebAddress(address)) {
        ULOG_DEBUG("market app %s not opened: the identity server's address is no web address", id.c_str());
        return;
    }
    MPTool::instance()->openUrlInBrowser(address, UString());
}
