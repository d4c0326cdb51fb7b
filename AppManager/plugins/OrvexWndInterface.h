#pragma once

#include "UString.h"

#include <functional>
#include <map>

class UView;

// The twelve services of the main window that a native plug-in may call, through the
// host object it is given (OrvexImp). Plug-ins are built apart from the program and
// call these through the virtual table, so the order of the operations below is part
// of the plug-in interface: a new operation goes at the end, none is ever moved.
//
// No data and no virtual destructor: nothing is ever deleted through this type (the
// main window implements it as a secondary base, the host object lives for the
// process), and a destructor would take slots of the table.
class OrvexWndInterface {
public:
    // The callbacks are those of the service client's matching calls.
    using TextCallback = std::function<void(int code, const UString& text)>;
    using ResultCallback = std::function<void(int code)>;
    using RestCallback = std::function<void(int code, UString answer)>;
    using Parameters = std::map<UString, UString>;

    // 1. Pushes the view onto the main window's navigation view; the flag is not used.
    virtual bool pushView(UView* view, int flag) = 0;
    // 2. With no tab current, selects the remembered previous tab (and forgets it).
    virtual bool restorePreviousTab() = 0;
    // 3. Forgets the remembered previous tab.
    virtual void forgetPreviousTab() = 0;
    // 4. Whether an app that is not internal is starting or busy; the argument is not used.
    virtual bool isAppBusy(void* unused) = 0;
    // 5. A password login; the callback gets the code and the challenge text.
    virtual void loginAsync(const UString& account, const UString& password, TextCallback callback) = 0;
    // 6. Reads a login answer: 0, -1 or -2, with the service's message.
    virtual int parseLoginResponse(const UString& reply, UString& message) = 0;
    // 7. After a login attempt, as the service client does it.
    virtual void afterLogin(int result, const UString& account) = 0;
    // 8. A call of the service's REST interface; the callback gets the answer text.
    virtual void callRestAsync(const UString& path, const Parameters& parameters, RestCallback callback) = 0;
    // 9. The localized text of the key with the error code.
    virtual UString formatErrorText(const UString& key, int code) = 0;
    // 10. A login with a one-time password.
    virtual void dynamicLoginAsync(const UString& account, const UString& password, ResultCallback callback) = 0;
    // 11. Asks the service to send an SMS code; the callback gets the answer's extra text.
    virtual void sendSmsCodeAsync(const UString& contact, const UString& captcha, const UString& captchaKey,
                                  const UString& type, UString validateUser, TextCallback callback) = 0;
    // 12. The captcha image's address; its time stamp, the captcha key of the SMS
    //     request, goes to the argument.
    virtual UString getCaptchaImageUrl(UString& timeStamp) = 0;

protected:
    OrvexWndInterface() = default;
    ~OrvexWndInterface() = default;
    OrvexWndInterface(const OrvexWndInterface&) = default;
    OrvexWndInterface& operator=(const OrvexWndInterface&) = default;
};
