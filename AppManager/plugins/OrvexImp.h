#pragma once

#include "OrvexWndInterface.h"

#include <atomic>

class AppContext;
class BaseUI;

// The host object a native plug-in receives from "init": one per process, made by the
// first Plugin::loadNativePlugin and never destroyed. It forwards each of the twelve
// operations to the main window; without a window each answers a fixed default (false,
// -1, nothing, an empty text, the bare localized text of formatErrorText) and a
// callback handed in is dropped without being called.
//
// The window is the main window of the UI service when the host is made; the main
// window binds itself (bindWindow) when it is built later and unbinds itself when it
// goes, so a plug-in that calls after the program's end meets the defaults, never a
// freed window.
class OrvexImp final : public OrvexWndInterface {
public:
    // The host, made on the first call.
    static OrvexImp* obtain();
    // The host when it was made; never makes it.
    static OrvexImp* current();
    // The window calls are forwarded to (null: none). Any thread.
    static void bindWindow(OrvexWndInterface* window);
    OrvexWndInterface* getWindow() const { return window.load(); }

    bool pushView(UView* view, int flag) override;
    bool restorePreviousTab() override;
    void forgetPreviousTab() override;
    bool isAppBusy(void* unused) override;
    void loginAsync(const UString& account, const UString& password, TextCallback callback) override;
    int parseLoginResponse(const UString& reply, UString& message) override;
    void afterLogin(int result, const UString& account) override;
    void callRestAsync(const UString& path, const Parameters& parameters, RestCallback callback) override;
    UString formatErrorText(const UString& key, int code) override;
    void dynamicLoginAsync(const UString& account, const UString& password, ResultCallback callback) override;
    void sendSmsCodeAsync(const UString& contact, const UString& captcha, const UString& captchaKey,
                          const UString& type, UString validateUser, TextCallback callback) override;
    UString getCaptchaImageUrl(UString& timeStamp) override;

private:
    explicit OrvexImp(OrvexWndInterface* mainWindow) : window(mainWindow) {}
    ~OrvexImp() = default;

    std::atomic<OrvexWndInterface*> window;    // not owned
};

// The form of the "init" every native plug-in exports (C linkage, found by that name):
// the plug-in's base folder, the application context, the UI service, the caller's
// data and the host. Its answer is kept as the plug-in's init result; the shell goes
// on with the plug-in's other entry points only when it is 1.
extern "C" {
using OrvexPluginInit = int (*)(UString basePath, AppContext* context, BaseUI* ui, void* data, OrvexImp* host);
}
