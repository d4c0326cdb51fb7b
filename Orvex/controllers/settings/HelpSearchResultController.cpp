/*
 * Turns a chosen hit into an article page: onNotify checks the pointer, openHelpInfo starts the
 * load and hands the page over to be shown.
 */
#include "HelpSearchResultController.h"

#include "HelpInfoController.h"

HelpSearchResultController::HelpSearchResultController() = default;

HelpSearchResultController::~HelpSearchResultController() = default;

int HelpSearchResultController::onNotify(const UString& name, const UValue& value)
{
    const auto* hit = static_cast<const HelpInfo*>(value.kind() == UValue::Pointer ? value.toPointer() : nullptr);
    if (name == "openHelpInfo" && hit)
        openHelpInfo(HelpInfo(*hit));
    return execAction(name);
}

void HelpSearchResultController::openHelpInfo(const HelpInfo& hit)
{
    auto article = std::make_unique<HelpInfoController>();
    // Loaded before it is shown, because the page's tab key contains the id that load stores.
    article->load(hit);
    uptr<UController> page(article.release());
    // A page nobody shows goes at once.
    showController(page, UString("HelpInfo"), PlaceByController);
}
