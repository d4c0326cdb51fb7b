// Web apps made from pages on the loopback HTTP test server: the descriptor the
// template gives, read back as an app; the identity service's answer comes from the
// service stand-in.
#include "LightApp.h"

#include "AppTestSupport.h"
#include "OSInfoImpl.h"
#include "PeerProcess.h"
#include "ServerInvoker.h"
#include "ServiceTestPeer.h"
#include "TestCertificates.h"
#include "TestFiles.h"
#include "UResourceStore.h"
#include "UXmlDocument.h"
#include "UXmlNode.h"

#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

// Each test writes its pages into a folder that a peer process serves over HTTP and HTTPS, then
// lets a LightApp turn an address into descriptor text. The checks run on a second app loaded from
// that text, so a value passes only if the descriptor carries it.
class LightAppPageTest : public app_test::CatalogueTest {
protected:
    void SetUp() override
    {
        CatalogueTest::SetUp();
        site = test_files::freshFolder() / "site";
        fs::create_directories(site);
        const fs::path pki = test_certificates::trusted();
        // A failed ASSERT in SetUp makes GoogleTest skip the test body, so no test asks the peer
        // for a port unless it started. The pages are written after this start, so the server must
        // look in its root folder at each request.
        ASSERT_TRUE(web.start({std::string(ORVEX_PEER_DIR) + "/orvex_http_peer", "--cert", (pki / "server.pem").string(),
                               "--key", (pki / "server.key").string(), "--root", site.string()}));
        ASSERT_TRUE(service.ok());
        ServerInvoker::getInstance()->setCloudUrl(UString(service.base("primary")));
        service.answer("user/iskvo.rest", "false");
        // The template comes from the program's own resource archive.
        AppContext* context = AppContext::getInstance(true);
        context->setResourceStore(UResourceStore::createFromResource(UResourceStore::MainArchiveId));
        ASSERT_NE(context->getResourceStore(), nullptr);
    }

    std::string http(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(web.port("http")) + path; }
    std::string https(const std::string& path) const
    {
        return "https://127.0.0.1:" + std::to_string(web.port("https")) + path;
    }
    // The page at the server path (which begins with "/").
    void page(const std::string& path, const std::string& html)
    {
        // relative_path() drops the leading slash: joining a rooted path would replace site
        // instead of extending it. "/p0/index.html" lands in site/p0/index.html.
        test_files::writeBytes(site / fs::path(path).relative_path(), html);
    }

    // The web app the address gives, read from its descriptor; null when none was made.
    uptr<LightApp> generate(const std::string& address)
    {
        uptr<LightApp> maker = uptr<LightApp>(dynamic_cast<LightApp*>(UClass::createObject(UString("LightApp")).release()));
        // A marker for the contract on failure: createFromAddress() returns false and leaves the
        // caller's text as it was. It is checked here, so each test that expects null checks this
        // too.
        UString text("untouched");
        if (!maker->createFromAddress(UString(address), text)) {
            EXPECT_EQ(text, "untouched");
            return nullptr;
        }
        descriptor = text.str();
        uptr<UXmlDocument> document = UXmlDocument::create();
        EXPECT_TRUE(document->parse(text)) << descriptor;
        uptr<LightApp> app = uptr<LightApp>(dynamic_cast<LightApp*>(UClass::createObject(UString("LightApp")).release()));
        EXPECT_TRUE(app->load(document->getRoot()));
        return app;
    }
    // With false no record is created, so the app must already have one before it is dereferenced
    // here. Descriptors made from pages name a browser, and that gives them the record.
    static LightArgsInfo& args(LightApp& app) { return *dynamic_cast<LightArgsInfo*>(app.getArgsInfo(0, false)); }

    fs::path site;
    PeerProcess web;
    ServiceTestPeer service;
    std::string descriptor;
};

} // namespace

