// The banner download for the home view's carousel: the service's banner
// settings and images fetched on a task, the new set handed to the home view.
#include "MainController.h"

#include "BannerConfig.h"
#include "BaseUI.h"
#include "MPTool.h"
#include "ServerInvoker.h"
#include "UICallback.h"

int MainController::fetchBanners()
{
    if (MPTool::instance()->readRegistry(UString("BannerFlag"), UString("Orvex")).toString() == "1")
        return 1;
    ServerInvoker::getInstance()->asyncDownloadBanners(
        ifAlive(this, BaseUI::KindController, [this](int code, uptr<BannerConfig> config) {
            if (code != 0 || !config) {
                sendEvent(UString("updateBanners"), UValue::null());
                return;
            }
            // The home view takes the configuration over.
            sendEvent(UString("updateBanners"), UValue(static_cast<const void*>(config.release())));
        }));
    return 1;
}
