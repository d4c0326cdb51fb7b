/*
 * Reads the charset parameter out of a content type text; "text/html; charset=gbk" loses its
 * blank, "charset=" is found at 10, and the text from 18 is "gbk".
 */
#include "HttpResponse.h"

UString HttpResponse::charsetOf(const UString& contentType)
{
    std::string text;
    for (char c : contentType.str()) {
        if (c != ' ')
            text += c;
    }
    const size_t at = text.find("charset=");
    if (at == std::string::npos)
        return UString();
    const size_t start = at + 8;
    size_t end = start;
    while (end < text.size() && text[end] != ';' && text[end] != '\t' && text[end] != '\r' && text[end] != '\n')
        ++end;
    return UString(text.substr(start, end - start));
}
