#include "RemoteContent.h"

#include "UtilText.h"

#include <string>

namespace RemoteContent {

UString webAddressOnly(const UString& address)
{
    return Util::isWebAddress(address) ? address : UString();
}

UString withWebPicturesOnly(const UString& markdown)
{
    const std::string& text = markdown.str();
    if (text.find("![") == std::string::npos)
        return markdown;
    std::string out;
    size_t from = 0;
    for (size_t at = text.find("![", from); at != std::string::npos; at = text.find("![", from)) {
        // A picture is "![" text "](" address ")", with at least one character
        // between the parentheses, as the Markdown view reads it.
        const size_t close = text.find(']', at + 2);
        if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != '(') {
            out.append(text, from, at + 2 - from);
            from = at + 2;
            continue;
        }
        const size_t end = text.find(')', close + 3);
        if (end == std::string::npos) {
            out.append(text, from, at + 2 - from);
            from = at + 2;
            continue;
        }
        // The view drops a title in quotes after the address.
        std::string address = text.substr(close + 2, end - close - 2);
        const size_t quote = address.find('"');
        if (quote != std::string::npos)
            address.erase(quote);
        if (Util::isWebAddress(UString(address))) {
            out.append(text, from, end + 1 - from);
        } else {
            out.append(text, from, at - from);
            // A '!' left before a '[' would make a picture of what follows, one that
            // was never checked ("!![x](/a)[p](/etc/passwd)"): a blank keeps them apart.
            if (!out.empty() && out.back() == '!' && end + 1 < text.size() && text[end + 1] == '[')
                out += ' ';
        }
        from = end + 1;
    }
    out.append(text, from, std::string::npos);
    return UString(out);
}

} // namespace RemoteContent
