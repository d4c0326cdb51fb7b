#include "LoginPages.h"

#include "App.h"
#include "AppContext.h"
#include "AppManager.h"
#include "BaseUI.h"
#include "LoginDigestStore.h"

bool LoginPages::isAnyAppBusy()
{
    bool busy = false;
    AppManager::getInstance()->forEachApp([&busy](App* app) {
        busy = !app->getInternal() && (app->isStarting() || (app->getStatus() & 0xFF00u) != 0);
        return !busy;
    });
    return busy;
}

void LoginPages::showBox(const UString& text, int kind)
{
    if (BaseUI* service = BaseUI::getInstance())
        service->showBox(text, kind, nullptr, nullptr);
}

bool LoginPages::isWebImageAddress(const UString& address)
{
    const UString lower = address.trim().toLower();
    return lower.startsWith("http://") || lower.startsWith("https://");
}

void LoginPages::forgetRememberedLogin()
{
    const UString user = AppContext::getInstance(true)->getSetting(UString("LastLoginUser")).toString();
    if (!user.isEmpty())
        LoginDigestStore::create()->remove(user);
}
