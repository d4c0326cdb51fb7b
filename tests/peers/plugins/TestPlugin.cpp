// A native plug-in for the tests: records what "init" receives, then calls each of the
// host's twelve services once, in their order.
#include "OrvexImp.h"
#include "PluginProbe.h"

// Copies its arguments into the caller's PluginProbe, then drives the host through its
// OrvexWndInterface base and stores what each service answers in the same probe. A null probe ends
// the call with -2 before anything is recorded, and a null host still leaves the arguments
// recorded but skips the services.
extern "C" __attribute__((visibility("default"))) int init(UString basePath, AppContext* context, BaseUI* ui,
                                                           void* data, OrvexImp* host)
{
    auto* probe = static_cast<PluginProbe*>(data);
    if (!probe)
        return -2;
    ++probe->calls;
    probe->basePath = basePath;
    probe->context = context;
    probe->ui = ui;
    probe->host = host;
    if (!host)
        return probe->answer;

    OrvexWndInterface* services = host;
    probe->pushed = services->pushView(nullptr, 7);
    probe->restored = services->restorePreviousTab();
    services->forgetPreviousTab();
    probe->busy = services->isAppBusy(probe);
    // This callback and the later ones hold the raw probe pointer and append their code whenever
    // the host runs them, so the probe has to outlive them. Their order in callbackCodes is the
    // order of the calls back, not of the requests.
    services->loginAsync(UString("account"), UString("secret"),
                         [probe](int code, const UString&) { probe->callbackCodes.push_back(code); });
    probe->parsed = services->parseLoginResponse(UString("reply"), probe->parsedMessage);
    services->afterLogin(3, UString("account"));
    services->callRestAsync(UString("api/path"), {{UString("key"), UString("value")}},
                            [probe](int code, UString) { probe->callbackCodes.push_back(code); });
    probe->errorText = services->formatErrorText(UString("CollectingOK"), 42);
    services->dynamicLoginAsync(UString("account"), UString("123456"),
                                [probe](int code) { probe->callbackCodes.push_back(code); });
    services->sendSmsCodeAsync(UString("contact"), UString("captcha"), UString("key"), UString("type"),
                               UString("user"),
                               [probe](int code, const UString&) { probe->callbackCodes.push_back(code); });
    probe->captchaUrl = services->getCaptchaImageUrl(probe->captchaStamp);
    return probe->answer;
}
