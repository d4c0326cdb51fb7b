// What the application shell asks of the catalogue's desktop and update sides in their
// least forms: each answers without doing the work until its side is built.
#include "AppManager.h"

#include "Log.h"

void AppManager::asyncUpdateApps(AppEventCallback)
{
    ULOG_DEBUG("The update of all apps is not available in this version");
}
