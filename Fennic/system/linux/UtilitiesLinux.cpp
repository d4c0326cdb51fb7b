// The utilities that meet the desktop: charsets through iconv, auto-start through the
// registry store, shortcuts as freedesktop entries, the XDG desktop folder.
#include "Utilities.h"

#include "DesktopEntry.h"
#include "WideText.h"
#include "WindowsCommandLine.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Converts text between UTF-16 and byte charsets, and writes, reads, finds and removes the user's
// shortcuts and folders. Both conversions pick an iconv charset name, run through one shared loop
// and fall back on UTF-8 when no converter opens. Creating and deleting a shortcut build the path
// with the same helper, so the same folder and name meet the same file, while reading takes a full
// path. The locale's charset and a desktop folder once found are kept for the life of the process;
// the other XDG folders are taken from the environment at each call.
const char kRunKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";

// The charset of the user's locale: what the Windows side calls the ANSI code page.
// The bare C locale is taken as UTF-8, the charset of every current desktop.
std::string ansiCharset()
{
    // Worked out on the first call only; a later change of the locale variables has no effect.
    static const std::string charset = [] {
        std::string name = "UTF-8";
        // An empty name takes the locale from the environment without touching the process's
        // global locale, so this does not depend on setlocale having been called.
        const locale_t user = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
        if (user != static_cast<locale_t>(0)) {
            const char* codeset = nl_langinfo_l(CODESET, user);
            if (codeset && *codeset && std::strcmp(codeset, "ANSI_X3.4-1968") != 0)
                name = codeset;
            // The codeset text belongs to the locale object, so it has to be copied into the name
            // before this.
            freelocale(user);
        }
        return name;
    }();
    return charset;
}

// The iconv name of a code page; empty when this system has no converter for it.
std::string codePageCharset(unsigned codePage)
{
    static const std::pair<unsigned, const char*> names[] = {
        {65001, "UTF-8"}, {65000, "UTF-7"}, {936, "GBK"}, {1200, "UTF-16LE"}, {1201, "UTF-16BE"},
        {12000, "UTF-32LE"}, {12001, "UTF-32BE"}, {20127, "ASCII"}, {932, "CP932"}, {949, "CP949"},
        {950, "BIG5"}, {1361, "JOHAB"}, {10000, "MACINTOSH"}, {10007, "MAC-CYRILLIC"}, {10029, "MAC-CENTRALEUROPE"},
        {10079, "MAC-IS"}, {10017, "MAC-UK"}, {20866, "KOI8-R"}, {21866, "KOI8-U"}, {20932, "EUC-JP"},
        {50220, "ISO-2022-JP"}, {50221, "ISO-2022-JP"}, {50222, "ISO-2022-JP"}, {50225, "ISO-2022-KR"},
        {51936, "EUC-CN"}, {51949, "EUC-KR"}, {54936, "GB18030"}, {28591, "ISO-8859-1"}, {28592, "ISO-8859-2"},
        {28593, "ISO-8859-3"}, {28594, "ISO-8859-4"}, {28595, "ISO-8859-5"}, {28596, "ISO-8859-6"},
        {28597, "ISO-8859-7"}, {28598, "ISO-8859-8"}, {38598, "ISO-8859-8"}, {28599, "ISO-8859-9"},
        {28603, "ISO-8859-13"}, {28605, "ISO-8859-15"}, {20000, "EUC-TW"}, {52936, "GB2312"},
    };
    // Names from the table are returned without a probe, so the caller must still expect the
    // converter to fail to open.
    for (const auto& [number, name] : names)
        if (number == codePage)
            return name;
    // glibc knows most other code pages by these names ("CP1252", "IBM037", "IBM1047").
    for (const std::string& name : {"CP" + std::to_string(codePage), "IBM" + std::to_string(codePage)}) {
        const iconv_t probe = iconv_open("WCHAR_T", name.c_str());
        if (probe != reinterpret_cast<iconv_t>(-1)) {
            iconv_close(probe);
            return name;
        }
    }
    return std::string();
}

