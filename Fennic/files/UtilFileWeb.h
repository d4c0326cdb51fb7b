#pragma once

#include "UString.h"

#include <cstdint>
#include <string>

// Whole-resource reads of the file functions, through the program's HTTP client and
// over http and https only.
class UtilFileWeb {
public:
    // GETs the address; false for another scheme, a failed request or a
    // status outside 200-299. The body text ends at its first NUL.
    static bool fetch(const std::string& url, int32_t limit, UString& body);
};
