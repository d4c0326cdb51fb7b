#pragma once

#include "UString.h"

#include <cstdint>
#include <memory>
#include <vector>

class UWnd;

// The main window's pop-up menus as data: menu resource 109 holds the tray
// menu and the main menu, each in the three languages, every "Language"
// sub-menu with the pop-up's own language checked. The main window loads the
// table once and keeps it, so that changes made to a pop-up (Login and Logout
// swapped, the script items taken out) stay in the kept copy.
struct ShellMenuItem {
    enum Kind { Command, Separator, Submenu };
    Kind kind = Command;
    uint16_t command = 0;
    UString text;
    bool checked = false;
    std::vector<ShellMenuItem> children;
};

struct ShellMenu {
    std::vector<ShellMenuItem> items;

    // The item of the command, also inside a sub-menu; null when none.
    ShellMenuItem* find(uint16_t command);
    // The item of the command becomes the other command with the text; false
    // when there is none.
    bool modify(uint16_t command, uint16_t newCommand, const UString& text);
    // Removes the item of the command and the `following` items after it;
    // false when there is none.
    bool removeFrom(uint16_t command, size_t following);
    // The item texts, top level, "-" for a separator (tests and logs).
    std::vector<UString> texts() const;
};

class ShellMenus {
public:
    // Commands of the menus.
    enum : uint16_t {
        Open = 32773,
        CheckUpdates = 32774,
        Exit = 32775,
        LastCommandLine = 32777,
        Uninstall = 32779,
        SystemSettings = 32782,
        English = 32787,
        About = 32789,
        ExportApps = 32794,
        ImportApps = 32796,
        Logout = 32799,
        Login = 32801,
        NewScript = 32804,
        OpenScript = 32805,
        Help = 32809,
        SetupViaCloud = 32810,
        SimplifiedChinese = 32836,
        TraditionalChinese = 32838,
        Workbench = 32849,
    };
    // Pop-up positions 0-2 are the tray menu in "zh-Hans", "zh-Hant" and
    // "English", 3-5 the main menu in the same order.
    static std::vector<ShellMenu> loadResource109();
    // The position within a group of three for the language.
    static int languageIndex(const UString& language);
};

// The pop-up on the screen (the platform's menu): shows the menu at the pointer,
// owned by the window; a chosen item posts WM_COMMAND with its command to the
// window. Any earlier pop-up closes first. UI thread.
bool popupShellMenu(const ShellMenu& menu, UWnd* owner);
// The texts of the pop-up shown now ("-" for separators), empty when none is.
std::vector<UString> shownShellMenuTexts();
// Activates the shown item of the command as a click would; false when none.
bool activateShownShellMenuItem(uint16_t command);
void closeShellMenu();

// The notification-area icon: its clicks reach the window as WM_USER + 111 with
// the icon id in wParam and the mouse message in lParam. UI thread.
class TrayIcon {
public:
    virtual ~TrayIcon() = default;
    // The icon of the window with the tooltip; null without a window.
    static std::unique_ptr<TrayIcon> create(UWnd* owner, uint32_t id, const UString& tooltip);
    // Whether a notification area shows it (a desktop may have none).
    virtual bool isShown() = 0;
    virtual void setTooltip(const UString& tooltip) = 0;
};
