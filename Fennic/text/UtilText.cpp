#include "UtilText.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cwctype>
#include <locale>
#include <map>
#include <regex>
#include <sstream>
#include <string>

namespace {

std::string bytesOf(const UString& text)
{
    return std::string(text.c_str());
}

UString textOf(const std::string& bytes)
{
    return UString(bytes.c_str());
}

// The runtime library's atoi: leading white space, an optional sign, digits.
int readInt(const std::string& bytes)
{
    return static_cast<int>(std::strtol(bytes.c_str(), nullptr, 10));
}

bool isAsciiAlnum(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool isAsciiAlnumLower(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// Length of the UTF-8 sequence a lead byte announces; a byte that leads no
// sequence (ASCII, a stray continuation byte, 0xFE, 0xFF) stands alone.
size_t sequenceLength(unsigned char lead)
{
    if ((lead & 0xE0) == 0xC0)
        return 2;
    if ((lead & 0xF0) == 0xE0)
        return 3;
    if ((lead & 0xF8) == 0xF0)
        return 4;
    if ((lead & 0xFC) == 0xF8)
        return 5;
    if ((lead & 0xFE) == 0xFC)
        return 6;
    return 1;
}

uint32_t decodeSequence(const std::string& bytes, size_t at, size_t length)
{
    const auto lead = static_cast<unsigned char>(bytes[at]);
    if (length == 1)
        return lead;
    uint32_t codePoint = lead & (0x7F >> length);
    for (size_t i = 1; i < length; ++i)
        codePoint = (codePoint << 6) | (static_cast<unsigned char>(bytes[at + i]) & 0x3F);
    return codePoint;
}

} // namespace

namespace Util {

// ---------------------------------------------------------------------------
// Text checks

bool isNumber(const UString& text)
{
    const std::string bytes = bytesOf(text.trim());
    if (bytes.empty())
        return false;
    int dots = 0;
    for (const char c : bytes) {
        if (c == '.')
            ++dots;
        else if (c < '0' || c > '9')
            return false;
    }
    return dots <= 1;
}

bool isPhoneNumber(const UString& text)
{
    if (!isNumber(text))
        return false;
    const int length = text.length();
    return length == 11 || length == 14;
}

namespace {

// A domain label before a dot: [a-z0-9]+[-a-z0-9]*[a-z0-9]+, that is at least
// two bytes of letters, digits and '-', beginning and ending with no '-'.
bool isInnerLabel(const std::string& label)
{
    if (label.size() < 2 || !isAsciiAlnumLower(label.front()) || !isAsciiAlnumLower(label.back()))
        return false;
    for (const char c : label) {
        if (!isAsciiAlnumLower(c) && c != '-')
            return false;
    }
    return true;
}

} // namespace

// The accepted texts are exactly those of the pattern
//   ^[a-z0-9]+([._\-]*[a-z0-9])*@([a-z0-9]+[-a-z0-9]*[a-z0-9]+\.){1,63}[a-z0-9]+$
// checked by hand: a regular-expression engine that recurses per character
// would overflow the stack on a long text.
bool isEmail(const UString& text)
{
    const std::string bytes = bytesOf(text);
    const size_t at = bytes.find('@');
    if (at == std::string::npos)
        return false;

    // Local part: letters, digits, '.', '_' and '-', beginning and ending with
    // a letter or digit.
    const std::string local = bytes.substr(0, at);
    if (local.empty() || !isAsciiAlnumLower(local.front()) || !isAsciiAlnumLower(local.back()))
        return false;
    for (const char c : local) {
        if (!isAsciiAlnumLower(c) && c != '.' && c != '_' && c != '-')
            return false;
    }

    // Domain: 1 to 63 labels each followed by a dot, then a last label of
    // letters and digits only.
    const std::string domain = bytes.substr(at + 1);
    size_t start = 0;
    int innerLabels = 0;
    for (size_t dot = domain.find('.'); dot != std::string::npos; dot = domain.find('.', start)) {
        if (!isInnerLabel(domain.substr(start, dot - start)) || ++innerLabels > 63)
            return false;
        start = dot + 1;
    }
    if (innerLabels == 0 || start >= domain.size())
        return false;
    for (size_t i = start; i < domain.size(); ++i) {
        if (!isAsciiAlnumLower(domain[i]))
            return false;
    }
    return true;
}

bool isValidPassword(const UString& text)
{
    // The length first: it bounds the text the patterns walk.
    const int length = text.length();
    if (length < 8 || length > 16)
        return false;
    return regexSearch(text, "[a-zA-Z]") && regexSearch(text, "[0-9]");
}

bool regexSearch(const UString& text, const UString& pattern)
{
    const std::string& bytes = text.str();
    // The polynomial (breadth-first) matcher walks the text without recursing
    // per character, so a long text cannot overflow the stack. It is run once
    // over the whole text, with a lazy prefix standing for "anywhere": trying
    // each start position in turn would take time quadratic in the length.
    // The pattern as given is compiled first so that only valid patterns pass.
    const auto polynomial = std::regex::ECMAScript | std::regex_constants::__polynomial;
    try {
        const std::regex asGiven(pattern.c_str(), polynomial);
        const std::regex anywhere("[\\s\\S]*?(?:" + pattern.str() + ")", polynomial);
        return std::regex_search(bytes, anywhere, std::regex_constants::match_continuous);
    } catch (const std::regex_error&) {
    }

    // Only back-references need the recursive matcher: keep it to texts short
    // enough for its recursion.
    constexpr size_t longestTextForBackReferences = 2000;
    try {
        const std::regex expression(pattern.c_str(), std::regex::ECMAScript);
        return bytes.size() <= longestTextForBackReferences && std::regex_search(bytes, expression);
    } catch (const std::regex_error&) {
        return false;
    }
}

// ---------------------------------------------------------------------------
// Command-line options

namespace {

// Finds the option and where its value starts. Without `attached` the option
// must be followed by a blank, and the value starts past the run of blanks.
bool findArg(const std::string& line, const std::string& option, bool attached, size_t& optionAt,
             size_t& valueAt)
{
    optionAt = line.find(attached ? option : option + " ");
    if (optionAt == std::string::npos)
        return false;
    valueAt = optionAt + option.size();
    if (!attached) {
        while (valueAt < line.size() && line[valueAt] == ' ')
            ++valueAt;
    }
    return true;
}

} // namespace

UString getArgValue(const UString& commandLine, const UString& option, bool attached)
{
    const std::string line = bytesOf(commandLine);
    size_t optionAt = 0;
    size_t valueAt = 0;
    if (!findArg(line, bytesOf(option), attached, optionAt, valueAt))
        return UString();

    if (valueAt < line.size() && line[valueAt] == '"') {
        const size_t close = line.find('"', valueAt + 1);
        return textOf(close == std::string::npos ? line.substr(valueAt + 1)
                                                 : line.substr(valueAt + 1, close - valueAt - 1));
    }
    const size_t blank = line.find(' ', valueAt);
    return textOf(blank == std::string::npos ? line.substr(valueAt) : line.substr(valueAt, blank - valueAt));
}

UString removeArg(const UString& commandLine, const UString& option, bool attached)
{
    const std::string line = bytesOf(commandLine);
    size_t optionAt = 0;
    size_t valueAt = 0;
    if (!findArg(line, bytesOf(option), attached, optionAt, valueAt))
        return commandLine;

    const size_t end = valueAt < line.size() && line[valueAt] == '"' ? line.find('"', valueAt + 1)
                                                                      : line.find(' ', valueAt);
    UString result = textOf(line.substr(0, optionAt)).trimRight();
    if (end != std::string::npos) {
        const UString rest = textOf(line.substr(end + 1)).trimLeft();
        if (rest.c_str()[0] != '\0')
            result = result + UString(" ") + rest;
    }
    if (result.c_str()[0] == '\0')
        return commandLine;
    return result;
}

int parseMemorySize(const UString& text)
{
    const std::string bytes = bytesOf(text.trim());
    if (bytes.empty())
        return 0;
    const char last = bytes.back();
    const std::string number = bytes.substr(0, bytes.size() - 1);
    if (last == 'k' || last == 'K')
        return static_cast<int>(static_cast<uint32_t>(readInt(number)) >> 10);
    if (last == 'm' || last == 'M')
        return readInt(number);
    return static_cast<int>(static_cast<uint32_t>(readInt(bytes)) >> 20);
}

// ---------------------------------------------------------------------------
// Markup tags

namespace {

// Cuts the text inside a tag into tokens. Only quoted values close a token at
// their end; an unquoted value is glued to the name that follows it, and the
// token left open at the end is dropped.
std::vector<std::string> tagTokens(const std::string& attributes)
{
    std::vector<std::string> tokens;
    std::string token;
    char quote = 0;
    for (size_t at = 0; at < attributes.size();) {
        const size_t length = std::min(sequenceLength(static_cast<unsigned char>(attributes[at])), attributes.size() - at);
        const uint32_t codePoint = decodeSequence(attributes, at, length);
        const std::string sequence = attributes.substr(at, length);
        at += length;

        if (quote == 0 && codePoint == '=') {
            if (!token.empty()) {
                tokens.push_back(token);
                token.clear();
            }
        } else if (quote == 0 && (codePoint == '\'' || codePoint == '"')) {
            quote = static_cast<char>(codePoint);
        } else if (quote != 0 && codePoint == static_cast<uint32_t>(quote)) {
            quote = 0;
            if (!token.empty()) {
                tokens.push_back(token);
                token.clear();
            }
        } else if (codePoint < 255 && std::iswspace(static_cast<wint_t>(codePoint))) {
            if (quote != 0)
                token += sequence;
        } else {
            token += sequence;
        }
    }
    return tokens;
}

TagAttributes tagAttributes(const std::string& attributes)
{
    TagAttributes result;
    const std::vector<std::string> tokens = tagTokens(attributes);
    for (size_t i = 0; i + 1 < tokens.size(); i += 2) {
        const UString name = textOf(tokens[i]).trim().toLower();
        const UString trimmed = textOf(tokens[i + 1]).trim();
        if (trimmed.length() < 2)
            continue;
        std::string value = bytesOf(trimmed);
        if (value.front() == '\'' || value.front() == '"')
            value.erase(0, 1);
        if (!value.empty() && (value.back() == '\'' || value.back() == '"'))
            value.pop_back();
        result.emplace(name, textOf(value).toLower());
    }
    return result;
}

} // namespace

void parseTags(const UString& markup, const UString& tagName, std::vector<TagAttributes>& tags)
{
    const std::string text = bytesOf(markup);
    // The upper-case pass goes on from where the lower-case pass stopped.
    size_t position = 0;
    for (const UString& spelling : {tagName.toLower(), tagName.toUpper()}) {
        const std::string opening = "<" + bytesOf(spelling);
        for (;;) {
            const size_t start = text.find(opening, position);
            if (start == std::string::npos)
                break;
            const size_t end = text.find('>', start);
            if (end == std::string::npos)
                break;
            position = end;

            const size_t inner = start + opening.size();
            const std::string attributes = bytesOf(textOf(text.substr(inner, end - inner)).trim());
            TagAttributes found = tagAttributes(attributes);
            if (!found.empty())
                tags.push_back(std::move(found));
        }
    }
}

UString findTagAttribute(const std::vector<TagAttributes>& tags, const UString& condition,
                         const UString& wanted)
{
    const std::string text = bytesOf(condition);
    UString name;
    UString value;
    const size_t equals = text.find('=');
    if (equals != std::string::npos) {
        name = textOf(text.substr(0, equals)).trim().toLower();
        value = textOf(text.substr(equals + 1)).trim().toLower();
    }

    for (const TagAttributes& tag : tags) {
        const auto match = tag.find(name);
        if (match == tag.end() || match->second != value)
            continue;
        const auto answer = tag.find(wanted);
        if (answer != tag.end())
            return answer->second;
    }
    return UString();
}

// ---------------------------------------------------------------------------
// Web addresses

bool isUrl(const UString& text)
{
    const std::string bytes = bytesOf(text.trim().toLower());
    for (const char* prefix : {"http://", "https://", "ftp://"}) {
        if (bytes.rfind(prefix, 0) == 0)
            return true;
    }
    return false;
}

bool isWebAddress(const UString& text)
{
    const std::string bytes = bytesOf(text.trim().toLower());
    return bytes.rfind("http://", 0) == 0 || bytes.rfind("https://", 0) == 0;
}

namespace {

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The host of a host-and-port text: an IPv6 literal in brackets, or a name or IPv4
// address; its port must be digits. Empty when the text is not one.
std::string hostOfAuthority(const std::string& hostPort)
{
    std::string host;
    std::string rest;
    if (!hostPort.empty() && hostPort[0] == '[') {
        const size_t close = hostPort.find(']');
        if (close == std::string::npos)
            return std::string();
        host = hostPort.substr(0, close + 1);
        rest = hostPort.substr(close + 1);
        if (host.find_first_not_of("0123456789abcdefABCDEF:.[]") != std::string::npos)
            return std::string();
    } else {
        const size_t colon = hostPort.find(':');
        host = hostPort.substr(0, colon);
        rest = colon == std::string::npos ? std::string() : hostPort.substr(colon);
        // Percent-escapes in a host are read as the bytes they stand for.
        std::string decoded;
        for (size_t i = 0; i < host.size(); ++i) {
            if (host[i] == '%' && i + 2 < host.size() && hexValue(host[i + 1]) >= 0 && hexValue(host[i + 2]) >= 0) {
                decoded += static_cast<char>(hexValue(host[i + 1]) * 16 + hexValue(host[i + 2]));
                i += 2;
            } else {
                decoded += host[i];
            }
        }
        host = decoded;
        // A name of letters, digits, '-', '_' and '.' only: anything else ('@', '%', a
        // blank, a byte past ASCII) makes an address a browser refuses or reads otherwise.
        if (host.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_.")
            != std::string::npos)
            return std::string();
    }
    if (!rest.empty() && (rest[0] != ':' || rest.find_first_not_of("0123456789", 1) != std::string::npos))
        return std::string();
    for (char& c : host)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return host;
}

} // namespace

UString webAddressHost(const UString& address, bool* userPart)
{
    if (userPart)
        *userPart = false;
    // Read as a browser reads an http or https address: blanks and control characters
    // around it dropped, tabs and line breaks inside it ignored, any run of '/' and '\'
    // after the scheme skipped, the authority ended by '/', '\', '?' or '#', and the
    // user part ended by the authority's last '@'.
    std::string text;
    for (const char c : bytesOf(address))
        if (c != '\t' && c != '\n' && c != '\r')
            text += c;
    const auto isControlOrBlank = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
    while (!text.empty() && isControlOrBlank(text.back()))
        text.pop_back();
    const auto first = std::find_if_not(text.begin(), text.end(), isControlOrBlank);
    text.erase(text.begin(), first);
    const size_t colon = text.find(':');
    if (colon == std::string::npos)
        return UString();
    std::string scheme = text.substr(0, colon);
    for (char& c : scheme)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (scheme != "http" && scheme != "https")
        return UString();
    const size_t start = text.find_first_not_of("/\\", colon + 1);
    if (start == std::string::npos)
        return UString();
    const size_t end = text.find_first_of("/\\?#", start);
    std::string authority = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    const size_t at = authority.rfind('@');
    if (at != std::string::npos) {
        authority.erase(0, at + 1);
        if (userPart)
            *userPart = true;
    }
    return textOf(hostOfAuthority(authority));
}

bool parseUrl(const UString& address, UString& host, UString& path, int& port, bool& https)
{
    const std::string text = bytesOf(address);
    const size_t separator = text.find("://");
    if (separator == std::string::npos)
        return false;

    const std::string scheme = bytesOf(textOf(text.substr(0, separator)).trim().toLower());
    https = scheme == "https";
    port = https ? 443 : 80;

    const size_t start = separator + 3;
    const size_t colon = text.find(':', start);
    const size_t slash = text.find('/', start);
    if (colon != std::string::npos && (slash == std::string::npos || colon < slash)) {
        const size_t portEnd = slash == std::string::npos ? text.size() : slash;
        port = readInt(text.substr(colon + 1, portEnd - colon - 1));
    }

    const size_t hostEnd = std::min({colon, slash, text.size()});
    host = textOf(text.substr(start, hostEnd - start));
    // Without a '/' the caller's path stays as it was.
    if (slash != std::string::npos)
        path = textOf(text.substr(slash + 1));
    return true;
}

uint32_t nameHash(const UString& text)
{
    uint32_t hash = 0;
    for (const char* p = text.c_str(); *p; ++p)
        hash = hash * 33u + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(*p)));
    return hash;
}

UString nameHashText(const UString& text)
{
    return UString::format("%x", nameHash(text));
}

UString urlEncode(const UString& text)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string encoded;
    for (const char c : bytesOf(text)) {
        const auto byte = static_cast<unsigned char>(c);
        if (isAsciiAlnum(byte) || byte == '-' || byte == '_' || byte == '.' || byte == '~') {
            encoded += c;
        } else if (byte == ' ') {
            encoded += '+';
        } else {
            encoded += '%';
            encoded += hex[byte >> 4];
            encoded += hex[byte & 0x0F];
        }
    }
    return textOf(encoded);
}

