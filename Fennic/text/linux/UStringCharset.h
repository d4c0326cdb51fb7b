#pragma once

#include <cstddef>
#include <string>

// Converts bytes in a named charset to UTF-8 through iconv. A charset made only of
// digits names a Windows code page ("936", "1252", "65001") and is mapped to its
// iconv name. Answers false when the charset is unknown, the bytes are not valid
// in it, or the conversion yields nothing.
bool ustringCharsetToUtf8(const char* bytes, size_t byteCount, const char* charset, std::string& out);

// The other way: UTF-8 bytes into the named charset, with the same answers.
bool ustringUtf8ToCharset(const char* bytes, size_t byteCount, const char* charset, std::string& out);
