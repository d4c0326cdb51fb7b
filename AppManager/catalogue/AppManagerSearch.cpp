/*
 * Tests one app at a time against a search text, as visitors of a walk over the catalogue: a
 * fitting app is appended to the caller's list, and the answer is true either way so that the walk
 * goes on.
 */
#include "AppManager.h"

#include "App.h"

namespace {

// An empty key is found in any text, so it matches every app that passes the other tests.
bool holds(const UString& text, const UString& key)
{
    return text.str().find(key.str()) != std::string::npos;
}

// The key in one of the app's names or descriptions, or in a market app's slogan,
// vendor or detail; case-sensitive.
bool holdsKey(App* app, const UString& key)
{
    if (holds(app->getNameHans(), key) || holds(app->getNameHant(), key) || holds(app->getNameEng(), key)
        || holds(app->getDescriptionHans(), key) || holds(app->getDescriptionHant(), key)
        || holds(app->getDescriptionEng(), key))
        return true;
    if (!app->getMarketApp())
        return false;
    for (const char* name : {"Slogan", "Vendor", "Detail"})
        if (holds(app->getAttribute(UString(name)).toString(), key))
            return true;
    return false;
}

} // namespace

bool AppManager::matchMarketSearchText(App* app, const UString& key, std::vector<App*>& matches)
{
    if (app && !app->getInternal() && holdsKey(app, key))
        matches.push_back(app);
    return true;
}

bool AppManager::matchSearchText(App* app, const UString& key, std::vector<App*>& matches)
{
    // The null test has to stay first.
    if (app && !app->getInternal() && app->isInstalled() && isUserApp(app->getId()) && holdsKey(app, key))
        matches.push_back(app);
    return true;
}
