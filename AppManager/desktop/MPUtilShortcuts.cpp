// Shortcuts: the desktop shortcuts that start an app through a copy of the launcher, and
// the program's own two Start-menu entries with the icon they show.
#include "MPUtil.h"

#include "AppContext.h"
#include "DesktopPlatform.h"
#include "FilePlatform.h"
#include "MPUtilShared.h"
#include "UImageManager.h"
#include "UResourceStore.h"
#include "UWnd.h"
#include "Util.h"
#include "Utilities.h"
#include "WideText.h"

#include <memory>
#include <string>
#include <string_view>

using namespace MPUtil::detail;

namespace {

const char kDesktopPlaceholder[] = "{DESKTOPDIRECTORY}";
const char kSuffix[] = ".desktop";
// The launcher program that app shortcuts start, copied into the app's folder.
const char kLauncher[] = "orvex-launcher";
const char16_t kStartMenuFolder[] = u"Orvex";
const char16_t kStartEntry[] = u"Orvex";
const char16_t kUninstallEntry[] = u"卸载Orvex";

// A shortcut's name as a file name: '/' and control characters become '_', so that it
// never leaves its folder, and it is cut at a character boundary so that it fits with
// the suffix.
std::string fitName(const std::string& name, size_t limit)
{
    std::string fitted = name;
    for (char& c : fitted) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (c == '/' || byte < 0x20 || byte == 0x7F)
            c = '_';
    }
    if (fitted.size() > limit) {
        size_t cut = limit;
        while (cut > 0 && (static_cast<unsigned char>(fitted[cut]) & 0xC0) == 0x80)
            --cut;
        fitted.resize(cut);
    }
    return fitted;
}

// The file of a shortcut path: "{DESKTOPDIRECTORY}/" and a name, or any path whose last
// part is the name; ".desktop" added when the path does not end with it.
UString shortcutFile(const UString& path)
{
    const std::string text = path.str();
    const std::string placeholder = std::string(kDesktopPlaceholder) + "/";
    std::string folder, name;
    if (text.rfind(placeholder, 0) == 0) {
        folder = wideToUtf8(Utilities::getDesktopPath());
        name = text.substr(placeholder.size());
    } else {
        const size_t slash = text.rfind('/');
        folder = slash == std::string::npos ? std::string(".") : text.substr(0, slash);
        name = slash == std::string::npos ? text : text.substr(slash + 1);
        folder = UString(folder).replace(UString(kDesktopPlaceholder), UString(wideToUtf8(Utilities::getDesktopPath()))).str();
    }
    const std::string suffix = kSuffix;
    if (name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
        name.resize(name.size() - suffix.size());
    const size_t limit = DesktopPlatform::fileNameLimit() - suffix.size();
    return UString(folder + "/" + fitName(name, limit) + suffix);
}

std::u16string wide(const UString& text)
{
    return utf8ToWide(text.str());
}

// The menus the program's own entries appear in.
const char kProgramCategories[] = "Office;";

UString entryFile(const UString& folder, const char16_t* name)
{
    return folder + "/" + wideToUtf8(name) + kSuffix;
}

// Where the user's hicolor theme keeps the program's icon of one size; empty
// without a data folder.
UString programIconFile(int size)
{
    const UString data = DesktopPlatform::userDataFolder();
    if (data.isEmpty())
        return UString();
    return data + UString::format("/icons/hicolor/%dx%d/apps/", size, size) + MPUtil::kDesktopId + ".png";
}

// The pictures of the resource archive in every size, each written only where the
// file is missing or holds other bytes.
void writeProgramIcon()
{
    AppContext* context = AppContext::getInstance(true);
    UResourceStore* store = context ? context->getResourceStore() : nullptr;
    if (!store)
        return;
    for (const int size : MPUtil::kProgramIconSizes) {
        const UString file = programIconFile(size);
        std::unique_ptr<char[]> bytes;
        const int length = store->read(UString::format("theme/images/orvex_%d.png", size), bytes);
        if (file.isEmpty() || length <= 0)
            continue;
        std::string present;
        if (FilePlatform::readWhole(file.str(), present) == FilePlatform::ReadResult::Read
            && present == std::string_view(bytes.get(), static_cast<size_t>(length)))
            continue;
        Util::createDirectory(file.substring(0, file.lastIndexOf('/')));
        if (!FilePlatform::replaceFile(file.str(), bytes.get(), static_cast<size_t>(length), 0644))
            logOnce("the program's icon cannot be written to " + file);
    }
}

void removeProgramIcon()
{
    for (const int size : MPUtil::kProgramIconSizes) {
        const UString file = programIconFile(size);
        if (!file.isEmpty() && Util::getPathType(file) == Util::PATH_FILE)
            Util::deletePath(file);
    }
}

} // namespace

