/*
 * Builds the tray menu and the main menu in three languages from fixed tables, and lets callers
 * look up, change and remove their entries. loadResource109 runs build over both tables for each
 * language index, and build calls languageMenu for the nested language choice. Menus are copies of
 * the tables, so a change to one leaves the others as they were. Entries are addressed by command
 * number; lookups descend into sub-menus, while removal stays on the top level.
 */
#include "ShellMenus.h"

#include <algorithm>

namespace {

// One menu line with its text in the three languages. Separators and the sub-menu have no command
// of their own and carry 0.
struct Row {
    // 0 a command, 1 a separator, 2 the "Language" sub-menu.
    int kind;
    uint16_t command;
    const char* hans;
    const char* hant;
    const char* english;
};

const Row trayRows[] = {
    {0, ShellMenus::Open, "打开", "打開", "Open"},
    {0, ShellMenus::CheckUpdates, "检查更新", "檢查更新", "Check Updates"},
    {2, 0, "语言", "語言", "Language"},
    {0, ShellMenus::About, "关于", "關於", "About"},
    {0, ShellMenus::Exit, "退出", "退出", "Exit"},
};

// A separator whose English text is null is in the Chinese menus only.
const Row mainRows[] = {
    {0, ShellMenus::CheckUpdates, "检查更新", "檢查更新", "Check Updates"},
    {0, ShellMenus::LastCommandLine, "最近命令行", "最近命令行", "Last Command Line"},
    {1, 0, "", "", nullptr},
    {0, ShellMenus::ExportApps, "批量导出", "批量導出", "Export Apps"},
    {0, ShellMenus::ImportApps, "批量导入", "批量導入", "Import Apps"},
    {1, 0, "", "", ""},
    {0, ShellMenus::NewScript, "新建脚本", "新建脚本", "New Script"},
    {0, ShellMenus::OpenScript, "打开脚本", "打開脚本", "Open Script"},
    {1, 0, "", "", ""},
    {2, 0, "语言", "語言", "Language"},
    {0, ShellMenus::SystemSettings, "系统设置", "系統設置", "System Settings"},
    {0, ShellMenus::Workbench, "工作台", "工作臺", "Work bench"},
    {0, ShellMenus::SetupViaCloud, "云安装", "雲安裝", "Setup via cloud"},
    {1, 0, "", "", ""},
    {0, ShellMenus::Logout, "注销", "注銷", "Logout"},
    {0, ShellMenus::About, "关于", "關於", "About"},
    {0, ShellMenus::Help, "帮助", "幫助", "Help"},
};

// The language names are not translated, so users can find their own in whichever menu they face.
// The order of the entries must match languageIndex, since the position decides which one is
// checked.
ShellMenuItem languageMenu(const char* text, int language)
{
    ShellMenuItem item;
    item.kind = ShellMenuItem::Submenu;
    item.text = UString(text);
    const struct {
        uint16_t command;
        const char* text;
    } entries[] = {
        {ShellMenus::SimplifiedChinese, "简体中文"},
        {ShellMenus::TraditionalChinese, "繁體中文"},
        {ShellMenus::English, "English"},
    };
    for (int i = 0; i < 3; ++i) {
        ShellMenuItem entry;
        entry.command = entries[i].command;
        entry.text = UString(entries[i].text);
        entry.checked = i == language;
        item.children.push_back(entry);
    }
    return item;
}

template <size_t N>
ShellMenu build(const Row (&rows)[N], int language)
{
    ShellMenu menu;
    for (const Row& row : rows) {
        const char* text = language == 0 ? row.hans : language == 1 ? row.hant : row.english;
        // Only a null text drops a row; an empty one stays. The main menu thus has 17 items in
        // Chinese and 16 in English.
        if (!text)
            continue;
        if (row.kind == 2) {
            menu.items.push_back(languageMenu(text, language));
            continue;
        }
        ShellMenuItem item;
        item.kind = row.kind == 1 ? ShellMenuItem::Separator : ShellMenuItem::Command;
        item.command = row.command;
        item.text = UString(text);
        menu.items.push_back(item);
    }
    return menu;
}

// Searches depth first and answers the first match. Separators and sub-menus never match
// themselves, so their command 0 is not found by accident.
ShellMenuItem* findIn(std::vector<ShellMenuItem>& items, uint16_t command)
{
    for (ShellMenuItem& item : items) {
        if (item.kind == ShellMenuItem::Command && item.command == command)
            return &item;
        if (item.kind == ShellMenuItem::Submenu)
            if (ShellMenuItem* found = findIn(item.children, command))
                return found;
    }
    return nullptr;
}

} // namespace

// The pointer leads into the menu's own vector: removing or adding items can invalidate it. Null
// when no entry has the command.
ShellMenuItem* ShellMenu::find(uint16_t command)
{
    return findIn(items, command);
}

// Kind and check mark stay. Once changed, the entry is found under newCommand, no longer under the
// old number.
bool ShellMenu::modify(uint16_t command, uint16_t newCommand, const UString& text)
{
    ShellMenuItem* item = find(command);
    if (!item)
        return false;
    item->command = newCommand;
    item->text = text;
    return true;
}

// `following` counts items of the built menu, whatever their kind. In the Chinese main menu,
// LastCommandLine with 1 also takes the separator after it; the English one has none there, so the
// next command would go. The count is cut off at the menu's end.
bool ShellMenu::removeFrom(uint16_t command, size_t following)
{
    for (size_t i = 0; i < items.size(); ++i) {
        if (items[i].kind == ShellMenuItem::Command && items[i].command == command) {
            const size_t end = std::min(items.size(), i + 1 + following);
            items.erase(items.begin() + long(i), items.begin() + long(end));
            return true;
        }
    }
    return false;
}

// A sub-menu contributes its own text, without its children.
std::vector<UString> ShellMenu::texts() const
{
    std::vector<UString> out;
    for (const ShellMenuItem& item : items)
        out.push_back(item.kind == ShellMenuItem::Separator ? UString("-") : item.text);
    return out;
}

// An empty or unknown name counts as Simplified Chinese.
int ShellMenus::languageIndex(const UString& language)
{
    if (language == "English")
        return 2;
    if (language == "zh-Hant")
        return 1;
    return 0;
}

// The tray menus lie at 0 to 2 and the main menus at 3 to 5, each in languageIndex order: the main
// menu for "zh-Hant" is 3 + 1 = 4.
std::vector<ShellMenu> ShellMenus::loadResource109()
{
    std::vector<ShellMenu> popups;
    for (int language = 0; language < 3; ++language)
        popups.push_back(build(trayRows, language));
    for (int language = 0; language < 3; ++language)
        popups.push_back(build(mainRows, language));
    return popups;
}
