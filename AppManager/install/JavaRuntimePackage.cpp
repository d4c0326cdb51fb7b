/*
 * Makes a runtime package available as a Java home at a target path; two independent helpers set
 * an app's Java home and read a version from an installer name. prepareJavaRuntime clears the
 * ".new" folder beside the target and then picks a route: a folder is searched for a runtime to
 * copy, a ZIP archive is unpacked into ".new" or into a folder that is searched likewise, and
 * anything else relies on an installed runtime. Both building routes end in swapIn, which
 * exchanges the target. The working folders have fixed names derived from the target, so calls for
 * one target must not overlap.
 */
#include "JavaRuntimePackage.h"

#include "AppContext.h"
#include "JavaApp.h"
#include "JreInstaller.h"
#include "Log.h"
#include "MPUtil.h"
#include "UZipFile.h"
#include "Util.h"
#include "Utilities.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Relative to the Java home, without a leading slash, as a ZIP entry at the root is named; the
// uses on disk put the "/" before it.
const char kJava[] = "bin/java";

bool endsWith(const std::string& text, const std::string& suffix)
{
    // The size test comes first, as the unsigned subtraction would wrap for a text shorter than
    // the suffix.
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The folder above the path's last part.
std::string parentOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// A link in the Java home whose target lies outside it: copying it would bring a file
// from anywhere into the runtime.
bool leadsOutOf(const std::string& home, const UString& file)
{
    std::error_code error;
    const fs::path path(file.str());
    // symlink_status looks at the link itself and not at its target, so ordinary files and folders
    // end here and are copied.
    if (!fs::is_symlink(fs::symlink_status(path, error)))
        return false;
    const fs::path resolved = fs::weakly_canonical(path, error);
    const fs::path root = fs::weakly_canonical(fs::path(home), error);
    if (error)
        return true;
    // Compares whole path parts, not characters: for the home "/a/jre" a target "/a/jre2/x"
    // differs at "jre2" and counts as outside, though its text begins with the home's. The link
    // stays inside only when every part of the home is matched.
    const auto [mismatch, rest] = std::mismatch(root.begin(), root.end(), resolved.begin(), resolved.end());
    (void)rest;
    return mismatch != root.end();
}

// Puts the built runtime in the target's place: the old one moves aside, the new one in,
// and the old one goes; a failed move puts the old one back.
bool swapIn(const UString& built, const UString& target)
{
    const UString old = target + ".old";
    Util::removeDirectory(old);
    // Without an earlier target there is nothing to set aside, and nothing to put back if the
    // second move fails.
    const bool hadTarget = Util::getPathType(target) != Util::PATH_NONE;
    if (hadTarget && !Util::moveFile(target, old)) {
        ULOG_ERROR("runtime %s could not be replaced", target.c_str());
        Util::removeDirectory(built);
        return false;
    }
    if (!Util::moveFile(built, target)) {
        ULOG_ERROR("runtime %s could not be put in place", target.c_str());
        if (hadTarget)
            Util::moveFile(old, target);
        Util::removeDirectory(built);
        return false;
    }
    // The old runtime goes only after the new one is in place. The result is not looked at: a
    // leftover does not fail the call, and the next swap for this target tries to clear it again.
    Util::removeDirectory(old);
    return true;
}

// An installed runtime of the version, for a package that brings none of its own (its
// installer program is only named, never run).
bool useSystemRuntime(const UString& file, const UString& version)
{
    if (!MPUtil::ensureJavaRuntime(file, version).isEmpty())
        return true;
    // An empty answer above is not final; this second lookup goes by the version alone, without
    // the file.
    if (!MPUtil::findJavaHome(version).isEmpty())
        return true;
    ULOG_DEBUG("runtime package %s brings no runtime of version %s", file.c_str(), version.c_str());
    return false;
}

// A folder: the first runtime in it is copied and put in place; without one, its last
// installer program stands for the version.
bool prepareFromFolder(const UString& folder, const UString& target, const UString& built, const UString& version)
{
    std::vector<UString> files;
    Util::listDirectory(folder, nullptr, &files, true);
    UString installer;
    for (const UString& file : files) {
        const std::string path = file.str();
        if (endsWith(path, std::string("/") + kJava)) {
            // Two steps up from the program: "/p/jre/bin/java" gives "/p/jre/bin", then "/p/jre".
            const std::string home = parentOf(parentOf(path));
            const bool copied = Util::copyDirectory(UString(home), built,
                                                    [&home](const UString& entry) { return leadsOutOf(home, entry); });
            // A copy reported as good may still lack the program: "bin/java" can itself be a link
            // leading out of the home, which the filter leaves out.
            if (!copied || Util::getPathType(built + "/" + kJava) != Util::PATH_FILE) {
                ULOG_ERROR("runtime %s could not be copied", home.c_str());
                Util::removeDirectory(built);
                return false;
            }
            return swapIn(built, target);
        }
        // Only remembered here, because a "bin/java" later in the list still takes precedence.
        if (endsWith(path, ".exe") || endsWith(path, ".msi") || endsWith(path, ".pkg"))
            installer = file;
    }
    if (installer.isEmpty()) {
        ULOG_DEBUG("runtime package %s holds no runtime", folder.c_str());
        return false;
    }
    return useSystemRuntime(installer, version);
}

} // namespace

