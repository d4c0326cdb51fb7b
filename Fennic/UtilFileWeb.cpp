/*
 * Downloads a web resource or asks for its modification date through blocking libcurl requests.
 * Both entry points take a fresh handle from makeHandle, add their own options, perform the
 * request and clean the handle up, so no connection state is carried over. For an address that is
 * neither http nor https the handle is null, and they report failure without any network traffic.
 */
#include "UtilFileWeb.h"

#include "AppContext.h"

#include <algorithm>
#include <cctype>
#include <curl/curl.h>
#include <mutex>

namespace {

std::string normalised(const std::string& text)
{
    const char* blanks = " \n\r\t";
    const size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos)
        return std::string();
    std::string result = text.substr(first, text.find_last_not_of(blanks) - first + 1);
    std::transform(result.begin(), result.end(), result.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return result;
}

// curl calls this once per received chunk, and a return value other than the chunk's size would
// abort the transfer.
size_t collect(char* data, size_t size, size_t count, void* target)
{
    static_cast<std::string*>(target)->append(data, size * count);
    return size * count;
}

// A handle set up the way the program's HTTP client talks: only http and
// https (also after redirects), verified TLS, and the context's user agent
// and proxy choice.
CURL* makeHandle(const std::string& url)
{
    // curl_global_init has to come before other curl calls and is not thread-safe in every libcurl
    // build, hence call_once.
    static std::once_flag initialised;
    std::call_once(initialised, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    // The lowered copy serves only the scheme test; curl gets the address as given, since paths
    // can be case-sensitive.
    const std::string lowered = normalised(url);
    if (lowered.rfind("http://", 0) != 0 && lowered.rfind("https://", 0) != 0)
        return nullptr;
    CURL* curl = curl_easy_init();
    if (!curl)
        return nullptr;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 30L);
    curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
    if (AppContext* context = AppContext::getInstance(false)) {
        if (*context->userAgent.c_str())
            curl_easy_setopt(curl, CURLOPT_USERAGENT, context->userAgent.c_str());
        // For a value other than the two tested here no proxy option is set, and curl follows its
        // environment variables such as http_proxy.
        const std::string access = context->networkAccessType.c_str();
        if (access == "NetDirect")
            curl_easy_setopt(curl, CURLOPT_PROXY, "");
        else if (access == "NetByProxy")
            curl_easy_setopt(curl, CURLOPT_PROXY, context->networkProxy.c_str());
    }
    return curl;
}

} // namespace

bool UtilFileWeb::fetch(const std::string& url, std::string& body)
{
    CURL* curl = makeHandle(url);
    if (!curl)
        return false;
    // Collected apart, so a failed transfer leaves the caller's body unchanged.
    std::string received;
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &received);
    const CURLcode result = curl_easy_perform(curl);
    curl_easy_cleanup(curl);
    if (result != CURLE_OK)
        return false;
    body = std::move(received);
    return true;
}

uint64_t UtilFileWeb::lastModified(const std::string& url)
{
    CURL* curl = makeHandle(url);
    if (!curl)
        return 0;
    curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    curl_easy_setopt(curl, CURLOPT_FILETIME, 1L);
    // Stays -1 if the request fails; curl also reports -1 when the server sends no date.
    curl_off_t seconds = -1;
    if (curl_easy_perform(curl) == CURLE_OK)
        curl_easy_getinfo(curl, CURLINFO_FILETIME_T, &seconds);
    curl_easy_cleanup(curl);
    if (seconds < 0)
        return 0;
    // From seconds since 1970 to 100-nanosecond steps since 1601: second 0 becomes
    // 116444736000000000.
    return (static_cast<uint64_t>(seconds) + 11644473600ULL) * 10000000ULL;
}
