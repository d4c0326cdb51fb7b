#include "MarketApp.h"

U_IMPLEMENT_CLASS_WITH(MarketApp, App, &MarketApp::create)

UObject* MarketApp::create()
{
    return new MarketApp;
}

bool MarketApp::setAppURL(const UString& value)
{
    return setAttribute(UString("AppURL"), UValue(value));
}

bool MarketApp::setSlogan(const UString& value)
{
    return setAttribute(UString("Slogan"), UValue(value));
}

bool MarketApp::setDetail(const UString& value)
{
    return setAttribute(UString("Detail"), UValue(value));
}

bool MarketApp::setVendor(const UString& value)
{
    return setAttribute(UString("Vendor"), UValue(value));
}

bool MarketApp::setAppEsc(const UString& value)
{
    return setAttribute(UString("AppEsc"), UValue(value));
}

bool MarketApp::setCanTry(bool value)
{
    return setAttribute(UString("CanTry"), UValue(value));
}

bool MarketApp::setCanDirectTry(bool value)
{
    return setAttribute(UString("CanDirectTry"), UValue(value));
}

bool MarketApp::setRecommend(int value)
{
    return setAttribute(UString("Recommend"), UValue(static_cast<int32_t>(value)));
}

bool MarketApp::setRecommendCode(const UString& value)
{
    return setAttribute(UString("RecommendCode"), UValue(value));
}
