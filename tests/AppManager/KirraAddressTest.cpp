/*
 * Checks how a Kirra server's address becomes an app descriptor, from the text searches up to the
 * whole path. The plain tests feed page text straight to the functions that recognise a login
 * page, its login jar and its runtime installer. The fixture tests write a login page into the
 * folder of a local server, let createFromAddress probe it, and read the descriptor back as XML.
 * Pages must be written before the address is probed, and the settings that steer the choice of
 * runtime are shared by the process, so the fixture clears them after each test.
 */
#include "KirraApp.h"

#include "JavaTestSupport.h"
#include "JreInstaller.h"
#include "PeerProcess.h"
#include "TestCertificates.h"
#include "UHttpClient.h"
#include "UXmlDocument.h"
#include "UXmlNode.h"
#include "UtilCommandLine.h"

#include <string>

using java_test::JavaTest;

namespace {

// A Kirra application server: the loopback HTTP test server answering from a folder
// of the test's own, over HTTP and over HTTPS (the runtime table's file host).
class KirraServer : public JavaTest {
protected:
    // The site folder has to exist before the peer starts, since it is passed as its root, and the
    // peer has to run before its ports can be read. If the start fails, the test body is skipped
    // but TearDown still runs.
    void SetUp() override
    {
        JavaTest::SetUp();
        java_test::installResources(root / "resources", "launcher stand-in");
        site = root / "site";
        std::filesystem::create_directories(site);
        const std::filesystem::path pki = test_certificates::trusted();
        ASSERT_TRUE(peer.start({std::string(ORVEX_PEER_DIR) + "/orvex_http_peer", "--cert",
                                (pki / "server.pem").string(), "--key", (pki / "server.key").string(), "--root",
                                site.string()}));
        // The runtime table's archives live on this server too.
        context()->setSetting(UString("FileServiceHost"), UValue("127.0.0.1:" + std::to_string(peer.port("https"))));
    }
    // AutoJRE is cleared here and not in the test that sets it, so an ASSERT that ends that test
    // early cannot leave its value to the next one.
    void TearDown() override
    {
        context()->setSetting(UString("FileServiceHost"), UValue());
        context()->setSetting(UString("AutoJRE"), UValue());
        JavaTest::TearDown();
    }

    static AppContext* context() { return AppContext::getInstance(true); }

    std::string server() const { return "http://127.0.0.1:" + std::to_string(peer.port("http")); }

    // A login page at <server>/<name>/login.jsp (or answering only a POST).
    void page(const std::string& name, const std::string& body, bool postOnly = false)
    {
        test_files::writeBytes(site / name / (postOnly ? "login.jsp.post" : "login.jsp"), body);
    }
    // The content is no real archive. The tests look at the address in the descriptor and at
    // whether the file is there, and never unpack it.
    void runtimeArchive(const std::string& archive)
    {
        test_files::writeBytes(site / "fileget/commonresource/jre" / archive, "zip");
    }

    // A failed request and an empty body both give an empty string, so callers have to compare
    // with text they expect.
    std::string fetch(const std::string& path)
    {
        uptr<UHttpClient> client = UHttpClient::create();
        client->setUrl(UString(server() + path));
        UString body;
        if (client->getNoHeaders() != 0 || client->getBodyText(body) != 0)
            return std::string();
        return body.str();
    }

    // The descriptor made from the address, parsed; null when none was made.
    uptr<UXmlDocument> generate(const std::string& address)
    {
        uptr<KirraApp> app = load<KirraApp>("<app><id>probe</id></app>");
        // The marker proves that a refused address leaves the caller's text as it was, which every
        // null result of this helper checks along the way.
        UString text("untouched");
        if (!app->createFromAddress(UString(address), text)) {
            EXPECT_EQ(text, "untouched");
            return nullptr;
        }
        // The raw text is kept because some tests need it unparsed, for its line breaks or to load
        // it as an app. A refused address leaves the text of the last success here.
        lastText = text.str();
        uptr<UXmlDocument> document = UXmlDocument::create();
        EXPECT_TRUE(document->parse(text));
        return document;
    }

