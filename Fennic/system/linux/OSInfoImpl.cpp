/*
 * Describes the running system and finds processes by their program file. A static initializer
 * calls detect(), which fills name, arch and version from os-release and uname; matchOS and
 * is64Bit later work from those fields through the global osInfo. The process functions are
 * independent of that object and read /proc: findProcessByPath collects the process ids and asks
 * getProcessExecutable for the file behind each.
 */
#include "OSInfoImpl.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>
#include <vector>

namespace {

// Null and all-blank text both give an empty string. Only ASCII letters are lowered, so the result
// does not depend on the locale.
std::string trimmedLower(const char* text)
{
    std::string s = text ? text : "";
    const char* blanks = " \n\r\t";
    const size_t first = s.find_first_not_of(blanks);
    if (first == std::string::npos)
        return {};
    // For " Linux " the first non-blank is at 1 and the last at 5, giving a length of 5.
    s = s.substr(first, s.find_last_not_of(blanks) - first + 1);
    for (char& c : s) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return s;
}

bool contains(const std::string& text, const char* part)
{
    return text.find(part) != std::string::npos;
}

// The exact test for "arm64" must come before the "arm" prefix test, which it would also pass;
// "armv7l" ends up as "arm". An empty machine gives "unknown".
std::string archFromMachine(const std::string& machine)
{
    if (machine == "x86_64" || machine == "amd64")
        return "amd64";
    if (machine == "i386" || machine == "i486" || machine == "i586" || machine == "i686" || machine == "x86")
        return "x86";
    if (machine == "aarch64" || machine == "arm64")
        return "arm64";
    if (machine.rfind("arm", 0) == 0)
        return "arm";
    if (machine == "ia64")
        return "ia64";
    return "unknown";
}

// The value of one key of an os-release file, without its quotes; empty when absent.
std::string osReleaseValue(const char* file, const std::string& key)
{
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        // Comparing from the line's start with the "=" included keeps "NAME" from matching a
        // "PRETTY_NAME=" line.
        if (line.compare(0, key.size() + 1, key + "=") != 0)
            continue;
        std::string value = line.substr(key.size() + 1);
        // Quotes go only as a matching pair, and the length test keeps a lone quote from counting
        // as both ends.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        return value;
    }
    return {};
}

// The file takes precedence over the key: a NAME in /etc/os-release wins over a PRETTY_NAME in
// /usr/lib/os-release.
std::string systemName()
{
    for (const char* file : {"/etc/os-release", "/usr/lib/os-release"}) {
        for (const char* key : {"PRETTY_NAME", "NAME"}) {
            const std::string value = osReleaseValue(file, key);
            if (!value.empty())
                return value;
        }
    }
    return "Linux";
}

OSInfoImpl s_osInfo = [] {
    OSInfoImpl info;
    info.detect();
    return info;
}();

} // namespace

// The pointer is set before dynamic initialization, but the fields behind it are filled only once
// the initializer of s_osInfo has run.
OSInfoImpl* osInfo = &s_osInfo;

// When uname fails, the version becomes "0.0" and the arch "unknown"; the name comes from
// os-release and is unaffected.
void OSInfoImpl::detect()
{
    struct utsname system;
    int major = 0;
    int minor = 0;
    std::string machine;
    if (uname(&system) == 0) {
        machine = system.machine;
        // A release of "6.1.0-18-amd64" gives 6 and 1; the rest is ignored.
        std::sscanf(system.release, "%d.%d", &major, &minor);
    }
    char text[32];
    std::snprintf(text, sizeof text, "%d.%d", major, minor);
    name = UString(systemName().c_str());
    arch = UString(archFromMachine(machine).c_str());
    version = UString(text);
}

