#pragma once

#include "UHttpClient.h"
#include "Progress.h"

#include <memory>
#include <string>

class HttpRequest;
class HttpResponseImpl;

// The HTTP client over libcurl (OpenSSL). A request reuses an open connection to
// its server when a finished one is kept (ConnectionPool); its response holds the
// transfer until the next request, reset() or destruction, so that the body can
// be read later. Server certificates are
// always verified; a redirect from https to http is refused.
class UHttpClientImpl : public UHttpClient {
public:
    // Made at the start of each request; its presence means a request was made.
    struct ConnectionSettings {
        UString userAgent;
        int32_t receiveTimeout = 0;
        int32_t connectTimeout = 0;
    };

    // Hands a response's progress to the download callback.
    class ProgressImpl : public Progress {
    public:
        explicit ProgressImpl(UHttpClientImpl* client) : m_client(client) {}
        void onProgress(int64_t total, int64_t chunk) override;
        bool isCancelled() override { return false; }

    private:
        UHttpClientImpl* m_client;
    };

    UHttpClientImpl();
    ~UHttpClientImpl() override;

    int get(const Params& params) override;
    int post(const UString& body) override;
    int addHeader(const UString& name, const UString& value) override;
    int head() override;
    int download(const UString& path, ProgressCallback callback) override;
    int upload(const UString& path, ProgressCallback callback) override;
    int getBody(const char** data, int32_t* length) override;
    int getBodyText(UString& text) override;
    int getInfo(int kind, UValue& value) override;
    void setReserved(int32_t value) override { m_reserved = value; }
    void reset() override;

private:
    void prepare();
    // The configured transfer of a request; null when it cannot be set up.
    std::unique_ptr<HttpResponseImpl> openRequest(HttpRequest& request, bool withHeaderLines);
    // Sends and keeps the response; false (logged) when nothing came back.
    bool sendRequest(HttpRequest& request, bool withHeaderLines);

    std::unique_ptr<ConnectionSettings> m_settings;
    std::unique_ptr<HttpResponseImpl> m_response;
    std::string m_keptBody;
    bool m_hasKeptBody = false;
    int64_t m_contentLength = 0;
    int32_t m_reserved = -1;
    std::vector<UString> m_headerLines;
    ProgressCallback m_callback;
    std::unique_ptr<ProgressImpl> m_progress;
};
