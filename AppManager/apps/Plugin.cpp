#include "Plugin.h"

#include "AppManager.h"
#include "JavaApp.h"
#include "Util.h"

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

UString Plugin::getInstallDir()
{
    Plugin* listed = AppManager::getInstance()->findPlugin(getId());
    if (listed && listed != this)
        return listed->getInstallDir();
    const UString root = AppManager::getExtsPath();
    const UString folder = getPath();
    if (folder.indexOf(root) >= 0)
        return folder;
    return root + "/" + getId();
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

UString Plugin::getMemoryArgs(ArgsInfo* record, bool dropClasspath, bool dropMemory)
{
    auto* java = dynamic_cast<JavaArgsInfo*>(record);
    if (!java)
        return UString();
    UString options = java->jvmArgs;
    if (dropClasspath)
        options = JavaApp::withoutOption(options, "-cp", false);
    if (dropMemory)
        for (const char* option : {"-Xmx", "-Xms", "-XX:MaxPermSize="})
            options = JavaApp::withoutOption(options, option, true);
    // The folder goes in as one argument, blanks and all.
    return options.replace(UString("{ext_install_path}"), Util::quoteArgument(getInstallDir()));
}
