// The home view's banners: fetched from the service (after a login, a logout,
// a change notice or a pushed banner change) unless the registry value
// "BannerFlag" switches them off.
#include "MainController.h"

#include "BannerConfig.h"
#include "BaseUI.h"
#include "Log.h"
#include "MPTool.h"
#include "ServerInvoker.h"
#include "UTask.h"
#include "UTaskManager.h"

int MainController::fetchBanners()
{
    if (MPTool::instance()->readRegistry(UString("BannerFlag"), UString("Orvex")).toString() == "1")
        return 1;
    UTaskManager* tasks = UTaskManager::getInstance();
    if (!tasks)
        return 1;
    tasks->addTask(std::make_unique<UTask>([this](UTask*) {
        uptr<BannerConfig> config;
        const int code = ServerInvoker::getInstance()->downloadBanners(config);
        auto shared = std::make_shared<uptr<BannerConfig>>(std::move(config));
        BaseUI::postIfAlive(
            this, BaseUI::KindController,
            [this, code, shared] {
                if (code != 0 || !*shared) {
                    sendEvent(UString("updateBanners"), UValue::null());
                    return;
                }
                // The home view takes the configuration; one nobody took goes here.
                BannerConfig* banners = shared->release();
                if (!sendEvent(UString("updateBanners"), UValue(static_cast<const void*>(banners))))
                    delete banners;
            },
            false);
        return code == 0 ? UTask::Finished : UTask::Failed;
    }));
    return 1;
}
