// Loading a plug-in's native library and calling its "init".
#include "Plugin.h"

#include "AppContext.h"
#include "AppManager.h"
#include "BaseUI.h"
#include "Log.h"
#include "NativeModule.h"
#include "OrvexImp.h"
#include "Util.h"

#include <filesystem>

namespace {

// Whether the library may be loaded: its real path lies directly in the plug-in's real
// base folder, that folder below the real plug-in root, and neither the library nor its
// folder can be changed by another user.
bool isLoadable(const UString& library, const UString& basePath)
{
    std::error_code error;
    const std::filesystem::path real = std::filesystem::canonical(library.str(), error);
    if (error)
        return false;
    const std::filesystem::path folder = std::filesystem::canonical(basePath.str(), error);
    if (error || real.parent_path() != folder)
        return false;
    const std::filesystem::path root = std::filesystem::canonical(AppManager::getExtsPath().str(), error);
    if (error)
        return false;
    const std::string outer = root.string() + "/";
    if (folder.string().compare(0, outer.size(), outer) != 0)
        return false;
    return NativeModule::isPrivate(UString(real.string())) && NativeModule::isPrivate(UString(folder.string()));
}

} // namespace

int Plugin::loadNativePlugin(void* data)
{
    OrvexImp* host = OrvexImp::obtain();
    const UString name = getLocalizedName();
    const UString basePath = getPath() + "/" + name;
    const UString library = basePath + "/" + name + ".so";
    if (!Util::isPlainFileName(name) || Util::getPathType(library) != Util::PATH_FILE) {
        ULOG_DEBUG("_ca initPlugin:ca file load falied,path=%s", library.c_str());
        return -1;
    }
    if (module)
        return initResult;
    if (!isLoadable(library, basePath)) {
        ULOG_ERROR("Plugin %s: library %s refused: it lies outside its folder below the plug-in root, or another "
                   "user can change it or its folder",
                   getId().c_str(), library.c_str());
        return -1;
    }
    UString error;
    module = NativeModule::load(library, error);
    if (!module) {
        ULOG_DEBUG("Plugin %s: library %s not loaded: %s", getId().c_str(), library.c_str(), error.c_str());
        return initResult;
    }
    auto init = reinterpret_cast<OrvexPluginInit>(NativeModule::symbol(module, "init"));
    if (!init) {
        ULOG_DEBUG("_ca initPlugin: ca init falied,basepath=%s", basePath.c_str());
        return 0;
    }
    initResult = init(basePath, AppContext::getInstance(true), BaseUI::getInstance(), data, host);
    return initResult;
}
