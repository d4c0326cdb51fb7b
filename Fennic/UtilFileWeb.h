#pragma once

#include "UString.h"

#include <cstdint>
#include <string>

// The web side of the file functions, through the program's HTTP client and
// over http and https only.
class UtilFileWeb {
public:
    // GETs the address; false for another scheme, a failed request or a
    // status outside 200-299. The body text ends at its first NUL.
    static bool fetch(const std::string& url, int32_t limit, UString& body);
    // The resource's Last-Modified date as a file time, 0 when unknown.
    static uint64_t lastModified(const std::string& url);
};