// Converts with iconv; an input sequence the converter refuses is replaced by `bad` and
// passed over by `step` bytes.
template <class Out>
bool convert(const char* to, const char* from, const char* input, size_t size, size_t step, const Out& bad,
             std::string& output)
{
    // Note the order: target charset first. False means only that no converter opened, and the
    // output is then untouched; bad input never makes the call fail.
    const iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return false;
    char* in = const_cast<char*>(input);
    size_t inLeft = size;
    char buffer[4096];
    while (inLeft > 0) {
        char* out = buffer;
        size_t outLeft = sizeof buffer;
        // iconv moves the input and output positions even when it stops on an error, so what it
        // wrote is appended before the result is looked at.
        const size_t result = iconv(cd, &in, &inLeft, &out, &outLeft);
        output.append(buffer, sizeof buffer - outLeft);
        if (result != static_cast<size_t>(-1))
            continue;
        // Only the buffer is full: the next round goes on from where the input stands, with the
        // buffer empty again.
        if (errno == E2BIG)
            continue;
        // EILSEQ or an incomplete sequence at the end.
        output.append(reinterpret_cast<const char*>(&bad), sizeof bad);
        // The clamp keeps the unsigned count from wrapping. A GBK text cut after the first byte of
        // a two-byte character ends here with one byte left: one replacement is appended, one byte
        // skipped, and the loop ends.
        const size_t skip = std::min(step, inLeft);
        in += skip;
        inLeft -= skip;
    }
    char* out = buffer;
    size_t outLeft = sizeof buffer;
    // A call without input writes whatever returns a stateful charset such as ISO-2022-JP to its
    // initial state; without it the text could end in a shifted state.
    iconv(cd, nullptr, nullptr, &out, &outLeft);
    output.append(buffer, sizeof buffer - outLeft);
    iconv_close(cd);
    return true;
}

// A variable set to nothing counts as unset. Empty when HOME gives nothing either, which callers
// must check before appending to it.
std::string dataHome()
{
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg && *xdg)
        return xdg;
    const char* home = std::getenv("HOME");
    return home && *home ? std::string(home) + "/.local/share" : std::string();
}

std::string configHome()
{
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && *xdg)
        return xdg;
    const char* home = std::getenv("HOME");
    return home && *home ? std::string(home) + "/.config" : std::string();
}

// The Start-menu programs folder: the user's applications folder.
std::string programsFolder()
{
    const std::string data = dataHome();
    return data.empty() ? data : data + "/applications";
}

// Empty when there is no data folder or no name. Folder "Games" and name "Chess" give
// "<data>/applications/Games/Chess.desktop".
std::string shortcutPath(const char16_t* folder, const char16_t* name, bool create)
{
    std::string path = programsFolder();
    if (path.empty() || !name)
        return std::string();
    std::error_code error;
    if (create)
        fs::create_directories(path, error);
    if (folder) {
        // Only this one level is made by mkdir. A failure is not reported here and shows up when
        // the entry is written.
        path += "/" + wideToUtf8(folder);
        if (create)
            ::mkdir(path.c_str(), 0755);
    }
    return path + "/" + wideToUtf8(name) + ".desktop";
}

} // namespace

