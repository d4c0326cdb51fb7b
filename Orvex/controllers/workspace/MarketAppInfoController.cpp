#include "MarketAppInfoController.h"

#include "AppContext.h"
#include "MarketApp.h"
#include "UtilFile.h"

U_IMPLEMENT_CLASS(MarketAppInfoController, UController)

U_BEGIN_ACTIONS(MarketAppInfoController, UController)
U_END_ACTIONS()

namespace {

constexpr std::time_t cacheLifetime = 43200;

} // namespace

MarketAppInfoController::MarketAppInfoController(MarketApp* model, bool owned)
{
    if (model)
        bindModel(model, owned);
}

MarketAppInfoController::~MarketAppInfoController() = default;

MarketApp* MarketAppInfoController::getMarketApp()
{
    return dynamic_cast<MarketApp*>(getModel(false));
}

UString MarketAppInfoController::getTabKey()
{
    MarketApp* app = getMarketApp();
    return app ? app->getId() : UString();
}

bool MarketAppInfoController::isCacheFileExpired(const UString& path, std::time_t now)
{
    if (path.isEmpty())
        return true;
    const uint64_t fileTime = Util::getFileModifyTime(path);
    if (fileTime == 0)
        return true;
    return now - Util::fileTimeToUnixTime(fileTime) > cacheLifetime;
}

UString MarketAppInfoController::cachePathFor(const UString& appId)
{
    return AppContext::getInstance()->getWorkPath() + UString("/temp/store/") + appId + UString(".json");
}
