#pragma once

#include "UString.h"

#include <string>

// The text's bytes in a named charset (an iconv name, or a Windows code page
// number such as "936"); empty when the text is empty or holds a character the
// charset cannot hold. For orders and comparisons that must come out the same
// on every machine, whatever its locale.
std::string toCharsetBytes(const UString& text, const char* charset);
