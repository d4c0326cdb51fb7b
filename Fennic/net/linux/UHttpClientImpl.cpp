/*
 * Configures libcurl handles for GET, HEAD, POST, download and upload requests, and keeps the
 * resulting response for later reading. Each request method first calls prepare(), which drops the
 * former exchange and copies the current settings; openRequest() then builds the handle, and
 * sendRequest() sends it and stores the response. The body and header getters work on that stored
 * response, so they give nothing before a request. Header lines for a further request have to be
 * added after reset(), because prepare() clears them while settings of an earlier request exist.
 */
#include "UHttpClientImpl.h"

#include "AppContext.h"
#include "ConnectionPool.h"
#include "HttpRequest.h"
#include "HttpResponseImpl.h"
#include "Log.h"
#include "UtilFile.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>

namespace {

constexpr long kReceiveBufferSize = 256 * 1024;

void initCurlOnce()
{
    // Global initialization has to be complete before the first handle is used; clients
    // constructed at the same time on other threads wait here until it is.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

const UString& builtInUserAgent()
{
    static const UString agent("Quarrin-Fennic 1.0");
    return agent;
}

// The client certificate of the data folder's "certs" folder: the first PEM
// certificate (".pem" or ".crt", by name), its key in the file of the same
// name with ".key" or else inside the certificate file. Nothing is offered
// when the folder holds no certificate.
bool findClientCertificate(std::string& certificate, std::string& key)
{
    AppContext* context = AppContext::getInstance(false);
    if (!context || context->getDataPath().empty())
        return false;
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::path(context->getDataPath().c_str()) / "certs";
    std::vector<std::filesystem::path> candidates;
    // With the error code passed in, a missing folder yields an empty range instead of an
    // exception, and the function ends at the check for no candidates.
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const std::string extension = entry.path().extension().string();
        if (entry.is_regular_file(error) && (extension == ".pem" || extension == ".crt"))
            candidates.push_back(entry.path());
    }
    if (candidates.empty())
        return false;
    // Directory order is unspecified; sorting makes the choice the same on every run.
    std::sort(candidates.begin(), candidates.end());
    certificate = candidates.front().string();
    std::filesystem::path keyPath = candidates.front();
    // For "a.pem" the key is looked for in "a.key"; without that file the certificate's own path
    // is returned as the key path.
    keyPath.replace_extension(".key");
    key = std::filesystem::exists(keyPath, error) ? keyPath.string() : certificate;
    return true;
}

void applyNetworkSettings(CURL* easy)
{
    AppContext* context = AppContext::getInstance(false);
    const UString type = context ? context->networkAccessType : UString();
    if (type == "NetDirect") {
        curl_easy_setopt(easy, CURLOPT_PROXY, "");
        // The "*" matches every host, so proxy variables of the environment are bypassed as well.
        curl_easy_setopt(easy, CURLOPT_NOPROXY, "*");
    } else if (type == "NetByProxy") {
        // The context needs no null check here: without one, type is a default UString and cannot
        // equal this name.
        curl_easy_setopt(easy, CURLOPT_PROXY, context->networkProxy.c_str());
    }
    // Anything else: the system's settings (the proxy variables of the environment).
}

} // namespace

uptr<UHttpClient> UHttpClient::create()
{
    auto client = std::make_unique<UHttpClientImpl>();
    AppContext* context = AppContext::getInstance(false);
    const UString agent = context ? context->userAgent : UString();
    client->setUserAgent(agent.empty() ? builtInUserAgent() : agent);
    return uptr<UHttpClient>(client.release());
}

// Passes on the bytes so far and the expected length, which is 0 when the server named none, so a
// callback must not divide by it unchecked.
void UHttpClientImpl::ProgressImpl::onProgress(int64_t total, int64_t)
{
    if (m_client->m_callback)
        m_client->m_callback(total, m_client->m_contentLength);
}

UHttpClientImpl::UHttpClientImpl()
    : m_progress(std::make_unique<ProgressImpl>(this))
{
    initCurlOnce();
    setConnectTimeout(30000);
    setReceiveTimeout(30000);
}

UHttpClientImpl::~UHttpClientImpl() = default;

