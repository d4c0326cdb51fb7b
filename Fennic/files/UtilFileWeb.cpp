#include "UtilFileWeb.h"

#include "UHttpClient.h"
#include "UtilText.h"

bool UtilFileWeb::fetch(const std::string& url, int32_t limit, UString& body)
{
    // Only http and https are fetched: a file function must not reach other
    // schemes (ftp, file, ...) through a web-address text.
    if (!Util::isWebAddress(UString(url)))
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
