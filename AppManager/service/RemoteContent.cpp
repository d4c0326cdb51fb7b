#include "RemoteContent.h"

#include "UtilText.h"

#include <string>

namespace RemoteContent {

UString webAddressOnly(const UString& address)
{
    return Util::isWebAddress(address) ? address : UString();
}

namespace {

// The first `c` at or after a position, with the last search remembered: a text of
// many unclosed pictures is read once, not once for each of them.
class NextOf {
public:
    NextOf(const std::string& text, char c)
        : m_text(text)
        , m_char(c)
    {
    }

    size_t from(size_t start)
    {
        if (!m_searched || start < m_start || (m_found != std::string::npos && start > m_found)) {
            m_searched = true;
            m_start = start;
            m_found = m_text.find(m_char, start);
        }
        return m_found;
    }

private:
    const std::string& m_text;
    const char m_char;
    bool m_searched = false;
    size_t m_start = 0;
    size_t m_found = std::string::npos;
};

// One pass: every picture of the text whose address is not a web address cut out.
// Where a cut would join the text on its two sides into a new picture ("![]" + "(a)",
// "!" + "[p](a)"), a blank is left in its place.
std::string oneFilterPass(const std::string& text)
{
    std::string out;
    NextOf nextBracket(text, ']');
    NextOf nextParenthesis(text, ')');
    size_t from = 0;
    for (size_t at = text.find("![", from); at != std::string::npos; at = text.find("![", from)) {
        // A picture is "![" text "](" address ")", with at least one character
        // between the parentheses, as the Markdown view reads it.
        const size_t close = nextBracket.from(at + 2);
        if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != '(') {
            out.append(text, from, at + 2 - from);
            from = at + 2;
            continue;
        }
        const size_t end = nextParenthesis.from(close + 3);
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
            // A "]" before a "(" closes a picture's text onto an address that was
            // never checked ("![]![](x)(/etc/hosts)"), and a '!' before a '[' opens
            // one ("!![x](/a)[p](/etc/passwd)"): a blank keeps them apart.
            const char next = end + 1 < text.size() ? text[end + 1] : '\0';
            if (!out.empty() && ((out.back() == ']' && next == '(') || (out.back() == '!' && next == '[')))
                out += ' ';
        }
        from = end + 1;
    }
    out.append(text, from, std::string::npos);
    return out;
}

} // namespace

UString withWebPicturesOnly(const UString& markdown)
{
    std::string text = markdown.str();
    if (text.find("![") == std::string::npos)
        return markdown;
    // Again until a pass cuts nothing: then every picture left was checked by the last
    // pass. Each pass that cuts makes the text shorter, so this ends; the blanks a cut
    // leaves make a second pass find nothing new.
    for (std::string filtered = oneFilterPass(text); filtered != text; filtered = oneFilterPass(text))
        text = std::move(filtered);
    return UString(text);
}

} // namespace RemoteContent