// Returns the client to its state before any request, apart from the address, agent and time-outs.
// Pointers handed out by getBody() become invalid, and getInfo() answers NoRequestYet again.
// Shrinking the string gives back the memory a large body took.
void UHttpClientImpl::reset()
{
    m_settings.reset();
    m_response.reset();
    m_keptBody.clear();
    m_keptBody.shrink_to_fit();
    m_hasKeptBody = false;
    m_contentLength = 0;
    m_headerLines.clear();
}

// The copied settings stay fixed for this request; setters called afterwards affect the next one.
void UHttpClientImpl::prepare()
{
    if (m_settings)
        reset();
    m_settings = std::make_unique<ConnectionSettings>();
    m_settings->userAgent = getUserAgent();
    m_settings->receiveTimeout = getReceiveTimeout();
    m_settings->connectTimeout = getConnectTimeout();
}

// Stores a line for get(), head() and post(); download() and upload() do not send these lines. The
// result is 0 for a refused line too.
int UHttpClientImpl::addHeader(const UString& name, const UString& value)
{
    // A CR or LF would let the text start a header line of its own.
    if (name.str().find_first_of("\r\n") != std::string::npos || value.str().find_first_of("\r\n") != std::string::npos) {
        ULOG_DEBUG("http header refused: %s", name.c_str());
        return 0;
    }
    m_headerLines.push_back(name + ": " + value);
    return 0;
}

// Builds a ready but unsent request. It reads m_settings, so prepare() must have run. Null means
// an invalid address, a scheme other than http or https, or no handle from the pool; otherwise the
// handle and header list pass to the returned response.
std::unique_ptr<HttpResponseImpl> UHttpClientImpl::openRequest(HttpRequest& request, bool withHeaderLines)
{
    if (!request.isValid() || (request.scheme != HttpRequest::SchemeHttp && request.scheme != HttpRequest::SchemeHttps))
        return nullptr;
    CURL* easy = ConnectionPool::instance().takeEasy();
    if (!easy)
        return nullptr;
    // A user name or password written into the address is never sent: requests carry no
    // credentials of the address's own. (They can only stand before an '@'.)
    std::string address = request.url.str();
    if (CURLU* parts = address.find('@') != std::string::npos ? curl_url() : nullptr) {
        char* cleaned = nullptr;
        if (curl_url_set(parts, CURLUPART_URL, address.c_str(), 0) == CURLUE_OK) {
            curl_url_set(parts, CURLUPART_USER, nullptr, 0);
            curl_url_set(parts, CURLUPART_PASSWORD, nullptr, 0);
            curl_url_set(parts, CURLUPART_OPTIONS, nullptr, 0);
            if (curl_url_get(parts, CURLUPART_URL, &cleaned, 0) == CURLUE_OK && cleaned)
                address = cleaned;
        }
        // Does nothing for null, which is what remains when parsing or rebuilding failed.
        curl_free(cleaned);
        curl_url_cleanup(parts);
    }
    // libcurl copies string options, so the local strings here need not outlive this function.
    curl_easy_setopt(easy, CURLOPT_URL, address.c_str());
    // Nor from an address a redirect names: with no authentication scheme allowed, the
    // user information of a Location is never turned into an Authorization header.
    curl_easy_setopt(easy, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_NONE));
    // Keeps libcurl from using signals for time-outs, which would disturb other threads of the
    // process.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    // Large bodies arrive in fewer, larger reads than with libcurl's 16 KB default.
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, kReceiveBufferSize);
    curl_easy_setopt(easy, CURLOPT_USERAGENT, m_settings->userAgent.c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 10L);
    // A secure request never continues over plain http.
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR,
                     request.scheme == HttpRequest::SchemeHttps ? "https" : "http,https");
    curl_easy_setopt(easy, CURLOPT_FILETIME, 1L);
    // The first option checks the certificate chain, the second that the certificate names the
    // requested host; each covers a case the other misses.
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    // A variable that is set but empty counts as unset and leaves libcurl's own certificate
    // location in place.
    if (const char* caFile = std::getenv("SSL_CERT_FILE"); caFile && *caFile)
        curl_easy_setopt(easy, CURLOPT_CAINFO, caFile);
    if (const char* caDir = std::getenv("SSL_CERT_DIR"); caDir && *caDir)
        curl_easy_setopt(easy, CURLOPT_CAPATH, caDir);
    if (m_settings->connectTimeout > 0)
        curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(m_settings->connectTimeout));
    // No byte for the whole receive time-out ends the transfer, so that no worker
    // hangs on a dead peer; without a time-out of its own the platform's 30 s apply.
    const long receiveMs = m_settings->receiveTimeout > 0 ? m_settings->receiveTimeout : 30000L;
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    // The option takes whole seconds and 0 would switch the check off, so milliseconds are rounded
    // up: 1500 gives 2, 30000 gives 30.
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, std::max(1L, (receiveMs + 999L) / 1000L));
    applyNetworkSettings(easy);
    // A proxy's answer to the tunnel request is not the server's response: it must not
    // end the wait for the server's headers.
    curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    if (request.scheme == HttpRequest::SchemeHttps) {
        std::string certificate, key;
        if (findClientCertificate(certificate, key)) {
            curl_easy_setopt(easy, CURLOPT_SSLCERT, certificate.c_str());
            curl_easy_setopt(easy, CURLOPT_SSLCERTTYPE, "PEM");
            curl_easy_setopt(easy, CURLOPT_SSLKEY, key.c_str());
        }
    }

    curl_slist* headers = nullptr;
    if (withHeaderLines)
        request.addHeaderLines(m_headerLines);
    for (const UString& line : request.headerBlock())
        headers = curl_slist_append(headers, line.c_str());
    // A name without a value removes the header libcurl would otherwise add to larger POST bodies,
    // and with it the wait for a "100 Continue" answer.
    headers = curl_slist_append(headers, "Expect:");
    // Unlike strings, the list is not copied: it must live until the transfer ends, which is why
    // the response takes it over.
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);

    if (request.verb == "HEAD") {
        // Without this libcurl would wait for a body that an answer to HEAD never carries.
        curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    } else if (request.verb == "POST") {
        // The size has to be set before the body, because the copying option below uses it to know
        // how many bytes to take.
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE, static_cast<long>(request.bodyLength));
        curl_easy_setopt(easy, CURLOPT_COPYPOSTFIELDS, request.body ? request.body : "");
    }
    auto response = std::make_unique<HttpResponseImpl>(easy, headers, request.logName());
    // The origin comes from the cleaned address. Every POST counts as carrying a body, including
    // the one upload() opens.
    response->guardRedirects(HttpResponseImpl::originOf(address), getSameOriginRedirects(), request.verb == "POST");
    return response;
}

