// Where a Java app's runtime lives, and the table of runtimes that can be downloaded.
#include "JavaApp.h"

#include "AppContext.h"
#include "Log.h"
#include "MPUtil.h"
#include "Util.h"

namespace {

// The file service host of the runtime archives, unless the setting names another.
const char kDefaultFileServiceHost[] = "file.orvex.quarrin.com";

struct RuntimeDownload {
    const char* prefix;
    const char* fullVersion;
    const char* archive64;
    const char* archive32;
};

// First fitting row wins; the 1.7 row also serves an empty request. The archives
// hold runtimes for this system.
const RuntimeDownload kRuntimeDownloads[] = {
    {"1.5", "1.5.0_22", "jre-5u22-linux-x64.zip", "jre-5u22-linux-i586.zip"},
    {"1.6", "1.6.0_31", "jre-6u31-linux-x64.zip", "jre-6u31-linux-i586.zip"},
    {"1.7", "1.7.0_80", "jre-7u80-linux-x64.zip", "jre-7u80-linux-i586.zip"},
    {"1.8", "1.8.0_202", "jre-8u202-linux-x64.zip", "jre-8u202-linux-i586.zip"},
};

UString fileServiceHost()
{
    AppContext* context = AppContext::getInstance(false);
    const UString host = context ? context->getSetting(UString("FileServiceHost")).toString().trim() : UString();
    return host.isEmpty() ? UString(kDefaultFileServiceHost) : host;
}

} // namespace

UString JavaApp::getJavaHome(JavaArgsInfo* args, bool fallback)
{
    if (!args)
        args = getJavaArgs(false);
    UString result;
    if (args) {
        // Paths have no short form here, and the home is never quoted: it is used as a
        // path, and the command puts each of its arguments together by itself.
        const UString home = AppContext::getInstance(true)->getWorkPath();
        ULOG_DEBUG("getJavaHome oxhome is %s", home.c_str());
        result = args->jrePath;
        ULOG_DEBUG("getJavaHome %s", result.c_str());

        const UString placeholder("{ORVEX_HOME}");
        const UString localMarker("AppData\\Local\\orvex\\");
        const UString oldMarker("\\Documents and Setting\\");
        int at = -1;
        if (result.indexOf(placeholder) >= 0) {
            result = result.replace(placeholder, home);
        } else if (!home.isEmpty() && result.startsWith(home)) {
            // Already below the current work folder.
        } else if ((at = result.indexOf(localMarker)) >= 0) {
            result = home + "/" + result.substring(at + localMarker.length());
        } else if ((at = result.indexOf(oldMarker)) >= 0) {
            const int found = result.indexOf(UString("orvex/"), at + oldMarker.length() + 1);
            if (found >= 0)
                result = home + result.substring(found + 5);
        }
    }
    ULOG_DEBUG("getJavaHome jre full path is %s", result.c_str());
    if (!result.isEmpty() && Util::getPathType(result) != Util::PATH_NONE)
        return result;
    if (fallback)
        result = findSystemJavaHome(UString());
    return result;
}

UString JavaApp::findSystemJavaHome(const UString& version)
{
    return MPUtil::findJavaHome(version);
}

UString JavaApp::getJavaExecutable(const UString& javaHome)
{
    const UString home = javaHome.isEmpty() ? getJavaHome(nullptr, true) : javaHome;
    return home.isEmpty() ? UString("java") : home + "/bin/java";
}

bool JavaApp::getJreDownload(const UString& requestedVersion, bool x64, UString& url, UString& fullVersion)
{
    for (const RuntimeDownload& row : kRuntimeDownloads) {
        const bool fits = requestedVersion.startsWith(row.prefix)
            || (requestedVersion.isEmpty() && UString(row.prefix) == "1.7");
        if (!fits)
            continue;
        url = "https://" + fileServiceHost() + "/fileget/commonresource/jre/" + (x64 ? row.archive64 : row.archive32);
        fullVersion = row.fullVersion;
        return true;
    }
    return false;
}
