#pragma once

#include "UObject.h"
#include "UString.h"
#include "UValue.h"

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

// The HTTP client: a few typed properties and synchronous operations that run on
// the calling thread. Operations answer 0 for success, otherwise one of the codes
// below (they are libcurl's code numbers). A client normally serves one request;
// every request after the first starts with reset(), which also drops the
// headers added before it.
//
//   2  upload: the connection or the POST request was not opened
//   7  getInfo: no request has been made with this client yet
//   22 get, head: the request was not sent; getInfo: no response or no such fact
//   25 upload: the file was not opened or not sent completely
//   26 download: the response was not saved (status outside 200-299, file, read)
//   34 post: the request was not sent
//   43 getInfo: unsupported kind
//   52 getBody, getBodyText: no response, status outside 200-299, or read failed
//   78 download: the request was not sent
//
// get, post and head succeed once a response header arrived, whatever the status;
// the status is tested when the body is read.
class UHttpClient : public UObject {
public:
    enum Result {
        Ok = 0,
        UploadNotOpened = 2,
        NoRequestYet = 7,
        NotSent = 22,
        UploadFailed = 25,
        NotSaved = 26,
        PostNotSent = 34,
        UnsupportedKind = 43,
        NoBody = 52,
        DownloadNotSent = 78,
    };
    // getInfo kinds.
    enum InfoKind {
        LastModified = 1,   // int64 Windows file time (100 ns since 1601)
        ContentLength = 2,  // int64
        ContentType = 4,    // string
    };

    using Params = std::map<UString, UString>;
    // (bytes received so far, content length or 0)
    using ProgressCallback = std::function<void(int64_t, int64_t)>;

    // A new client of the platform implementation. Its user agent is the
    // application context's userAgent, or "Quarrin-Fennic 1.0" when that is empty;
    // connect and receive time-outs 30000 ms.
    static uptr<UHttpClient> create();

    virtual bool setUrl(const UString& url);
    virtual UString getUrl() const { return m_url; }
    virtual bool setUserAgent(const UString& agent);
    virtual UString getUserAgent() const { return m_userAgent; }
    virtual bool setCertPath(const UString& path);
    virtual UString getCertPath() const { return m_certPath; }
    virtual bool setConnectTimeout(int32_t ms);
    virtual int32_t getConnectTimeout() const { return m_connectTimeout; }
    virtual bool setReceiveTimeout(int32_t ms);
    virtual int32_t getReceiveTimeout() const { return m_receiveTimeout; }
    virtual bool setDebugInfo(bool on);
    virtual bool getDebugInfo() const { return m_debugInfo; }

    // GET of the URL with the header lines. The parameters are not sent.
    virtual int get(const Params& params) = 0;
    // POST of the body's UTF-8 bytes with the header lines.
    virtual int post(const UString& body) = 0;
    // Adds the line name + ": " + value; a name or value holding CR or LF is
    // refused (nothing added). Answers 0.
    virtual int addHeader(const UString& name, const UString& value) = 0;
    virtual int head() = 0;
    // GET of the URL into the file (header lines not sent); the callback hears
    // the progress. A failed download leaves no file.
    virtual int download(const UString& path, ProgressCallback callback) = 0;
    // POST of the file as a multipart form (header lines not sent).
    virtual int upload(const UString& path, ProgressCallback callback) = 0;
    // The whole response body, kept by the client until the next getBody, reset
    // or destruction. Either out argument may be null.
    virtual int getBody(const char** data, int32_t* length) = 0;
    // The whole response body decoded by its charset.
    virtual int getBodyText(UString& text) = 0;
    // A fact of the last response (see InfoKind).
    virtual int getInfo(int kind, UValue& value) = 0;
    virtual void setReserved(int32_t value) = 0;
    // Drops everything of the previous request, the header lines included.
    virtual void reset() = 0;

    // Stores the type and adds it as a "Content-Type" header line: the request's one
    // Content-Type, in place of the form type sent without it.
    void setContentType(const UString& type);
    UString getContentType() const { return m_contentType; }

    // Redirects are followed (at most 10, never from https to http). A redirect that
    // would send a request's body again to another origin (scheme, host and port) is
    // never followed; with sameOriginOnly no redirect to another origin is. A refused
    // redirect is the response: get and post answer 0, reading its body 52.
    void setSameOriginRedirects(bool sameOriginOnly) { m_sameOriginRedirects = sameOriginOnly; }
    bool getSameOriginRedirects() const { return m_sameOriginRedirects; }
    // The request body for a map: empty for an empty map; a JSON object of string
    // members when the content type is exactly "application/json;charset=UTF-8";
    // otherwise a form text (key=value joined by '&', both percent-encoded).
    UString buildBody(const Params& params) const;
    // get() with no parameters: the usual way to GET.
    int getNoHeaders();

    // The form encoding of one name or value.
    static UString formEncode(const UString& text);

protected:
    UHttpClient();

    UString m_url;
    UString m_userAgent;
    UString m_certPath;
    int32_t m_connectTimeout = 0;
    int32_t m_receiveTimeout = 0;
    bool m_debugInfo = false;
    UString m_contentType;
    bool m_sameOriginRedirects = false;
};