UString percentDecode(const UString& text)
{
    const std::string bytes = bytesOf(text);
    std::string out;
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '%' && i + 2 < bytes.size()) {
            const int high = hexValue(bytes[i + 1]);
            const int low = hexValue(bytes[i + 2]);
            if (high >= 0 && low >= 0) {
                out += static_cast<char>(high * 16 + low);
                i += 2;
                continue;
            }
        }
        out += bytes[i];
    }
    return textOf(out);
}

UString addressForLog(const UString& address)
{
    std::string text = bytesOf(address);
    text = text.substr(0, text.find_first_of("?#"));
    // Credentials sit between the scheme's "//" and the last "@" before the path.
    const size_t scheme = text.find("//");
    if (scheme != std::string::npos) {
        const size_t hostStart = scheme + 2;
        const size_t pathStart = text.find('/', hostStart);
        const size_t at = text.rfind('@', pathStart == std::string::npos ? std::string::npos : pathStart);
        if (at != std::string::npos && at >= hostStart)
            text.erase(hostStart, at + 1 - hostStart);
    }
    return textOf(text);
}

UString textForLog(const UString& text, size_t maxBytes)
{
    const std::string& bytes = text.str();
    size_t end = std::min(bytes.size(), maxBytes);
    // Never inside a character: back to the start of the one the cut falls in.
    if (end < bytes.size())
        while (end > 0 && (static_cast<unsigned char>(bytes[end]) & 0xC0) == 0x80)
            --end;
    std::string out = bytes.substr(0, end);
    for (char& c : out) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F)
            c = ' ';
    }
    if (end < bytes.size())
        out += "... (" + std::to_string(bytes.size()) + " bytes)";
    return textOf(out);
}

