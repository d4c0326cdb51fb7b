#include "KirraAppController.h"

#include "App.h"
#include "AppContext.h"
#include "ServerInvoker.h"

#include <filesystem>
#include <system_error>

// Registered under the app controller as its base, as the tile's lookup by
// class name expects, though the class derives from the Java controller.
U_IMPLEMENT_CLASS(KirraAppController, AppController)

U_BEGIN_ACTIONS(KirraAppController, JavaAppController)
U_END_ACTIONS()

bool KirraAppController::getContextMenuItems(UShape* item, std::vector<UMenuItem>& items)
{
    if (!JavaAppController::getContextMenuItems(item, items))
        return false;
    App* app = getApp();
    if (!app || (app->getStatus() & 0x1))
        return true;
    const UString version = app->getProductVersion();
    if (version.isEmpty() || version.startsWith("6") || app->getCategory().toLower() == "kirra cloud") {
        items.emplace_back(UString("AppRunAsAdmin"), UString());
        const UString binding = AppContext::getInstance(true)->getWorkPath() + "/apps/Orvex_Agent/agent/bindingUI.jar";
        std::error_code error;
        if (ServerInvoker::getInstance()->isLoggedIn() && std::filesystem::is_regular_file(binding.str(), error))
            items.emplace_back(UString("BindKVOUser"), UString());
    }
    items.emplace_back(UString("AppClearCache"), UString());
    return true;
}
