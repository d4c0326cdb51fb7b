#include "RemoteContent.h"

#include "TestFiles.h"

#include "UMarkdown.h"
#include "UtilText.h"

#include <gtest/gtest.h>

#include <vector>

TEST(RemoteContent, OnlyWebPicturesStayInMarkdown)
{
    const auto repeated = [](const std::string& part, size_t times) {
        std::string all;
        for (size_t i = 0; i < times; ++i)
            all += part;
        return all;
    };
    const struct {
        std::string markdown;
        std::string kept;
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
        // Nor of the text on its two sides: what is left holds no picture the filter
        // did not check.
        {test_files::hostileInputs("markdown-web-picture.bin")[0], "![] (.)"},
        {"![]![](x)(/etc/hosts)", "![] (/etc/hosts)"},
        {"![]![](x)![](y)(/etc/hosts)", "![] (/etc/hosts)"},
        {"![]![]![](x)(y)(/etc/hosts)", "![]![] (y)(/etc/hosts)"},
        {"![]![](x)(https://x.test/w.png)", "![] (https://x.test/w.png)"},
        {"![w](https://x.test/w.png)![]![](x)(/etc/hosts)", "![w](https://x.test/w.png)![] (/etc/hosts)"},
        {"![![](x)](/etc/hosts)", "](/etc/hosts)"},
        {"![a![b](x)](/etc/hosts)", "](/etc/hosts)"},
        {"!![](x)[p](/etc/hosts)", "! [p](/etc/hosts)"},
        {"!![](x)![](y)[p](/etc/hosts)", "! [p](/etc/hosts)"},
        // Many pictures left open are read in one go.
        {repeated("![](", 100000), repeated("![](", 100000)},
        {repeated("![]", 50000) + "![](x)(/etc/hosts)", repeated("![]", 50000) + " (/etc/hosts)"},
    };
    for (const auto& c : cases) {
        const UString kept = RemoteContent::withWebPicturesOnly(UString(c.markdown));
        EXPECT_EQ(kept, UString(c.kept)) << c.markdown.substr(0, 80);
        // As the view reads what is left: every picture in it is a web picture.
        std::vector<UString> tokens;
        UMarkdown::tokenize(kept, tokens);
        for (const UString& token : tokens) {
            if (token.str().size() > 1 && token.str()[1] == '!') {
                EXPECT_TRUE(Util::isWebAddress(token.substring(3))) << c.markdown.substr(0, 80) << " gives " << token.str();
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