bool toCommandLineAddress(const UString& address, UString& safe)
{
    if (!isWebAddress(address))
        return false;
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : bytesOf(address.trim())) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte == '"' || byte == 0x7F) {
            out += '%';
            out += hex[byte >> 4];
            out += hex[byte & 0x0F];
        } else {
            out += c;
        }
    }
    safe = textOf(out);
    return true;
}

namespace {

std::string escapedXml(const std::string& text, bool quotes)
{
    std::string out;
    for (const char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += quotes ? "&quot;" : "\""; break;
        case '\'': out += quotes ? "&apos;" : "'"; break;
        default: out += c;
        }
    }
    return out;
}

} // namespace

UString escapeXml(const UString& text)
{
    return textOf(escapedXml(bytesOf(text), true));
}

UString escapeXmlText(const UString& text)
{
    return textOf(escapedXml(bytesOf(text), false));
}

// ---------------------------------------------------------------------------
// Colour texts

namespace {

// The 141 colour names, lower-cased, with their ARGB values. Built once, on
// first use (a thread-safe static), and only read afterwards.
const std::map<std::string, uint32_t>& colourNames()
{
    static const std::map<std::string, uint32_t> names {
        {"aliceblue", 0xFFF0F8FF}, {"antiquewhite", 0xFFFAEBD7}, {"aqua", 0xFF00FFFF},
        {"aquamarine", 0xFF7FFFD4}, {"azure", 0xFFF0FFFF}, {"beige", 0xFFF5F5DC},
        {"bisque", 0xFFFFE4C4}, {"black", 0xFF000000}, {"blanchedalmond", 0xFFFFEBCD},
        {"blue", 0xFF0000FF}, {"blueviolet", 0xFF8A2BE2}, {"brown", 0xFFA52A2A},
        {"burlywood", 0xFFDEB887}, {"cadetblue", 0xFF5F9EA0}, {"chartreuse", 0xFF7FFF00},
        {"chocolate", 0xFFD2691E}, {"coral", 0xFFFF7F50}, {"cornflowerblue", 0xFF6495ED},
        {"cornsilk", 0xFFFFF8DC}, {"crimson", 0xFFDC143C}, {"cyan", 0xFF00FFFF},
        {"darkblue", 0xFF00008B}, {"darkcyan", 0xFF008B8B}, {"darkgoldenrod", 0xFFB8860B},
        {"darkgray", 0xFFA9A9A9}, {"darkgreen", 0xFF006400}, {"darkkhaki", 0xFFBDB76B},
        {"darkmagenta", 0xFF8B008B}, {"darkolivegreen", 0xFF556B2F}, {"darkorange", 0xFFFF8C00},
        {"darkorchid", 0xFF9932CC}, {"darkred", 0xFF8B0000}, {"darksalmon", 0xFFE9967A},
        {"darkseagreen", 0xFF8FBC8B}, {"darkslateblue", 0xFF483D8B}, {"darkslategray", 0xFF2F4F4F},
        {"darkturquoise", 0xFF00CED1}, {"darkviolet", 0xFF9400D3}, {"deeppink", 0xFFFF1493},
        {"deepskyblue", 0xFF00BFFF}, {"dimgray", 0xFF696969}, {"dodgerblue", 0xFF1E90FF},
        {"firebrick", 0xFFB22222}, {"floralwhite", 0xFFFFFAF0}, {"forestgreen", 0xFF228B22},
        {"fuchsia", 0xFFFF00FF}, {"gainsboro", 0xFFDCDCDC}, {"ghostwhite", 0xFFF8F8FF},
        {"gold", 0xFFFFD700}, {"goldenrod", 0xFFDAA520}, {"gray", 0xFF808080},
        {"green", 0xFF008000}, {"greenyellow", 0xFFADFF2F}, {"honeydew", 0xFFF0FFF0},
        {"hotpink", 0xFFFF69B4}, {"indianred", 0xFFCD5C5C}, {"indigo", 0xFF4B0082},
        {"ivory", 0xFFFFFFF0}, {"khaki", 0xFFF0E68C}, {"lavender", 0xFFE6E6FA},
        {"lavenderblush", 0xFFFFF0F5}, {"lawngreen", 0xFF7CFC00}, {"lemonchiffon", 0xFFFFFACD},
        {"lightblue", 0xFFADD8E6}, {"lightcoral", 0xFFF08080}, {"lightcyan", 0xFFE0FFFF},
        {"lightgoldenrodyellow", 0xFFFAFAD2}, {"lightgray", 0xFFD3D3D3}, {"lightgreen", 0xFF90EE90},
        {"lightpink", 0xFFFFB6C1}, {"lightsalmon", 0xFFFFA07A}, {"lightseagreen", 0xFF20B2AA},
        {"lightskyblue", 0xFF87CEFA}, {"lightslategray", 0xFF778899}, {"lightsteelblue", 0xFFB0C4DE},
        {"lightyellow", 0xFFFFFFE0}, {"lime", 0xFF00FF00}, {"limegreen", 0xFF32CD32},
        {"linen", 0xFFFAF0E6}, {"magenta", 0xFFFF00FF}, {"maroon", 0xFF800000},
        {"mediumaquamarine", 0xFF66CDAA}, {"mediumblue", 0xFF0000CD}, {"mediumorchid", 0xFFBA55D3},
        {"mediumpurple", 0xFF9370DB}, {"mediumseagreen", 0xFF3CB371}, {"mediumslateblue", 0xFF7B68EE},
        {"mediumspringgreen", 0xFF00FA9A}, {"mediumturquoise", 0xFF48D1CC}, {"mediumvioletred", 0xFFC71585},
        {"midnightblue", 0xFF191970}, {"mintcream", 0xFFF5FFFA}, {"mistyrose", 0xFFFFE4E1},
        {"moccasin", 0xFFFFE4B5}, {"navajowhite", 0xFFFFDEAD}, {"navy", 0xFF000080},
        {"oldlace", 0xFFFDF5E6}, {"olive", 0xFF808000}, {"olivedrab", 0xFF6B8E23},
        {"orange", 0xFFFFA500}, {"orangered", 0xFFFF4500}, {"orchid", 0xFFDA70D6},
        {"palegoldenrod", 0xFFEEE8AA}, {"palegreen", 0xFF98FB98}, {"paleturquoise", 0xFFAFEEEE},
        {"palevioletred", 0xFFDB7093}, {"papayawhip", 0xFFFFEFD5}, {"peachpuff", 0xFFFFDAB9},
        {"peru", 0xFFCD853F}, {"pink", 0xFFFFC0CB}, {"plum", 0xFFDDA0DD},
        {"powderblue", 0xFFB0E0E6}, {"purple", 0xFF800080}, {"red", 0xFFFF0000},
        {"rosybrown", 0xFFBC8F8F}, {"royalblue", 0xFF4169E1}, {"saddlebrown", 0xFF8B4513},
        {"salmon", 0xFFFA8072}, {"sandybrown", 0xFFF4A460}, {"seagreen", 0xFF2E8B57},
        {"seashell", 0xFFFFF5EE}, {"sienna", 0xFFA0522D}, {"silver", 0xFFC0C0C0},
        {"skyblue", 0xFF87CEEB}, {"slateblue", 0xFF6A5ACD}, {"slategray", 0xFF708090},
        {"snow", 0xFFFFFAFA}, {"springgreen", 0xFF00FF7F}, {"steelblue", 0xFF4682B4},
        {"tan", 0xFFD2B48C}, {"teal", 0xFF008080}, {"thistle", 0xFFD8BFD8},
        {"tomato", 0xFFFF6347}, {"transparent", 0x00FFFFFF}, {"turquoise", 0xFF40E0D0},
        {"violet", 0xFFEE82EE}, {"wheat", 0xFFF5DEB3}, {"white", 0xFFFFFFFF},
        {"whitesmoke", 0xFFF5F5F5}, {"yellow", 0xFFFFFF00}, {"yellowgreen", 0xFF9ACD32},
    };
    return names;
}

} // namespace

