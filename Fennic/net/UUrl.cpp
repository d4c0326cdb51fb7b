#include "UUrl.h"

#include <string>

UUrl::UUrl(const UString& url)
{
    std::string text = url.c_str();
    const char* blanks = " \n\r\t";
    const size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos)
        return;
    text = text.substr(first, text.find_last_not_of(blanks) - first + 1);

    // The separators are ASCII, so byte positions split the text exactly where
    // code-point positions would.
    size_t hostStart = 0;
    const size_t colon = text.find(':');
    // Only a first ':' that begins "://" ends a scheme; in "h.com:80/a" it belongs to the port.
    if (colon != std::string::npos && text.compare(colon, 3, "://") == 0) {
        scheme = UString(text.substr(0, colon).c_str());
        hostStart = colon + 3;
    }

    // The search starts behind "://", whose own slashes would otherwise end the host at once.
    const size_t slash = text.find('/', hostStart);
    const size_t question = text.find('?');
    size_t hostEnd = text.size();
    bool slashEndsHost = false;
    if (slash != std::string::npos && (question == std::string::npos || slash < question)) {
        hostEnd = slash;
        slashEndsHost = true;
    } else if (question != std::string::npos) {
        hostEnd = question;
    }
    // A '?' before the host start (possible only without a scheme) leaves an empty host.
    const std::string hostPart = hostEnd > hostStart ? text.substr(hostStart, hostEnd - hostStart) : std::string();

    if (slashEndsHost) {
        const size_t pathEnd = (question != std::string::npos && question > slash) ? question : text.size();
        path = UString(text.substr(slash, pathEnd - slash).c_str());
    }
    if (question != std::string::npos)
        query = UString(text.substr(question).c_str());

    const size_t portColon = hostPart.find(':');
    if (portColon == std::string::npos) {
        host = UString(hostPart.c_str());
    } else {
        host = UString(hostPart.substr(0, portColon).c_str());
        port = UString(hostPart.substr(portColon + 1).c_str());
    }
}

UUrl::~UUrl() = default;