    static std::string child(UXmlDocument& document, const char* path)
    {
        return document.getRoot()->getChildText(UString(path), UValue()).toString().str();
    }
    // A missing element gives "<missing>", which keeps it apart from an element with an empty
    // attribute. One runtime case expects exactly such an empty version.
    static std::string attribute(UXmlDocument& document, const char* path, const char* name)
    {
        UXmlNode* node = document.getRoot()->getChild(UString(path));
        return node ? node->getAttribute(UString(name)).toString().str() : std::string("<missing>");
    }

    std::filesystem::path site;
    PeerProcess peer;
    std::string lastText;
};

const char kApplet5[] = "<applet code=\"kirra.ui.sm.login.AppletContainer.class\"></applet>";
const char kApplet6[] = "<applet code=\"kirra.sfbase.applet.KirraApplet.class\"></applet>";

std::string jar(const std::string& path)
{
    return "<param name=\"archive\" value=\"" + path + "\"/>";
}

} // namespace

// When a page names both applet classes, the 5 family wins.
TEST(KirraLoginPage, TheAppletClassTellsTheProductFamily)
{
    const struct {
        const char* page;
        bool kirra;
        bool family5;
    } cases[] = {
        {kApplet5, true, true},
        {kApplet6, true, false},
        {"<applet code=\"kirra.ui.sm.login.AppletContainer.class\"/>kirra.sfbase.applet.KirraApplet.class", true, true},
        {"<html>welcome</html>", false, true},
    };
    for (const auto& c : cases) {
        // Starts as true so that the 6 family row proves a write of false, and the page without an
        // applet proves that nothing is written.
        bool family5 = true;
        EXPECT_EQ(isKirraLoginPage(UString(c.page), family5), c.kirra) << c.page;
        EXPECT_EQ(family5, c.family5) << c.page;
    }
}

// The first digit is the major version and the rest the minor, read as a number: v57 gives 5.7 and
// v5011 gives 5.11. With no minor digits the version ends in "x", its major taken from the family
// when there are no digits at all. Outside the 5 family, v51 gives 6.0.
TEST(KirraLoginPage, TheLoginJarsNameGivesTheProductVersion)
{
    const struct {
        const char* page;
        const char* folder;
        bool family5;
        const char* jar;    // null: not found
        const char* version;
        const char* installer;
        const char* runtime;
    } cases[] = {
        {"Client/appletjar/Kirra_Login_v57.jar", "Client/appletjar/", true, "Client/appletjar/Kirra_Login_v57.jar",
         "5.7", "", ""},
        {"Client/appletjar/Kirra_Login_v50.jar", "Client/appletjar/", true, "Client/appletjar/Kirra_Login_v50.jar",
         "5.0", "", ""},
        {"Client/appletjar/Kirra_Login_v5011.jar", "Client/appletjar/", true,
         "Client/appletjar/Kirra_Login_v5011.jar", "5.11", "", ""},
        {"Client/Kirra_Login_v.jar Client/jre-6u31-windows-i586.exe", "Client/", true, "Client/Kirra_Login_v.jar",
         "5.x", "keep", "keep"},
        {"Client/Kirra_Login_v.jar", "Client/", false, "Client/Kirra_Login_v.jar", "6.x", "keep", "keep"},
        {"Client/Kirra_Login_v65.jar", "Client/", false, "Client/Kirra_Login_v65.jar", "6.5", "", ""},
        {"Client/Kirra_Login_v51.jar", "Client/", false, "Client/Kirra_Login_v51.jar", "6.0", "", ""},
        {"Client/Kirra_Login_v6.jar x Client/jre-7u25-windows-i586.exe", "Client/", false,
         "Client/Kirra_Login_v6.jar", "6.x", "Client/jre-7u25-windows-i586.exe", "1.7.0_25"},
        {"Client/Kirra_Login_v6", "Client/", false, nullptr, "", "", ""},
        {"Client/Other.jar", "Client/", false, nullptr, "", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.page);
        // "keep" shows which rows write the runtime fields. A full version such as 5.7 or 6.5
        // empties them, the 5.x row leaves them alone even though its page names an installer, and
        // the v6 row fills them from its page.
        LoginJarInfo info;
        info.jreInstaller = "keep";
        info.jreVersion = "keep";
        const bool found = findLoginJar(UString(c.page), UString(c.folder), UString("Kirra_Login_v"), c.family5, info);
        EXPECT_EQ(found, c.jar != nullptr);
        // When no jar is found, the other columns are placeholders and are not compared.
        if (!c.jar)
            continue;
        EXPECT_EQ(info.loginJar, c.jar);
        EXPECT_EQ(info.productVersion, c.version);
        EXPECT_EQ(info.jreInstaller, c.installer);
        EXPECT_EQ(info.jreVersion, c.runtime);
    }
}