int parseColor(const UString& text)
{
    const UString colour = text.trim().toLower();
    const std::string bytes = bytesOf(colour);
    if (!bytes.empty() && bytes[0] == '#') {
        auto value = static_cast<uint32_t>(parseHex(textOf(bytes.substr(1))));
        // "#rrggbb" is opaque; "#aarrggbb" carries its own alpha.
        if (colour.length() < 8)
            value |= 0xFF000000u;
        return static_cast<int>(value);
    }
    const auto& names = colourNames();
    const auto found = names.find(bytes);
    return found == names.end() ? 0 : static_cast<int>(found->second);
}

// Each byte, from the last one backwards, adds its digit value shifted by 4 bits
// more than the byte after it, the shift taken modulo 32. A byte that is no
// hexadecimal digit adds what the same arithmetic gives ('#' adds -13): colour
// texts in the theme written with a doubled '#' depend on it.
int parseHex(const UString& digits)
{
    const std::string bytes = bytesOf(digits);
    uint32_t value = 0;
    unsigned shift = 0;
    for (auto it = bytes.rbegin(); it != bytes.rend(); ++it, shift = (shift + 4) % 32) {
        const auto byte = static_cast<int8_t>(*it);
        const int digit = byte <= 96 ? byte - 48 : byte - 87;
        value += static_cast<uint32_t>(digit) << shift;
    }
    return static_cast<int>(value);
}

