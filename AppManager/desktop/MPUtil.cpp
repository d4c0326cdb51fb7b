#include "MPUtil.h"

#include "JavaRuntime.h"
#include "Log.h"
#include "MPTool.h"
#include "UCrypt.h"
#include "UFile.h"
#include "Util.h"
#include "Utilities.h"

#include <cstdio>
#include <vector>

namespace {

// The roots a Java runtime may be registered under, in the order they are asked.
const RegistryRoot kJavaRoots[] = {
    HKEY_CURRENT_USER,  HKEY_CURRENT_USER_LOCAL_SETTINGS, HKEY_CURRENT_CONFIG,
    HKEY_USERS,         HKEY_LOCAL_MACHINE,               HKEY_CLASSES_ROOT,
};

} // namespace

namespace MPUtil {

UString findJavaHome(const UString& version)
{
    const std::u16string wanted = version.isEmpty() ? std::u16string() : std::u16string(version.toWide());
    for (RegistryRoot root : kJavaRoots) {
        std::u16string home;
        if (!Utilities::getJavaHome(root, home, nullptr, version.isEmpty() ? nullptr : wanted.c_str(), true)
            || home.empty())
            continue;
        const UString path(Utilities::getShortPathName(home).c_str());
        return path.replace(UString("\\"), UString("/"));
    }
    return UString();
}

int getJreArch(const UString& javaHome)
{
    // An empty home would turn the markers into paths from the file-system root.
    if (javaHome.isEmpty())
        return 0;
    if (Util::getPathType(javaHome + "/lib/amd64/jvm.cfg") != Util::PATH_NONE
        || Util::getPathType(javaHome + "/jre/lib/amd64/jvm.cfg") != Util::PATH_NONE)
        return 1;
    if (Util::getPathType(javaHome + "/lib/i386/jvm.cfg") != Util::PATH_NONE
        || Util::getPathType(javaHome + "/jre/lib/i386/jvm.cfg") != Util::PATH_NONE)
        return 2;
    return JavaRuntime(javaHome).getArchKind();
}

bool isIntranetHost(const UString& host)
{
    if (host.isEmpty() || host.str().find('.') == std::string::npos)
        return true;
    std::string address;
    const std::string tested = Utilities::getHostAddress(host.str(), address) ? address : host.str();
    unsigned parts[4];
    char end = 0;
    if (std::sscanf(tested.c_str(), "%3u.%3u.%3u.%3u%c", &parts[0], &parts[1], &parts[2], &parts[3], &end) != 4)
        return false;
    for (unsigned part : parts)
        if (part > 255)
            return false;
    // The private, loopback and link-local ranges.
    return parts[0] == 10 || parts[0] == 127 || (parts[0] == 172 && parts[1] >= 16 && parts[1] <= 31)
        || (parts[0] == 192 && parts[1] == 168) || (parts[0] == 169 && parts[1] == 254);
}

// --- Java runtimes by version, the Chrome browser and file digests ---

namespace {

// The registry key of a Java version: its feature release, "1.x" for the old
// numbering ("1.8.0_202" gives "1.8", "17.0.2" gives "17"); empty when the version
// does not begin with a number.
std::string javaVersionKey(const UString& version)
{
    const std::string text = version.trim().str();
    const auto number = [&text](size_t from) {
        size_t end = from;
        while (end < text.size() && text[end] >= '0' && text[end] <= '9')
            ++end;
        return text.substr(from, end - from);
    };
    const std::string major = number(0);
    if (major == "1" && text.size() > 2 && text[1] == '.') {
        const std::string minor = number(2);
        if (!minor.empty())
            return "1." + minor;
    }
    return major;
}

// Where the Chrome program is registered, in the order asked.
const struct {
    RegistryRoot root;
    const char* key;
} kChromeKeys[] = {
    {HKEY_CLASSES_ROOT, "ChromeHTML\\shell\\open\\command"},
    {HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\chrome.exe\\"},
    {HKEY_CURRENT_USER, "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\chrome.exe\\"},
};

// Pieces of a file read at a time for its digest.
constexpr size_t kDigestPiece = 256 * 1024;

} // namespace

UString ensureJavaRuntime(const UString& setupPath, const UString& version)
{
    const std::string key = javaVersionKey(version);
    if (!key.empty()) {
        const std::u16string wanted(UString(key).toWide());
        for (RegistryRoot root : kJavaRoots) {
            std::u16string home;
            if (Utilities::getJavaHome(root, home, nullptr, wanted.c_str(), false) && !home.empty())
                return UString(home.c_str());
        }
    }
    ULOG_DEBUG("no Java runtime %s is installed; its setup %s is not run here", version.c_str(), setupPath.c_str());
    return UString();
}

UString getChromePath()
{
    UString command;
    for (const auto& entry : kChromeKeys) {
        command = readRegistryValue(entry.root, UString(entry.key), UString()).toString();
        if (!command.isEmpty())
            break;
    }
    if (command.isEmpty()) {
        UString program, kind;
        if (MPTool::instance()->findInstalledBrowser(program, kind) && kind == "chrome")
            return program;
        return UString();
    }
    // The program ends where the first switch begins; a '-' inside the path is kept.
    const size_t switches = command.str().find(" --");
    UString path = switches == std::string::npos ? command : UString(command.str().substr(0, switches));
    path = path.trim(" \t\r\n").trim("\"");
    if (path.isEmpty() || Util::getPathType(path) == Util::PATH_NONE)
        return UString();
    return path;
}

int getFileMd5(const UString& path, UString& digest)
{
    UFile file(path, "rb");
    if (!file.isOpen()) {
        ULOG_DEBUG("no digest of %s: it cannot be opened", path.c_str());
        return 0;
    }
    FILE* handle = file.handle();
    UDigestStream md5("MD5");
    std::vector<unsigned char> piece(kDigestPiece);
    size_t got = 0;
    while ((got = std::fread(piece.data(), 1, piece.size(), handle)) > 0)
        md5.update(piece.data(), got);
    // A folder opens, but cannot be read.
    const bool read = std::ferror(handle) == 0;
    const UString text = md5.finish();
    if (!read || text.isEmpty()) {
        ULOG_DEBUG("no digest of %s: it cannot be read", path.c_str());
        return 0;
    }
    digest = text;
    return static_cast<int>(text.length());
}

} // namespace MPUtil
