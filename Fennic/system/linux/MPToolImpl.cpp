/*
 * Provides the desktop services behind MPTool on Linux: program start, browser choice, version
 * markers, clipboard, registry access and shared memory. A browser request turns the URL into a
 * command-line address, takes a command template from the registry or from an installed program,
 * fills the address in and splits the result into program and arguments. getBrowserCommand hands
 * that pair back to its caller, while openUrlInBrowser passes it on to startProgram, which spawns
 * the process without a shell. One shared MPToolImpl is created during static initialization;
 * cached values and the shared memory counter live in function-local statics guarded by a mutex or
 * an atomic.
 */
#include "MPToolImpl.h"

#include "AppContext.h"
#include "DesktopEntry.h"
#include "FilePlatform.h"
#include "OSInfoImpl.h"
#include "OrvexVersion.h"
#include "UImageManager.h"
#include "UResourceStore.h"
#include "UtilText.h"
#include "WindowsCommandLine.h"

#include <fcntl.h>
#include <gtk/gtk.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

extern char** environ;

// The program's version block, kept in the binary as a what-string so that the
// version of a program file can be read without running it.
__attribute__((used)) static const char kVersionMarker[] = "@(#)OrvexProductVersion:" ORVEX_VERSION_TEXT;

namespace {

// The marker's prefix, stored reversed so that the only copy of it in the
// binary is the marker itself.
std::string markerPrefix()
{
    // readVersionMarker stops at the first match, so a second readable copy of these 24 characters
    // could be found in place of the marker when it scans this program's own file.
    std::string prefix = ":noisreVtcudorPxevrO)#(@";
    std::reverse(prefix.begin(), prefix.end());
    return prefix;
}

// Backslashes become slashes and nothing else changes: "a\b/c" gives "a/b/c".
UString withSlashes(const UString& path)
{
    std::string text = path.str();
    std::replace(text.begin(), text.end(), '\\', '/');
    return UString(std::move(text));
}

// The first PATH folder whose entry passes the execute test wins; an empty result means that none
// did.
std::string findOnPath(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::string folders = path ? path : "/usr/local/bin:/usr/bin:/bin";
    size_t start = 0;
    // For "/a:/b" start takes the values 0 and 3 and then 6, which is past the size of 5 and ends
    // the loop. With a trailing colon start equals the size once, and the empty folder this yields
    // is skipped like any other empty entry.
    while (start <= folders.size()) {
        size_t end = folders.find(':', start);
        if (end == std::string::npos)
            end = folders.size();
        const std::string folder = folders.substr(start, end - start);
        if (!folder.empty()) {
            const std::string candidate = folder + "/" + name;
            if (access(candidate.c_str(), X_OK) == 0)
                return candidate;
        }
        start = end + 1;
    }
    return std::string();
}

// The program names of the browsers looked for on this machine, each family in the order tried.
const std::vector<const char*> kChromeFamily = {"google-chrome", "google-chrome-stable", "chromium", "chromium-browser"};
const std::vector<const char*> kFirefoxFamily = {"firefox", "firefox-esr"};

// Every name is tried on PATH before the first desktop entry is read, so a later name found on
// PATH wins over an earlier one known only by its desktop entry.
std::string installedBrowser(const std::vector<const char*>& names)
{
    for (const char* name : names) {
        const std::string found = findOnPath(name);
        if (!found.empty())
            return found;
    }
    for (const char* name : names) {
        const std::string found = DesktopEntry::installedProgram(std::string(name) + ".desktop");
        if (!found.empty())
            return found;
    }
    return std::string();
}

// A registered command: the classes root, where the user's own registrations
// ("Software\Classes") stand beside the machine's.
UString registeredCommand(const UString& key)
{
    // An empty value counts as not registered, so the user's own key is read only when the classes
    // root yields nothing.
    UString value = readRegistryValue(RegistryRoot::ClassesRoot, key, UString()).toString();
    if (value.empty())
        value = readRegistryValue(RegistryRoot::CurrentUser, "Software\\Classes\\" + key, UString()).toString();
    return value;
}

// Starts a program with its arguments, without a shell; the child is reaped
// in the background. True when it started.
bool startProgram(const std::string& program, const std::vector<std::string>& args)
{
    // The list must be complete before pointers into it are taken, because a later push_back could
    // move the strings. The program comes first as argv[0], and the spawn calls need a null
    // pointer at the end.
    std::vector<std::string> all;
    all.push_back(program);
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& arg : all)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    // While the script console captures our standard output, the program
    // writes to the output we had before, not into the console.
    AppContext* context = AppContext::getInstance(false);
    // With -1 no file action is added and the child inherits the current standard output.
    const int programOutput = context ? context->duplicateProgramOutput() : -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (programOutput >= 0)
        posix_spawn_file_actions_adddup2(&actions, programOutput, STDOUT_FILENO);
    pid_t pid = 0;
    // A bare name such as "xdg-open" is looked up on PATH by posix_spawnp; a name with a slash is
    // used as the path itself.
    const int rc = program.find('/') == std::string::npos
        ? posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ)
        : posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The child has its own copy as standard output by now, so ours is closed whether or not the
    // start succeeded.
    if (programOutput >= 0)
        close(programOutput);
    if (rc != 0)
        return false;
    // The pid is captured by value because this function returns before the child ends. The thread
    // has to be detached, since destroying a joinable std::thread terminates the program. Without
    // waitpid an ended child would stay behind as a zombie.
    std::thread([pid] {
        int status = 0;
        waitpid(pid, &status, 0);
    }).detach();
    return true;
}