// ---------------------------------------------------------------------------
// Versions

namespace {

// A version segment is numeric when, without its dots, it is digits only (blanks
// around allowed).
bool isNumericSegment(const UString& segment)
{
    return isNumber(segment.replace(".", ""));
}

} // namespace

bool isNewerVersion(const UString& a, const UString& b)
{
    if (a.c_str()[0] == '\0')
        return false;
    if (b.c_str()[0] == '\0')
        return true;

    const std::vector<UString> segmentsA = a.splitAny("+-_");
    const std::vector<UString> segmentsB = b.splitAny("+-_");
    for (size_t i = 0; i < segmentsA.size() && i < segmentsB.size(); ++i) {
        const int order = compareVersionPart(segmentsA[i], segmentsB[i]);
        if (order != 0)
            return order > 0;
    }
    // A release is newer than the same version with a suffix.
    return segmentsA.size() < segmentsB.size();
}

int compareVersionPart(const UString& a, const UString& b)
{
    if (isNumericSegment(a) && isNumericSegment(b)) {
        const std::vector<UString> partsA = a.split('.', false);
        const std::vector<UString> partsB = b.split('.', false);
        for (size_t i = 0; i < partsA.size() && i < partsB.size(); ++i) {
            const long long numberA = std::strtoll(partsA[i].c_str(), nullptr, 10);
            const long long numberB = std::strtoll(partsB[i].c_str(), nullptr, 10);
            if (numberA != numberB)
                return numberA > numberB ? 1 : -1;
        }
        // "1.2" and "1.2.1" compare equal; only more parts on a's side count.
        return partsA.size() > partsB.size() ? 1 : 0;
    }
    const int order = bytesOf(a).compare(bytesOf(b));
    return order > 0 ? 1 : (order < 0 ? -1 : 0);
}

