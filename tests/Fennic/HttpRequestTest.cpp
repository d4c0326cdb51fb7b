#include "HttpRequest.h"

#include <gtest/gtest.h>

TEST(HttpRequestUrl, UrlsCrackIntoTheirParts)
{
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
        EXPECT_TRUE(request.userName.empty());
        EXPECT_TRUE(request.password.empty());
    }
}

TEST(HttpRequestHeaders, BlockStartsWithTheContentTypeThenHeadersInNameOrder)
{
    HttpRequest request("http://h/", "POST");
    request.addHeaderLines({"X-Z: last", "Accept: a", "no colon here", "Accept: b", "X-A:tight"});
    const std::vector<UString> block = request.headerBlock();
    const std::vector<UString> expected = {"Content-Type:application/x-www-form-urlencoded;charset=utf-8",
                                           "Accept: a", "X-A:tight", "X-Z: last"};
    EXPECT_EQ(block, expected);

    request.contentType = "text/plain; charset=gbk";
    EXPECT_EQ(request.headerBlock().front(), "Content-Type:text/plain; charset=gbk");
    request.contentType = "text/plain";
    request.charset = "big5";
    EXPECT_EQ(request.headerBlock().front(), "Content-Type:text/plain;charset=big5");
    EXPECT_EQ(request.logName(), "POST http://h:80/");
}

TEST(HttpRequestHeaders, AContentTypeLineBecomesTheOneContentType)
{
    HttpRequest request("http://h/", "POST");
    request.addHeaderLines({"content-type: application/json;charset=UTF-8", "Content-Type: text/plain", "X-A: a"});
    const std::vector<UString> expected = {"Content-Type:application/json;charset=UTF-8", "X-A: a"};
    EXPECT_EQ(request.headerBlock(), expected);
}
