#pragma once

#include "UString.h"

#include <vector>

// What the program asks of the user-app table: which apps are a user's, and the
// changes when a user gains or removes one. The user key is the user folder name
// ("anonymous" when nobody is signed in). Each operation opens its own connection
// and closes it before it returns, so any thread may call it.
class UserAppManager {
public:
    // The instance, created on first use by whichever thread comes first.
    static UserAppManager* getInstance();
    // Deletes the instance (the catalogue does at release); a later use makes a new one.
    static void release();

    // Appends the ids of the user's apps, in the order the table gives them; the list
    // is not cleared. True when at least one was found.
    bool getUserApps(const UString& userKey, std::vector<UString>& appIds);
    // The app is this user's app (exactly this key).
    bool isUserApp(const UString& appId, const UString& userKey);
    // This user removed the app.
    bool isRemovedUserApp(const UString& appId, const UString& userKey);
    void addUserApp(const UString& appId, const UString& userKey);
    void removeUserApp(const UString& appId, const UString& userKey);

private:
    UserAppManager() = default;
};
