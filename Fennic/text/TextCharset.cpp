/*
 * Converts a text's UTF-8 bytes into a named charset through ustringUtf8ToCharset.
 */
#include "TextCharset.h"

#include "UStringCharset.h"

std::string toCharsetBytes(const UString& text, const char* charset)
{
    std::string bytes;
    ustringUtf8ToCharset(text.c_str(), static_cast<size_t>(text.byteLength()), charset, bytes);
    return bytes;
}
