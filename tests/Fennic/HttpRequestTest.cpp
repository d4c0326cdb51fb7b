/*
 * Checks how a request splits its address into scheme, host, port, path and extra info, and how it
 * lays out its header block. One table states the expected parts outright. A longer list of
 * unusual forms is compared with libcurl's own URL parser, which serves as the reference there.
 * The header tests feed raw header lines in and read the block back, and the block follows the
 * content type and charset the request holds at the moment of the call.
 */
#include "HttpRequest.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

TEST(HttpRequestUrl, UrlsCrackIntoTheirParts)
{
    // The extra info keeps its "?" and takes the fragment along, so "?x=1#top" stays one text.
    // Without a port the scheme decides (80 or 443), and without a path it is "/". A text that is
    // no address leaves port 0 and empty parts.
    struct Case {
        const char* url;
        int scheme;
        const char* host;
        int port;
        const char* path;
        const char* extra;
    } cases[] = {
        {"http://example.org/a/b?x=1#top", HttpRequest::SchemeHttp, "example.org", 80, "/a/b", "?x=1#top"},
        {"https://user:pw@example.org:8443", HttpRequest::SchemeHttps, "example.org", 8443, "/", ""},
        {"HTTPS://Example.org/p%20q", HttpRequest::SchemeHttps, "Example.org", 443, "/p%20q", ""},
        {"not a url", HttpRequest::SchemeUnknown, "", 0, "", ""},
    };
    for (const auto& c : cases) {
        HttpRequest request(c.url, "GET");
        EXPECT_EQ(request.scheme, c.scheme) << c.url;
        EXPECT_EQ(request.host, c.host) << c.url;
        EXPECT_EQ(request.port, c.port) << c.url;
        EXPECT_EQ(request.path, c.path) << c.url;
        EXPECT_EQ(request.extraInfo, c.extra) << c.url;
        // This holds for the "user:pw@" row too: credentials in the address are cut from the host
        // but not stored in these fields.
        EXPECT_TRUE(request.userName.empty());
        EXPECT_TRUE(request.password.empty());
    }
}

namespace {

// An absent part and a failed call both come back as an empty string, so callers need no separate
// error path.
std::string partOf(CURLU* url, CURLUPart part, unsigned flags = 0)
{
    char* text = nullptr;
    if (curl_url_get(url, part, &text, flags) != CURLUE_OK || !text)
        return std::string();
    std::string result(text);
    // libcurl allocates the text, so it is copied first and then released with curl_free.
    curl_free(text);
    return result;
}

} // namespace

TEST(HttpRequestUrl, PartsAreThoseOfTheUrlParserForEveryForm)
{
    // Plain addresses are cut out directly; every one must give the parts the
    // URL parser gives, and so must the forms it rewrites.
    const char* urls[] = {
        "http://127.0.0.1:8080/api/user/pushserver.rest",
        "https://service.example.org/api/app/list.rest?accessToken=a%2Bb&page=2",
        "http://h/p?q#f?g",
        "http://h/p#f?q",
        "http://h?q=1",
        "http://h#f",
        "http://h/",
        "http://h/a/./b/../c",
        "http://h/.well-known/x",
        "http://127.1/",
        "http://0x7f.0.0.1/",
        "http://0177.0.0.1/",
        "http://256.1.1.1/",
        "http://1.2.3.4.5/",
        "http://Host.Example/",
        "http://h:0080/",
        "http://h:65536/",
        "http://h:0/",
        "http://h:/",
        "http://h:123456/",
        "http://user@h/",
        "http://[::1]:81/x",
        "http://h/a b",
        "http://h/\\x",
        "http://h/caf\xC3\xA9",
        "http://h./x",
        "https://h-1.example:443/x?",
        "ftp://h/x",
        "HTTP://h/",
    };
    for (const char* text : urls) {
        SCOPED_TRACE(text);
        HttpRequest request(text, "GET");
        CURLU* url = curl_url();
        ASSERT_NE(url, nullptr);
        // What libcurl refuses, such as port 65536, must leave the request invalid. There are no
        // parts to compare then, so the handle is released before moving on.
        if (curl_url_set(url, CURLUPART_URL, text, 0) != CURLUE_OK) {
            EXPECT_FALSE(request.isValid());
            curl_url_cleanup(url);
            continue;
        }
        const std::string scheme = partOf(url, CURLUPART_SCHEME);
        const int expectedScheme = scheme == "https" ? HttpRequest::SchemeHttps
            : scheme == "http"                       ? HttpRequest::SchemeHttp
            : scheme == "ftp"                        ? HttpRequest::SchemeFtp
                                                     : HttpRequest::SchemeUnknown;
        std::string extra = partOf(url, CURLUPART_QUERY);
        // libcurl gives the query and the fragment without their "?" and "#", so both marks are
        // put back. A bare "?" with nothing behind it adds nothing.
        if (!extra.empty())
            extra = "?" + extra;
        const std::string fragment = partOf(url, CURLUPART_FRAGMENT);
        if (!fragment.empty())
            extra += "#" + fragment;
        EXPECT_EQ(request.scheme, expectedScheme);
        EXPECT_EQ(request.host.str(), partOf(url, CURLUPART_HOST));
        EXPECT_EQ(request.path.str(), partOf(url, CURLUPART_PATH));
        EXPECT_EQ(request.extraInfo.str(), extra);
        EXPECT_EQ(request.port, std::atoi(partOf(url, CURLUPART_PORT, CURLU_DEFAULT_PORT).c_str()));
        curl_url_cleanup(url);
    }
}

TEST(HttpRequestHeaders, BlockStartsWithTheContentTypeThenHeadersInNameOrder)
{
    HttpRequest request("http://h/", "POST");
    // A line without a colon is dropped, the first of two "Accept" lines wins, and "X-A:tight" is
    // passed on without a space being added.
    request.addHeaderLines({"X-Z: last", "Accept: a", "no colon here", "Accept: b", "X-A:tight"});
    const std::vector<UString> block = request.headerBlock();
    const std::vector<UString> expected = {"Content-Type:application/x-www-form-urlencoded;charset=utf-8",
                                           "Accept: a", "X-A:tight", "X-Z: last"};
    EXPECT_EQ(block, expected);

    request.contentType = "text/plain; charset=gbk";
    EXPECT_EQ(request.headerBlock().front(), "Content-Type:text/plain; charset=gbk");
    // The charset field is appended only when the content type names no charset itself: the gbk
    // text above stays as it is, this one gains ";charset=big5".
    request.contentType = "text/plain";
    request.charset = "big5";
    EXPECT_EQ(request.headerBlock().front(), "Content-Type:text/plain;charset=big5");
    EXPECT_EQ(request.logName(), "POST http://h:80/");
}

TEST(HttpRequestHeaders, AContentTypeLineBecomesTheOneContentType)
{
    HttpRequest request("http://h/", "POST");
    // The header name is matched whatever its case, and the first line wins over the second. Its
    // value replaces the default type and does not appear again among the other headers.
    request.addHeaderLines({"content-type: application/json;charset=UTF-8", "Content-Type: text/plain", "X-A: a"});
    const std::vector<UString> expected = {"Content-Type:application/json;charset=UTF-8", "X-A: a"};
    EXPECT_EQ(request.headerBlock(), expected);
}
