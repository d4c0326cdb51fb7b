// Clearing the caches of apps: for the script console by a key text.
#include "AppManager.h"

#include "App.h"

#include <vector>

int AppManager::clearAppCacheByKey(const UString& key)
{
    const UString separator("$#$");
    const int at = key.isEmpty() ? -1 : key.indexOf(separator);
    if (at < 0) {
        if (App* app = findApp(key, UString()))
            app->clearCache();
        return 5;
    }
    const UString id = key.substring(0, at);
    const UString codebase = key.substring(at + separator.length());
    if (App* app = findApp(id, UString())) {
        app->clearCache();
        return 5;
    }
    // The apps are collected first: clearing a cache touches files and must not hold
    // the list's lock meanwhile. Removed apps stay alive until the catalogue's release.
    std::vector<App*> matching;
    forEachApp([&matching, &codebase](App* app) {
        if (app->getCodebase() == codebase)
            matching.push_back(app);
        return true;
    });
    for (App* app : matching)
        app->clearCache();
    return 5;
}
