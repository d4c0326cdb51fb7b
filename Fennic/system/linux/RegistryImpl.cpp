/*
 * Answers registry calls on Linux: the user's keys come from a store, the machine's keys are built
 * from the installed Java runtimes, and the classes root is a view into the user's keys. Reads
 * fetch a whole tree by value through tree() and search that copy. Changes are taken for the
 * current user only and run as a lambda inside m_user.update. For keys that have a desktop
 * counterpart, desktopSync adds a second callback that brings the desktop's files into line.
 * Registry::instance() and install() share one registry slot under one mutex.
 */
#include "RegistryImpl.h"

#include "DesktopEntry.h"
#include "Log.h"
#include "WindowsCommandLine.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>

namespace fs = std::filesystem;

namespace {

// Paths are compared folded, so the case used in these constants matters only as the spelling
// make() gives to keys it creates.
const char kRunKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
const char kJavaKey[] = "SOFTWARE\\JavaSoft\\Java Runtime Environment";
const char kClassesKey[] = "Software\\Classes";
// Auto-start entries we made carry this key, so that entries of other programs are never touched.
const char kAutostartMark[] = "X-Orvex-Run-Value";

std::string dataHome()
{
    // A variable that is set but empty counts as unset; configHome() follows the same rule.
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg && *xdg)
        return xdg;
    const char* home = std::getenv("HOME");
    return std::string(home ? home : "") + "/.local/share";
}

std::string configHome()
{
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && *xdg)
        return xdg;
    const char* home = std::getenv("HOME");
    return std::string(home ? home : "") + "/.config";
}

// Numeric parts of a Java version text ("17.0.9", "1.8.0_292", "21-ea") for ordering.
std::vector<long> versionParts(const std::string& version)
{
    std::vector<long> parts;
    // -1 means that no digit has been seen since the last separator, which tells "no number here"
    // from a real 0. "1.8.0_292" gives {1, 8, 0, 292}.
    long current = -1;
    for (char c : version) {
        if (c >= '0' && c <= '9') {
            current = (current < 0 ? 0 : current * 10) + (c - '0');
        } else {
            if (current >= 0)
                parts.push_back(current);
            // Reset before the break below, or the check after the loop would add the same part
            // twice. The rest after '-' or '+' does not count: "17.0.9+9" gives {17, 0, 9}.
            current = -1;
            if (c == '-' || c == '+')
                break;
        }
    }
    if (current >= 0)
        parts.push_back(current);
    return parts;
}

// The key a runtime is known by besides its full version: "1.8" up to Java 8, "17" after.
std::string featureVersion(const std::string& version)
{
    const std::vector<long> parts = versionParts(version);
    // A text without a number to go by is its own feature version.
    if (parts.empty())
        return version;
    if (parts[0] == 1 && parts.size() > 1)
        return "1." + std::to_string(parts[1]);
    return std::to_string(parts[0]);
}

// Reads the version from the runtime's "release" file. A file that cannot be opened or has no such
// line gives an empty text, and machineTree() then passes the folder over.
std::string releaseVersion(const fs::path& home)
{
    std::ifstream in(home / "release");
    std::string line;
    while (std::getline(in, line)) {
        // Matches at the start of the line only, and with the '=', so a longer name such as
        // JAVA_VERSION_DATE is not taken. The 13 below is the length of this prefix.
        if (line.rfind("JAVA_VERSION=", 0) != 0)
            continue;
        std::string value = line.substr(13);
        value.erase(std::remove(value.begin(), value.end(), '"'), value.end());
        return value;
    }
    return std::string();
}

// Whether every key below the node has a name a path reaches (not empty, no '\\'),
// filed under its folded name.
bool reachableKeys(const RegistryNode& node)
{
    // The name of `node` itself is not looked at, only those below it. The folded name is compared
    // because find() searches by it: a child named "Foo" but filed under "Foo" instead of "foo"
    // could never be opened.
    for (const auto& [folded, child] : node.keys) {
        if (child.name.empty() || child.name.find('\\') != std::string::npos || folded != registryFold(child.name)
            || !reachableKeys(child))
            return false;
    }
    return true;
}

std::string autostartFileName(const std::string& valueName)
{
    std::string name = valueName.empty() ? "default" : valueName;
    // A slash would be taken as a folder in the path, so the value "a/b" gets the file
    // "a_b.desktop".
    std::replace(name.begin(), name.end(), '/', '_');
    return name + ".desktop";
}

} // namespace

RegistryImpl::RegistryImpl(const std::string& storeFolder, std::string javaFolder, RegistryDesktop desktop)
    : m_user(storeFolder, "HKCU")
    , m_javaFolder(std::move(javaFolder))
    , m_desktop(std::move(desktop))
{
}

