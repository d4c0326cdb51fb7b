/*
 * Reads, builds and writes desktop entries, and finds the program behind an installed one. Fields
 * live unescaped in one ordered list: reading unescapes each value into it and writing escapes
 * each on the way out. An Exec line therefore passes through two layers, argument quoting when it
 * is built and value escaping when it is saved. Building a shortcut only fills an entry in memory;
 * the caller has to write it to a file.
 */
#include "DesktopEntry.h"

#include "WindowsCommandLine.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Keeps each value on a single line and lets reading restore it exactly.
std::string escapeValue(const std::string& value)
{
    std::string out;
    for (size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        case '\r': out += "\\r"; break;
        case ' ':
            // Reading skips blanks after the '=', so a leading space would be lost unless written
            // as "\s". Later spaces, trailing ones included, are kept by the reader and need no
            // escape.
            out += i == 0 ? "\\s" : " ";
            break;
        default: out += c;
        }
    }
    return out;
}

std::string unescapeValue(const std::string& value)
{
    std::string out;
    for (size_t i = 0; i < value.size(); ++i) {
        // A lone backslash at the end is kept as it is; testing for it first also keeps the `++i`
        // below inside the text.
        if (value[i] != '\\' || i + 1 == value.size()) {
            out += value[i];
            continue;
        }
        switch (value[++i]) {
        case 's': out += ' '; break;
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'r': out += '\r'; break;
        case '\\': out += '\\'; break;
        default:
            // An unknown escape keeps its backslash, so "\;" stays two characters.
            out += '\\';
            out += value[i];
        }
    }
    return out;
}

} // namespace

std::string DesktopEntry::get(const std::string& key) const
{
    for (const auto& [name, value] : m_fields)
        if (name == key)
            return value;
    // A missing key and an empty value look the same here; has() tells them apart.
    return std::string();
}

bool DesktopEntry::has(const std::string& key) const
{
    for (const auto& field : m_fields)
        if (field.first == key)
            return true;
    return false;
}

void DesktopEntry::set(const std::string& key, const std::string& value)
{
    // Replacing in place keeps keys unique and in the order they first came. When a file repeats a
    // key, its last value therefore stands at the first one's position.
    for (auto& field : m_fields) {
        if (field.first == key) {
            field.second = value;
            return;
        }
    }
    m_fields.emplace_back(key, value);
}

bool DesktopEntry::read(const std::string& path)
{
    std::ifstream in(path);
    if (!in)
        return false;
    // Cleared only once the file is open, so a failed open leaves the earlier fields untouched.
    m_fields.clear();
    bool inGroup = false, seen = false;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == '#')
            continue;
        if (line[0] == '[') {
            // Keys of other groups, such as desktop actions, are skipped so that their Name or
            // Exec cannot replace the main ones.
            inGroup = line == "[Desktop Entry]";
            seen = seen || inGroup;
            continue;
        }
        // The first '=' separates, so a value may itself contain '='.
        const size_t eq = line.find('=');
        if (!inGroup || eq == std::string::npos)
            continue;
        std::string key = line.substr(0, eq);
        while (!key.empty() && key.back() == ' ')
            key.pop_back();
        size_t start = eq + 1;
        while (start < line.size() && line[start] == ' ')
            ++start;
        set(key, unescapeValue(line.substr(start)));
    }
    return seen;
}

