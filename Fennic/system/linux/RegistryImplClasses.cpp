// The desktop form of the per-user classes: a URL scheme key (one with a "URL Protocol"
// value) and a file extension key (".esc" naming a program id) that have an open command
// become an application entry that handles the scheme or the extension's MIME type, and
// that entry becomes the default handler in mimeapps.list. Extensions get a MIME type of
// their own, declared in the user's MIME database.
#include "RegistryImpl.h"

#include "DesktopEntry.h"
#include "Log.h"
#include "WindowsCommandLine.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace fs = std::filesystem;

namespace {

const char kClassesKey[] = "Software\\Classes";
// Entries we made name the class key they come from, so that nothing else is ever removed.
const char kClassMark[] = "X-Orvex-Registry-Class";
const char kSchemePrefix[] = "orvex-url-";
const char kExtensionPrefix[] = "orvex-ext-";
const char kMimePackagePrefix[] = "orvex-ext-";

struct Handler {
    std::string className;
    std::string desktopFile; // file name in the applications folder
    std::string mimeType;
    std::string extension;   // for file types: without the dot
    std::vector<std::string> args;
    std::string name;
};

std::string defaultText(const RegistryNode* node)
{
    if (!node)
        return std::string();
    const auto it = node->values.find("");
    if (it == node->values.end() || it->second.second.type != RegistryType::String)
        return std::string();
    return it->second.second.text;
}

// Lower case, and only characters every MIME type and file name can carry.
bool plainName(const std::string& name, std::string& out)
{
    out.clear();
    for (char c : name) {
        const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
        if (!((lower >= 'a' && lower <= 'z') || (lower >= '0' && lower <= '9') || lower == '+' || lower == '-'
              || lower == '.' || lower == '_'))
            return false;
        out += lower;
    }
    return !out.empty();
}

// The command's arguments with the Windows placeholder "%1" turned into the field code.
std::vector<std::string> commandArgs(const std::string& command, const std::string& fieldCode)
{
    std::vector<std::string> args = splitWindowsCommandLine(command);
    for (std::string& arg : args)
        if (arg == "%1")
            arg = fieldCode;
    return args;
}

// An Exec line whose field code is left unquoted and undoubled.
std::string execLine(const std::vector<std::string>& args, const std::string& fieldCode)
{
    std::string line;
    for (const std::string& arg : args) {
        if (!line.empty())
            line += ' ';
        line += arg == fieldCode ? fieldCode : DesktopEntry::execLine({arg});
    }
    return line;
}

std::vector<Handler> wantedHandlers(const RegistryNode& tree)
{
    std::vector<Handler> handlers;
    const RegistryNode* classes = tree.find(kClassesKey);
    if (!classes)
        return handlers;
    for (const auto& [folded, key] : classes->keys) {
        const std::string command = defaultText(key.find("shell\\open\\command"));
        std::string plain;
        if (key.values.count(registryFold("URL Protocol")) && !command.empty() && plainName(key.name, plain)) {
            Handler handler;
            handler.className = key.name;
            handler.desktopFile = kSchemePrefix + plain + ".desktop";
            handler.mimeType = "x-scheme-handler/" + plain;
            handler.args = commandArgs(command, "%u");
            handler.name = defaultText(&key).empty() ? key.name : defaultText(&key);
            handlers.push_back(handler);
            continue;
        }
        const std::string progId = defaultText(&key);
        if (key.name.size() < 2 || key.name[0] != '.' || progId.empty() || !plainName(key.name.substr(1), plain))
            continue;
        // The open command of the extension itself, else that of its program id.
        const std::string open = !command.empty() ? command : defaultText(classes->find(progId + "\\shell\\open\\command"));
        if (open.empty())
            continue;
        Handler handler;
        handler.className = key.name;
        handler.desktopFile = kExtensionPrefix + plain + ".desktop";
        handler.mimeType = "application/x-orvex-" + plain;
        handler.extension = plain;
        handler.args = commandArgs(open, "%f");
        handler.name = progId;
        handlers.push_back(handler);
    }
    return handlers;
}

bool writeText(const std::string& path, const std::string& text)
{
    const std::string temp = path + "." + std::to_string(::getpid()) + ".tmp";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << text;
        if (!out.flush())
            return false;
    }
    std::error_code error;
    fs::rename(temp, path, error);
    if (error)
        fs::remove(temp, error);
    return !error;
}

std::string readText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string mimePackage(const Handler& handler)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
           "  <mime-type type=\"" + handler.mimeType + "\">\n"
           "    <comment>" + handler.extension + " file</comment>\n"
           "    <glob pattern=\"*." + handler.extension + "\"/>\n"
           "  </mime-type>\n"
           "</mime-info>\n";
}