namespace MPUtil {

bool shortcutExists(const UString& path)
{
    return Util::getPathType(shortcutFile(path)) != Util::PATH_NONE;
}

bool shortcutHasArguments(const UString& path, const UString& arguments)
{
    const UString file = shortcutFile(path);
    if (Util::getPathType(file) == Util::PATH_NONE)
        return false;
    return DesktopPlatform::shortcutArguments(file) == arguments;
}

bool shortcutHasWorkDir(const UString& path, const UString& folder)
{
    const UString file = shortcutFile(path);
    if (Util::getPathType(file) == Util::PATH_NONE)
        return false;
    std::u16string target, workDir;
    Utilities::readShortcut(wide(file).c_str(), &target, &workDir);
    return wideToUtf8(workDir) == folder.str();
}

bool createShortcut(const UString& target, const UString& arguments, const UString& path, const UString& icon,
                    const UString& workDir)
{
    const UString file = shortcutFile(path);
    DesktopPlatform::ShortcutFields fields;
    fields.target = target;
    fields.arguments = arguments;
    fields.workDir = workDir;
    fields.name = Util::getFileName(file, false);
    if (icon.endsWith(".ico")) {
        fields.icon = icon;
    } else if (!icon.isEmpty() && !workDir.isEmpty()) {
        // A picture becomes the app's own icon file in its working folder.
        if (const std::shared_ptr<UBitmap> picture = UImageManager::instance()->getImage(icon)) {
            fields.icon = workDir + "/app.ico";
            saveIconFile(picture.get(), fields.icon);
        }
    }
    return DesktopPlatform::writeShortcut(file, fields);
}

bool createStartMenuShortcuts()
{
    Utilities::deleteShortcut(kStartMenuFolder, kUninstallEntry);
    Utilities::deleteShortcut(kStartMenuFolder, kStartEntry);
    const std::u16string programs = Utilities::getProgramsPath();
    if (programs.empty())
        return false;
    const UString folder(wideToUtf8(programs + u"/" + kStartMenuFolder));
    Util::createDirectory(folder);
    // A Windows link shows the icon of the program it starts; a desktop entry names
    // its icon, and its windows' class for the docks.
    writeProgramIcon();
    DesktopPlatform::ShortcutFields fields;
    fields.target = programPath();
    fields.icon = UString(kDesktopId);
    fields.categories = UString(kProgramCategories);
    fields.windowClass = UString(UWnd::kWindowClass);
    fields.name = UString(wideToUtf8(kStartEntry));
    fields.comment = UString("启动QuarrinOrvex");
    const bool started = DesktopPlatform::writeShortcut(entryFile(folder, kStartEntry), fields);
    fields.name = UString(wideToUtf8(kUninstallEntry));
    fields.arguments = UString("/u");
    fields.comment = fields.name;
    const bool uninstall = DesktopPlatform::writeShortcut(entryFile(folder, kUninstallEntry), fields);
    return started || uninstall;
}

bool removeStartMenuFolder()
{
    const std::u16string programs = Utilities::getProgramsPath();
    if (programs.empty())
        return false;
    const UString folder(wideToUtf8(programs + u"/" + kStartMenuFolder));
    if (Util::getPathType(folder) != Util::PATH_DIRECTORY)
        return false;
    removeProgramIcon();
    return Util::removeDirectory(folder);
}

void removeAppShortcuts(const std::optional<UString>& arguments, const UString& userKey)
{
    const UString desktop(wideToUtf8(Utilities::getDesktopPath()));
    if (desktop.isEmpty())
        return;
    for (const UString& file : DesktopPlatform::listShortcutFiles(desktop)) {
        if (arguments) {
            const UString expected = userKey.isEmpty() ? *arguments : *arguments + " /login";
            if (DesktopPlatform::shortcutArguments(file) != expected)
                continue;
        }
        // Only what this program made: its own entries that start a copy of the launcher.
        if (!DesktopPlatform::isOwnShortcut(file))
            continue;
        std::u16string target, workDir;
        Utilities::readShortcut(wide(file).c_str(), &target, &workDir);
        if (Util::getFileName(UString(wideToUtf8(target))) != kLauncher)
            continue;
        const UString folder(wideToUtf8(workDir));
        const bool users = folder.indexOf(UString("users")) >= 0;
        const bool remove = userKey == "anonymous" ? !users : folder.indexOf(userKey) >= 0;
        if (remove)
            Util::deletePath(file);
    }
}

} // namespace MPUtil
