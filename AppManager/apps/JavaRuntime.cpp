/*
 * Reads the version and architecture lines of a Java home's "release" file once, in the
 * constructor, and answers later questions from those kept texts. The feature number is parsed
 * from the version text on each call, and it decides whether removeRefusedOptions cuts anything;
 * the architecture kind comes from two fixed name lists. When no home is found both texts stay
 * empty, so both numbers are 0 and options pass through unchanged.
 */
#include "JavaRuntime.h"

#include "Util.h"

#include <filesystem>

namespace fs = std::filesystem;

namespace {

// The value of one KEY="value" line of a "release" file; empty when absent.
UString releaseValue(const UString& release, const char* key)
{
    // The equals sign belongs to the prefix, so that JAVA_VERSION_DATE is not taken for
    // JAVA_VERSION.
    const UString prefix = UString(key) + "=";
    for (const UString& line : release.splitAny("\r\n")) {
        if (!line.startsWith(prefix))
            continue;
        return line.substring(prefix.length()).trim().trim("\"");
    }
    return UString();
}

// Whether a JVM option starts at `at` of the text: at its start or after a blank.
bool startsOption(const std::string& text, size_t at)
{
    return at == 0 || text[at - 1] == ' ' || text[at - 1] == '\t';
}

} // namespace

JavaRuntime::JavaRuntime(const UString& javaHome)
    : home(javaHome.isEmpty() ? findHomeOnPath() : javaHome)
{
    // Going on with an empty home would read "/release" at the root of the file system.
    if (home.isEmpty())
        return;
    const UString release = Util::readFile(home + "/release");
    version = releaseValue(release, "JAVA_VERSION");
    arch = releaseValue(release, "OS_ARCH");
}

int JavaRuntime::getFeatureVersion() const
{
    // "1.8.0_292" names Java 8; from Java 9 on the first number is the release.
    const std::string& text = version.str();
    const auto number = [&](size_t at) {
        int value = 0;
        // The bound on value keeps the int from overflowing: the largest result is 99999 * 10 + 9
        // = 999999. A position without a digit gives 0.
        while (at < text.size() && text[at] >= '0' && text[at] <= '9' && value < 100000)
            value = value * 10 + (text[at++] - '0');
        return value;
    };
    const int first = number(0);
    if (first == 1 && text.size() > 2 && text[1] == '.')
        return number(2);
    return first;
}

int JavaRuntime::getArchKind() const
{
    static const char* const wide[] = {"amd64", "x86_64", "x64", "aarch64", "arm64", "ppc64", "ppc64le",
                                       "s390x", "riscv64", "sparcv9", "ia64"};
    static const char* const narrow[] = {"i386", "i486", "i586", "i686", "x86", "arm", "aarch32", "ppc", "sparc"};
    const UString name = arch.toLower();
    for (const char* known : wide)
        if (name == known)
            return 1;
    for (const char* known : narrow)
        if (name == known)
            return 2;
    return 0;
}

UString JavaRuntime::removeRefusedOptions(const UString& options) const
{
    const int feature = getFeatureVersion();
    // An unknown version counts as 0 and so takes this way out too.
    if (feature < 9)
        return options;
    static const char* const refused[] = {"-XX:MaxPermSize=", "-XX:PermSize="};
    std::string text = options.str();
    for (const char* prefix : refused) {
        const std::string option = prefix;
        size_t at = 0;
        while ((at = text.find(option, at)) != std::string::npos) {
            if (!startsOption(text, at)) {
                at += option.size();
                continue;
            }
            size_t end = text.find_first_of(" \t", at);
            if (end == std::string::npos)
                end = text.size();
            // The blank before the option goes with it, so no gap is left behind.
            const size_t from = at > 0 ? at - 1 : at;
            // In "-Xmx1g -XX:MaxPermSize=256m -Dx=1" the option starts at 7 and ends at 27;
            // erasing from 6 leaves "-Xmx1g -Dx=1", and the search resumes at 6.
            text.erase(from, end - from);
            at = from;
        }
    }
    return UString(text);
}

UString JavaRuntime::findHomeOnPath()
{
    for (const UString& folder : Util::getEnv("PATH").split(':')) {
        if (folder.isEmpty())
            continue;
        // With an error code, a missing or unreadable folder is passed over instead of throwing.
        std::error_code error;
        const fs::path program = fs::path(folder.str()) / "java";
        if (!fs::is_regular_file(program, error))
            continue;
        const fs::path real = fs::canonical(program, error);
        if (error)
            continue;
        // <home>/bin/java
        return UString(real.parent_path().parent_path().string());
    }
    return UString();
}
