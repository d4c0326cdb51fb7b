#include "UtilFileWeb.h"

#include "UHttpClient.h"

#include <algorithm>
#include <cctype>

namespace {

// Only http and https are fetched: a file function must not reach other
// schemes (ftp, file, ...) through a web-address text.
bool isHttp(const std::string& url)
{
    const char* blanks = " \n\r\t";
    const size_t first = url.find_first_not_of(blanks);
    if (first == std::string::npos)
        return false;
    std::string head = url.substr(first, 8);
    std::transform(head.begin(), head.end(), head.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return head.rfind("http://", 0) == 0 || head.rfind("https://", 0) == 0;
}

} // namespace

bool UtilFileWeb::fetch(const std::string& url, int32_t limit, UString& body)
{
    if (!isHttp(url))
        return false;
    uptr<UHttpClient> client = UHttpClient::create();
    if (!client || !client->setUrl(UString(url)))
        return false;
    client->setReserved(limit);
    if (client->getNoHeaders() != UHttpClient::Ok)
        return false;
    UString text;
    if (client->getBodyText(text) != UHttpClient::Ok)
        return false;
    // The text ends at its first NUL byte.
    body = UString(text.c_str());
    return true;
}
