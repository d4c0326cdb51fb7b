/*
 * Splits URL texts with UUrl and compares the five resulting parts with a table, one row per text.
 */
#include "UUrl.h"

#include <gtest/gtest.h>

namespace {

struct UrlCase {
    const char* text;
    const char* scheme;
    const char* host;
    const char* port;
    const char* path;
    const char* query;
};

} // namespace

TEST(UUrlSplit, TextsSplitIntoSchemeHostPortPathAndQuery)
{
    // The port loses its colon, while the path keeps its slash and the query its question mark.
    // Without "://" the first colon ends the host, so "mailto:x@y" gives the host "mailto" and the
    // port "x@y". White space around the text is dropped.
    const UrlCase cases[] = {
        {"https://srv:8443/x/y?k=v", "https", "srv", "8443", "/x/y", "?k=v"},
        {"srv:8080/p", "", "srv", "8080", "/p", ""},
        {"http://h?r=/x", "http", "h", "", "", "?r=/x"},
        {"http://h/p?q=a-long-query-text-that-goes-on-and-on-and-on", "http", "h", "", "/p",
         "?q=a-long-query-text-that-goes-on-and-on-and-on"},
        {"  \thttp://h/p \r\n", "http", "h", "", "/p", ""},
        {"h:", "", "h", "", "", ""},
        {"", "", "", "", "", ""},
        {"   ", "", "", "", "", ""},
        {"ftp://user@h", "ftp", "user@h", "", "", ""},
        {"mailto:x@y", "", "mailto", "x@y", "", ""},
        {"http://ä.example/ü?ö", "http", "ä.example", "", "/ü", "?ö"},
    };
    for (const UrlCase& c : cases) {
        SCOPED_TRACE(c.text);
        const UUrl url{UString(c.text)};
        EXPECT_STREQ(url.scheme.c_str(), c.scheme);
        EXPECT_STREQ(url.host.c_str(), c.host);
        EXPECT_STREQ(url.port.c_str(), c.port);
        EXPECT_STREQ(url.path.c_str(), c.path);
        EXPECT_STREQ(url.query.c_str(), c.query);
    }
}
