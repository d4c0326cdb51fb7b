#include "AppManager.h"

#include "App.h"

namespace {

bool holds(const UString& text, const UString& key)
{
    return text.str().find(key.str()) != std::string::npos;
}

} // namespace

bool AppManager::matchMarketSearchText(App* app, const UString& key, std::vector<App*>& matches)
{
    if (!app || app->getInternal())
        return true;
    bool found = holds(app->getNameHans(), key) || holds(app->getNameHant(), key) || holds(app->getNameEng(), key)
                 || holds(app->getDescriptionHans(), key) || holds(app->getDescriptionHant(), key)
                 || holds(app->getDescriptionEng(), key);
    if (!found && app->getMarketApp()) {
        for (const char* name : {"Slogan", "Vendor", "Detail"}) {
            if (holds(app->getAttribute(UString(name)).toString(), key)) {
                found = true;
                break;
            }
        }
    }
    if (found)
        matches.push_back(app);
    return true;
}