// ---------------------------------------------------------------------------
// Arithmetic expressions

namespace {

// The leading number of a token, read as the C++ streams read a double,
// independent of the user's locale.
bool readNumber(const std::string& token, double& number)
{
    std::istringstream stream(token);
    stream.imbue(std::locale::classic());
    number = 0.0;
    stream >> number;
    return !stream.fail();
}

int precedence(char op)
{
    switch (op) {
    case '*':
    case '/':
        return 2;
    case '+':
    case '-':
        return 1;
    default:
        return 0; // '(' and the bottom marker '@'
    }
}

} // namespace

bool evaluate(const UString& expression, double& result)
{
    std::string text = bytesOf(expression);
    text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
    if (isNumber(textOf(text))) {
        readNumber(bytesOf(textOf(text).trim()), result);
        return true;
    }
    return evaluatePostfix(infixToPostfix(textOf(text)), result);
}

UString infixToPostfix(const UString& expression)
{
    const std::string text = bytesOf(expression);
    std::string output;
    std::string stack = "@";
    auto popTo = [&]() {
        output += stack.back();
        output += ' ';
        stack.pop_back();
    };

    for (size_t i = 0; i < text.size();) {
        const char c = text[i];
        if (c == '(') {
            stack.push_back(c);
            ++i;
        } else if (c == ')') {
            while (stack.back() != '(' && stack.back() != '@')
                popTo();
            if (stack.back() == '(')
                stack.pop_back();
            else
                output += ") "; // no '(' to match: a token the evaluation refuses
            ++i;
        } else if (c == '+' || c == '-' || c == '*' || c == '/') {
            while (precedence(stack.back()) >= precedence(c))
                popTo();
            stack.push_back(c);
            ++i;
        } else if ((c >= '0' && c <= '9') || c == '.') {
            const size_t start = i;
            while (i < text.size() && ((text[i] >= '0' && text[i] <= '9') || text[i] == '.'))
                ++i;
            output += text.substr(start, i - start);
            output += ' ';
        } else {
            // Anything else becomes a token of its own, which the evaluation
            // refuses: a formula with a stray name answers false, not a number
            // made of what is left.
            output += c;
            output += ' ';
            ++i;
        }
    }
    while (stack.back() != '@')
        popTo();
    return textOf(output);
}

bool evaluatePostfix(const UString& postfix, double& result)
{
    std::istringstream tokens(bytesOf(postfix));
    std::vector<double> stack;
    std::string token;
    while (tokens >> token) {
        double number = 0.0;
        if (readNumber(token, number)) {
            stack.push_back(number);
            continue;
        }
        // An operator without two operands makes the expression malformed.
        if (stack.size() < 2)
            return false;
        const double right = stack.back();
        stack.pop_back();
        const double left = stack.back();
        stack.pop_back();
        if (token == "*")
            stack.push_back(left * right);
        else if (token == "/")
            stack.push_back(left / right);
        else if (token == "-")
            stack.push_back(left - right);
        else if (token == "+")
            stack.push_back(left + right);
        else
            return false;
    }
    if (stack.empty())
        return false;
    result = stack.back();
    return true;
}

} // namespace Util
