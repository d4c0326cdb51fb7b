// The launch-argument records: memory texts and the browser attributes of web entries.
#include "JavaArgsInfo.h"
#include "LightArgsInfo.h"

#include "UXmlNode.h"

#include <string>

bool JavaArgsInfo::isValidMemoryText(const UString& text)
{
    // Every piece between operators and parentheses, empty ones included: a text
    // always has at least one.
    const std::string& bytes = text.str();
    size_t start = 0;
    for (;;) {
        const size_t end = bytes.find_first_of("+-*/()", start);
        const std::string piece = bytes.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (piece != "{TotalPhys}" && piece != "{AvailPhys}")
            for (const char c : piece)
                if (c < '0' || c > '9')
                    return false;
        if (end == std::string::npos)
            return true;
        start = end + 1;
    }
}

void LightArgsInfo::readBrowser(UXmlNode* execute, bool flashDefault)
{
    const auto text = [execute](const char* name) {
        return execute->getAttribute(UString(name), UValue()).toString();
    };
    browser = text("browser").toLower();
    options = text("options");
    version = text("version");
    compatibleMode = text("compatibleMode");
    trustedSite = text("trustedSite");
    supports = text("supports").toLower().trim(",");
    useFlash = execute->hasAttribute(UString("useFlash")) ? execute->getAttribute(UString("useFlash"), UValue()).toBool()
                                                          : flashDefault;
    // A browser the page does not work with gives way to one it names.
    if (!supports.isEmpty() && supports.indexOf(browser, 0, true) < 0)
        browser = supports.indexOf(UString("ie"), 0, true) >= 0 ? "ie" : "chrome";
}