UString workFolder()
{
    AppContext* context = AppContext::getInstance(true);
    return context ? context->getWorkPath() : UString();
}

} // namespace

// The function-local static is built on the first call, so static initializers elsewhere can call
// this in any order. The object is never deleted and remains usable during shutdown.
MPTool* MPTool::instance()
{
    static MPTool* tool = new MPToolImpl();
    return tool;
}

namespace {
// The object exists before the program's entry point runs.
[[maybe_unused]] MPTool* const g_mpTool = MPTool::instance();
}

// The path is looked up once and then kept; an empty result is not kept, so the next call tries
// again. The lock also covers the copy made for the return value.
UString MPToolImpl::getProgramPath()
{
    static std::mutex lock;
    static UString path;
    std::lock_guard<std::mutex> hold(lock);
    if (path.empty())
        path = withSlashes(UString(FilePlatform::programPath()));
    return path;
}

// Cuts the prefix off the marker compiled into this program and keeps the rest, so no file is read
// here, unlike in getFileProductVersion.
UString MPToolImpl::getProductVersion()
{
    static std::mutex lock;
    static UString version;
    std::lock_guard<std::mutex> hold(lock);
    if (version.empty()) {
        // The version block of the program itself.
        const std::string text = std::string(kVersionMarker).substr(markerPrefix().size());
        version = UString(text).replace(" ", "");
    }
    return version;
}

// Searches the file in chunks of 64 KiB, so a large file needs little memory. The version runs
// from the end of the prefix to the next null byte, the end of the string literal. A file that
// can't be opened gives an empty text, and so does a marker with no null byte within 4096 bytes.
UString MPToolImpl::readVersionMarker(const UString& path)
{
    std::ifstream file(path.c_str(), std::ios::binary);
    if (!file)
        return UString();
    const std::string prefix = markerPrefix();
    std::string window;
    std::vector<char> chunk(1 << 16);
    // The last, short read sets the stream's fail state but still reports its bytes through
    // gcount, so they are searched before the loop ends.
    while (file) {
        file.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        const std::streamsize got = file.gcount();
        if (got <= 0)
            break;
        window.append(chunk.data(), static_cast<size_t>(got));
        const size_t at = window.find(prefix);
        if (at != std::string::npos) {
            size_t end = window.find('\0', at);
            // The prefix may sit at the end of a chunk with its version in the next one, so
            // reading goes on until the null byte turns up. The size test bounds this when no null
            // byte follows.
            while (end == std::string::npos && file) {
                file.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
                window.append(chunk.data(), static_cast<size_t>(file.gcount()));
                end = window.find('\0', at);
                if (window.size() - at > 4096)
                    break;
            }
            if (end == std::string::npos || end - at > 4096)
                return UString();
            // With the prefix at 100 and the null byte at 130, the version is the 6 bytes from 124
            // on.
            return UString(window.substr(at + prefix.size(), end - at - prefix.size()));
        }
        // Keep the tail, in case the prefix straddles two chunks.
        if (window.size() > prefix.size())
            window.erase(0, window.size() - prefix.size());
    }
    return UString();
}