TEST_F(LightAppPageTest, ThePageGivesNameDescriptionBrowserAndIcon)
{
    // In these cases a title of up to 24 bytes stays whole; a longer one is cut at its first
    // separator, or at 24 bytes without one. "Quarterly Sales Dashboard" has 25 bytes and gives
    // "Quarterly"; eight Chinese characters of three bytes each fill the 24. The description is
    // the meta text, else the title; under 16 code points it gets the address added, so twelve
    // Chinese characters get it although they take 36 bytes. An HTML5 doctype or IE=edge gives
    // edge, otherwise ie.
    const struct {
        const char* name;
        const char* html;
        const char* appName;
        std::string description;    // "%s" stands for the address
        const char* browser;
        // Empty when the page names no mode, and also for IE=edge, which only chooses the browser.
        // Values from meta and link attributes come back in lower case, while the title keeps its
        // letters.
        const char* compatibleMode;
        std::string icon;           // "%h" stands for the server's origin
    } cases[] = {
        {"a modern page", R"(<!DOCTYPE html><html><head><title>Mail for Teams</title>)"
                          R"(<meta name="description" content="Read and send the Mail of your team">)"
                          R"(<link rel="icon" href="/img/I.png"></head></html>)",
         "Mail for Teams", "read and send the mail of your team", "edge", "", "/img/i.png"},
        {"an old page for an older IE", R"(<html><head><META http-equiv="X-UA-Compatible" content="IE=EmulateIE8">)"
                                        R"(<title>Old ERP</title></head></html>)",
         "Old ERP", "Old ERP. Web app from: %s", "ie", "ie=emulateie8", "%h/favicon.ico"},
        {"compatible with the newest", R"(<html><meta http-equiv="x-ua-compatible" content="IE=edge">)"
                                       R"(<title>T</title><link rel="shortcut icon" href="s.ico"></html>)",
         "T", "T. Web app from: %s", "edge", "", "s.ico"},
        {"a lower-case doctype", R"(<!doctype html><title>Board</title><link rel="apple-touch-icon" href="//cdn.test/a.png">)",
         "Board", "Board. Web app from: %s", "edge", "", "http://cdn.test/a.png"},
        {"25 bytes of words keep the first", "<title>Quarterly Sales Dashboard</title>", "Quarterly",
         "Quarterly Sales Dashboard", "ie", "", "%h/favicon.ico"},
        {"24 bytes stay whole", "<title>Quarterly Sales Overview</title>", "Quarterly Sales Overview",
         "Quarterly Sales Overview", "ie", "", "%h/favicon.ico"},
        {"no separator: 24 bytes", "<title>ABCDEFGHIJKLMNOPQRSTUVWXYZ</title>", "ABCDEFGHIJKLMNOPQRSTUVWX",
         "ABCDEFGHIJKLMNOPQRSTUVWXYZ", "ie", "", "%h/favicon.ico"},
        {"eight Chinese characters", "<title>销售数据分析平台每日报表</title>", "销售数据分析平台", "销售数据分析平台每日报表. Web app from: %s",
         "ie", "", "%h/favicon.ico"},
        {"cut at the full-width comma", "<title>销售，数据分析平台每日</title>", "销售", "销售，数据分析平台每日. Web app from: %s", "ie",
         "", "%h/favicon.ico"},
        {"15 code points get the address", R"(<meta name="description" content="fifteen letters"><title>X</title>)",
         "X", "fifteen letters. Web app from: %s", "ie", "", "%h/favicon.ico"},
        {"16 code points stand alone", R"(<meta name="description" content="sixteen  letters"><title>X</title>)",
         "X", "sixteen  letters", "ie", "", "%h/favicon.ico"},
        {"no title at all", "<p>hello</p>", "", "Web app from: %s", "ie", "", "%h/favicon.ico"},
        {"placeholder names in the title stay text", "<title>{url} {desc}</title>", "{url} {desc}",
         "{url} {desc}. Web app from: %s", "ie", "", "%h/favicon.ico"},
        {"markup characters in the title", "<title>Tom & \"Jerry's\" ></title>", "Tom & \"Jerry's\" >",
         "Tom & \"Jerry's\" >", "ie", "", "%h/favicon.ico"},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = "/p" + std::to_string(index++) + "/index.html";
        page(path, c.html);
        const std::string address = http(path);
        uptr<LightApp> app = generate(address);
        ASSERT_NE(app, nullptr);
        EXPECT_EQ(app->getLocalizedName(), c.appName) << descriptor;
        std::string description = c.description;
        if (const size_t at = description.find("%s"); at != std::string::npos)
            description.replace(at, 2, address);
        EXPECT_EQ(app->getLocalizedDescription(), description);
        std::string icon = c.icon;
        if (const size_t at = icon.find("%h"); at != std::string::npos)
            icon.replace(at, 2, http(""));
        EXPECT_EQ(app->getIcon(), icon);
        EXPECT_EQ(args(*app).browser, c.browser);
        EXPECT_EQ(args(*app).compatibleMode, c.compatibleMode);
        EXPECT_TRUE(app->getResources().empty());
        EXPECT_EQ(app->getCategory(), "LIGHT");
        EXPECT_EQ(app->getProductVersion(), "1.0");
        EXPECT_EQ(app->getCodebase(), address);
        EXPECT_EQ(app->getProfile()->executes[0]->main, address);
        EXPECT_EQ(app->getId(), App::makeGeneratedId(UString(address), UString("LIGHT")));
        EXPECT_FALSE(app->getKvorand());
    }
}

