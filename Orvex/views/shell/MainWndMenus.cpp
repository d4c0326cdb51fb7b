// The main window's menus and tray icon: the pop-ups of resource 109 (the tray
// menu from the icon, the main menu from the caption's drop box) and the
// command table every chosen item runs through.
#include "MainWnd.h"

#include "AppContext.h"
#include "BaseUI.h"
#include "Log.h"
#include "MainController.h"
#include "ServerInvoker.h"
#include "ULocalization.h"
#include "UWndMessages.h"

namespace {

constexpr uint32_t trayIconId = 32;
// The tooltip field of the tray record holds 127 characters.
constexpr int tooltipLimit = 127;

// Read anew for each pop-up, so a language change shows at the next one; empty when there is no
// localization.
UString currentLanguage()
{
    ULocalization* localization = AppContext::getInstance(true)->getLocalization();
    return localization ? localization->getLanguage() : UString();
}

} // namespace

std::vector<ShellMenu>& MainWnd::loadedMenus()
{
    // Loaded once and then kept. trayMenu and mainMenu return references into this vector, so
    // reloading or resizing it would invalidate them.
    if (m_menus.empty())
        m_menus = ShellMenus::loadResource109();
    return m_menus;
}

ShellMenu& MainWnd::trayMenu()
{
    return loadedMenus()[size_t(ShellMenus::languageIndex(currentLanguage()))];
}

ShellMenu& MainWnd::mainMenu()
{
    // The main menus follow the three tray menus, one per language in the same order: language
    // index 1 means tray menu 1 and main menu 4.
    ShellMenu& menu = loadedMenus()[size_t(3 + ShellMenus::languageIndex(currentLanguage()))];
    const UString language = currentLanguage();
    // The kept menu is changed in place, so the item is set to the current sign-in state before
    // each pop-up. Its command id changes along with its text, which is how the same item reaches
    // login or logout in runMenuCommand. Languages other than the two named get the simplified
    // Chinese text.
    if (ServerInvoker::getInstance()->isLoggedIn()) {
        const char* text = language == "zh-Hant" ? "注銷" : language == "English" ? "Logout" : "注销";
        menu.modify(ShellMenus::Login, ShellMenus::Logout, UString(text));
    } else {
        const char* text = language == "zh-Hant" ? "登錄" : language == "English" ? "Login" : "登录";
        menu.modify(ShellMenus::Logout, ShellMenus::Login, UString(text));
    }
    // The script console is not offered from the menu; its commands still run
    // when posted.
    menu.removeFrom(ShellMenus::NewScript, 2);
    return menu;
}

bool MainWnd::addTrayIcon()
{
    // The icon is created once; a later call only reads again whether it is shown.
    if (!m_tray) {
        UString tip = getCaption();
        if (tip.length() > tooltipLimit)
            tip = tip.substring(0, tooltipLimit);
        m_tray = TrayIcon::create(this, trayIconId, tip);
    }
    // Closing hides the window only where a notification area shows the icon.
    m_trayIcon = m_tray && m_tray->isShown();
    return m_trayIcon;
}

// The mouse message of the click arrives in lParam.
int MainWnd::onTrayNotify(uintptr_t, intptr_t lParam)
{
    switch (static_cast<uint32_t>(lParam)) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        // The qualified call goes past MainWnd::activate, and with it the maximized first show and
        // the centring. The Open command posted on button release goes through the main controller
        // instead.
        UWnd::activate();
        break;
    case WM_LBUTTONUP:
        postMessage(WM_COMMAND, ShellMenus::Open, 0);
        break;
    case WM_RBUTTONDOWN:
        // The window comes to the front before the menu: on Windows, a pop-up whose owner is not
        // in the foreground may stay open when the user clicks elsewhere.
        UWnd::activate();
        popupShellMenu(trayMenu(), this);
        break;
    default:
        break;
    }
    return 0;
}

