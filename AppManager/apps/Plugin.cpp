/*
 * Reads a plug-in's descriptor into named properties, resources and start profiles, and turns a
 * start entry into the command to run. load checks the id and name first, since folder and file
 * paths are later built from them, and only then stores anything. readArgs produces the Java
 * record that filterJvmArgs, getClasspath and buildLaunchCommand later cast back to.
 * buildLaunchCommand runs either a file inside the install folder or a Java class, and returns
 * null when neither is allowed. Folders come from the plug-in's own path only if it lies below the
 * expected root, otherwise from the root and the id.
 */
#include "Plugin.h"

#include "AppManager.h"
#include "JavaApp.h"
#include "JavaArgsInfo.h"
#include "JavaRuntime.h"
#include "Log.h"
#include "UHttpClient.h"
#include "UXmlNode.h"
#include "Util.h"

#include <filesystem>

// Registered under "UModel" on purpose: see the class comment.
U_IMPLEMENT_CLASS_WITH(Plugin, UModel, &Plugin::create)

namespace {

// Takes a null node, which reads as an empty text; childText and children need a real one.
UString attributeText(UXmlNode* node, const char* name)
{
    return node ? node->getAttribute(UString(name), UValue()).toString() : UString();
}

UString childText(UXmlNode* node, const char* name)
{
    return node->getChildText(UString(name), UValue()).toString();
}

// A null result becomes an empty list, so callers can loop over it without a check.
std::vector<UXmlNode*> children(UXmlNode* node, const char* name)
{
    uptr<std::vector<UXmlNode*>> found = node->getChildren(UString(name));
    return found ? *found : std::vector<UXmlNode*>();
}

// The three display slots of a "lang" attribute, compared upper-cased: empty or
// "ZH-HANS" 0, "EN" 1, anything else 2.
int languageSlot(UXmlNode* element)
{
    const UString language = attributeText(element, "lang").toUpper();
    if (language.isEmpty() || language == "ZH-HANS")
        return 0;
    return language == "EN" ? 1 : 2;
}

const char* const kBlanks = " \t\r\n";

// Whether the path lies inside the folder, links resolved on both sides; false when
// either is missing.
bool isInside(const UString& path, const UString& folder)
{
    std::error_code error;
    const std::filesystem::path real = std::filesystem::canonical(path.str(), error);
    if (error)
        return false;
    const std::filesystem::path root = std::filesystem::canonical(folder.str(), error);
    if (error)
        return false;
    const std::string inner = real.string();
    // The added slash ends the last segment: with the folder /exts/a, /exts/a/run is inside, but
    // /exts/ab/run is not, and neither is the folder itself.
    const std::string outer = root.string() + "/";
    return inner.compare(0, outer.size(), outer) == 0;
}

} // namespace

UObject* Plugin::create()
{
    return new Plugin;
}

Plugin::Plugin() = default;

Plugin::~Plugin() = default;

