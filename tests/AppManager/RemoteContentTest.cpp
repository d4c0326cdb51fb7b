#include "RemoteContent.h"

#include "UMarkdown.h"
#include "UtilText.h"

#include <gtest/gtest.h>

#include <vector>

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
        // Taking a picture out never makes one of a '!' before it and a link after it.
        {"!![x](/a)[p](/etc/passwd)", "! [p](/etc/passwd)"},
        {"!!![x](/a)![y](/b)[p](/etc/passwd)", "!! [p](/etc/passwd)"},
        {"!![x](/a)![w](https://x.test/w.png)", "!![w](https://x.test/w.png)"},
    };
    for (const auto& c : cases) {
        const UString kept = RemoteContent::withWebPicturesOnly(c.markdown);
        EXPECT_EQ(kept, UString(c.kept)) << c.markdown;
        // As the view reads what is left: every picture in it is a web picture.
        std::vector<UString> tokens;
        UMarkdown::tokenize(kept, tokens);
        for (const UString& token : tokens) {
            if (token.str().size() > 1 && token.str()[1] == '!') {
                EXPECT_TRUE(Util::isWebAddress(token.substring(3))) << c.markdown << " gives " << token.str();
            }
        }
    }
}

TEST(RemoteContent, AddressesOtherThanHttpAndHttpsAreDropped)
{
    EXPECT_EQ(RemoteContent::webAddressOnly("https://x.test/p"), UString("https://x.test/p"));
    EXPECT_TRUE(RemoteContent::webAddressOnly("/home/user/file").empty());
    EXPECT_TRUE(RemoteContent::webAddressOnly("file:///etc/passwd").empty());
    EXPECT_TRUE(RemoteContent::webAddressOnly("javascript:alert(1)").empty());
}
