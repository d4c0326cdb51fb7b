/*
 * Splits the address of a request into scheme, host, port, path and extra info (query and
 * fragment), and prepares its header lines and a short text for the log. The constructor tries
 * crackPlain first and hands what that declines to libcurl's URL parser; both ways end in the same
 * length limits. Headers come in through addHeaderLines, which keeps the content type apart, and
 * leave through headerBlock, which puts it first.
 */
#include "HttpRequest.h"

#include <curl/curl.h>

#include <cstdlib>
#include <string>

namespace {

// A part that the address lacks comes back as an empty string, the same as a failure. libcurl
// allocates the text, so it is copied and then released with curl_free.
UString urlPart(CURLU* url, CURLUPart part)
{
    char* text = nullptr;
    if (curl_url_get(url, part, &text, 0) != CURLUE_OK || !text)
        return UString();
    UString result(text);
    curl_free(text);
    return result;
}

bool plainHostByte(unsigned char c)
{
    // Capitals, brackets and percent signs are left out, since the parser may change or interpret
    // them.
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
}

// Printable ASCII but the space, the backslash and the characters that end a
// part of the address.
bool plainByte(unsigned char c)
{
    return c > 0x20 && c < 0x7F && c != '\\';
}

// The parser writes numeric hosts in one form ("127.1" becomes "127.0.0.1"):
// a host that may be a number of another form is left to it.
bool numberFormUnchanged(const std::string& host)
{
    // This also catches names that merely contain "0x"; they just take the longer way through the
    // parser.
    if (host.find("0x") != std::string::npos)
        return false;
    if (host.find_first_not_of("0123456789.") != std::string::npos)
        return true;
    int parts = 0;
    size_t at = 0;
    while (at <= host.size()) {
        size_t end = host.find('.', at);
        if (end == std::string::npos)
            end = host.size();
        const size_t length = end - at;
        if (length == 0 || length > 3 || (length > 1 && host[at] == '0') || std::stoi(host.substr(at, length)) > 255)
            return false;
        ++parts;
        at = end + 1;
    }
    return parts == 4;
}

} // namespace

// Most addresses are plain: a lower-case http or https scheme, a host of
// lower-case letters, digits, dots and dashes with an optional port, and a path
// without dot segments, of printable ASCII. Their parts are cut out directly,
// exactly as the URL parser would give them; any other address goes to it.
bool HttpRequest::crackPlain(const std::string& text)
{
    // The scheme is stored before the later checks, so a false return can leave it set and the
    // constructor resets it. The other fields are stored after the last check.
    size_t at = 0;
    if (text.compare(0, 7, "http://") == 0) {
        scheme = SchemeHttp;
        at = 7;
    } else if (text.compare(0, 8, "https://") == 0) {
        scheme = SchemeHttps;
        at = 8;
    } else {
        return false;
    }
    const size_t hostStart = at;
    while (at < text.size() && plainHostByte(static_cast<unsigned char>(text[at])))
        ++at;
    const size_t hostEnd = at;
    if (hostEnd == hostStart || !numberFormUnchanged(text.substr(hostStart, hostEnd - hostStart)))
        return false;
    unsigned long portNumber = scheme == SchemeHttps ? 443 : 80;
    if (at < text.size() && text[at] == ':') {
        const size_t digits = ++at;
        portNumber = 0;
        // Reads at most five digits, so the number cannot overflow. With "123456" the sixth digit
        // is left over and fails the next check; "99999" fails the range.
        while (at < text.size() && text[at] >= '0' && text[at] <= '9' && at - digits < 5)
            portNumber = portNumber * 10 + static_cast<unsigned long>(text[at++] - '0');
        if (at == digits || portNumber == 0 || portNumber > 65535)
            return false;
    }
    // Host and port must be followed by a path, a query, a fragment or the end. This also turns
    // away user names: in "name:80@host" the scan stops at the "@".
    if (at < text.size() && text[at] != '/' && text[at] != '?' && text[at] != '#')
        return false;
    const size_t pathStart = at;
    while (at < text.size() && text[at] != '?' && text[at] != '#') {
        // Refuses any segment that begins with a dot, thus "/../" but also "/.name", while "/a.b"
        // passes. Looking one byte back is valid because the scheme and host come before.
        if (!plainByte(static_cast<unsigned char>(text[at])) || (text[at] == '.' && text[at - 1] == '/'))
            return false;
        ++at;
    }
    const size_t pathEnd = at;
    size_t queryStart = std::string::npos, fragmentStart = std::string::npos;
    // The first question mark ahead of any "#" starts the query; later ones are ordinary
    // characters. "/p?a=1?b#c?d" gives the query "a=1?b" and the fragment "c?d".
    for (; at < text.size(); ++at) {
        const char c = text[at];
        if (!plainByte(static_cast<unsigned char>(c)))
            return false;
        if (c == '?' && queryStart == std::string::npos && fragmentStart == std::string::npos)
            queryStart = at + 1;
        else if (c == '#' && fragmentStart == std::string::npos)
            fragmentStart = at + 1;
    }
    host = UString(text.substr(hostStart, hostEnd - hostStart));
    // An address without a path gets "/", as from the parser.
    path = pathEnd > pathStart ? UString(text.substr(pathStart, pathEnd - pathStart)) : UString("/");
    if (queryStart != std::string::npos) {
        // fragmentStart lies one past the "#", so one less is the end of the query. An empty query
        // loses its question mark: "/p?#f" leaves "#f".
        const size_t queryEnd = fragmentStart == std::string::npos ? text.size() : fragmentStart - 1;
        if (queryEnd > queryStart)
            extraInfo = UString("?" + text.substr(queryStart, queryEnd - queryStart));
    }
    if (fragmentStart != std::string::npos && fragmentStart < text.size())
        extraInfo.append("#").append(UString(text.substr(fragmentStart)));
    port = static_cast<uint16_t>(portNumber);
    return true;
}

