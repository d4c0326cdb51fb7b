#pragma once

#include "HttpResponse.h"

#include <curl/curl.h>

#include <string>
#include <utility>
#include <vector>

// A response read through libcurl. The transfer runs on the caller's thread
// only while the caller waits for the response header or reads the body: the
// body arrives in a bounded buffer and the transfer pauses while it is full.
// Destroying or closing the response ends its transfer; a connection whose
// transfer finished stays open for the next request (ConnectionPool).
class HttpResponseImpl : public HttpResponse {
public:
    // Takes the configured handle and its header list (both owned from here on).
    // logName names the request in log texts without its query.
    HttpResponseImpl(CURL* easy, curl_slist* headers, const UString& logName);
    ~HttpResponseImpl() override;

    // Sends the request and waits until the final response header arrived (or
    // the transfer ended). False with the libcurl code when nothing arrived.
    bool send(CURLcode& error);

    // Redirects the transfer does not follow (set before send): with sameOriginOnly
    // every one that leaves `origin` ("scheme://host:port", lower case), and always one
    // that would send the request's body again to another origin (a 307 or 308 of a
    // body-carrying request). The refused redirect's answer becomes the response.
    void guardRedirects(const std::string& origin, bool sameOriginOnly, bool hasBody);
    // "scheme://host:port" of an address, lower case with the scheme's default port
    // filled in; with `base`, a relative address is first resolved against it. Empty
    // when the address cannot be read.
    static std::string originOf(const std::string& address, const std::string& base = std::string());

    bool getContentLength(int64_t& length) override;
    bool getContentType(UString& type) override;
    bool getLastModified(int64_t& unixSeconds) override;
    bool getCharset(UString& charset) override;
    bool getContentMD5(UString& value) override;
    bool getContentEncoding(UString& value) override;
    bool getContentDisposition(UString& value) override;
    bool getStatusCode(int32_t& status) override;
    bool read(char* buffer, size_t size, size_t& count, Progress* progress) override;
    bool readAll(std::string& bytes, Progress* progress) override;
    bool saveToFile(const UString& path, int64_t& total, Progress* progress) override;
    bool readText(UString& text, int64_t limit) override;
    bool checkStatus() override;
    void close() override;
    void setReserved(int value) override { m_reserved = value; }
    bool uploadFile(const UString& path) override;

    // The bytes decoded into UTF-8 from the code page the charset name has in the code-page
    // table (UTF-8 for a name outside it); undecodable bytes become U+FFFD.
    static UString decode(const std::string& bytes, const UString& charset);
    // The charset of a <meta http-equiv="content-type" content="..."> tag; empty when none.
    static UString metaCharset(const std::string& html);

private:
    static size_t onHeader(char* data, size_t size, size_t count, void* self);
    static size_t onBody(char* data, size_t size, size_t count, void* self);
    static size_t onUpload(char* data, size_t size, size_t count, void* self);

    // Where onBody writes the body while saveToFile runs.
    struct FileSink {
        std::FILE* file = nullptr;
        int64_t total = 0;
        Progress* progress = nullptr;
        bool cancelled = false;
        bool failed = false;
    };

    // Runs the transfer one step; waits briefly for the network when idle.
    void advance();
    // Writes one piece of the body to the sink; false when saving has to stop.
    bool sinkWrite(const char* data, size_t size);
    void pump();
    bool readChunk(char* buffer, size_t size, size_t& count);
    bool header(const char* lowerName, UString& value);
    // Whether the redirect of the answer whose header just ended must not be followed.
    bool refusesRedirect(long status);

    CURL* m_easy;
    CURLM* m_multi = nullptr;
    curl_slist* m_headers;
    UString m_logName;
    int m_reserved = -1;

    bool m_headersDone = false;
    bool m_done = false;
    CURLcode m_result = CURLE_OK;
    bool m_paused = false;
    bool m_locationSeen = false;
    // The Location of the latest response block, as sent.
    std::string m_location;
    std::string m_origin;
    bool m_sameOriginOnly = false;
    bool m_hasBody = false;
    // Headers of the latest response block: lower-case name, value.
    std::vector<std::pair<std::string, std::string>> m_responseHeaders;
    // Body bytes received and not yet read.
    std::string m_pending;
    size_t m_pendingStart = 0;
    // Set while saveToFile runs: the body goes straight from libcurl's buffer to the file.
    FileSink* m_sink = nullptr;

    // Multipart upload source.
    std::FILE* m_uploadFile = nullptr;
    std::string m_preamble;
    size_t m_uploadSent = 0;
    int64_t m_uploadTotal = 0;
    int64_t m_fileSize = 0;
};