// True means a response header arrived, whatever its status: a 404 is a sent request. On failure
// the local response is destroyed, its transfer ends, and m_response stays empty.
bool UHttpClientImpl::sendRequest(HttpRequest& request, bool withHeaderLines)
{
    std::unique_ptr<HttpResponseImpl> response = openRequest(request, withHeaderLines);
    if (!response) {
        // openRequest() gives no libcurl code, so this one stands for each of its null results.
        ULOG_DEBUG("http request error[%ld]: %s %s", static_cast<long>(CURLE_URL_MALFORMAT), request.logName().c_str(),
                   curl_easy_strerror(CURLE_URL_MALFORMAT));
        return false;
    }
    CURLcode error = CURLE_OK;
    if (!response->send(error)) {
        ULOG_DEBUG("http request error[%ld]: %s %s", static_cast<long>(error), request.logName().c_str(),
                   curl_easy_strerror(error));
        return false;
    }
    m_response = std::move(response);
    return true;
}

int UHttpClientImpl::get(const Params&)
{
    prepare();
    HttpRequest request(getUrl(), "GET");
    return sendRequest(request, true) ? Ok : NotSent;
}

int UHttpClientImpl::head()
{
    prepare();
    HttpRequest request(getUrl(), "HEAD");
    return sendRequest(request, true) ? Ok : NotSent;
}

int UHttpClientImpl::post(const UString& body)
{
    prepare();
    HttpRequest request(getUrl(), "POST");
    request.body = body.c_str();
    // The text is sent up to its first NUL byte. The pointer above is borrowed from the caller
    // only until openRequest() has libcurl copy the bytes.
    request.bodyLength = static_cast<int32_t>(std::strlen(body.c_str()));
    return sendRequest(request, true) ? Ok : PostNotSent;
}

