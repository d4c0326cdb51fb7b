// Shortcuts: the desktop shortcuts that start an app through a copy of the launcher, and
// the program's own two Start-menu entries.
#include "MPUtil.h"

#include "DesktopPlatform.h"
#include "MPUtilShared.h"
#include "UImageManager.h"
#include "Util.h"
#include "Utilities.h"
#include "WideText.h"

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
    const std::u16string program = wide(programPath());
    const bool started = Utilities::createShortcut(program.c_str(), nullptr, kStartMenuFolder, kStartEntry,
                                                   u"启动QuarrinOrvex");
    const bool uninstall = Utilities::createShortcut(program.c_str(), u"/u", kStartMenuFolder, kUninstallEntry,
                                                     kUninstallEntry);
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
