#include "OSInfo.h"

#include <cstdlib>
#include <cstring>

UString getDefaultLanguage()
{
    // The messages language follows the usual precedence of the locale variables.
    const char* locale = nullptr;
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value && *value) {
            locale = value;
            break;
        }
    }
    if (locale && std::strncmp(locale, "zh", 2) == 0)
        return UString("zh-Hans");
    return UString("English");
}