UString MPToolImpl::getFileProductVersion(const UString& path)
{
    return readVersionMarker(path).trim();
}

// With forOpening an empty result is allowed for Chrome, and openUrlInBrowser then turns to the
// desktop's opener. Without it Chrome also looks at the App Paths keys, drops a template whose
// program does not exist and ends at the copy in the work folder, so its result is not empty.
// Firefox and ie ignore the flag.
UString MPToolImpl::browserTemplate(const UString& browser, bool forOpening)
{
    if (browser == "firefox") {
        UString command = registeredCommand("FirefoxHTML\\shell\\open\\command");
        if (command.empty()) {
            // The quotes keep a path with blanks together as one program name, and %1 marks the
            // place of the address.
            const std::string program = installedBrowser(kFirefoxFamily);
            if (!program.empty())
                command = UString("\"" + program + "\" %1");
        }
        return command;
    }
    if (browser == "ie")
        return registeredCommand("Applications\\iexplore.exe\\shell\\open\\command");
    if (browser != "chrome")
        return UString();
    UString command = registeredCommand("ChromeHTML\\shell\\open\\command");
    if (command.empty() && !forOpening) {
        const UString appPaths = "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\chrome.exe\\";
        command = readRegistryValue(RegistryRoot::LocalMachine, appPaths, UString()).toString();
        if (command.empty())
            command = readRegistryValue(RegistryRoot::CurrentUser, appPaths, UString()).toString();
    }
    if (command.empty()) {
        const std::string program = installedBrowser(kChromeFamily);
        if (!program.empty())
            command = UString("\"" + program + "\" %1");
    }
    if (forOpening)
        return command;
    if (!command.empty()) {
        // The template's program must exist.
        UString program, ignored;
        MPTool::splitBrowserCommand(command, program, ignored, false);
        // This overload reports an error through its argument and does not throw; a path that
        // can't be checked counts as missing.
        std::error_code error;
        if (!std::filesystem::exists(program.c_str(), error))
            command = UString();
    }
    if (command.empty()) {
        // The shared copy of the work folder.
        const bool wide = osInfo && osInfo->is64Bit();
        command = workFolder() + "/share/" + (wide ? "chrome-linux64" : "chrome-linux32") + "/chrome  -- %1";
    }
    return command;
}

// On entry arguments holds extra arguments for the browser, on return the finished ones. False
// means that the address was refused or the browser is unknown.
bool MPToolImpl::getBrowserCommand(const UString& url, const UString& browserName, UString& program,
                                   UString& arguments, bool useBrowserProgram, bool flashEdition)
{
    const UString browser = browserName.toLower();
    // Copied first because arguments is overwritten below. Only the template path uses these
    // extras; the work folder's programs and Edge get the address alone.
    const UString extra = arguments;
    UString address;
    if (!Util::toCommandLineAddress(url, address))
        return false;
    if (useBrowserProgram) {
        // The ie choice comes before the flash edition, so flashEdition has no effect for it.
        const char* relative = browser == "ie" ? "/apps/Skiff/Skiff/SkiffIE"
            : flashEdition                     ? "/apps/SkiffFlash/Skiff/Skiff"
                                               : "/apps/Skiff/Skiff/Skiff";
        program = workFolder() + relative;
        arguments = address;
        return true;
    }
    if (browser == "edge") {
        // An installed Edge takes the address as its one argument; without one
        // the protocol address is left for the desktop's opener.
        const std::string edge = findOnPath("microsoft-edge");
        if (!edge.empty()) {
            program = UString(edge);
            arguments = address;
        } else {
            program = UString();
            arguments = "microsoft-edge:" + address;
        }
        return true;
    }
    if (browser != "firefox" && browser != "chrome" && browser != "ie")
        return false;
    const UString commandTemplate = browserTemplate(browser, false);
    // Reached by firefox or ie without any command. The result is true while program and arguments
    // keep the caller's values, so a caller has to look at program as well.
    if (commandTemplate.empty())
        return true;
    const UString command = buildBrowserCommand(commandTemplate, extra, address);
    splitBrowserCommand(command, program, arguments, false);
    return true;
}