bool DesktopEntry::write(const std::string& path, bool executable) const
{
    // Only the fields are written: comments and other groups of a file read earlier are not
    // carried over.
    std::string text = "[Desktop Entry]\n";
    for (const auto& [key, value] : m_fields)
        text += key + "=" + escapeValue(value) + "\n";
    // The temporary file lies beside the target because a rename replaces a file in one step only
    // within one file system. The process id keeps two processes from sharing it.
    const std::string temp = path + "." + std::to_string(::getpid()) + ".tmp";
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, executable ? 0755 : 0644);
    if (fd < 0)
        return false;
    size_t done = 0;
    bool ok = true;
    while (ok && done < text.size()) {
        // A write may take only part of the text, so the loop goes on from `done`. An interrupted
        // call is repeated, and a result of 0 counts as failure.
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        if (ok)
            done += static_cast<size_t>(n);
    }
    // The data is forced to disk before the rename, so that the final name does not come to stand
    // for contents not yet stored.
    ok = ok && ::fsync(fd) == 0;
    ::close(fd);
    if (!ok || ::rename(temp.c_str(), path.c_str()) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

std::string DesktopEntry::execLine(const std::vector<std::string>& args)
{
    static const std::string reserved = " \t\n\"'\\><~|&;$*?#()`";
    std::string line;
    for (const std::string& arg : args) {
        if (!line.empty())
            line += ' ';
        std::string word;
        // An empty argument needs quotes too, or it would vanish from the line.
        const bool quote = arg.empty() || arg.find_first_of(reserved) != std::string::npos;
        for (char c : arg) {
            // The argument C:\a b becomes "C:\\a b" with its quotes here, and saving doubles each
            // backslash again, giving four in the file.
            if (quote && (c == '"' || c == '`' || c == '$' || c == '\\'))
                word += '\\';
            word += c;
            if (c == '%')
                word += '%';
        }
        line += quote ? "\"" + word + "\"" : word;
    }
    return line;
}

DesktopEntry DesktopEntry::shortcut(const std::string& name, const std::string& target, const std::string* arguments)
{
    std::vector<std::string> args{target};
    if (arguments) {
        // Windows rules parse the first word, the program name, differently from the rest. The
        // leading "x" takes that place and is dropped below, so that every real argument is split
        // as an argument.
        const std::vector<std::string> rest = splitWindowsCommandLine("x " + *arguments);
        args.insert(args.end(), rest.begin() + 1, rest.end());
    }
    DesktopEntry entry;
    entry.set("Type", "Application");
    entry.set("Name", name);
    entry.set("Exec", execLine(args));
    // Target and arguments are also kept raw, as Exec holds them only in quoted form. An empty
    // argument text still gets its key; a null one does not.
    entry.set(kShortcutTarget, target);
    if (arguments)
        entry.set(kShortcutArguments, *arguments);
    return entry;
}

std::string DesktopEntry::installedProgram(const std::string& entryName)
{
    // An id with a '/' is refused, as it would be used as a path below the data folders.
    if (entryName.empty() || entryName.find('/') != std::string::npos)
        return std::string();
    // The user's folder comes before the system ones, so a user's entry hides a system entry of
    // the same id.
    std::vector<std::string> folders;
    const char* home = std::getenv("XDG_DATA_HOME");
    if (home && *home) {
        folders.push_back(home);
    } else if (const char* user = std::getenv("HOME"); user && *user) {
        folders.push_back(std::string(user) + "/.local/share");
    }
    const char* dirs = std::getenv("XDG_DATA_DIRS");
    const std::string list = dirs && *dirs ? dirs : "/usr/local/share:/usr/share";
    for (size_t start = 0; start <= list.size();) {
        size_t end = list.find(':', start);
        if (end == std::string::npos)
            end = list.size();
        // Empty parts, as in "/a::/b", are skipped.
        if (end > start)
            folders.push_back(list.substr(start, end - start));
        start = end + 1;
    }
    // A desktop-file id names an entry of a subfolder with '-' in place of the '/'
    // ("vendor-app.desktop" may be "vendor/app.desktop").
    std::vector<std::string> names{entryName};
    for (size_t dash = entryName.find('-'); dash != std::string::npos; dash = entryName.find('-', dash + 1)) {
        // Each step builds on the previous name: "a-b-c.desktop" adds "a/b-c.desktop" and then
        // "a/b/c.desktop". Positions found in `entryName` stay valid because '-' and '/' are both
        // one character.
        std::string nested = names.back();
        nested[dash] = '/';
        names.push_back(nested);
    }
    for (const std::string& folder : folders) {
        for (const std::string& name : names) {
            DesktopEntry entry;
            if (!entry.read(folder + "/applications/" + name))
                continue;
            // The first entry that can be read decides. If its Exec starts with a bare command
            // name such as "firefox", the result is empty and later folders are not tried.
            const std::vector<std::string> argv = splitWindowsCommandLine(entry.get("Exec"));
            if (!argv.empty() && !argv[0].empty() && argv[0][0] == '/' && ::access(argv[0].c_str(), X_OK) == 0)
                return argv[0];
            return std::string();
        }
    }
    return std::string();
}