bool RegistryImpl::isWritable(RegistryRoot root) const
{
    // The classes root can be read only; its keys are changed through the current user's
    // Software\Classes.
    return root == RegistryRoot::CurrentUser;
}

// The result belongs to the caller, so changing it has no effect on the store.
RegistryNode RegistryImpl::tree(RegistryRoot root) const
{
    switch (root) {
    case RegistryRoot::CurrentUser: return m_user.load();
    case RegistryRoot::LocalMachine: return machineTree();
    case RegistryRoot::ClassesRoot: {
        // Like the merged view Windows gives: the user's classes (the machine has none of ours).
        RegistryNode user = m_user.load();
        RegistryNode* classes = user.find(kClassesKey);
        // `user` is a private copy, so the subtree can be moved out of it. Without a classes key
        // the view is an empty root, not a failure.
        return classes ? std::move(*classes) : RegistryNode();
    }
    default: return RegistryNode();
    }
}

// The installed Java runtimes, in the shape the Java runtime installer gives them on
// Windows: one subkey per full version and per feature version, each with "JavaHome",
// and "CurrentVersion" naming the feature version of the system's default runtime.
RegistryNode RegistryImpl::machineTree() const
{
    RegistryNode root;
    std::error_code error;
    // The overloads with an error code report a missing or unreadable folder as "no directory"
    // instead of throwing; the machine tree is then empty.
    if (m_javaFolder.empty() || !fs::is_directory(m_javaFolder, error))
        return root;

    struct Runtime {
        std::string version;
        std::string home;
    };
    std::vector<Runtime> runtimes;
    // Stepping with an error code: a folder that fails halfway ends the walk, never throws.
    std::error_code walk;
    for (fs::directory_iterator it(m_javaFolder, walk), end; !walk && it != end; it.increment(walk)) {
        // Resolves links, so that several names for one runtime give the same path and the check
        // below lists it once. A dangling link sets the error and is skipped.
        const fs::path home = fs::canonical(it->path(), error);
        if (error || !fs::is_regular_file(home / "bin" / "java", error))
            continue;
        const std::string version = releaseVersion(home);
        if (version.empty())
            continue;
        if (std::none_of(runtimes.begin(), runtimes.end(), [&](const Runtime& r) { return r.home == home.string(); }))
            runtimes.push_back({version, home.string()});
    }
    if (runtimes.empty())
        return root;
    // Newest first, so that a feature version names the newest runtime of that feature.
    std::sort(runtimes.begin(), runtimes.end(), [](const Runtime& a, const Runtime& b) {
        // Versions compare number by number, not as text: {17, 0, 9} comes before {9, 0, 4}, and
        // {1, 8, 0} after both. Equal versions are ordered by path, so the result does not depend
        // on the order in which the folder is read.
        const auto pa = versionParts(a.version), pb = versionParts(b.version);
        return pa != pb ? pa > pb : a.home < b.home;
    });

    RegistryNode& java = root.make(kJavaKey);
    for (const Runtime& runtime : runtimes) {
        for (const std::string& name : {runtime.version, featureVersion(runtime.version)}) {
            RegistryNode& key = java.make(name);
            // The first runtime to reach a key keeps it. With 17.0.9 and 17.0.2 installed, "17"
            // points to the home of 17.0.9, and each full version to its own. This relies on the
            // sorting above, and it also covers a runtime whose full and feature version are the
            // same.
            if (key.values.empty())
                key.values[registryFold("JavaHome")] = {"JavaHome", RegistryValue::string(runtime.home)};
        }
    }
    // The newest runtime is the fallback, used when "default-java" is missing or leads to a folder
    // that is not among the runtimes found.
    std::string current = featureVersion(runtimes.front().version);
    const fs::path preferred = fs::canonical(fs::path(m_javaFolder) / "default-java", error);
    if (!error) {
        for (const Runtime& runtime : runtimes)
            if (runtime.home == preferred.string())
                current = featureVersion(runtime.version);
    }
    java.values[registryFold("CurrentVersion")] = {"CurrentVersion", RegistryValue::string(current)};
    return root;
}

// An empty path names the root itself, so it exists in each of the trees.
bool RegistryImpl::keyExists(RegistryRoot root, const std::string& key)
{
    return tree(root).find(key) != nullptr;
}

bool RegistryImpl::createKey(RegistryRoot root, const std::string& key)
{
    if (!isWritable(root))
        return false;
    // make() leaves an existing key with its contents alone, so creating a key twice changes
    // nothing.
    return m_user.update([&](RegistryNode& tree) {
        tree.make(key);
        return true;
    });
}

bool RegistryImpl::deleteKey(RegistryRoot root, const std::string& key)
{
    // An empty path would mean the root of the store, which cannot be deleted.
    if (!isWritable(root) || registryPathParts(key).empty())
        return false;
    // The path may be a parent of a key with a desktop form: deleting "Software" takes the Run key
    // along, and desktopSync covers that case.
    return m_user.update([&](RegistryNode& tree) { return tree.remove(key); }, desktopSync(key));
}