TEST_F(LightAppPageTest, AddressesWithAndWithoutTheirSlashGiveOneAppAndTheIconFollowsTheScheme)
{
    page("/site", "<!DOCTYPE html><title>Site</title><link rel=\"icon\" href=\"//cdn.test/i.png\">");
    uptr<LightApp> plain = generate(https("/site"));
    // The blanks around the address and its closing slash go before the id is formed, so both
    // spellings end as one address and one app.
    uptr<LightApp> slashed = generate("  " + https("/site/") + " ");
    ASSERT_TRUE(plain && slashed);
    EXPECT_EQ(plain->getId(), slashed->getId());
    EXPECT_EQ(slashed->getCodebase(), https("/site"));
    EXPECT_EQ(slashed->getProfile()->executes[0]->main, https("/site"));
    // The link leaves the scheme open, and the icon takes that of the page: https here, http for
    // the same kind of link on an HTTP page above.
    EXPECT_EQ(plain->getIcon(), "https://cdn.test/i.png");
}

TEST_F(LightAppPageTest, AnAddressOfTheIdentityServiceMarksTheApp)
{
    page("/id/index.html", "<title>Portal</title>");
    // Replaces the "false" set in SetUp. It has to come before generate(), which makes the
    // request.
    service.answer("user/iskvo.rest", "true");
    uptr<LightApp> app = generate(http("/id/index.html"));
    ASSERT_NE(app, nullptr);
    EXPECT_TRUE(app->getKvorand());
    // The text search also fixes the order: kvo stands as the first attribute, right before
    // codebase.
    EXPECT_NE(descriptor.find("<app kvo=\"true\" codebase="), std::string::npos) << descriptor;
    EXPECT_EQ(service.lastRequest("user/iskvo.rest").query["url"], http("/id/index.html"));
}

TEST_F(LightAppPageTest, OnOlderWindowsAModernPageBringsTheChromeRuntime)
{
    service.answer("fileget/commonresource/chrome/chrome.xml",
                   R"(<m><chrome><version>88</version><resource href="https://f.test/c32.zip" href2="https://f.test/c64.zip"/></chrome></m>)");
    page("/w7/index.html", "<!DOCTYPE HTML><title>Planner</title>");
    // osInfo is shared by the whole program, so its values are saved and put back straight after
    // generate(). An ASSERT returns from the test at once; one placed before the restore would
    // leave "Windows 7" for the tests after it.
    const UString name = osInfo->name, version = osInfo->version;
    osInfo->name = "Windows 7";
    osInfo->version = "6.1";
    uptr<LightApp> app = generate(http("/w7/index.html"));
    osInfo->name = name;
    osInfo->version = version;
    ASSERT_NE(app, nullptr);
    EXPECT_EQ(args(*app).browser, "chrome");
    ASSERT_EQ(app->getResources().size(), 1u);
    const ResourceEntry& chrome = *app->getResources()[0];
    EXPECT_EQ(chrome.kind, "chrome");
    EXPECT_EQ(chrome.version, "88");
    // In the manifest href is the 32-bit archive and href2 the 64-bit one; only the one for this
    // machine goes into the entry.
    EXPECT_EQ(chrome.href, osInfo->is64Bit() ? "https://f.test/c64.zip" : "https://f.test/c32.zip");
    EXPECT_TRUE(chrome.sharable && chrome.optional);
}

TEST_F(LightAppPageTest, AnAddressWithoutContentMakesNothing)
{
    // A page of blanks and line breaks counts as empty, just like a missing page or a port where
    // nothing answers. generate() also checks each time that the output text was left alone.
    page("/empty.html", "  \r\n ");
    EXPECT_EQ(generate(http("/missing.html")), nullptr);
    EXPECT_EQ(generate(http("/empty.html")), nullptr);
    EXPECT_EQ(generate("http://127.0.0.1:1/nothing"), nullptr);
}

TEST(LightAppMarkup, TagTextsComeLowerCaseFirstThenUpperCaseFromWhereThatStopped)
{
    // The search takes lower-case tags first and goes on with upper-case ones behind the last
    // match. In the second case it takes a and c, skips b, and finds no upper-case tag after c; in
    // the third it takes y, then z, and does not return to x. The name matches as a prefix, so
    // "titles" counts, and an unclosed tag gives nothing.
    const struct {
        const char* markup;
        std::vector<std::string> texts;
    } cases[] = {
        {"<title> a </title><title>b</title>", {"a", "b"}},
        {"<title>a</title><TITLE>b</TITLE><title>c</title>", {"a", "c"}},
        {"<TITLE>x</TITLE><title>y</title><TITLE>z</TITLE>", {"y", "z"}},
        {"<titles>long</titles>", {"long"}},
        {"<title>open", {}},
        {"", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.markup);
        std::vector<std::string> texts;
        for (const UString& text : collectTagTexts(UString(c.markup), UString("title")))
            texts.push_back(text.str());
        EXPECT_EQ(texts, c.texts);
        // The mixed-case name "Title" must find the same tags; the result is the first text, or
        // empty when there is none.
        EXPECT_EQ(getTagText(UString(c.markup), UString("Title")).str(), c.texts.empty() ? "" : c.texts[0]);
    }
}
