#pragma once

#include "UString.h"

#include <cstdint>
#include <string>

class Progress;

// The response of one request: its headers can be asked at once, its body is
// read later (or never) through read, readAll, saveToFile or readText.
class HttpResponse {
public:
    virtual ~HttpResponse() = default;
    virtual bool getContentLength(int64_t& length) = 0;
    virtual bool getContentType(UString& type) = 0;
    // Seconds since 1970 (UTC).
    virtual bool getLastModified(int64_t& unixSeconds) = 0;
    // The charset parameter of the Content-Type header; false without that header.
    virtual bool getCharset(UString& charset) = 0;
    virtual bool getContentMD5(UString& value) = 0;
    virtual bool getContentEncoding(UString& value) = 0;
    virtual bool getContentDisposition(UString& value) = 0;
    virtual bool getStatusCode(int32_t& status) = 0;
    // Up to size bytes; count is what was read.
    virtual bool read(char* buffer, size_t size, size_t& count, Progress* progress) = 0;
    // The whole body.
    virtual bool readAll(std::string& bytes, Progress* progress) = 0;
    // The body into a file; a failed or cancelled save leaves no file.
    virtual bool saveToFile(const UString& path, int64_t& total, Progress* progress) = 0;
    // The body decoded by its charset (Content-Type, then a meta tag, then utf-8);
    // reading stops past limit bytes when limit is not 0.
    virtual bool readText(UString& text, int64_t limit) = 0;
    // True for a status 200-299; other statuses are logged.
    virtual bool checkStatus() = 0;
    virtual void close() = 0;
    virtual void setReserved(int value) = 0;
    // Streams a multipart upload of the file; true when every byte went out.
    virtual bool uploadFile(const UString& path) = 0;

    // The charset of a content type: blanks removed, the text after "charset="
    // up to white space, ';' or the end; empty when there is none.
    static UString charsetOf(const UString& contentType);
};