// All four parts must pass, each compared without case or outer blanks. A part that is empty or
// "*" passes, so an empty pattern matches every system.
bool OSInfoImpl::matchOS(OSPattern pattern) const
{
    const std::string family = trimmedLower(pattern.family.c_str());
    const std::string wantedName = trimmedLower(pattern.name.c_str());
    std::string wantedArch = trimmedLower(pattern.arch.c_str());
    const std::string wantedVersion = trimmedLower(pattern.version.c_str());
    if (family.empty() && wantedName.empty() && wantedArch.empty() && wantedVersion.empty())
        return true;

    const std::string system = trimmedLower(name.c_str());
    // A family that no branch below names keeps this value and so restricts nothing. In the "unix"
    // branch back() is reached only after "mac" was found, so the name can't be empty there.
    bool familyPasses = true;
    if (family.empty() || family == "*")
        familyPasses = true;
    else if (family == "windows")
        familyPasses = contains(system, "windows");
    else if (family == "win9x")
        familyPasses = contains(system, "windows")
                       && (contains(system, "95") || contains(system, "98") || contains(system, "me")
                           || contains(system, "ce"));
    else if (family == "mac" || family == "netware" || family == "dos" || family == "os/2" || family == "openvms")
        familyPasses = contains(system, family.c_str());
    else if (family == "tandem")
        familyPasses = contains(system, "nonstop_kernel");
    else if (family == "z/os")
        familyPasses = contains(system, "z/os") || contains(system, "os/390");
    else if (family == "unix")
        familyPasses = !contains(system, "openvms") && (!contains(system, "mac") || system.back() == 'x');

    const bool namePasses = wantedName.empty() || wantedName == "*" || contains(system, wantedName.c_str());

    // "x64" does not occur in "amd64", so it is cut to "64", which does; "arm64" and "ia64" then
    // match too.
    if (wantedArch == "x64")
        wantedArch = "64";
    const bool archPasses = wantedArch.empty() || wantedArch == "*"
                            || contains(trimmedLower(arch.c_str()), wantedArch.c_str());

    const std::string systemVersion = trimmedLower(version.c_str());
    // A textual prefix is enough: "6" and "6.1" both match a system version of "6.1". That version
    // has just two parts, so a pattern of "6.1.0" does not match it.
    const bool versionPasses = wantedVersion.empty() || wantedVersion == "*"
                               || systemVersion.compare(0, wantedVersion.size(), wantedVersion) == 0;

    return familyPasses && namePasses && archPasses && versionPasses;
}

bool OSInfoImpl::is64Bit() const
{
    const std::string value = arch.c_str();
    return value == "amd64" || value == "ia64" || value == "x64" || value == "arm64";
}

namespace Utilities {

// An empty result stands for id 0, a process that is gone or belongs to another user, and a link
// that can't be read.
UString getProcessExecutable(uint32_t processId)
{
    if (processId == 0)
        return UString();
    const std::string folder = "/proc/" + std::to_string(processId);
    // Another user's processes are not ours to look at, whatever rights this one has.
    struct stat info;
    if (stat(folder.c_str(), &info) != 0 || info.st_uid != geteuid())
        return UString();
    char target[PATH_MAX];
    // readlink adds no terminating null, so the string is built from the returned length.
    const ssize_t length = readlink((folder + "/exe").c_str(), target, sizeof target - 1);
    if (length <= 0)
        return UString();
    std::string executable(target, static_cast<size_t>(length));
    // A binary replaced on disk while it runs keeps this mark on its old path.
    const std::string deleted = " (deleted)";
    // "/opt/app (deleted)" has 18 characters and the mark 10, leaving "/opt/app". A process whose
    // file was replaced is thus still found by its path.
    if (executable.size() > deleted.size()
        && executable.compare(executable.size() - deleted.size(), deleted.size(), deleted) == 0)
        executable.resize(executable.size() - deleted.size());
    return UString(executable);
}

// Returns the lowest matching id other than except, or 0 when there is none.
uint32_t findProcessByPath(const UString& path, uint32_t except)
{
    // /proc/PID/exe names the resolved file, so the given path is resolved likewise.
    std::string wanted = path.c_str();
    if (wanted.empty())
        return 0;
    // realpath allocates the result, which must be freed. It fails when the file does not exist,
    // and the path is then compared as given.
    if (char* resolved = realpath(wanted.c_str(), nullptr)) {
        wanted = resolved;
        std::free(resolved);
    }

    std::vector<uint32_t> ids;
    if (DIR* proc = opendir("/proc")) {
        while (dirent* entry = readdir(proc)) {
            char* end = nullptr;
            const unsigned long id = std::strtoul(entry->d_name, &end, 10);
            // Names such as "self" fail the digit test, and 0 is left out because it means no
            // process here.
            if (end != entry->d_name && *end == '\0' && id > 0 && id <= UINT32_MAX)
                ids.push_back(static_cast<uint32_t>(id));
        }
        closedir(proc);
    }
    // readdir promises no order; sorting makes the lowest id win on every call.
    std::sort(ids.begin(), ids.end());

    // A process may end after the listing; its path then comes back empty and can't equal the
    // non-empty wanted path.
    for (uint32_t id : ids)
        if (id != except && getProcessExecutable(id) == UString(wanted))
            return id;
    return 0;
}

} // namespace Utilities