bool MPToolImpl::openFolder(const UString& fileAddress)
{
    // One argument, never through a shell.
    if (!fileAddress.startsWith("file://"))
        return false;
    // True means that xdg-open started, not that a folder was shown.
    return startProgram("xdg-open", {fileAddress.str()});
}

// Tries the named browser first and leaves the address to xdg-open when the name is unknown or no
// command is found. False means a refused address or a program that did not start.
bool MPToolImpl::openUrlInBrowser(const UString& url, const UString& browserName)
{
    UString address;
    if (!Util::toCommandLineAddress(url, address))
        return false;
    const UString browser = browserName.toLower();
    UString commandTemplate;
    if (browser == "edge") {
        // No shell: the installed browser itself, with the address as one argument.
        const std::string edge = findOnPath("microsoft-edge");
        if (!edge.empty())
            commandTemplate = UString("\"" + edge + "\" \"%1\"");
    } else if (browser == "firefox" || browser == "chrome" || browser == "ie") {
        commandTemplate = browserTemplate(browser, true);
    }
    UString program, arguments;
    if (!commandTemplate.empty()) {
        const UString command = buildBrowserCommand(commandTemplate, UString(), address);
        splitBrowserCommand(command, program, arguments, true);
    }
    // Covers both a missing template and one that yielded no program when split.
    if (program.empty())
        return startProgram("xdg-open", {address.str()});
    std::vector<std::string> args;
    if (!arguments.empty()) {
        // The arguments by the command-line rules the templates are written in.
        std::vector<std::string> split = splitWindowsCommandLine("x " + arguments.str());
        // The "x" takes the place of the program name at the head of a command line and is dropped
        // again: "x -a b" splits into x, -a and b, and args receives the last two. The empty test
        // keeps the start iterator within the list.
        args.assign(split.begin() + (split.empty() ? 0 : 1), split.end());
    }
    return startProgram(program.str(), args);
}

// The Chrome family is preferred over Firefox. When neither is found, program and kind are left as
// they were.
bool MPToolImpl::findInstalledBrowser(UString& program, UString& kind)
{
    std::string found = installedBrowser(kChromeFamily);
    if (!found.empty()) {
        program = UString(found);
        kind = "chrome";
        return true;
    }
    found = installedBrowser(kFirefoxFamily);
    if (found.empty())
        return false;
    program = UString(found);
    kind = "firefox";
    return true;
}

