// Auto-start, the URL scheme and the descriptor-file associations: the values the program
// writes below the user's "Run" key and classes. The registry store gives each its desktop
// form (auto-start entry, handler entry, MIME type and default handler), so nothing here
// touches the desktop itself.
#include "MPUtil.h"

#include "DesktopPlatform.h"
#include "MPTool.h"
#include "MPUtilShared.h"
#include "Util.h"

using namespace MPUtil::detail;

namespace {

const char kRunKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
const char kRunValue[] = "Orvex";
const char kClassesKey[] = "Software\\Classes";
const char kTesselCommand[] = "Software\\Classes\\tessel\\shell\\open\\command";

// Where the user's classes are written: "Software\Classes" of the current user, made when
// missing; when that fails, the classes root, which is a read-only view here, so that the
// writes fail as they do without the rights to write there.
struct ClassesRoot {
    RegistryRoot root;
    UString prefix;

    UString key(const UString& name) const { return prefix + name; }
};

ClassesRoot classesRoot(bool forWriting)
{
    Registry& registry = Registry::instance();
    const bool opened = forWriting ? registry.createKey(HKEY_CURRENT_USER, kClassesKey)
                                   : registry.keyExists(HKEY_CURRENT_USER, kClassesKey);
    if (opened)
        return {HKEY_CURRENT_USER, UString(kClassesKey) + "\\"};
    return {HKEY_CLASSES_ROOT, UString()};
}

// A class name is one key below the classes: never empty, never a path.
bool isClassName(const UString& name)
{
    return !name.isEmpty() && name.indexOf(UString("\\")) < 0;
}

// The command that opens a file or URL with the program: its path and the quoted "%1".
UString openCommand()
{
    return programCommand() + " \"%1\"";
}

} // namespace

namespace MPUtil {

bool setAutoStart(bool enable)
{
    const UValue data = enable ? UValue(programCommand() + " /s") : UValue();
    return writeRegistryValue(HKEY_CURRENT_USER, kRunKey, kRunValue, data);
}

bool isAutoStart()
{
    const UValue value = readRegistryValue(HKEY_CURRENT_USER, kRunKey, kRunValue);
    if (value.kind() != UValue::String) {
        if (value.kind() != UValue::Null)
            logOnce("the auto-start value is no text");
        return false;
    }
    // The program part of the command, read back bare, names this program exactly.
    const std::vector<UString> words = Util::splitCommandLine(value.toString(), true);
    return !words.empty() && words.front() == programPath();
}

bool registerUrlProtocol(const UString& scheme)
{
    if (!isClassName(scheme))
        return false;
    const ClassesRoot classes = classesRoot(true);
    const UString key = classes.key(scheme);
    const UString description = UString::format("URL:%s protocol handler", scheme.c_str());
    if (!writeRegistryValue(classes.root, key, UString(), UValue(description)))
        return false;
    if (!Registry::instance().keyExists(classes.root, key.str()))
        return false;
    // A handler half written is still a handler the next registration completes.
    writeRegistryValue(classes.root, key, "URL Protocol", UValue(UString()));
    writeRegistryValue(classes.root, key + "\\DefaultIcon", UString(), UValue(programPath()));
    writeRegistryValue(classes.root, key + "\\shell\\open\\command", UString(), UValue(openCommand()));
    return true;
}

UString getUrlProtocolCommand(const UString& scheme)
{
    if (!isClassName(scheme))
        return UString();
    const ClassesRoot classes = classesRoot(false);
    const UString key = classes.key(scheme);
    if (!Registry::instance().keyExists(classes.root, key.str()))
        return UString();
    const UString command = readRegistryValue(classes.root, key + "\\shell\\open\\command", UString()).toString();
    return command.replace(UString("%1"), UString()).trim(" \"");
}

bool registerFileAssociation(const UString& extension)
{
    if (!isClassName(extension))
        return false;
    const ClassesRoot classes = classesRoot(true);
    const UString key = classes.key(extension);
    if (!writeRegistryValue(classes.root, key, UString(), UValue(UString("orvex")))
        || !Registry::instance().keyExists(classes.root, key.str()))
        return false;
    writeRegistryValue(classes.root, key + "\\DefaultIcon", UString(), UValue(programPath()));
    writeRegistryValue(classes.root, key + "\\shell\\open\\command", UString(), UValue(openCommand()));
    return true;
}

std::vector<UString> getRegistrySubkeys(const UString& key)
{
    std::vector<UString> names;
    for (const std::string& name : Registry::instance().subKeys(HKEY_CURRENT_USER, key.str()))
        names.emplace_back(name);
    return names;
}

bool deleteRegistryTree(RegistryRoot root, const UString& key)
{
    // An empty path would name the root itself, which is never deleted.
    if (key.trim("\\").isEmpty())
        return false;
    Registry& registry = Registry::instance();
    if (!registry.keyExists(root, key.str()))
        return true;
    return registry.deleteKey(root, key.str());
}

UString getTesselHandlerPath()
{
    // The command of a Windows-style registration begins with the quoted program path.
    const UValue value = readRegistryValue(HKEY_CURRENT_USER, kTesselCommand, UString());
    const UString command = value.toString();
    if (command.length() >= 3 && command.startsWith("\"")) {
        const int quote = command.indexOf(UString("\""), 1);
        if (quote > 1)
            return command.substring(1, quote - 1);
    }
    if (value.kind() != UValue::Null)
        logOnce("the tessel open command names no quoted program: " + command);
    // The social app registers itself with the desktop instead.
    return DesktopPlatform::defaultHandlerProgram(UString("x-scheme-handler/tessel"));
}

} // namespace MPUtil
