/*
 * Pulls the Java runtime installer's path and version out of a login page by plain text search,
 * with no HTML parsing. findJreInstaller locates the path, cuts the bare version part out of its
 * file name and leaves it to versionOfName to turn that into dotted form.
 */
#include "JreInstaller.h"

#include <string>

namespace {

// `at` may equal the text's length, which gives an empty result; a larger value would make substr
// throw. The caller has checked for two characters before passing 2.
std::string digitsFrom(const std::string& text, size_t at)
{
    size_t end = at;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9')
        ++end;
    return text.substr(at, end - at);
}

// The runtime version of an installer name (the part after its prefix, up to the next
// '-' or the ".exe"): "6u31" gives 1.6.0_31; "1_6_0_31" gives 1.6.0_31.
std::string versionOfName(const std::string& name)
{
    // The short form covers majors 5 to 7. Without digits after the 'u' the update part is left
    // out, so "7u" gives "1.7.0".
    if (name.size() >= 2 && name[1] == 'u' && (name[0] == '5' || name[0] == '6' || name[0] == '7')) {
        std::string version = std::string("1.") + name[0] + ".0";
        const std::string update = digitsFrom(name, 2);
        if (!update.empty())
            version += "_" + update;
        return version;
    }
    size_t underscores = 0;
    for (char c : name)
        underscores += c == '_';
    if (underscores < 3)
        return std::string();
    // The first three parts joined by '.', the rest after '_'.
    std::string version;
    size_t seen = 0;
    for (char c : name) {
        if (c == '_' && seen < 2) {
            version += '.';
            ++seen;
        } else if (c == '_' && seen == 2) {
            version += '_';
            ++seen;
        } else {
            version += c;
        }
    }
    return version;
}

} // namespace

bool findJreInstaller(const UString& page, UString& installer, UString& version)
{
    const std::string text = page.str();
    static const char* const prefixes[] = {"Client/jre-", "Client/Kirra_Client_"};
    for (const char* prefix : prefixes) {
        const size_t start = text.find(prefix);
        // The order of the prefixes decides, not their place on the page: a "Client/jre-" further
        // down still wins over an earlier "Client/Kirra_Client_".
        if (start == std::string::npos)
            continue;
        const size_t nameAt = start + std::string(prefix).size();
        const size_t exe = text.find(".exe", nameAt);
        if (exe == std::string::npos)
            return false;
        installer = UString(text.substr(start, exe + 4 - start));
        std::string name = text.substr(nameAt, exe - nameAt);
        // "6u31-windows-i586" is cut to "6u31" here; a name without a dash is used whole.
        const size_t dash = name.find('-');
        if (dash != std::string::npos)
            name.erase(dash);
        version = UString(versionOfName(name));
        return true;
    }
    return false;
}