bool prepareJavaRuntime(const UString& packagePath, const UString& target, const UString& version)
{
    // Tested before anything is removed: an empty target would turn the working names into a bare
    // ".new" and ".old".
    if (packagePath.isEmpty() || Util::getPathType(packagePath) == Util::PATH_NONE || target.isEmpty()) {
        ULOG_DEBUG("runtime package %s is missing", packagePath.c_str());
        return false;
    }
    // Built beside the target, so that the swap is a rename on one file system.
    const UString built = target + ".new";
    // Clears what an interrupted run may have left, so that its files do not mix with the new
    // runtime.
    Util::removeDirectory(built);

    if (Util::getPathType(packagePath) == Util::PATH_DIRECTORY)
        return prepareFromFolder(packagePath, target, built, version);
    std::unique_ptr<UZipFile> zip = UZipFile::create();
    // A ".zip" file that does not open is treated like any other file and ends at the last line,
    // where an installed runtime has to answer.
    if (packagePath.endsWith(".zip") && zip->openFile(packagePath)) {
        const bool atRoot = zip->findEntry(UString(kJava)) >= 0;
        // For a runtime deeper in the archive, "/d/jre.zip" is unpacked into "/d/jre"; whatever
        // stands under that name is removed first.
        UString unpacked = atRoot ? built : packagePath.substring(0, packagePath.length() - 4);
        // The runtime in use is never the place to unpack into.
        if (unpacked == target)
            unpacked = target + ".unpacked";
        Util::removeDirectory(unpacked);
        const bool extracted = zip->extractAll(unpacked);
        zip->close();
        if (!extracted) {
            ULOG_ERROR("runtime package %s could not be unpacked", packagePath.c_str());
            Util::removeDirectory(unpacked);
            return false;
        }
        // The entry was found by name only; this confirms that a file came out of it before the
        // swap touches the target.
        if (atRoot && Util::getPathType(built + "/" + kJava) != Util::PATH_FILE) {
            ULOG_ERROR("runtime package %s holds no %s", packagePath.c_str(), kJava);
            Util::removeDirectory(built);
            return false;
        }
        if (atRoot)
            return swapIn(built, target);
        return prepareFromFolder(unpacked, target, built, version);
    }
    return useSystemRuntime(packagePath, version);
}

bool setAppJavaHome(const UString& javaHome, App* app)
{
    // The cast gives null for a null app as well as for one that is no Java app, so both end in
    // false below.
    auto* java = dynamic_cast<JavaApp*>(app);
    JavaArgsInfo* settings = java ? java->getJavaArgs(true) : nullptr;
    if (!settings)
        return false;
    UString path = javaHome;
    const UString work = AppContext::getInstance(true)->getWorkPath();
    if (!work.isEmpty() && path.indexOf(work) >= 0)
        path = path.replace(work, UString("{ORVEX_HOME}"));
    path = UString(Utilities::getShortPathName(path.toWide()).c_str());
    settings->jrePath = path;
    ULOG_DEBUG("modifyJavaApp %s", path.c_str());
    return true;
}

void parseClientJreVersion(const UString& text, UString& installer, UString& version)
{
    UString name, ignored;
    if (!findJreInstaller(text, name, ignored))
        return;
    installer = name;
    const std::string plain = name.str();
    const char* prefix = name.startsWith("Client/jre-") ? "Client/jre-" : "Client/Kirra_Client_";
    const size_t start = std::string(prefix).size();
    // The search starts behind the prefix, since "Client/jre-" ends in a dash itself. With no
    // further dash, or nothing before it, the version stays untouched although the installer is
    // already set. Past this test the digits are not empty, which the look at digits[0] needs.
    const size_t dash = plain.find('-', start);
    if (dash == std::string::npos || dash == start)
        return;
    std::string digits = plain.substr(start, dash - start);
    std::string result;
    if (digits[0] == '5' || digits[0] == '6' || digits[0] == '7') {
        result = std::string("1.") + digits[0] + ".0";
        // At least one character must follow the 'u': "5u22" gives "1.5.0_22", while "5u" stays
        // "1.5.0".
        if (digits.size() >= 3 && digits[1] == 'u')
            result += "_" + digits.substr(2);
    } else {
        size_t underscores = 0;
        size_t last = std::string::npos;
        for (size_t i = 0; i < digits.size(); ++i)
            if (digits[i] == '_') {
                digits[i] = '.';
                ++underscores;
                last = i;
            }
        if (underscores >= 3)
            digits[last] = '_';
        result = digits;
    }
    version = UString(result);
}
