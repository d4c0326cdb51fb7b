#pragma once

#include "UString.h"

#include <cstdint>
#include <string>

// The web side of the file functions: whole-resource GETs and modification
// dates of web addresses, over http and https only.
class UtilFileWeb {
public:
    // GETs an http or https address; false for any other scheme, a transport
    // failure or an HTTP error status.
    static bool fetch(const std::string& url, std::string& body);
    // The resource's Last-Modified date as a file time, 0 when unknown.
    static uint64_t lastModified(const std::string& url);
};
