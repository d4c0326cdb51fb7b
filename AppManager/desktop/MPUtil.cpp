#include "MPUtil.h"

#include "JavaRuntime.h"
#include "Util.h"
#include "Utilities.h"

#include <cstdio>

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

} // namespace MPUtil
