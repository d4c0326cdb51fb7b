#pragma once

#include "UString.h"

#include <cstdint>
#include <map>
#include <vector>

// The record of one request, made by the transport for each operation.
class HttpRequest {
public:
    // Scheme numbers as the program has always counted them.
    enum Scheme { SchemeUnknown = 0, SchemeFtp = 1, SchemeHttp = 3, SchemeHttps = 4 };

    // Cracks the URL into its parts (no decoding). A URL that does not crack
    // leaves every part empty, and the transfer then fails.
    HttpRequest(const UString& url, const UString& verb);
    virtual ~HttpRequest();

    // Adds the client's header lines: each is split at its first ':'; the name is
    // what comes before, the value everything after (the blank included). Lines
    // without ':' are skipped; a name already present keeps its first value. A
    // "Content-Type" line (any case) gives the request's content type instead, when
    // it has none yet: a request carries one Content-Type, never two.
    void addHeaderLines(const std::vector<UString>& lines);

    // The header lines sent, each without its CR LF: first the one content type
    // ("Content-Type:" + type, ";charset=" + charset when the type names none),
    // then name ":" value of every other header in ascending name order.
    std::vector<UString> headerBlock() const;

    // "METHOD scheme://host:port/path" without the query: what logs may show of the request.
    UString logName() const;

    bool isValid() const { return !host.empty(); }

    UString url;
    UString host;        // at most 255 bytes
    UString userName;    // never taken from the URL
    UString password;
    UString path;        // at most 2047 bytes
    UString extraInfo;   // "?query" and "#fragment"; at most 2047 bytes
    uint16_t port = 0;
    int scheme = SchemeUnknown;
    UString verb;
    std::vector<UString> acceptTypes;
    std::map<UString, UString> headers;
    const char* body = nullptr;  // not owned
    int32_t bodyLength = 0;
    UString contentType;  // empty: application/x-www-form-urlencoded
    UString charset;      // empty: utf-8

private:
    bool crackPlain(const std::string& text);
};