// A jre installer is preferred to a Kirra_Client one even if it comes later on the page. A client
// installer without a version in its name is still found, but empties the version, while a page
// with no installer leaves both outputs alone.
TEST(KirraLoginPage, TheRuntimeInstallerNamesItsVersion)
{
    const struct {
        const char* page;
        const char* installer;    // null: none found
        const char* version;
    } cases[] = {
        {"a Client/jre-6u31-windows-i586.exe b", "Client/jre-6u31-windows-i586.exe", "1.6.0_31"},
        {"Client/jre-7u25.exe", "Client/jre-7u25.exe", "1.7.0_25"},
        {"Client/Kirra_Client_1_6_0_31.exe", "Client/Kirra_Client_1_6_0_31.exe", "1.6.0_31"},
        {"Client/Kirra_Client_setup.exe Client/jre-5u22-x.exe", "Client/jre-5u22-x.exe", "1.5.0_22"},
        {"Client/Kirra_Client_setup.exe", "Client/Kirra_Client_setup.exe", ""},
        {"Client/jre-8u202-linux.tar.gz", nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.page);
        UString installer("keep"), version("keep");
        EXPECT_EQ(findJreInstaller(UString(c.page), installer, version), c.installer != nullptr);
        EXPECT_EQ(installer, c.installer ? c.installer : "keep");
        EXPECT_EQ(version, c.version ? c.version : "keep");
    }
}

// Follows one address through the whole path: page, descriptor, and the launch command built from
// that descriptor.
TEST_F(KirraServer, AKirra5ServerBecomesAKirraClientDescriptor)
{
    page("erp", std::string(kApplet5) + jar("Client/appletjar/Kirra_Login_v57.jar"));
    uptr<UXmlDocument> document = generate(server() + "/erp");
    ASSERT_NE(document, nullptr);
    const std::string port = std::to_string(peer.port("http"));
    // The id is a hash of the full address of the login page, not of the address typed. This is
    // why "/erp" and "/erp/" name the same app.
    const std::string id = "UG_" + Util::nameHashText(UString(server() + "/erp/login.jsp")).str();
    EXPECT_EQ(document->getRoot()->getAttribute(UString("codebase")).toString(), "http://127.0.0.1:" + port);
    EXPECT_FALSE(document->getRoot()->hasAttribute(UString("netenv")));    // a loopback host is on the intranet
    EXPECT_EQ(child(*document, "id"), id);
    EXPECT_EQ(child(*document, "name"), "127.0.0.1:" + port);
    EXPECT_EQ(child(*document, "productVersion"), "5.7");
    EXPECT_EQ(child(*document, "category"), "Plinth");
    EXPECT_EQ(child(*document, "description"), "App from http://127.0.0.1:" + port);
    EXPECT_EQ(attribute(*document, "resources/j2se", "version"), "1.5.0_22");
    // No such archive was put on the server, so this address is written without the file being
    // there.
    EXPECT_EQ(attribute(*document, "resources/j2se", "href"),
              "https://127.0.0.1:" + std::to_string(peer.port("https"))
                  + "/fileget/commonresource/jre/jre-5u22-linux-x64.zip");
    EXPECT_EQ(attribute(*document, "resources/j2se", "sharable"), "true");
    EXPECT_EQ(attribute(*document, "resources/jar", "href"), "Client/appletjar/Kirra_Login_v57.jar");
    // The client location is still a fixed phrase with spaces here. It becomes a real path when
    // the launch command is built, as the end of this test checks.
    EXPECT_EQ(attribute(*document, "start/profile/java/args", "jvm"),
              "-Dkirra.jstart.server=127.0.0.1 -Dkirra.jstart.protocol=http -Dkirra.jstart.port=" + port
                  + " -Dkirra.client.location=kirra client home ");
    // Looked for in the raw text, because an XML parser turns each "\r\n" into "\n".
    EXPECT_NE(lastText.find("\r\n    <name>"), std::string::npos);

    // The same address with a final '/' probes the same page and names the same app.
    uptr<UXmlDocument> again = generate(server() + "/erp/");
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(child(*again, "id"), id);

    // The descriptor reads as a Kirra client that starts with its client home.
    uptr<KirraApp> app = load<KirraApp>(lastText);
    uptr<LaunchCommand> command = app->buildLaunchCommand(0, UString(), UString(), -1);
    ASSERT_NE(command, nullptr);
    // The command line is split first, so the location has to be one whole argument. A substring
    // search would also accept a path broken at a space.
    const std::vector<UString> args = Util::splitCommandLine(command->arguments, false);
    const UString location = "-Dkirra.client.location=" + app->getInstallDir() + "/kirra_client_home";
    EXPECT_NE(std::find(args.begin(), args.end(), location), args.end());
}