// The name is both pasted into the method names and turned into the property's key: AppArg gives
// setAppArg and getAppArg over "AppArg". Renaming an entry therefore changes the stored key too.
#define PLUGIN_TEXT_PROPERTY(Name)                                   \
    bool Plugin::set##Name(const UString& value)                     \
    {                                                                \
        return setAttribute(UString(#Name), UValue(value));          \
    }                                                                \
    UString Plugin::get##Name()                                      \
    {                                                                \
        return getText(#Name);                                       \
    }

PLUGIN_TEXT_PROPERTY(DisplayNameHans)
PLUGIN_TEXT_PROPERTY(DisplayNameEng)
PLUGIN_TEXT_PROPERTY(DisplayNameHant)
PLUGIN_TEXT_PROPERTY(ExtType)
PLUGIN_TEXT_PROPERTY(EntryPoint)
PLUGIN_TEXT_PROPERTY(ExtCategory)
PLUGIN_TEXT_PROPERTY(AppArg)
PLUGIN_TEXT_PROPERTY(AppParameter)

#undef PLUGIN_TEXT_PROPERTY

UString Plugin::getCategory()
{
    // A fixed text, whatever load passes to setCategory.
    return UString("Plugin");
}

UString Plugin::getInstallDir()
{
    // The listed plug-in of the same id decides the folder, so a second object for it, such as a
    // freshly read descriptor, gives the same answer. The comparison with this ends the recursion
    // once the listed object asks itself.
    Plugin* listed = AppManager::getInstance()->findPlugin(getId());
    if (listed && listed != this)
        return listed->getInstallDir();
    const UString root = AppManager::getExtsPath();
    const UString folder = getPath();
    // Only a folder below the root: a "Path" that merely contains the root's text (or
    // climbs out of it) would make the plug-in's files, and its removal, reach elsewhere.
    if (Util::isBelowFolder(folder, root))
        return folder;
    return root + "/" + getId();
}

UString Plugin::getDownloadDir()
{
    const UString downloads = AppManager::getDownloadsPath();
    const UString folder = getPath();
    if (Util::isBelowFolder(folder, downloads))
        return folder;
    return downloads + "/" + getId();
}

bool Plugin::isInstalled()
{
    // The plug-in's own manager is asked when it has one, else the shared instance.
    AppManager* manager = getAppManager() ? getAppManager() : AppManager::getInstance();
    return manager->findPlugin(getId()) != nullptr;
}

// The result is no promise that a file exists: the path also comes back when downloading is not
// allowed, the transfer fails or the address is not http or https. With downloading allowed, the
// call blocks for the transfer.
UString Plugin::getIconPath(bool downloadAllowed)
{
    const UString icon = getIcon();
    // A text without a dot names no file and is handed back unchanged.
    if (icon.indexOf(UString(".")) < 0)
        return icon;
    if (Util::getPathType(icon) != Util::PATH_NONE)
        return icon;
    // The icon is kept under its own file name in the plug-in's folder; a name that is
    // no single segment ("..") would put it elsewhere.
    const UString name = Util::getFileName(icon, true);
    if (!Util::isPlainFileName(name)) {
        ULOG_DEBUG("Plugin %s: icon %s names no file", getId().c_str(), icon.c_str());
        return UString();
    }
    // The plug-in's own path comes first; without one the icon goes to the download folder.
    const UString path = (getPath().isEmpty() ? getDownloadDir() : getPath()) + "/" + name;
    if (Util::getPathType(path) != Util::PATH_NONE || !downloadAllowed)
        return path;

    const std::string& bytes = path.str();
    size_t cut = bytes.rfind('/');
    if (cut == std::string::npos)
        cut = bytes.rfind('\\');
    const UString folder(cut == std::string::npos ? std::string() : bytes.substr(0, cut));
    if (!folder.isEmpty() && Util::getPathType(folder) == Util::PATH_NONE)
        Util::createDirectory(folder);
    const UString scheme = icon.substring(0, 8).toLower();
    if (scheme.startsWith("http://") || scheme.startsWith("https://")) {
        uptr<UHttpClient> client = UHttpClient::create();
        client->setUrl(icon);
        // A broken transfer leaves no file that would be taken for the icon later.
        if (client->download(path, nullptr) != 0)
            Util::deletePath(path);
    }
    return path;
}

// A null root changes nothing and counts as success. A refusal comes before the first setter, so
// false leaves the plug-in as it was.
bool Plugin::load(UXmlNode* root)
{
    if (!root)
        return true;
    // The id names the plug-in's folder and the name its library file: each must be
    // one path segment.
    const UString id = childText(root, "id");
    const UString name = childText(root, "name");
    // The id is required, while an empty name passes.
    if (!isSafeFolderName(id) || (!name.isEmpty() && !Util::isPlainFileName(name))) {
        ULOG_ERROR("Plugin descriptor refused: its id \"%s\" or name \"%s\" is not one path segment", id.c_str(),
                   name.c_str());
        return false;
    }

    setLocalizedName(name);
    // With several elements for one slot the last wins. A missing "lang" fills the Hans slot, and
    // a language such as "FR" lands in the Hant slot.
    for (UXmlNode* element : children(root, "displayname")) {
        const UString text = element->getText(UValue()).toString();
        switch (languageSlot(element)) {
        case 0: setDisplayNameHans(text); break;
        case 1: setDisplayNameEng(text); break;
        default: setDisplayNameHant(text); break;
        }
    }
    for (UXmlNode* element : children(root, "description")) {
        const UString text = element->getText(UValue()).toString();
        switch (languageSlot(element)) {
        case 0: setDescriptionHans(text); break;
        case 1: setDescriptionEng(text); break;
        default: setDescriptionHant(text); break;
        }
    }
    setId(id);
    setExtType(childText(root, "exttype"));
    setEntryPoint(childText(root, "entrypoint"));
    setCodebase(attributeText(root, "codebase"));
    setAppid(id);

    const std::vector<UXmlNode*> entries = children(root, "resources/");
    // A descriptor without resources keeps the list already loaded; one with resources replaces
    // it, leaving out the entries readResource gives null for.
    if (!entries.empty()) {
        pluginResources.clear();
        for (UXmlNode* element : entries)
            if (uptr<ResourceEntry> entry = readResource(element))
                pluginResources.push_back(std::move(entry));
    }

    // An "href" that is present wins over the element's text, even when it is empty.
    if (UXmlNode* element = root->getChild(UString("icon"), false))
        setIcon(element->hasAttribute(UString("href")) ? attributeText(element, "href")
                                                        : element->getText(UValue()).toString());
    // "type" and "url" are read only when "category" and "address" are absent; an empty element
    // still counts as present.
    setCategory(root->getChild(UString("category"), false) ? childText(root, "category") : childText(root, "type"));
    setAddress(root->getChild(UString("address"), false) ? childText(root, "address") : childText(root, "url"));
    // Relies on the codebase having been stored above.
    if (getAddress().isEmpty() && getOriginAddress().isEmpty())
        setAddress(getCodebase());
    setInternal(true);
    setOnbuild(root->getAttribute(UString("onbuild"), UValue()).toBool());
    if (UXmlNode* start = root->getChild(UString("start"), false)) {
        // Cleared only when a new start element replaces them, so a second load does not add to
        // the old profiles.
        profiles.clear();
        parseStartProfile(start);
    }
    setExtCategory(childText(root, "extcategory"));
    if (UXmlNode* element = root->getChild(UString("apparg"), false)) {
        setAppArg(attributeText(element, "command"));
        setAppParameter(attributeText(element, "parameter"));
    }
    return true;
}

// Only the command line is taken from the base's record; the rest is read here. Null means the
// entry gives no arguments at all, so users of the record must accept null.
uptr<ArgsInfo> Plugin::readArgs(UXmlNode* execute, int profileIndex, int execIndex, bool installedCopy)
{
    auto record = std::make_unique<JavaArgsInfo>();
    if (uptr<ArgsInfo> base = App::readArgs(execute, profileIndex, execIndex, installedCopy))
        record->commandLine = base->commandLine;
    for (UXmlNode* entry : children(execute, "classpath")) {
        const UString name = (entry->hasAttribute(UString("resource")) ? attributeText(entry, "resource")
                                                                          : entry->getText(UValue()).toString())
                                 .trim(kBlanks);
        if (!name.isEmpty())
            record->classpath.push_back(name);
    }
    // The attribute wins over the child element, which is read only when the attribute is blank.
    UString jrePath = attributeText(execute, "jrepath").trim(kBlanks);
    if (jrePath.isEmpty())
        jrePath = childText(execute, "jrepath").trim(kBlanks);
    record->jrePath = jrePath.replace(UString("\\"), UString("/"));
    if (UXmlNode* args = execute->getChild(UString("args"), false))
        record->jvmArgs = attributeText(args, "jvm").trim(kBlanks);
    // Some texts repeat the attribute inside its value: jvm="-Xss2m" loses its first four
    // characters and then the quotes, leaving -Xss2m.
    if (record->jvmArgs.startsWith("jvm="))
        record->jvmArgs = record->jvmArgs.substring(4).trim(kBlanks).trim("\"");
    UXmlNode* memory = execute->getChild(UString("memory"), false);
    if (memory) {
        record->maxMemory = attributeText(memory, "max");
        record->minMemory = attributeText(memory, "min");
        record->permMemory = attributeText(memory, "perm");
    }
    // A memory element keeps the record even when its attributes are empty.
    if (record->classpath.empty() && record->jrePath.isEmpty() && record->commandLine.isEmpty()
        && record->jvmArgs.isEmpty() && !memory)
        return nullptr;
    return record;
}

// Gives an empty text for a null record or one that is not Java's. The record itself is not
// changed, as the options are cut from a copy.
UString Plugin::filterJvmArgs(ArgsInfo* record, bool dropClasspath, bool dropMemory)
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
    // The placeholder is filled after the options are dropped, so text in the folder's name is
    // never searched for options.
    if (options.indexOf(UString("{ext_install_path}")) < 0)
        return options;
    // The folder goes in as one argument, blanks and all.
    return options.replace(UString("{ext_install_path}"), Util::quoteArgument(getInstallDir()));
}

UString Plugin::getClasspath(ArgsInfo* record, const UString& baseDir)
{
    // The cast also gives null for a null record, and the class path is then the current folder.
    auto* java = dynamic_cast<JavaArgsInfo*>(record);
    if (!java)
        return UString(".");
    return JavaApp::joinClasspath(java->classpath, pluginResources, baseDir, java->commandLine);
}

// Null means there is nothing to start: no entry for the flags, a main text that is a path but no
// file inside the install folder, or a class name that was refused.
uptr<LaunchCommand> Plugin::buildLaunchCommand(int startFlags, const UString& argsOverride, const UString&, int)
{
    ExecuteInfo* entry = getExecuteInfo(startFlags);
    if (!entry)
        return nullptr;
    auto command = std::make_unique<LaunchCommand>();
    command->workDir = getInstallDir();
    command->kind = entry->kind;
    ArgsInfo* record = entry->args.get();
    const UString commandLine = record ? record->commandLine : UString();
    // The caller's own arguments replace the entry's; they may carry keys, so they
    // never reach a log. What the start adds for an embedded program is not the
    // plug-in's: a plug-in lives in no page.
    if (!argsOverride.isEmpty())
        command->secrets.push_back(argsOverride);
    const UString tail = argsOverride.isEmpty() ? commandLine : argsOverride;

    // A program of the plug-in's own: only a file inside its install folder.
    const UString program = Util::resolvePath(command->workDir, entry->main);
    // A main text such as "com.acme.Main" normally resolves to no file and goes on to the Java
    // branch. isInside follows links, so a link in the folder that leads out of it does not pass.
    if (!program.isEmpty() && Util::getPathType(program) == Util::PATH_FILE && isInside(program, command->workDir)) {
        command->program = program;
        command->arguments = tail;
        return command;
    }

    // Otherwise the main text is a Java class, run on the entry's Java home, else an
    // installed runtime. A path is no class: a program outside the install folder is
    // never run.
    if (entry->main.indexOf(UString("/")) >= 0 || entry->main.indexOf(UString("\\")) >= 0) {
        ULOG_ERROR("Plugin %s not started: its program %s is no file inside its install folder", getId().c_str(),
                   entry->main.c_str());
        return nullptr;
    }
    if (!JavaApp::acceptsMainClass(getId(), entry->main))
        return nullptr;
    // Used only to find the runtime; it carries nothing of this plug-in. The empty record stands
    // in when the entry has none, so getJavaHome gets a record either way.
    JavaApp runtimeFinder;
    JavaArgsInfo empty;
    auto* java = dynamic_cast<JavaArgsInfo*>(record);
    const UString home = runtimeFinder.getJavaHome(java ? java : &empty, true);
    // The order matters: class path and memory options go first and the folder is filled in, then
    // the options this runtime refuses go, and quotes are closed last, on the text that is really
    // used.
    const UString jvm = JavaApp::withQuotesClosed(getId(), "JVM options",
                                                  JavaRuntime(home).removeRefusedOptions(filterJvmArgs(record, true, true)));
    const UString programArguments = JavaApp::withQuotesClosed(getId(), "program arguments", tail);
    // Closing a quote can change the caller's text, and the changed form is what the command
    // holds, so it is listed as a secret beside the original.
    if (!argsOverride.isEmpty() && programArguments != argsOverride)
        command->secrets.push_back(programArguments);
    // JVM options must stand before the class name, because Java hands everything after it to the
    // program.
    UString arguments(" -Dorvex=true ");
    if (!jvm.isEmpty())
        arguments += " " + jvm;
    arguments += " " + entry->main;
    if (!programArguments.isEmpty())
        arguments += " " + programArguments;
    command->program = runtimeFinder.getJavaExecutable(home);
    command->arguments = arguments;
    return command;
}
