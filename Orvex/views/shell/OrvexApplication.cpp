#include "OrvexApplication.h"

#include "AppContext.h"
#include "AppManager.h"
#include "BaseUI.h"
#include "Log.h"
#include "MPTool.h"
#include "MPUtil.h"
#include "MainController.h"
#include "MainWnd.h"
#include "OSInfoImpl.h"
#include "OrvexScriptExecutor.h"
#include "QuitOnSignal.h"
#include "ServerInvoker.h"
#include "UImageManager.h"
#include "ULocalization.h"
#include "UResourceStore.h"
#include "Util.h"

namespace {

// The program's embedded resource archive.
constexpr int resourceArchive = 129;
// The overlapped window without its system menu: caption, sizing border,
// minimize and maximize boxes.
constexpr uint32_t mainWindowStyle = WS_CAPTION | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
constexpr int32_t mainBackColor = static_cast<int32_t>(0xFF808080u);
// Only a program file of this name counts as a portable installation.
constexpr const char* programFileName = "orvex";
// The program's icon ("orvex_<size>" of the theme's images) in the sizes of the
// desktop's icon themes: the pictures its desktop entries show.
UWnd::ClassIcon programIcon()
{
    UWnd::ClassIcon icon;
    for (const int size : MPUtil::kProgramIconSizes) {
        if (std::shared_ptr<UBitmap> picture = UImageManager::instance()->getImage(UString::format("orvex_%d", size)))
            icon.push_back(std::move(picture));
    }
    if (icon.empty())
        icon.push_back(UImageManager::instance()->getImage(UString("orvex")));
    return icon;
}

} // namespace

OrvexApplication::OrvexApplication(int argc, const char* const* argv, void* moduleHandle)
    : UApplication(moduleHandle)
    , m_argc(argc)
    , m_argv(argv)
{
}

OrvexApplication::~OrvexApplication() = default;

UString OrvexApplication::workPathFor(const UString& programPath,
                                      const std::function<UString(const char* name)>& environment)
{
    const int slash = programPath.lastIndexOf('/');
    if (slash >= 0 && programPath.substring(slash + 1, -1) == programFileName) {
        const UString folder = programPath.substring(0, slash + 1);
        if (Util::getPathType(folder + "setting.cfg") != Util::PATH_NONE)
            return folder;
    }
    UString data = environment("XDG_DATA_HOME");
    if (data.isEmpty()) {
        const UString home = environment("HOME");
        if (home.isEmpty())
            return UString();
        data = home + "/.local/share";
    }
    return MPTool::instance()->getShortPath(data.replace(UString("\\"), UString("/")) + "/Orvex");
}

UString OrvexApplication::getWorkPath()
{
    return workPathFor(MPTool::instance()->getProgramPath(),
                       [](const char* name) { return Util::getEnv(UString(name)); });
}

UString OrvexApplication::getAppName()
{
    return UString("Orvex");
}

uptr<UResourceStore> OrvexApplication::createResourceStore()
{
    return MPTool::instance()->openResourcePackage(UValue(int32_t(resourceArchive)));
}

UString OrvexApplication::buildClientText(const UString& systemName, const UString& architecture)
{
    const char* marker = architecture.indexOf(UString("64"), 0, false) >= 0 ? "WOW64 " : "WOW32 ";
    return UString("Orvex (") + systemName + "; " + architecture + "; " + marker + ")";
}

UString OrvexApplication::buildClientText()
{
    return buildClientText(osInfo->name, osInfo->arch);
}

int OrvexApplication::launch()
{
    // Every script made without a language name gets the program's bindings.
    UScriptExecutor::setDefaultClass(OrvexScriptExecutor::staticClass());
    AppContext* context = AppContext::getInstance(true);
    const UString userFolder = getUserFolderName();
    UValue accessType = context->getUserSetting(UString("NetworkAccessType"), userFolder);
    UValue proxy = context->getUserSetting(UString("NetworkProxy"), userFolder);
    if (accessType.toString().isEmpty()) {
        accessType = context->getSetting(UString("NetworkAccessType"));
        proxy = context->getSetting(UString("NetworkProxy"));
    }
    context->networkAccessType = accessType.toString();
    context->networkProxy = proxy.toString();
    context->userAgent = buildClientText();

    const UValue language = context->getUserSetting(UString("Language"), userFolder);
    if (ULocalization* localization = context->getLocalization()) {
        if (language.kind() != UValue::Null) {
            localization->setLanguage(language.toString());
        } else {
            const UString fallback = getDefaultLanguage();
            if (!fallback.isEmpty())
                localization->setLanguage(fallback);
        }
    }

    ServerInvoker::getInstance()->applyCloudSettings();

    auto controller = std::make_unique<MainController>();
    int code = controller->start(m_argc, m_argv);
    if (code == 0) {
        AppManager::getInstance()->asyncExtractGJar();
        code = runMainWindow();
    }
    // However the loop ended (the closing work, a signal, the window gone),
    // the loops of pool tasks that wait (app activations, update checks) stop
    // before the application's exit joins the pool's workers.
    AppManager::getInstance()->exiting = true;
    const bool removeProgram = controller->removeProgramAtExit;
    controller.reset();
    if (removeProgram) {
        // The uninstall's last step: the process keeps the program it runs.
        const UString program = MPTool::instance()->getProgramPath();
        ULOG_DEBUG("The program %s is removed", program.c_str());
        Util::deletePath(program);
    }
    return code;
}

int OrvexApplication::runMainWindow()
{
    MainWnd window {UString(MainTitle)};
    if (!window.create(mainWindowStyle, 0, nullptr, programIcon())) {
        ULOG_ERROR("The main window could not be opened");
        return 0;
    }
    window.setBackColor(mainBackColor);
    quitOnTerminationSignals([] {
        // The main controller's shutdown, as a confirmed "Exit" runs it; one that
        // already closes only has its loop ended.
        MainController* controller = g_mainController;
        if (controller && controller->runningState != MainController::Closing)
            controller->exitApplication();
        else if (BaseUI* service = BaseUI::getInstance())
            service->quitMessageLoop();
    });
    const int code = BaseUI::getInstance()->runMessageLoop();
    if (window.getHandle())
        window.destroyWindow();
    return code;
}