namespace Utilities {

// Goes through wchar_t, with a step of one whole unit, so that each character the charset lacks
// becomes a single "?".
std::string wideToAnsi(const std::u16string& text)
{
    const std::wstring wide = utf16ToWchar(text);
    std::string out;
    const char bad = '?';
    if (!convert(ansiCharset().c_str(), "WCHAR_T", reinterpret_cast<const char*>(wide.data()),
                 wide.size() * sizeof(wchar_t), sizeof(wchar_t), bad, out))
        return wideToUtf8(text);
    return out;
}

// An unknown code page is read as UTF-8. Refused bytes are passed over one at a time, so decoding
// can pick up again at the next valid sequence.
std::u16string multiByteToWide(unsigned codePage, const std::string& bytes)
{
    const std::string charset = codePageCharset(codePage);
    std::string out;
    const wchar_t bad = 0xFFFD;
    if (charset.empty() || charset == "UTF-8"
        || !convert("WCHAR_T", charset.c_str(), bytes.data(), bytes.size(), 1, bad, out))
        return utf8ToWide(bytes);
    // The division is exact: the converter and the replacement both add whole wchar_t units.
    return wcharToUtf16(std::wstring(reinterpret_cast<const wchar_t*>(out.data()), out.size() / sizeof(wchar_t)));
}

bool getAutoRunCommand(std::u16string& command)
{
    RegistryValue value;
    if (!Registry::instance().readValue(HKEY_CURRENT_USER, kRunKey, "Orvex", value)
        || value.type != RegistryType::String)
        return false;
    // The value is read into 260 UTF-16 units with its terminating zero; longer ones do not fit.
    if (utf8ToWide(value.text).size() >= 260)
        return false;
    // Only the program is handed back; its arguments are dropped.
    const std::vector<std::string> args = splitWindowsCommandLine(value.text);
    if (args.empty() || args[0].empty())
        return false;
    command = utf8ToWide(args[0]);
    return true;
}

// 0 for a path that cannot be examined, 2 for a folder, 1 for anything else. Links are followed,
// so a link to a folder gives 2 and a dangling one 0.
int getPathType(const std::u16string& path)
{
    std::string name = wideToUtf8(path);
    for (char& c : name)
        if (c == '\\')
            c = '/';
    struct stat info;
    if (name.empty() || ::stat(name.c_str(), &info) != 0)
        return 0;
    return S_ISDIR(info.st_mode) ? 2 : 1;
}

bool createShortcut(const char16_t* target, const char16_t* arguments, const char16_t* folder, const char16_t* name,
                    const char16_t* description)
{
    if (!target)
        return false;
    const std::string path = shortcutPath(folder, name, true);
    // This also catches a null name, which must not reach the conversion below.
    if (path.empty())
        return false;
    const std::string argumentText = arguments ? wideToUtf8(arguments) : std::string();
    DesktopEntry entry = DesktopEntry::shortcut(wideToUtf8(name), wideToUtf8(target), arguments ? &argumentText : nullptr);
    if (description)
        entry.set("Comment", wideToUtf8(description));
    return entry.write(path, true);
}

// False only for a null output pointer. A null or unreadable file answers true and leaves both
// outputs as they were, so preset them to tell the cases apart.
bool readShortcut(const char16_t* file, std::u16string* target, std::u16string* workingFolder)
{
    if (!target || !workingFolder)
        return false;
    DesktopEntry entry;
    if (!file || !entry.read(wideToUtf8(file)))
        return true;
    std::string program = entry.get(DesktopEntry::kShortcutTarget);
    if (!entry.has(DesktopEntry::kShortcutTarget)) {
        // An entry of another program: its target is the first word of its Exec line.
        const std::string exec = entry.get("Exec");
        // Traced on "/opt/My App/run" %f with its quotes: the space inside them is kept, the one
        // after the closing quote ends the word, giving /opt/My App/run. Leading spaces are
        // skipped because the word is still empty.
        std::string word;
        bool quoted = false;
        for (size_t i = 0; i < exec.size(); ++i) {
            const char c = exec[i];
            if (c == '"') {
                quoted = !quoted;
            } else if (quoted && c == '\\' && i + 1 < exec.size()) {
                word += exec[++i];
            } else if (!quoted && c == ' ') {
                if (!word.empty())
                    break;
            } else {
                word += c;
            }
        }
        program = word;
    }
    *target = utf8ToWide(program);
    *workingFolder = utf8ToWide(entry.get("Path"));
    return true;
}

// Passes false so that deleting never creates folders; the subfolder itself stays. A shortcut that
// does not exist answers false.
bool deleteShortcut(const char16_t* folder, const char16_t* name)
{
    const std::string path = shortcutPath(folder, name, false);
    return !path.empty() && ::unlink(path.c_str()) == 0;
}

std::u16string getProgramsPath()
{
    return utf8ToWide(programsFolder());
}

std::u16string getDesktopPath()
{
    static std::mutex mutex;
    static std::u16string cached;
    // Held for the whole search, so concurrent first calls do the work once. An empty result is
    // not kept as an answer: the next call searches again.
    std::lock_guard<std::mutex> lock(mutex);
    if (!cached.empty())
        return cached;
    const char* homeVar = std::getenv("HOME");
    const std::string home = homeVar ? homeVar : "";
    std::string desktop;
    // The XDG user-dirs file names the desktop folder as XDG_DESKTOP_DIR="$HOME/Desktop".
    const std::string config = configHome();
    std::ifstream in(config.empty() ? std::string() : config + "/user-dirs.dirs");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("XDG_DESKTOP_DIR=", 0) != 0)
            continue;
        std::string value = line.substr(16);
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        // With HOME as /home/user, "$HOME/Docs" loses its first 5 characters and becomes
        // /home/user/Docs.
        if (value.rfind("$HOME", 0) == 0)
            value = home + value.substr(5);
        // Relative paths are ignored, and when several lines qualify the last one wins.
        if (!value.empty() && value[0] == '/')
            desktop = value;
    }
    if (desktop.empty() && !home.empty())
        desktop = home + "/Desktop";
    cached = utf8ToWide(desktop);
    return cached;
}

} // namespace Utilities