bool RegistryImpl::readValue(RegistryRoot root, const std::string& key, const std::string& name, RegistryValue& value)
{
    // Holds the tree while `node` points into it; the value is copied out before it goes. When the
    // key or value is missing, `value` stays as the caller left it.
    const RegistryNode all = tree(root);
    const RegistryNode* node = all.find(key);
    if (!node)
        return false;
    const auto it = node->values.find(registryFold(name));
    if (it == node->values.end())
        return false;
    value = it->second.second;
    return true;
}

bool RegistryImpl::writeValue(RegistryRoot root, const std::string& key, const std::string& name,
                              const RegistryValue& value)
{
    if (!isWritable(root) || value.type == RegistryType::None)
        return false;
    return m_user.update(
        [&](RegistryNode& tree) {
            // Creates the missing keys on the way, so a value can be written without createKey()
            // first.
            tree.make(key).setValue(name, value);
            return true;
        },
        desktopSync(key));
}

bool RegistryImpl::deleteValue(RegistryRoot root, const std::string& key, const std::string& name)
{
    if (!isWritable(root))
        return false;
    // Set by the first callback and read by the second, so that the desktop files are rewritten
    // only if a value really went away.
    bool existed = false;
    const auto sync = desktopSync(key);
    return m_user.update(
        [&](RegistryNode& tree) {
            // Looks the key up with find() rather than make(), as deleting a value must not create
            // its key. A missing key or value still counts as done.
            RegistryNode* node = tree.find(key);
            existed = node && node->values.erase(registryFold(name)) > 0;
            return true;
        },
        [&](const RegistryNode& tree) {
            // `sync` is empty for keys without a desktop form, and calling an empty function would
            // throw.
            if (existed && sync)
                sync(tree);
        });
}

// Gives the names as spelled, not folded. A missing key gives the same empty list as one without
// subkeys; keyExists() tells them apart.
std::vector<std::string> RegistryImpl::subKeys(RegistryRoot root, const std::string& key)
{
    std::vector<std::string> names;
    const RegistryNode all = tree(root);
    if (const RegistryNode* node = all.find(key))
        for (const auto& [folded, child] : node->keys)
            names.push_back(child.name);
    return names;
}

std::vector<std::string> RegistryImpl::valueNames(RegistryRoot root, const std::string& key)
{
    std::vector<std::string> names;
    // Named so that the tree outlives the loop; `node` points into it.
    const RegistryNode all = tree(root);
    if (const RegistryNode* node = all.find(key))
        for (const auto& [folded, entry] : node->values)
            names.push_back(entry.first);
    return names;
}

bool RegistryImpl::readTree(RegistryRoot root, const std::string& key, RegistryNode& tree)
{
    // The parameter hides the method of the same name, hence `this->`. The subtree is moved out of
    // the local copy, and `tree` is left alone when the key is missing.
    RegistryNode all = this->tree(root);
    RegistryNode* node = all.find(key);
    if (!node)
        return false;
    tree = std::move(*node);
    return true;
}

bool RegistryImpl::changeTree(RegistryRoot root, const std::string& key,
                              const std::function<bool(RegistryNode& tree)>& change)
{
    // An empty function is refused up front, since calling it would throw.
    if (!isWritable(root) || !change)
        return false;
    return m_user.update(
        [&](RegistryNode& all) {
            // The key is created first, so `change` gets a node to work on even when the path is
            // new. Names are then checked from this node down, the part the callback is handed.
            RegistryNode& node = all.make(key);
            // A key the change named so that no path reaches it would make a file the
            // store cannot read back: the whole change is refused instead.
            return change(node) && reachableKeys(node);
        },
        desktopSync(key));
}

// For a change at `key`: what brings the desktop forms up to date when the change touches
// (or removes a parent of) the keys that have one; nothing for other keys.
std::function<void(const RegistryNode&)> RegistryImpl::desktopSync(const std::string& key)
{
    // Compares only as many parts as both paths have, so it is true when either lies above the
    // other. For the Run key, "software\microsoft" and a path below Run both match,
    // "Software\Other" differs at its second part, and an empty path matches each target.
    const auto touches = [&](const char* target) {
        const std::vector<std::string> changed = registryPathParts(key), wanted = registryPathParts(target);
        for (size_t i = 0; i < changed.size() && i < wanted.size(); ++i)
            if (registryFold(changed[i]) != registryFold(wanted[i]))
                return false;
        return true;
    };
    // An empty folder setting switches that desktop form off.
    const bool run = touches(kRunKey) && !m_desktop.autostartFolder.empty();
    const bool classes = touches(kClassesKey) && !m_desktop.applicationsFolder.empty();
    if (!run && !classes)
        return nullptr;
    // The two flags are copied because the callback runs after this method has returned; it holds
    // `this`, so the registry must outlive it.
    return [this, run, classes](const RegistryNode& tree) {
        if (run)
            syncAutostart(tree);
        if (classes)
            syncClasses(tree);
    };
}

