#pragma once

// What the tests of the add-app dialog's pages read of them: the cards of a
// page of results.
#include "AppInfoView.h"
#include "AppSearchResultView.h"
#include "AppSearchView.h"

#include <string>
#include <vector>

namespace search_test {

// The ids on the cards of a search page's current page of results.
inline std::vector<std::string> cardIds(AppSearchView* view)
{
    std::vector<std::string> ids;
    if (!view || !view->getResultView())
        return ids;
    for (const auto& [index, item] : view->getResultView()->getItemCache())
        if (auto* card = dynamic_cast<AppInfoView*>(item))
            ids.push_back(card->getAppId().str());
    return ids;
}

// The card of the app on that page, or null.
inline AppInfoView* card(AppSearchView* view, const std::string& id)
{
    if (!view || !view->getResultView())
        return nullptr;
    for (const auto& [index, item] : view->getResultView()->getItemCache())
        if (auto* shown = dynamic_cast<AppInfoView*>(item); shown && shown->getAppId().str() == id)
            return shown;
    return nullptr;
}

} // namespace search_test
