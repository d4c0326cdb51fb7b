// The home view's banners: the service's banner settings and images fetched on
// a task (after a login, a logout, a change notice or a pushed banner change)
// unless the registry value "BannerFlag" switches them off; the new set goes to
// the home view's carousel.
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
            // The home view takes the configuration over; one nobody took goes here.
            BannerConfig* banners = config.release();
            if (!sendEvent(UString("updateBanners"), UValue(static_cast<const void*>(banners))))
                delete banners;
        }));
    return 1;
}
