/*
 * Holds the process-wide host object and passes plug-in calls on to the main window. obtain makes
 * the host once, bindWindow exchanges the window behind it, and each forwarding method reads that
 * window afresh, so plug-ins can keep one host pointer while windows come and go.
 */
#include "OrvexImp.h"

#include "BaseUI.h"
#include "ULocalization.h"
#include "UWnd.h"

#include <mutex>

namespace {

// Atomic so that current() can read it without going through the once flag; it stays null until
// obtain() has run.
std::atomic<OrvexImp*> theHost {nullptr};
std::once_flag hostMade;

} // namespace

OrvexImp* OrvexImp::obtain()
{
    // Concurrent first callers wait here until the host is stored, so none of them gets null. With
    // no main window yet, or one that lacks the interface, the cast gives null and the host starts
    // unbound.
    std::call_once(hostMade, [] {
        // Never deleted: plug-ins keep the pointer for as long as they stay mapped,
        // which is until the process ends.
        auto* mainWindow = dynamic_cast<OrvexWndInterface*>(BaseUI::getMainWnd());
        theHost.store(new OrvexImp(mainWindow));
    });
    return theHost.load();
}

OrvexImp* OrvexImp::current()
{
    return theHost.load();
}

void OrvexImp::bindWindow(OrvexWndInterface* window)
{
    // The host is made first if need be, so a window bound before any plug-in is loaded is not
    // lost. The value stored here replaces whatever window the constructor found.
    obtain()->window.store(window);
}

bool OrvexImp::pushView(UView* view, int flag)
{
    // The pointer is read once into a local: with a second read, bindWindow(nullptr) on another
    // thread could turn it null between the test and the call. The other operations do the same.
    OrvexWndInterface* target = window.load();
    return target ? target->pushView(view, flag) : false;
}

bool OrvexImp::restorePreviousTab()
{
    OrvexWndInterface* target = window.load();
    return target ? target->restorePreviousTab() : false;
}

void OrvexImp::forgetPreviousTab()
{
    if (OrvexWndInterface* target = window.load())
        target->forgetPreviousTab();
}

bool OrvexImp::isAppBusy(void* unused)
{
    OrvexWndInterface* target = window.load();
    return target ? target->isAppBusy(unused) : false;
}

// The callbacks come by value: the window gets a copy, and the one received is
// destroyed when the operation returns, whether or not a window took it.
void OrvexImp::loginAsync(const UString& account, const UString& password, TextCallback callback)
{
    if (OrvexWndInterface* target = window.load())
        target->loginAsync(account, password, callback);
}

int OrvexImp::parseLoginResponse(const UString& reply, UString& message)
{
    OrvexWndInterface* target = window.load();
    // Without a window `message` keeps the caller's text.
    return target ? target->parseLoginResponse(reply, message) : -1;
}

void OrvexImp::afterLogin(int result, const UString& account)
{
    if (OrvexWndInterface* target = window.load())
        target->afterLogin(result, account);
}

void OrvexImp::callRestAsync(const UString& path, const Parameters& parameters, RestCallback callback)
{
    if (OrvexWndInterface* target = window.load())
        target->callRestAsync(path, parameters, callback);
}

UString OrvexImp::formatErrorText(const UString& key, int code)
{
    if (OrvexWndInterface* target = window.load())
        return target->formatErrorText(key, code);
    // The code does not appear in this fallback text.
    return ULocalization::tr(key);
}

void OrvexImp::dynamicLoginAsync(const UString& account, const UString& password, ResultCallback callback)
{
    if (OrvexWndInterface* target = window.load())
        target->dynamicLoginAsync(account, password, callback);
}

void OrvexImp::sendSmsCodeAsync(const UString& contact, const UString& captcha, const UString& captchaKey,
                                const UString& type, UString validateUser, TextCallback callback)
{
    if (OrvexWndInterface* target = window.load())
        target->sendSmsCodeAsync(contact, captcha, captchaKey, type, validateUser, callback);
}

UString OrvexImp::getCaptchaImageUrl(UString& timeStamp)
{
    OrvexWndInterface* target = window.load();
    // Without a window `timeStamp` is left as the caller passed it.
    return target ? target->getCaptchaImageUrl(timeStamp) : UString();
}