// The runtime follows the product version: 5.6 gets the 32-bit 5u22 and 5.8 gets 6u31, while the 6
// family rows get 7u80 even where the page offers 7u25. AutoJRE set to "false" turns the 6.5 row
// to the 32-bit archive.
TEST_F(KirraServer, TheProductVersionAndRuntimeFollowWhatThePageNames)
{
    runtimeArchive("jre-7u80-linux-x64.zip");
    runtimeArchive("jre-7u80-linux-i586.zip");
    // An empty runtimeUrl stands for the page's own installer. The version 6 rows differ in the
    // jar's folder alone: under Client/ the 6.x is raised to 6.3, under Client/appletjar/ it
    // stays.
    const struct {
        const char* name;
        std::string page;
        const char* autoJre;    // null: no setting
        const char* version;
        std::string runtimeUrl;
        const char* runtimeVersion;
        const char* sharable;
    } cases[] = {
        {"6 family without version text", std::string(kApplet6) + jar("Client/Kirra_Login_v.jar"), nullptr, "6.x",
         "jre-7u80-linux-x64.zip", "1.7.0_80", "true"},
        {"version 6 under Client/ with a 1.7.0_25 installer",
         std::string(kApplet6) + jar("Client/Kirra_Login_v6.jar") + "<a href=\"Client/jre-7u25-windows-i586.exe\"/>",
         nullptr, "6.3", "jre-7u80-linux-x64.zip", "1.7.0_80", "true"},
        {"the same jar under appletjar stays 6.x",
         std::string(kApplet6) + jar("Client/appletjar/Kirra_Login_v6.jar")
             + "<a href=\"Client/jre-7u25-windows-i586.exe\"/>",
         nullptr, "6.x", "jre-7u80-linux-x64.zip", "1.7.0_80", "true"},
        {"6.5 without installer, AutoJRE off", std::string(kApplet6) + jar("Client/appletjar/Kirra_Login_v65.jar"),
         "false", "6.5", "jre-7u80-linux-i586.zip", "1.7.0_80", "true"},
        {"6.5 without installer, AutoJRE on", std::string(kApplet6) + jar("Client/appletjar/Kirra_Login_v65.jar"),
         "1", "6.5", "jre-7u80-linux-x64.zip", "1.7.0_80", "true"},
        {"the 5 family above 5.7 asks for 1.6", std::string(kApplet5) + jar("Client/appletjar/Plinth_Login_v58.jar"),
         nullptr, "5.8", "jre-6u31-linux-x64.zip", "1.6.0_31", "true"},
        {"below 5.7 always the 32-bit 1.5", std::string(kApplet5) + jar("Client/Kirra_Login_v56.jar"), nullptr, "5.6",
         "jre-5u22-linux-i586.zip", "1.5.0_22", "true"},
        {"a missing table archive gives way to the page's installer",
         std::string(kApplet6) + jar("Client/appletjar/Kirra_Login_v65.jar") + "Client/Kirra_Client_setup.exe", "1",
         "6.5", "", "", "false"},
    };
    const std::string files = "https://127.0.0.1:" + std::to_string(peer.port("https")) + "/fileget/commonresource/jre/";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A row without a setting writes an empty value, which undoes what the row before it set.
        context()->setSetting(UString("AutoJRE"), c.autoJre ? UValue(c.autoJre) : UValue());
        // The removal is tied to the word "missing" in the row's name, and the archive is not put
        // back. That row therefore has to stay last, and other rows must not use the word.
        if (std::string(c.name).find("missing") != std::string::npos)
            std::filesystem::remove(site / "fileget/commonresource/jre/jre-7u80-linux-x64.zip");
        page("site", c.page);
        uptr<UXmlDocument> document = generate(server() + "/site");
        ASSERT_NE(document, nullptr);
        EXPECT_EQ(child(*document, "productVersion"), c.version);
        // The page's installer is kept as the relative path the page gave, while archives from the
        // table get a full address on the file host.
        const std::string expectedUrl = c.runtimeUrl.empty() ? "Client/Kirra_Client_setup.exe" : files + c.runtimeUrl;
        EXPECT_EQ(attribute(*document, "resources/j2se", "href"), expectedUrl);
        EXPECT_EQ(attribute(*document, "resources/j2se", "version"), c.runtimeVersion);
        EXPECT_EQ(attribute(*document, "resources/j2se", "sharable"), c.sharable);
    }
}