HttpRequest::HttpRequest(const UString& requestUrl, const UString& requestVerb)
    : url(requestUrl), verb(requestVerb)
{
    if (crackPlain(requestUrl.str())) {
        // If one part is too long, all are cleared rather than cut, but the scheme stays. A path
        // of 2047 bytes is kept, one of 2048 is not.
        if (host.byteLength() > 255 || path.byteLength() > 2047 || extraInfo.byteLength() > 2047) {
            host = path = extraInfo = UString();
            port = 0;
        }
        return;
    }
    // Clears what crackPlain may have left, so an address that the parser refuses ends with an
    // unknown scheme and empty parts.
    scheme = SchemeUnknown;
    host = path = extraInfo = UString();
    port = 0;
    CURLU* cracked = curl_url();
    if (!cracked)
        return;
    if (curl_url_set(cracked, CURLUPART_URL, requestUrl.c_str(), 0) == CURLUE_OK) {
        const UString schemeName = urlPart(cracked, CURLUPART_SCHEME).toLower();
        if (schemeName == "https")
            scheme = SchemeHttps;
        else if (schemeName == "http")
            scheme = SchemeHttp;
        else if (schemeName == "ftp")
            scheme = SchemeFtp;
        host = urlPart(cracked, CURLUPART_HOST);
        path = urlPart(cracked, CURLUPART_PATH);
        const UString query = urlPart(cracked, CURLUPART_QUERY);
        const UString fragment = urlPart(cracked, CURLUPART_FRAGMENT);
        if (!query.empty())
            extraInfo = "?" + query;
        if (!fragment.empty())
            extraInfo.append("#").append(fragment);
        char* portText = nullptr;
        // The flag asks for the default port of the scheme when the address names none, such as
        // 443 for https.
        if (curl_url_get(cracked, CURLUPART_PORT, &portText, CURLU_DEFAULT_PORT) == CURLUE_OK && portText) {
            port = static_cast<uint16_t>(std::atoi(portText));
            curl_free(portText);
        }
        if (host.byteLength() > 255 || path.byteLength() > 2047 || extraInfo.byteLength() > 2047) {
            host = path = extraInfo = UString();
            port = 0;
        }
    }
    curl_url_cleanup(cracked);
}

HttpRequest::~HttpRequest() = default;

void HttpRequest::addHeaderLines(const std::vector<UString>& lines)
{
    for (const UString& line : lines) {
        const std::string& text = line.str();
        // Only the first colon divides, so a value may contain more of them. Lines without a colon
        // are skipped.
        const size_t colon = text.find(':');
        if (colon == std::string::npos)
            continue;
        const UString name(text.substr(0, colon));
        const UString value(text.substr(colon + 1));
        // Name and value are trimmed for this case alone. The first content type that is not empty
        // wins, and none goes into the headers, so headerBlock does not send it twice.
        if (name.trim().toLower() == "content-type") {
            if (contentType.empty())
                contentType = value.trim();
            continue;
        }
        headers.emplace(name, value);
    }
}

std::vector<UString> HttpRequest::headerBlock() const
{
    std::vector<UString> block;
    UString type = contentType.empty() ? UString("application/x-www-form-urlencoded") : contentType;
    UString line = "Content-Type:" + type;
    // A charset already in the type is kept. Otherwise "text/plain" with no charset set becomes
    // "Content-Type:text/plain;charset=utf-8".
    if (type.indexOf(UString("charset=")) < 0)
        line.append(";charset=").append(charset.empty() ? UString("utf-8") : charset);
    block.push_back(line);
    for (const auto& [name, value] : headers)
        block.push_back(name + ":" + value);
    return block;
}

UString HttpRequest::logName() const
{
    // An unknown scheme is shown as http. The port is printed even when it is the default, and the
    // query and fragment are left out.
    const char* schemeName = scheme == SchemeHttps ? "https://" : scheme == SchemeFtp ? "ftp://" : "http://";
    return verb + " " + schemeName + host + ":" + UString(std::to_string(port)) + path;
}