// Makes the auto-start folder match the "Run" key: one entry per text value, and entries
// we made earlier for values that are gone are removed.
void RegistryImpl::syncAutostart(const RegistryNode& all)
{
    const std::string& folder = m_desktop.autostartFolder;
    const RegistryNode* run = all.find(kRunKey);
    std::error_code error;
    std::vector<std::string> wanted;
    // Without a Run key `wanted` stays empty, and the loop at the end removes all the entries that
    // carry our mark.
    if (run) {
        // The error is not looked at here: if the folder cannot be made, writing the entries below
        // fails and is logged.
        fs::create_directories(folder, error);
        for (const auto& [folded, entry] : run->values) {
            const auto& [name, value] = entry;
            if (value.type != RegistryType::String)
                continue;
            // The value holds a Windows command line. It is split into arguments, and execLine()
            // builds the Exec line from those rather than from the original text.
            const std::vector<std::string> args = splitWindowsCommandLine(value.text);
            // A value that names no program gets no entry. Its file is not added to `wanted`
            // either, so one written earlier for the same value is cleaned up below.
            if (args.empty() || args[0].empty())
                continue;
            const std::string file = autostartFileName(name);
            DesktopEntry desktop;
            desktop.set("Type", "Application");
            desktop.set("Name", name.empty() ? "default" : name);
            desktop.set("Exec", DesktopEntry::execLine(args));
            desktop.set("X-GNOME-Autostart-enabled", "true");
            desktop.set(kAutostartMark, name);
            if (!desktop.write(folder + "/" + file))
                ULOG_WARN("cannot write the auto-start entry %s", file.c_str());
            // Added even when writing failed, so that an older entry for a value that still exists
            // is kept.
            wanted.push_back(file);
        }
    }
    std::error_code walk;
    // A missing folder sets the error code, and the loop ends before its first pass.
    for (fs::directory_iterator it(folder, walk), end; !walk && it != end; it.increment(walk)) {
        const fs::directory_entry& entry = *it;
        const std::string file = entry.path().filename().string();
        if (entry.path().extension() != ".desktop" || std::find(wanted.begin(), wanted.end(), file) != wanted.end())
            continue;
        DesktopEntry existing;
        // A file that cannot be read or lacks the mark is left in place.
        if (existing.read(entry.path().string()) && existing.has(kAutostartMark))
            fs::remove(entry.path(), error);
    }
}

namespace {

// Kept inside a function, like the slot below, so that it exists on first use even if that comes
// from the set-up of another static object.
std::mutex& instanceMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::unique_ptr<Registry>& instanceSlot()
{
    static std::unique_ptr<Registry> registry;
    return registry;
}

} // namespace

// Builds the default registry on first use, under the lock, so that two threads cannot each make
// one. The lock ends with the return and does not protect the reference: after install() it stays
// valid only while the replaced registry is kept.
Registry& Registry::instance()
{
    std::lock_guard<std::mutex> lock(instanceMutex());
    auto& slot = instanceSlot();
    if (!slot) {
        const std::string config = configHome();
        const std::string data = dataHome();
        RegistryDesktop desktop;
        desktop.autostartFolder = config + "/autostart";
        desktop.applicationsFolder = data + "/applications";
        desktop.mimeFolder = data + "/mime";
        desktop.mimeAppsList = config + "/mimeapps.list";
        slot = create(config + "/Quarrin/registry", "/usr/lib/jvm", desktop);
    }
    return *slot;
}

std::unique_ptr<Registry> Registry::create(const std::string& storeFolder, const std::string& javaFolder,
                                           const std::string& autostartFolder)
{
    // Sets the auto-start folder alone; the other desktop fields keep their defaults.
    RegistryDesktop desktop;
    desktop.autostartFolder = autostartFolder;
    return create(storeFolder, javaFolder, desktop);
}

std::unique_ptr<Registry> Registry::create(const std::string& storeFolder, const std::string& javaFolder,
                                           const RegistryDesktop& desktop)
{
    return std::make_unique<RegistryImpl>(storeFolder, javaFolder, desktop);
}

std::unique_ptr<Registry> Registry::install(std::unique_ptr<Registry> registry)
{
    std::lock_guard<std::mutex> lock(instanceMutex());
    // After the swap `registry` holds the former one, or null if none had been made, and its
    // ownership passes to the caller. Installing null empties the slot, and the next instance()
    // builds the default again.
    std::swap(instanceSlot(), registry);
    return registry;
}
