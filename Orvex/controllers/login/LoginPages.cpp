/*
 * Small stateless helpers that let the login pages share one busy test, one way to show boxes, one
 * rule for web addresses and one way to read the model.
 */
#include "LoginPages.h"

#include "App.h"
#include "AppManager.h"
#include "BaseUI.h"
#include "Log.h"
#include "MPTool.h"
#include "UController.h"
#include "UModel.h"

bool LoginPages::isAnyAppBusy()
{
    return AppManager::getInstance()->hasActiveApps();
}

void LoginPages::showBox(const UString& text, int kind)
{
    // Without a BaseUI instance the text is dropped silently.
    if (BaseUI* service = BaseUI::getInstance())
        service->showBox(text, kind, nullptr, nullptr);
}

bool LoginPages::isWebImageAddress(const UString& address)
{
    const UString lower = address.trim().toLower();
    return lower.startsWith("http://") || lower.startsWith("https://");
}

bool LoginPages::openWebPage(const UString& address)
{
    if (!isWebImageAddress(address)) {
        // Whatever it was stays out of the log: it came from the service.
        ULOG_WARN("a page of the service was not opened: not a web address");
        return false;
    }
    return MPTool::instance()->openUrlInBrowser(address, UString());
}

UString LoginPages::modelText(UController* page, const char* key)
{
    // A key never set reads as empty text.
    return page->getModel(true)->getAttribute(UString(key), UValue(UString())).toString();
}