int MainWnd::onDropBoxClick(UShape*, void*)
{
    ShellMenu& menu = mainMenu();
    UWnd::activate();
    popupShellMenu(menu, this);
    return 1;
}

// A wParam of 0x10005 has high word 1 and is left to others; 0x0005 is looked up as command 5. An
// id outside the table, or a missing controller, also gives E_NOTIMPL.
int MainWnd::onMenuCommand(uintptr_t wParam, intptr_t)
{
    // Accelerators and control notices carry a high word.
    if ((wParam >> 16) & 0xFFFFu)
        return E_NOTIMPL;
    // Whatever a menu command does, a pending message on the status bar goes.
    if (BaseUI* service = BaseUI::getInstance())
        service->showBox(UString(), BaseUI::BoxInformation, nullptr, this);
    return runMenuCommand(static_cast<uint16_t>(wParam & 0xFFFFu)) ? 1 : E_NOTIMPL;
}

int MainWnd::runScriptCommand(uint16_t command)
{
    // Limits this entry to the two console commands, so other menu ids posted this way are not
    // run.
    if (command != NewScriptCommand && command != OpenScriptCommand)
        return E_NOTIMPL;
    return runMenuCommand(command) ? 1 : E_NOTIMPL;
}

// Works in two passes: the first switch brings the main window forward for the commands listed
// there, the second runs the command. A new command must go into the second, and into the first as
// well if it needs the window in front. An unknown id matches neither, so it returns false without
// raising the window.
bool MainWnd::runMenuCommand(uint16_t command)
{
    MainController* controller = g_mainController;
    if (!controller)
        return false;
    // The commands that bring the main window to the front first.
    switch (command) {
    case ShellMenus::Open:
    case ShellMenus::CheckUpdates:
    case ShellMenus::Exit:
    case ShellMenus::LastCommandLine:
    case ShellMenus::Uninstall:
    case ShellMenus::SystemSettings:
    case ShellMenus::ExportApps:
    case ShellMenus::NewScript:
    case ShellMenus::Help:
    case ShellMenus::SetupViaCloud:
        controller->openMainWnd();
        break;
    default:
        break;
    }
    switch (command) {
    // Nothing is left to do: the first switch has already opened the window.
    case ShellMenus::Open:
        break;
    case ShellMenus::CheckUpdates:
        controller->checkAll();
        break;
    // Closing the window merely hides it, so this goes to the controller to end the program.
    case ShellMenus::Exit:
        controller->quit();
        break;
    case ShellMenus::LastCommandLine:
        controller->runLastCommandLine();
        break;
    case ShellMenus::Uninstall:
        controller->uninstall();
        break;
    case ShellMenus::SystemSettings:
        controller->showNamedController("SysSettingController", UString("SysSetting"), UController::PlaceByController,
                                        nullptr);
        break;
    // The menus themselves need no reload, as loadedMenus holds those of all three languages.
    case ShellMenus::English:
        controller->setLanguage(UString("English"));
        break;
    case ShellMenus::About:
        controller->showAbout();
        break;
    case ShellMenus::ExportApps:
        controller->showAppsExport();
        break;
    case ShellMenus::ImportApps:
        controller->showAppsImport();
        break;
    case ShellMenus::Logout:
        controller->logout();
        break;
    case ShellMenus::Login:
        controller->login();
        break;
    case ShellMenus::NewScript:
        controller->newScript();
        break;
    case ShellMenus::OpenScript:
        controller->openScript();
        break;
    case ShellMenus::Help:
        controller->showNamedController("HelpController", UString("Help"), UController::PlaceByController, nullptr);
        break;
    case ShellMenus::SetupViaCloud:
        controller->setupEnDefaultApps(false);
        break;
    case ShellMenus::SimplifiedChinese:
        controller->setLanguage(UString("zh-Hans"));
        break;
    case ShellMenus::TraditionalChinese:
        controller->setLanguage(UString("zh-Hant"));
        break;
    case ShellMenus::Workbench:
        controller->openWorkbench();
        break;
    default:
        return false;
    }
    return true;
}
