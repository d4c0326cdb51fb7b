#include "Plugin.h"

#include "AppManager.h"

// Registered under "UModel" on purpose: see the class comment.
U_IMPLEMENT_CLASS_WITH(Plugin, UModel, &Plugin::create)

UObject* Plugin::create()
{
    return new Plugin;
}

UString Plugin::getCategory()
{
    return UString("Plugin");
}

UString Plugin::getDownloadDir()
{
    const UString downloads = AppManager::getDownloadsPath();
    const UString folder = getPath();
    if (folder.indexOf(downloads) >= 0)
        return folder;
    return downloads + "/" + getId();
}

bool Plugin::isInstalled()
{
    AppManager* manager = getAppManager() ? getAppManager() : AppManager::getInstance();
    return manager->findPlugin(getId()) != nullptr;
}

UString Plugin::getEntryPoint()
{
    return getText("EntryPoint");
}

UString Plugin::getExtCategory()
{
    return getText("ExtCategory");
}