int UHttpClientImpl::download(const UString& path, ProgressCallback callback)
{
    prepare();
    m_callback = std::move(callback);
    HttpRequest request(getUrl(), "GET");
    if (!sendRequest(request, false))
        return DownloadNotSent;
    int64_t length = 0;
    // Set before saving starts, because the progress callback reads it while the body arrives.
    m_contentLength = m_response->getContentLength(length) ? length : 0;
    int64_t total = 0;
    if (!m_response->saveToFile(path, total, m_progress.get()))
        return NotSaved;
    UValue modified;
    // The file takes over the server's modification time when one was sent. The time is read again
    // below in Unix seconds, the unit utimensat() needs.
    if (getInfo(LastModified, modified) == Ok && modified.toInt64() != 0) {
        int64_t unixSeconds = 0;
        if (m_response->getLastModified(unixSeconds)) {
            std::error_code ignored;
            if (std::filesystem::exists(path.c_str(), ignored)) {
                struct timespec times[2];
                times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(unixSeconds);
                times[0].tv_nsec = times[1].tv_nsec = 0;
                // Sets access and modification time alike. A failure here is ignored, since the
                // body is already saved.
                utimensat(AT_FDCWD, path.c_str(), times, 0);
            }
        }
    }
    return Ok;
}

int UHttpClientImpl::upload(const UString& path, ProgressCallback)
{
    prepare();
    HttpRequest request(getUrl(), "POST");
    std::unique_ptr<HttpResponseImpl> response = openRequest(request, false);
    if (!response)
        return UploadNotOpened;
    // Stored before the transfer runs, unlike in sendRequest(): uploadFile() does the sending
    // itself, and the response object remains available even after UploadFailed.
    m_response = std::move(response);
    return m_response->uploadFile(path) ? Ok : UploadFailed;
}

// The returned pointer belongs to the client and holds until the next successful getBody(),
// reset() or request. Both output pointers may be null.
int UHttpClientImpl::getBody(const char** data, int32_t* length)
{
    if (!m_response)
        return NoBody;
    // Read into a local first, so that a failed read leaves an earlier kept body and its pointer
    // intact.
    std::string bytes;
    if (!m_response->readAll(bytes, nullptr))
        return NoBody;
    m_keptBody = std::move(bytes);
    m_hasKeptBody = true;
    if (data)
        *data = m_keptBody.c_str();
    // A body above 2147483647 bytes reports that maximum, though the kept string holds all of it.
    if (length)
        *length = static_cast<int32_t>(std::min<size_t>(m_keptBody.size(), INT32_MAX));
    return Ok;
}

int UHttpClientImpl::getBodyText(UString& text)
{
    // Cleared first, so a failure never leaves the caller's old text in place.
    text = UString();
    if (!m_response)
        return NoBody;
    return m_response->readText(text, 0) ? Ok : NoBody;
}

// The checks run in a fixed order: an unsupported kind asked for before any request gives
// NoRequestYet, not UnsupportedKind. NotSent covers both a missing response and a header the
// response does not have. The value is written only when the result is Ok.
int UHttpClientImpl::getInfo(int kind, UValue& value)
{
    if (!m_settings)
        return NoRequestYet;
    if (kind != LastModified && kind != ContentLength && kind != ContentType)
        return UnsupportedKind;
    if (!m_response)
        return NotSent;
    if (kind == LastModified) {
        int64_t unixSeconds = 0;
        if (!m_response->getLastModified(unixSeconds))
            return NotSent;
        // Given in file time, not Unix seconds; callers wanting the latter ask the response
        // directly, as download() does.
        value = UValue(static_cast<int64_t>(Util::unixTimeToFileTime(unixSeconds)));
        return Ok;
    }
    if (kind == ContentLength) {
        int64_t length = 0;
        if (!m_response->getContentLength(length))
            return NotSent;
        value = UValue(length);
        return Ok;
    }
    // Only ContentType is left here, since other kinds were turned away above.
    UString type;
    if (!m_response->getContentType(type))
        return NotSent;
    value = UValue(type);
    return Ok;
}