// The MIME database is rebuilt by its own tool when it is installed; without it the
// handlers still hold for the schemes, and for the files once the database is rebuilt.
void updateMimeDatabase(const std::string& folder)
{
    const char* tool = "/usr/bin/update-mime-database";
    if (::access(tool, X_OK) != 0)
        return;
    std::string target = folder;
    char* argv[] = {const_cast<char*>(tool), target.data(), nullptr};
    pid_t pid = 0;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (posix_spawn(&pid, tool, &actions, nullptr, argv, environ) == 0) {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    posix_spawn_file_actions_destroy(&actions);
}

// Sets our handlers as the defaults of mimeapps.list and drops the defaults that named
// entries of ours which are gone; every other line stays as it was.
void updateMimeApps(const std::string& path, const std::vector<Handler>& handlers)
{
    std::vector<std::string> lines;
    {
        std::istringstream in(readText(path));
        std::string line;
        while (std::getline(in, line))
            lines.push_back(line);
    }
    const auto ours = [](const std::string& value) {
        return value.rfind(kSchemePrefix, 0) == 0 || value.rfind(kExtensionPrefix, 0) == 0;
    };
    std::vector<std::string> out;
    bool inDefaults = false, sawDefaults = false;
    std::vector<std::string> pending;
    for (const Handler& handler : handlers)
        pending.push_back(handler.mimeType + "=" + handler.desktopFile);
    const auto flush = [&] {
        out.insert(out.end(), pending.begin(), pending.end());
        pending.clear();
    };
    for (const std::string& line : lines) {
        if (!line.empty() && line[0] == '[') {
            if (inDefaults)
                flush();
            inDefaults = line == "[Default Applications]";
            sawDefaults = sawDefaults || inDefaults;
            out.push_back(line);
            continue;
        }
        const size_t eq = line.find('=');
        if (inDefaults && eq != std::string::npos) {
            const std::string mime = line.substr(0, eq);
            const bool replaced = std::any_of(handlers.begin(), handlers.end(),
                                              [&](const Handler& h) { return h.mimeType == mime; });
            if (replaced || ours(line.substr(eq + 1)))
                continue;
        }
        out.push_back(line);
    }
    if (inDefaults)
        flush();
    if (!sawDefaults && !pending.empty()) {
        out.push_back("[Default Applications]");
        flush();
    }
    std::string text;
    for (const std::string& line : out)
        text += line + "\n";
    if (text != readText(path)) {
        std::error_code error;
        fs::create_directories(fs::path(path).parent_path(), error);
        if (!writeText(path, text))
            ULOG_WARN("cannot write %s", path.c_str());
    }
}

} // namespace

void RegistryImpl::syncClasses(const RegistryNode& tree)
{
    const std::vector<Handler> handlers = wantedHandlers(tree);
    const std::string& applications = m_desktop.applicationsFolder;
    std::error_code error;
    if (!handlers.empty())
        fs::create_directories(applications, error);

    std::vector<std::string> files;
    for (const Handler& handler : handlers) {
        DesktopEntry entry;
        entry.set("Type", "Application");
        entry.set("Name", handler.name);
        entry.set("Exec", execLine(handler.args, handler.extension.empty() ? "%u" : "%f"));
        entry.set("MimeType", handler.mimeType + ";");
        entry.set("NoDisplay", "true");
        entry.set(kClassMark, handler.className);
        if (!entry.write(applications + "/" + handler.desktopFile))
            ULOG_WARN("cannot write the handler entry %s", handler.desktopFile.c_str());
        files.push_back(handler.desktopFile);
    }
    for (const auto& entry : fs::directory_iterator(applications, error)) {
        const std::string file = entry.path().filename().string();
        if (entry.path().extension() != ".desktop" || std::find(files.begin(), files.end(), file) != files.end())
            continue;
        DesktopEntry existing;
        if (existing.read(entry.path().string()) && existing.has(kClassMark))
            fs::remove(entry.path(), error);
    }

    if (!m_desktop.mimeFolder.empty()) {
        const fs::path packages = fs::path(m_desktop.mimeFolder) / "packages";
        bool changed = false;
        std::vector<std::string> wanted;
        for (const Handler& handler : handlers) {
            if (handler.extension.empty())
                continue;
            const std::string file = kMimePackagePrefix + handler.extension + ".xml";
            wanted.push_back(file);
            const std::string text = mimePackage(handler);
            if (readText((packages / file).string()) == text)
                continue;
            fs::create_directories(packages, error);
            changed = writeText((packages / file).string(), text) || changed;
        }
        for (const auto& entry : fs::directory_iterator(packages, error)) {
            const std::string file = entry.path().filename().string();
            if (file.rfind(kMimePackagePrefix, 0) == 0 && std::find(wanted.begin(), wanted.end(), file) == wanted.end()) {
                fs::remove(entry.path(), error);
                changed = true;
            }
        }
        if (changed)
            updateMimeDatabase(m_desktop.mimeFolder);
    }
    if (!m_desktop.mimeAppsList.empty())
        updateMimeApps(m_desktop.mimeAppsList, handlers);
}