// Follows the lookup of startProgram: a bare name is searched on PATH, a name with a slash is
// taken as a path.
bool MPToolImpl::canStartProgram(const UString& program)
{
    const std::string name = program.str();
    if (name.empty())
        return false;
    if (name.find('/') == std::string::npos)
        return !findOnPath(name).empty();
    struct stat info {};
    // Folders can pass the execute test too, hence the check for a regular file; stat follows
    // links, so a link to a program is accepted.
    return stat(name.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(name.c_str(), X_OK) == 0;
}

// An integer selects a built-in resource by its number; a value of another kind is turned into
// text and given to the store's constructor.
std::unique_ptr<UResourceStore> MPToolImpl::openResourcePackage(const UValue& package)
{
    if (package.kind() == UValue::Int)
        return UResourceStore::createFromResource(package.toInt());
    return std::make_unique<UResourceStore>(package.toString());
}

namespace {

// Owns the string behind data and deletes it, which is fine because GTK keeps its own copy.
// gtk_clipboard_store asks for the text to outlive this program, and G_SOURCE_REMOVE keeps a
// queued call from running again.
gboolean setClipboardOnUiThread(gpointer data)
{
    auto* text = static_cast<std::string*>(data);
    GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    gtk_clipboard_set_text(clipboard, text->c_str(), static_cast<gint>(text->size()));
    gtk_clipboard_store(clipboard);
    delete text;
    return G_SOURCE_REMOVE;
}

} // namespace

bool MPToolImpl::setClipboardText(const UString& text)
{
    // The clipboard belongs to the UI thread; without a display there is none.
    if (!gdk_display_get_default())
        return false;
    // On the heap because the callback may run after this function has returned.
    auto* copy = new std::string(text.str());
    GMainContext* context = g_main_context_default();
    // Succeeds when this thread owns the main context or nobody does; the text is then set at
    // once. Each successful acquire needs its release.
    if (g_main_context_acquire(context)) {
        setClipboardOnUiThread(copy);
        g_main_context_release(context);
        return true;
    }
    // Another thread owns the context, so the call is queued there, and true means handed over
    // rather than already set.
    g_main_context_invoke(context, setClipboardOnUiThread, copy);
    return true;
}

bool MPToolImpl::isImageAvailable(const UString& name)
{
    // Asked for thousands of app icons at start-up: answered without holding their pixels.
    return UImageManager::instance()->canLoadImage(name);
}

// Uses the same root and key mapping as readRegistry, so a value is read back with the same name
// and key.
bool MPToolImpl::writeRegistry(const UString& name, const UValue& value, const UString& key)
{
    return writeRegistryValue(RegistryRoot::CurrentUser, makeRegistryKeyPath(key), name, value);
}

UValue MPToolImpl::readRegistry(const UString& name, const UString& key)
{
    return readRegistryValue(RegistryRoot::CurrentUser, makeRegistryKeyPath(key), name);
}

// Nothing is shortened here; only the separators change.
UString MPToolImpl::getShortPath(const UString& path)
{
    return withSlashes(path);
}

// Copies SharedMemorySize bytes, so data must point to at least that many. The returned function
// releases the memory, and it must be kept until readers are done. On failure name is empty and
// the function does nothing, so callers can call it either way.
std::function<void()> MPToolImpl::createSharedMemory(const void* data, UString& name)
{
    static std::atomic<int64_t> counter{static_cast<int64_t>(std::time(nullptr))};
    name = UString();
    if (!data)
        return [] {};
    // Created exclusively and readable by this user only. The numbers start at the
    // time, so another program started in the same second may hold the next ones.
    int64_t number = 0;
    std::string systemName;
    int fd = -1;
    for (int attempt = 0; attempt < 1000 && fd < 0; ++attempt) {
        // The atomic increment gives concurrent callers different numbers.
        number = ++counter;
        systemName = "/QVTM." + std::to_string(number);
        // O_EXCL makes a taken name fail with EEXIST, and the next number is tried, up to 1000
        // times; a different error ends the search.
        fd = shm_open(systemName.c_str(), O_CREAT | O_EXCL | O_RDWR, 0600);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0)
        return [] {};
    // A new object has length zero, and touching a mapping beyond its end would raise SIGBUS, so
    // it is sized first. The failure paths unlink the name because it would otherwise outlast the
    // process.
    if (ftruncate(fd, static_cast<off_t>(SharedMemorySize)) != 0) {
        close(fd);
        shm_unlink(systemName.c_str());
        return [] {};
    }
    void* view = mmap(nullptr, SharedMemorySize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (view == MAP_FAILED) {
        close(fd);
        shm_unlink(systemName.c_str());
        return [] {};
    }
    std::memcpy(view, data, SharedMemorySize);
    // The caller gets the bare number: 1700000001 stands for the object "/QVTM.1700000001".
    name = UString(std::to_string(number));
    // Copies of the returned function share this flag. Only the first call releases; a second
    // could otherwise close a descriptor number that has been reused since.
    auto released = std::make_shared<std::atomic<bool>>(false);
    return [view, fd, systemName, released] {
        if (released->exchange(true))
            return;
        munmap(view, SharedMemorySize);
        close(fd);
        shm_unlink(systemName.c_str());
    };
}
