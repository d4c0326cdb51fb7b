#include "HttpRequest.h"

#include <curl/curl.h>

#include <cstdlib>
#include <string>

namespace {

UString urlPart(CURLU* url, CURLUPart part)
{
    char* text = nullptr;
    if (curl_url_get(url, part, &text, 0) != CURLUE_OK || !text)
        return UString();
    UString result(text);
    curl_free(text);
    return result;
}

} // namespace

HttpRequest::HttpRequest(const UString& requestUrl, const UString& requestVerb)
    : url(requestUrl), verb(requestVerb)
{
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
        const size_t colon = text.find(':');
        if (colon == std::string::npos)
            continue;
        const UString name(text.substr(0, colon));
        const UString value(text.substr(colon + 1));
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
    if (type.indexOf(UString("charset=")) < 0)
        line.append(";charset=").append(charset.empty() ? UString("utf-8") : charset);
    block.push_back(line);
    for (const auto& [name, value] : headers)
        block.push_back(name + ":" + value);
    return block;
}

UString HttpRequest::logName() const
{
    const char* schemeName = scheme == SchemeHttps ? "https://" : scheme == SchemeFtp ? "ftp://" : "http://";
    return verb + " " + schemeName + host + ":" + UString(std::to_string(port)) + path;
}
