#include "RemoteContent.h"

#include <gtest/gtest.h>

TEST(RemoteContent, OnlyWebPicturesStayInMarkdown)
{
    const struct {
        const char* markdown;
        const char* kept;
    } cases[] = {
        {"no pictures", "no pictures"},
        {"![a](https://x.test/a.png)", "![a](https://x.test/a.png)"},
        {"![a]( HTTP://x.test/a.png \"title\")", "![a]( HTTP://x.test/a.png \"title\")"},
        {"a![b](/etc/passwd)c", "ac"},
        {"![b](icon_ask.png)", ""},
        {"![b](file:///etc/passwd)![c](https://x.test/c.png)", "![c](https://x.test/c.png)"},
        {"![b](ftp://x.test/b.png)", ""},
        {"![b](\"https://x.test/b.png\")", ""},  // the address ends at the quote: nothing is left
        {"![b]()tail", "![b]()tail"},             // no picture without an address
        {"![b] (x)", "![b] (x)"},
        {"![open", "![open"},
        {"[link](/etc/passwd)", "[link](/etc/passwd)"},  // links open in a browser, web addresses only
    };
    for (const auto& c : cases)
        EXPECT_EQ(RemoteContent::withWebPicturesOnly(c.markdown), UString(c.kept)) << c.markdown;
}

TEST(RemoteContent, AddressesOtherThanHttpAndHttpsAreDropped)
{
    EXPECT_EQ(RemoteContent::webAddressOnly("https://x.test/p"), UString("https://x.test/p"));
    EXPECT_TRUE(RemoteContent::webAddressOnly("/home/user/file").empty());
    EXPECT_TRUE(RemoteContent::webAddressOnly("file:///etc/passwd").empty());
    EXPECT_TRUE(RemoteContent::webAddressOnly("javascript:alert(1)").empty());
}