// The page exists as an answer to a POST alone, so a descriptor can come about only if the probe
// goes on to send the form.
TEST_F(KirraServer, AServerThatAnswersOnlyTheFormIsAskedWithIt)
{
    page("form", std::string(kApplet5) + jar("Client/appletjar/Kirra_Login_v57.jar"), true);
    uptr<UXmlDocument> document = generate(server() + "/form/");
    ASSERT_NE(document, nullptr);
    EXPECT_EQ(child(*document, "productVersion"), "5.7");
    const std::string probe = server() + "/form/login.jsp";
    // The exact match on one line also shows that the form was sent once. Its remote_url is the
    // login page's address, encoded because it contains ':' and '/'.
    EXPECT_EQ(fetch("/posts"), "height=100&remote_url=" + UHttpClient::formEncode(UString(probe)).str() + "&width=100\n");
}

// Each address lacks one thing: the applet class although a login jar is named, the login jar
// although the applet is there, the page itself, the scheme, or the host.
TEST_F(KirraServer, AddressesThatOfferNoKirraClientMakeNothing)
{
    page("web", "<html>just a page Client/appletjar/Kirra_Login_v57.jar</html>");
    page("nojar", kApplet5);
    const std::string cases[] = {
        server() + "/web",
        server() + "/nojar",
        server() + "/missing",
        "erp.example.test/erp",
        "http:///erp",
    };
    for (const std::string& address : cases)
        EXPECT_EQ(generate(address), nullptr) << address;
}

// The host ends up in a -D option of the Java command line, where a quote or a space could end
// that option and begin another, here "-Devil=1".
TEST_F(KirraServer, AHostThatCouldBreakAnOptionIsRefusedWithoutARequest)
{
    const std::string before = fetch("/log");
    EXPECT_EQ(generate("http://127.0.0.1\" -Devil=1:" + std::to_string(peer.port("http")) + "/erp"), nullptr);
    EXPECT_EQ(generate("http://a b/erp"), nullptr);
    // The log may grow by one line, which comes from reading the log itself. A probe of the
    // refused address would have added a line of its own.
    EXPECT_EQ(fetch("/log"), before + "GET /log\n");
}

// The scheme has to reach both the codebase and the protocol option, or the client would be
// started with http against an https port.
TEST_F(KirraServer, AnHttpsServerKeepsItsSchemeAndPort)
{
    page("secure", std::string(kApplet5) + jar("Client/appletjar/Kirra_Login_v57.jar"));
    const std::string port = std::to_string(peer.port("https"));
    uptr<UXmlDocument> document = generate("https://127.0.0.1:" + port + "/secure");
    ASSERT_NE(document, nullptr);
    EXPECT_EQ(document->getRoot()->getAttribute(UString("codebase")).toString(), "https://127.0.0.1:" + port);
    EXPECT_NE(attribute(*document, "start/profile/java/args", "jvm").find("-Dkirra.jstart.protocol=https"),
              std::string::npos);
}
