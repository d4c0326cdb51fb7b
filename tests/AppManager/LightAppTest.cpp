// Web apps: the launch command of a page in each browser, run for real against the
// stand-in browser; the page address with its parameters, the user's values and
// single sign-on against the service stand-in; the launch arguments in the descriptor;
// the browser choice, the runtime manifest and the browser cache.
#include "LightApp.h"

#include "AppInstaller.h"
#include "AppTestSupport.h"
#include "DownloadItem.h"
#include "OSInfoImpl.h"
#include "OfflineChromeInstaller.h"
#include "BrowserStandIns.h"
#include "ServerInvoker.h"
#include "ServiceTestSupport.h"
#include "TestFiles.h"
#include "UXmlDocument.h"
#include "UXmlNode.h"
#include "Util.h"

#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using browser_test::BrowserStandIns;
using browser_test::Start;

namespace {

const char kPage[] = "http://pages.example.test/mail/index.html";

// A web app "mail" whose url entry opens `main` with the attributes and command line.
std::string webApp(const std::string& attributes, const std::string& openMode = "embed",
                    const std::string& commandLine = "", const std::string& main = kPage,
                    const std::string& more = "")
{
    // Without a command line the args element is left out altogether, because an entry's
    // parameters are one of the things that give it a launch record. Escaping lets parameters such
    // as "a=1&b=2" pass through the XML.
    std::string args;
    if (!commandLine.empty())
        args = "<args commandline=\"" + Util::escapeXml(UString(commandLine)).str() + "\"/>";
    // The attributes go in as raw XML, so callers write them ready quoted. The text in more lands
    // between openMode and start, where tests place sign-on marks and resources. One test relies
    // on the app tag being followed by a blank.
    return "<app codebase=\"http://pages.example.test/mail\"><name>Mail</name><id>mail</id>"
           "<category>LIGHT</category><openMode>" + openMode + "</openMode>" + more
        + "<start><profile><url main=\"" + Util::escapeXml(UString(main)).str() + "\" " + attributes + ">" + args
        + "</url></profile></start></app>";
}

// A work folder of the test's own and a machine whose browsers the test chooses.
class LightAppTest : public app_test::WorkFolderTest {
protected:
    void SetUp() override
    {
        WorkFolderTest::SetUp();
        browsers = std::make_unique<BrowserStandIns>(root);
    }
    void TearDown() override
    {
        browsers.reset();
        WorkFolderTest::TearDown();
    }

    static uptr<LightApp> light(const std::string& text)
    {
        uptr<App> app = app_test::appFromText(text, "LightApp");
        return uptr<LightApp>(dynamic_cast<LightApp*>(app.release()));
    }

    // The browsers by name: the editions of the browser program live in the work folder,
    // the others on PATH.
    void installBrowsers(const std::vector<std::string>& names)
    {
        // The two plain editions share the folder apps/Skiff and differ in program name; the Flash
        // edition is also called Skiff but sits in a folder of its own. The started name alone
        // cannot tell these apart, so the test compares the end of the path as well.
        for (const std::string& name : names) {
            if (name == "Skiff")
                browsers->installAt(work / "apps/Skiff/Skiff/Skiff");
            else if (name == "SkiffIE")
                browsers->installAt(work / "apps/Skiff/Skiff/SkiffIE");
            else if (name == "SkiffFlash")
                browsers->installAt(work / "apps/SkiffFlash/Skiff/Skiff");
            else
                browsers->install(name);
        }
    }

    // The address a page opens with, as the desktop's opener receives it.
    std::string address(LightApp& app, const std::string& override = "")
    {
        // Mode 0 hands the page over instead of embedding it. With no browser named and xdg-open
        // installed, the command's arguments are the bare address, so the text can be compared
        // whole.
        uptr<LaunchCommand> command = app.buildLaunchCommand(0, UString(override), UString(), 0);
        if (!command)
            return "<no command>";
        EXPECT_EQ(command->program, "xdg-open");
        return command->arguments.str();
    }

    std::unique_ptr<BrowserStandIns> browsers;
};

} // namespace

TEST_F(LightAppTest, EachBrowserChoiceStartsItsBrowserWithTheAddressAsOneArgument)
{
    // The caller's arguments carry a blank and a quote; the address stays one argument.
    const std::string override = "q=a b\"c";
    // Blank and quote are percent-encoded, so neither is left as a place where a command line
    // could be split.
    const std::string page = std::string(kPage) + "?q=a%20b%22c";
    // The relative --user-data-dir=. is expected to become this folder: the option is resolved
    // against the app's install folder.
    const std::string installDir = (work / "apps/mail").string();
    // Options and Flash need a browser or a command line, or the entry keeps no arguments.
    const std::string options = R"(browser="chrome" options="--user-data-dir=. --incognito")";
    // The entry's parameters get a "?" of their own even after the caller's, so this address ends
    // in ?q=a%20b%22c?v=1.
    const std::string withParameter = page + "?v=1";
    // An embedMode of 1 embeds the page, 0 hands it over, and -1 follows the app's openMode:
    // "disembed" with 1 still runs the browser program, "embed" with 0 does not. Embedded pages
    // fall from the browser program to Chromium, Firefox and the opener; handed-over pages try the
    // browser they name and then the opener. Extra arguments reach the browser program after the
    // address, split at blanks, and are left out for Chromium. Flash does not override ie: that
    // page gets SkiffIE.
    const struct {
        const char* name;
        std::vector<std::string> installed;
        std::string attributes;
        const char* commandLine;
        const char* openMode;
        int embedMode;
        const char* extraArgs;
        const char* programEnd;    // how the command's program ends
        const char* started;       // the name the stand-in ran under
        std::vector<std::string> args;
    } cases[] = {
        {"browser program, normal edition", {"Skiff", "chromium"}, "", "", "embed", -1, "0x1 0x2  page UK_7",
         "/apps/Skiff/Skiff/Skiff", "Skiff", {page, "0x1", "0x2", "page", "UK_7"}},
        {"browser program, IE edition also with Flash", {"Skiff", "SkiffIE", "SkiffFlash"},
         R"(browser="ie" useFlash="true")", "", "disembed", 1, "", "/apps/Skiff/Skiff/SkiffIE", "SkiffIE", {page}},
        {"browser program, Flash edition", {"Skiff", "SkiffFlash"}, R"(browser="chrome" useFlash="true")", "",
         "embed", 1, "", "/apps/SkiffFlash/Skiff/Skiff", "Skiff", {page}},
        {"no browser program: Chromium with the options", {"chromium", "firefox", "xdg-open"}, options, "", "embed",
         1, "0x1", "/bin/chromium", "chromium", {"--user-data-dir=" + installDir, "--incognito", page}},
        {"no browser program nor Chromium: Firefox without them", {"firefox", "xdg-open"}, options, "", "embed", 1,
         "", "/bin/firefox", "firefox", {page}},
        {"nothing installed: the desktop's opener", {"xdg-open"}, options, "", "embed", -1, "", "xdg-open",
         "xdg-open", {page}},
        {"handed over to Chrome", {"Skiff", "chromium", "xdg-open"}, R"(browser="chrome" options="--incognito")", "",
         "disembed", -1, "", "/bin/chromium", "chromium", {"--incognito", page}},
        {"handed over to Firefox", {"chromium", "firefox"}, R"(browser="firefox")", "", "embed", 0, "",
         "/bin/firefox", "firefox", {page}},
        {"handed over, no browser named: the opener without options", {"Skiff", "chromium", "xdg-open"},
         R"(options="--incognito")", "v=1", "embed", 0, "", "xdg-open", "xdg-open", {withParameter}},
        {"handed over to an installed Edge", {"microsoft-edge", "xdg-open"}, R"(browser="edge")", "", "disembed", 0,
         "", "/bin/microsoft-edge", "microsoft-edge", {page}},
        {"handed over to Edge, not installed: the opener", {"chromium", "xdg-open"}, R"(browser="edge")", "",
         "embed", 0, "", "xdg-open", "xdg-open", {page}},
        {"handed over to Chrome, not installed: the opener", {"firefox", "xdg-open"}, R"(browser="chrome")", "",
         "embed", 0, "", "xdg-open", "xdg-open", {page}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from empty folders, or a browser installed by an earlier case could be
        // found first and hide the fallback under test.
        fs::remove_all(work / "apps");
        fs::remove_all(browsers->binFolder());
        fs::create_directories(browsers->binFolder());
        installBrowsers(c.installed);
        uptr<LightApp> app = light(webApp(c.attributes, c.openMode, c.commandLine));
        uptr<LaunchCommand> command = app->buildLaunchCommand(0, UString(override), UString(c.extraArgs), c.embedMode);
        ASSERT_NE(command, nullptr);
        EXPECT_TRUE(command->program.endsWith(c.programEnd)) << command->program;
        EXPECT_EQ(command->kind, "url");
        // Comparing what the started program received checks the quoting as well: a wrongly quoted
        // address would arrive as two arguments although the command text looks right.
        const std::vector<Start> starts = browsers->run(*command);
        ASSERT_EQ(starts.size(), 1u) << command->commandLine();
        EXPECT_EQ(starts[0].program, c.started);
        EXPECT_EQ(starts[0].args, c.args);
    }
}

TEST_F(LightAppTest, AStartedWebAppOpensItsPageInTheBrowsersOfThisMachine)
{
    const std::string installDir = (work / "apps/mail").string();
    const struct {
        const char* name;
        std::vector<std::string> installed;
        const char* attributes;
        int embed;
        const char* started;
        std::vector<std::string> args;
    } cases[] = {
        // Embedded, without the browser program: Chromium's own window, with the
        // profile folder of a Chrome page.
        {"embedded in Chromium", {"chromium", "xdg-open"}, R"(browser="chrome")", 1, "chromium",
         {"--user-data-dir=" + installDir + "/cef_cache", kPage}},
        {"handed over to Firefox", {"firefox", "xdg-open"}, R"(browser="firefox")", 0, "firefox", {kPage}},
        // The opener is given the address alone.
        {"handed over to a Chrome that is not installed", {"xdg-open"}, R"(browser="chrome")", 0, "xdg-open",
         {kPage}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(browsers->binFolder());
        fs::create_directories(browsers->binFolder());
        installBrowsers(c.installed);
        // Starts recorded by the case before would otherwise be counted with this one's and break
        // the check for exactly one.
        fs::remove(root / "starts.txt");
        // An installed app has its folder, where its programs start.
        fs::create_directories(installDir);
        uptr<LightApp> app = light(webApp(c.attributes, "embed"));
        // warm() both builds and starts the command, and 1 is its result for success. The started
        // program runs on its own, so its record is waited for rather than read at once.
        EXPECT_EQ(app->warm(0, UString(), UString(), UString(), c.embed), 1) << app->getLastCommand();
        const std::vector<Start> starts = browsers->waitForStarts(1);
        ASSERT_EQ(starts.size(), 1u);
        EXPECT_EQ(starts[0].program, c.started);
        EXPECT_EQ(starts[0].args, c.args);
    }
}

TEST_F(LightAppTest, OnlyWebAddressesReachABrowser)
{
    // With the opener installed, a missing browser cannot be the reason for a null command; the
    // address must be.
    browsers->install("xdg-open");
    for (const char* main : {"file:///etc/passwd", "javascript:alert(1)", "ftp://files.example.test/a",
                             "/usr/bin/xterm", "-e http://x.test/"}) {
        SCOPED_TRACE(main);
        uptr<LightApp> app = light(webApp("", "embed", "", main));
        // The refusal holds whether the page would be embedded, handed over or follow openMode.
        // The last address in the list contains a web address but does not begin with one, so the
        // text is judged as a whole.
        for (int embed : {-1, 0, 1})
            EXPECT_EQ(app->buildLaunchCommand(0, UString(), UString(), embed), nullptr);
    }
    EXPECT_TRUE(browsers->starts().empty());
}

TEST_F(LightAppTest, ThePageAddressTakesTheCallersArgumentsAndTheEntrysParameters)
{
    browsers->install("xdg-open");
    // The caller's text is joined with "?" when the address has none and with "&" when it has. A
    // leading "&" is not doubled, but it does not replace the "?" either, hence p?&a=1. A leading
    // "?" in the entry's text is not doubled. An unknown name in braces, such as {abc}, stays as
    // written, while a known one without a value becomes empty.
    const struct {
        const char* main;
        const char* commandLine;
        const char* override;
        const char* expected;
    } cases[] = {
        {"http://h.test/p", "", "a=1", "http://h.test/p?a=1"},
        {"http://h.test/p?x=0", "", "a=1", "http://h.test/p?x=0&a=1"},
        {"http://h.test/p?x=0", "", "&a=1", "http://h.test/p?x=0&a=1"},
        {"http://h.test/p", "", "&a=1", "http://h.test/p?&a=1"},
        // The entry's parameters follow a "?" of their own, whatever the address holds.
        {"http://h.test/p?x=0", "a=1", "", "http://h.test/p?x=0?a=1"},
        {"http://h.test/p", "?a=1", "", "http://h.test/p?a=1"},
        {"http://h.test/p", "", "", "http://h.test/p"},
        {"http://h.test/p", "k={abc}&l=2", "", "http://h.test/p?k={abc}&l=2"},
        // Nobody is signed in: the user's values are empty.
        {"http://h.test/p?id={userId}", "m={mobile}", "", "http://h.test/p?id=?m="},
        {"https://h.test/a b", "", "q=\"x\"", "https://h.test/a%20b?q=%22x%22"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.main) + " | " + c.commandLine + " | " + c.override);
        uptr<LightApp> app = light(webApp("", "embed", c.commandLine, c.main));
        EXPECT_EQ(address(*app, c.override), c.expected);
    }
}

namespace {

// A signed-in user of the service stand-in, whose answers say whether an address
// belongs to the identity service.
class SignedInLightAppTest : public LightAppTest {
protected:
    void SetUp() override
    {
        LightAppTest::SetUp();
        // The sign-in gives the account whose user id, mobile number and token the tests below
        // look for; one case signs out again.
        ASSERT_TRUE(signInToStandIn(peer));
        recognises(false);
        browsers->install("xdg-open");
    }

    void recognises(bool kvo) { peer.answer("user/iskvo.rest", kvo ? "true" : "false"); }

    ServiceTestPeer peer;
};

} // namespace

TEST_F(SignedInLightAppTest, UserValuesAndFetchedParametersGoInEncodedAndTheMobileOnlyToTrustedHosts)
{
    // The ampersand, equals sign and blank would change the address if they went in raw. They
    // arrive as x%26y%3D1+z, with "+" for the blank, while the caller's own arguments get %20.
    peer.answer("param/ticket", "x&y=1 z");
    const std::string parameters = "u={userId}&m={mobile}&t={" + peer.base("primary") + "/param/ticket}&k={abc}";
    // The number is filled in for the service's own host, for the identity host even when the
    // service does not recognise it, and for a host the service does recognise; in the first case
    // {mobile} becomes empty. The user id goes to all four.
    const struct {
        std::string main;
        bool recognised;
        const char* mobile;
    } cases[] = {
        {"http://pages.example.test/p", false, ""},
        {peer.base("primary") + "/p", false, "13800000000"},
        {"https://id.example.test/desk", false, "13800000000"},
        // A host that the service recognises may have it too; its pages then sign on.
        {"http://erp.example.test/p", true, "13800000000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.main);
        recognises(c.recognised);
        uptr<LightApp> app = light(webApp("", "embed", parameters, c.main));
        uptr<LaunchCommand> command = app->buildLaunchCommand(0, UString(), UString(), 0);
        ASSERT_NE(command, nullptr);
        const std::string page = c.main + "?u=10001&m=" + c.mobile + "&t=x%26y%3D1+z&k={abc}";
        // A recognised page is wrapped in the sign-on address, so it appears there encoded once
        // more: the %26 of the fetched value becomes %2526.
        if (c.recognised)
            EXPECT_NE(command->arguments.str().find(Util::urlEncode(UString(page)).str()), std::string::npos);
        else
            EXPECT_EQ(command->arguments, page);
        EXPECT_EQ(peer.lastRequest("param/ticket").method, "GET");
        // What the log may show of the command holds neither the user's number nor the
        // fetched value nor a token.
        const std::string logged = command->commandLineForLog().str();
        EXPECT_EQ(logged.find("x%26y"), std::string::npos) << logged;
        EXPECT_EQ(logged.find("TGT-demo-token"), std::string::npos) << logged;
        // An empty string is found in every text, so the check makes sense only when a number was
        // filled in.
        if (*c.mobile) {
            EXPECT_EQ(logged.find(c.mobile), std::string::npos) << logged;
        }
    }
}

// Whatever the entry's page, parameters and options hold, and whatever the fetched
// parameters are, the browser gets its own options and exactly one argument more: the
// whole web address of the page.
TEST_F(SignedInLightAppTest, TheBrowserGetsItsOptionsAndOneWebAddress)
{
    // After the fuzzer's first byte: the page address, its parameters, what the
    // parameter server answers, the browser options.
    const std::vector<std::string> fuzzed = test_files::hostileInputs("light-page-argument.bin");
    ASSERT_EQ(fuzzed.size(), 4u);
    const std::string ticket = "t={" + peer.base("primary") + "/param/ticket}";
    // The kept list holds the options that must reach the browser, in order. A word survives only
    // if it starts with a dash and has a name behind it: x&evil=1, "--", "-" and /etc/passwd go,
    // --kiosk stays. Quotes group a word, and an open quote runs to the end, so the text "x
    // --kiosk after an open quote is one word that starts with x and is dropped. Options naming a
    // program to run are dropped whatever their letter case, with one dash or two.
    const struct {
        const char* name;
        std::string main;
        std::string parameters;
        std::string answer;
        std::string options;
        std::vector<std::string> kept;
    } cases[] = {
        {"the fuzzed entry", fuzzed[0].substr(1), fuzzed[1], fuzzed[2], fuzzed[3], {}},
        {"the fuzzed options with a fetched parameter", fuzzed[0].substr(1), ticket, fuzzed[3], fuzzed[3], {}},
        {"a quote left open", kPage, "", "", "--incognito \"--kiosk x", {"--incognito", "--kiosk x"}},
        {"a quote left open before the options", kPage, "", "", "\"x --kiosk", {}},
        {"a second address", kPage, "", "", "https://evil.example.test/ --incognito", {"--incognito"}},
        {"words and the end of the options", kPage, "", "", "x&evil=1 -- --kiosk - /etc/passwd", {"--kiosk"}},
        {"an option with a blank in quotes", kPage, "", "", "\"--lang=en GB\" --incognito",
         {"--lang=en GB", "--incognito"}},
        {"options that start programs",
         kPage, "", "",
         "--renderer-cmd-prefix=\"sh -c x\" --GPU-Launcher=/bin/sh --browser-subprocess-path=/tmp/x "
         "-utility-cmd-prefix=y --kiosk",
         {"--kiosk"}},
        {"a fetched text with quotes and blanks", kPage, ticket, "x\" --evil https://evil.example.test/ \"",
         "--incognito", {"--incognito"}},
    };
    const std::string installDir = (work / "apps/mail").string();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        peer.answer("param/ticket", c.answer);
        for (const bool handedOver : {true, false}) {
            SCOPED_TRACE(handedOver ? "handed over to Chrome" : "in the browser program");
            fs::remove_all(work / "apps");
            fs::remove_all(browsers->binFolder());
            fs::create_directories(browsers->binFolder());
            installBrowsers({"Skiff", "chromium", "xdg-open"});
            uptr<LightApp> app = light(webApp(R"(browser="chrome")", "embed"));
            auto* args = dynamic_cast<LightArgsInfo*>(app->getArgsInfo(0, true));
            ASSERT_NE(args, nullptr);
            // The values are set on the record directly, since fuzzed bytes need not be valid in
            // XML, and parsing could reject or change them before they reach the command.
            args->commandLine = UString(c.parameters);
            args->options = UString(c.options);
            app->getExecuteInfo(0)->main = UString(c.main);
            uptr<LaunchCommand> command = app->buildLaunchCommand(0, UString(), UString(), handedOver ? 0 : 1);
            ASSERT_NE(command, nullptr);
            const std::vector<Start> starts = browsers->run(*command);
            ASSERT_EQ(starts.size(), 1u) << command->commandLine();
            EXPECT_EQ(starts[0].program, handedOver ? "chromium" : "Skiff");
            const std::vector<std::string>& started = starts[0].args;
            ASSERT_FALSE(started.empty());
            EXPECT_EQ(std::vector<std::string>(started.begin(), started.end() - 1), c.kept);
            EXPECT_TRUE(Util::isWebAddress(UString(started.back()))) << started.back();
            // rfind() from position 0 is a starts-with test: parameters may be added behind the
            // page's address, but its front must arrive unchanged.
            EXPECT_EQ(started.back().rfind(c.main, 0), 0u) << started.back();
        }
    }
}

// The service's host is 127.0.0.1: only a page the browser opens there gets the number.
TEST_F(SignedInLightAppTest, TheMobileNumberGoesOnlyToTheHostTheBrowserVisits)
{
    const std::string port = std::to_string(peer.port("primary"));
    // The host is judged as a browser reads it. A backslash counts as a slash, so the third
    // address visits the service's host and the fifth visits the other one. Text before "@" is
    // user information, so the fourth visits the other host too; with ann@ the number is withheld
    // although the host fits. The encoded %40 does not separate anything, and [::1] is a different
    // host even though it is also loopback. The port plays no part: port 9 gets the number like
    // the service's own.
    const struct {
        std::string main;
        bool mobile;
    } cases[] = {
        {"http://127.0.0.1:" + port + "/p?m={mobile}", true},
        {"http://127.0.0.1:9/p?m={mobile}", true},
        {"http://127.0.0.1\\.evil.example/p?m={mobile}", true},
        {"http://127.0.0.1:1@evil.example/p?m={mobile}", false},
        {"http://evil.example\\@127.0.0.1/p?m={mobile}", false},
        {"http://ann@127.0.0.1:" + port + "/p?m={mobile}", false},
        {"http://127.0.0.1%40evil.example/p?m={mobile}", false},
        {"http://[::1]:" + port + "/p?m={mobile}", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.main);
        uptr<LightApp> app = light(webApp("", "embed", "", c.main));
        uptr<LaunchCommand> command = app->buildLaunchCommand(0, UString(), UString(), 0);
        ASSERT_NE(command, nullptr);
        EXPECT_EQ(command->arguments.str().find("13800000000") != std::string::npos, c.mobile) << command->arguments;
    }
}

TEST_F(SignedInLightAppTest, AParameterWhoseServerDoesNotAnswerIsEmptyAndLogged)
{
    // Capturing starts before the command is built, because the failure is logged while the
    // parameters are fetched.
    LogCapture capture;
    peer.answer("param/ticket", "t-1");
    // Nothing listens on port 1: the request fails at once.
    const std::string parameters = "a={" + peer.base("primary") + "/param/ticket}&b={http://127.0.0.1:1/param}";
    uptr<LightApp> app = light(webApp("", "embed", parameters, "http://pages.example.test/p"));
    uptr<LaunchCommand> command = app->buildLaunchCommand(0, UString(), UString(), 0);
    ASSERT_NE(command, nullptr);
    // A failed fetch does not stop the launch: its name stays with an empty value, and the
    // parameter fetched before it is unaffected.
    EXPECT_EQ(command->arguments, "http://pages.example.test/p?a=t-1&b=");
    const PeerRequest fetch = peer.lastRequest("param/ticket");
    EXPECT_EQ(fetch.method, "GET");
    EXPECT_NE(fetch.contentType.find("application/json;charset=UTF-8"), std::string::npos) << fetch.contentType;
    const std::string log = capture.text();
    EXPECT_NE(log.find("start get push server failed."), std::string::npos) << log;
}

TEST_F(SignedInLightAppTest, SingleSignOnWrapsThePageForAppsOfTheIdentityService)
{
    // The page goes into the service parameter encoded, so its own slashes and separators cannot
    // end the value; the account's token follows as a parameter of the sign-on address.
    const std::string signOn = "https://id.example.test/kvo/cas/login?sysid=kvo&service="
        + Util::urlEncode(UString(kPage)).str() + "&token=TGT-demo-token";
    // One of three marks is enough: kvo on the app, sso true, or a codebase the service
    // recognises; sso false does not cancel the last. Without a signed-in user the sso mark has no
    // effect, as there is no token to send.
    const struct {
        const char* name;
        const char* more;
        bool recognised;
        bool signedIn;
        bool wrapped;
    } cases[] = {
        {"an app of the identity service", "", false, true, true},
        {"an app marked for sign-on", "<sso>true</sso>", false, true, true},
        {"a codebase the service recognises", "<sso>false</sso>", true, true, true},
        {"any other app", "<sso>false</sso>", false, true, false},
        {"marked, but nobody signed in", "<sso>true</sso>", false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        recognises(c.recognised);
        // Nothing in the loop signs in again, so a case without a user has to stay the last one.
        if (!c.signedIn)
            ServerInvoker::getInstance()->clearAccount();
        // The case is picked by its name, so renaming it in the table also means changing this
        // text.
        const bool kvo = std::string(c.name) == "an app of the identity service";
        std::string text = webApp("", "embed", "", kPage, c.more);
        if (kvo)
            text.replace(text.find("<app "), 5, "<app kvo=\"true\" ");
        uptr<LightApp> app = light(text);
        EXPECT_EQ(address(*app), c.wrapped ? signOn : kPage);
        // The launch address and the one from getSsoUrl() must agree on when to wrap.
        EXPECT_EQ(app->getSsoUrl(UString(kPage)), c.wrapped ? signOn : kPage);
    }
}

TEST_F(LightAppTest, TheLaunchArgumentsReadFromTheUrlEntry)
{
    // The browser name is lower-cased. When supports is given and lacks the browser, the browser
    // comes from the list: edge with "ie" becomes ie, while ie with "chrome,ie" stays. useFlash is
    // off for "0" and on for "yes". Options alone make no record, so record is false there and the
    // remaining columns are not looked at.
    const struct {
        const char* attributes;
        const char* commandLine;
        bool record;
        const char* browser;
        bool useFlash;
    } cases[] = {
        {R"(browser="IE" supports=",chrome,")", "", true, "chrome", false},
        {R"(browser="edge" supports="ie")", "", true, "ie", false},
        {R"(browser="ie" supports="chrome,ie")", "", true, "ie", false},
        {R"(useFlash="0")", "a=1", true, "", false},
        {R"(useFlash="yes")", "a=1", true, "", true},
        {R"(options="--x")", "", false, "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.attributes);
        uptr<LightApp> app = light(webApp(c.attributes, "embed", c.commandLine));
        auto* args = dynamic_cast<LightArgsInfo*>(app->getArgsInfo(0, false));
        ASSERT_EQ(args != nullptr, c.record);
        if (!args)
            continue;
        EXPECT_EQ(args->browser, c.browser);
        EXPECT_EQ(args->useFlash, c.useFlash);
        EXPECT_EQ(args->commandLine, c.commandLine);
    }
    // The supports list loses the commas at its ends.
    uptr<LightApp> app = light(webApp(R"(browser="ie" supports=",chrome,")"));
    EXPECT_EQ(dynamic_cast<LightArgsInfo*>(app->getArgsInfo(0, false))->supports, "chrome");
    // An entry without arguments gets an empty web record when asked to.
    uptr<LightApp> bare = light(webApp(""));
    EXPECT_EQ(bare->getArgsInfo(0, false), nullptr);
    EXPECT_NE(dynamic_cast<LightArgsInfo*>(bare->getArgsInfo(0, true)), nullptr);
    EXPECT_EQ(bare->getCategory(), "LIGHT");
    EXPECT_EQ(bare->getIconName(), "icon_light");
}

TEST_F(LightAppTest, TheLaunchArgumentsSurviveSavingAndCopying)
{
    // Each field checked below gets a value other than empty or false, so one lost on the way
    // shows up.
    uptr<LightApp> app = light(webApp(
        R"(browser="chrome" options="--incognito" version="9" compatibleMode="ie=8" trustedSite="t" supports="chrome" useFlash="true")",
        "embed", "a=1&b={userId}"));
    uptr<UXmlDocument> document = UXmlDocument::create();
    UXmlNode* root = document->getRoot(true, UString("app"));
    ASSERT_TRUE(app->save(root));
    UXmlNode* url = root->getChild(UString("start/profile/url"), false);
    ASSERT_NE(url, nullptr);
    EXPECT_EQ(url->getAttribute(UString("useFlash")).toString(), "true");
    // Reading into an app without entries makes sure that the values come from the saved tree
    // alone.
    uptr<LightApp> reread = light("<app/>");
    ASSERT_TRUE(reread->load(root));
    auto* args = dynamic_cast<LightArgsInfo*>(reread->getArgsInfo(0, false));
    ASSERT_NE(args, nullptr);
    EXPECT_EQ(args->browser, "chrome");
    EXPECT_EQ(args->options, "--incognito");
    EXPECT_EQ(args->version, "9");
    EXPECT_EQ(args->compatibleMode, "ie=8");
    EXPECT_EQ(args->trustedSite, "t");
    EXPECT_EQ(args->supports, "chrome");
    EXPECT_TRUE(args->useFlash);
    EXPECT_EQ(args->commandLine, "a=1&b={userId}");

    // Copying takes the arguments but not their version and supports.
    uptr<LightApp> copy = light(webApp(""));
    // The copy starts without a launch record, so copyProperties() has to create one, and what is
    // found in it afterwards came from the source.
    copy->copyProperties(app.get());
    auto* copied = dynamic_cast<LightArgsInfo*>(copy->getArgsInfo(0, false));
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(copied->browser, "chrome");
    EXPECT_EQ(copied->compatibleMode, "ie=8");
    EXPECT_EQ(copied->commandLine, "a=1&b={userId}");
    EXPECT_TRUE(copied->useFlash);
    EXPECT_TRUE(copied->version.isEmpty());
    EXPECT_TRUE(copied->supports.isEmpty());
}

TEST_F(LightAppTest, TheFlashEditionIsForEmbeddedPages)
{
    // Passing true leaves out the browser test only. For ie with Flash on an embedded page the
    // answer is no with false and yes with true; with disembed, without the flag, or without a
    // record it stays no either way.
    const struct {
        const char* attributes;
        const char* openMode;
        bool needed;
        bool ignoringBrowser;
    } cases[] = {
        {R"(browser="chrome" useFlash="true")", "embed", true, true},
        // Without a browser or a command line the entry keeps no arguments at all.
        {R"(useFlash="true")", "embed", false, false},
        {R"(browser="ie" useFlash="true")", "embed", false, true},
        {R"(browser="ie" useFlash="true")", "disembed", false, false},
        {R"(browser="chrome")", "embed", false, false},
        {"", "embed", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.attributes) + " " + c.openMode);
        uptr<LightApp> app = light(webApp(c.attributes, c.openMode));
        EXPECT_EQ(app->usesFlashBrowser(false), c.needed);
        EXPECT_EQ(app->usesFlashBrowser(true), c.ignoringBrowser);
    }
}

TEST_F(LightAppTest, ClearingTheCacheEmptiesTheAppsBrowserFolder)
{
    // Without Flash the cache lies in the work folder's temp, in a subfolder named after the app's
    // id. The neighbour's folder must survive, and the app's own folder stays in place, only
    // emptied.
    const fs::path shared = work / "temp/cef_cache/mail";
    const fs::path other = work / "temp/cef_cache/other";
    test_files::writeBytes(shared / "Cookies", "c");
    test_files::writeBytes(shared / "Cache/data_1", "d");
    test_files::writeBytes(other / "Cookies", "keep");
    uptr<LightApp> app = light(webApp(""));
    EXPECT_TRUE(app->clearCache());
    EXPECT_TRUE(fs::exists(shared));
    EXPECT_TRUE(fs::is_empty(shared));
    EXPECT_TRUE(fs::exists(other / "Cookies"));

    // The Flash edition keeps its cache in the app's own folder.
    const fs::path own = work / "apps/mail/cef_cache";
    test_files::writeBytes(own / "Cookies", "c");
    uptr<LightApp> flash = light(webApp(R"(browser="chrome" useFlash="true")"));
    EXPECT_TRUE(flash->clearCache());
    EXPECT_TRUE(fs::exists(own) && fs::is_empty(own));

    // No entry for this system: nothing to clear.
    uptr<LightApp> none = light("<app><id>none</id><category>LIGHT</category></app>");
    EXPECT_FALSE(none->clearCache());
}

namespace {

class ChromeRuntimeTest : public LightAppTest {
protected:
    void SetUp() override
    {
        LightAppTest::SetUp();
        ASSERT_TRUE(peer.ok());
        ServerInvoker::getInstance()->setCloudUrl(UString(peer.base("primary")));
    }
    void manifest(const std::string& text) { peer.answer("fileget/commonresource/chrome/chrome.xml", text); }

    ServiceTestPeer peer;
};

} // namespace

TEST_F(ChromeRuntimeTest, TheManifestNamesTheVersionAndTheLastArchiveForThisWidth)
{
    const bool wide = osInfo && osInfo->is64Bit();
    const std::string fallback = std::string(ServerInvoker::kSecondCloudUrl) + "/fileget/commonresource/chrome/"
        + (wide ? "chrome-linux64.zip" : "chrome-linux32.zip");
    // With two resource entries the last one wins. A manifest with a version but no resource
    // returns false and fills in version 51 with the fallback archive; one without a version, or
    // that is no XML, also returns false but leaves both values alone. A resource without any
    // address still counts as success and gives an empty address.
    const struct {
        const char* name;
        std::string text;
        bool result;
        std::string version;
        std::string address;
    } cases[] = {
        {"two archives", R"(<m><chrome><version>88</version><resource href="a32" href2="a64"/>)"
                         R"(<resource href="b32" href2="b64"/></chrome></m>)",
         true, "88", wide ? "b64" : "b32"},
        {"no archive for this width", R"(<m><chrome><version>88</version><resource/></chrome></m>)", true, "88", ""},
        {"no archive", R"(<m><chrome><version>88</version></chrome></m>)", false, "51", fallback},
        {"no version", R"(<m><chrome><resource href="a" href2="a"/></chrome></m>)", false, "kept", "kept"},
        {"not XML", "<m><chrome>", false, "kept", "kept"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        manifest(c.text);
        UString version("kept"), address("kept");
        EXPECT_EQ(AppManager::getChromeRuntimeInfo(version, address), c.result);
        EXPECT_EQ(version, c.version);
        EXPECT_EQ(address, c.address);
    }
    // A failed request ends like a manifest without an archive: the result is false, yet both
    // outputs hold the fallback. So false alone does not tell a caller whether the values were
    // set.
    peer.fail("primary", "status", "path=fileget/commonresource/chrome/chrome.xml status=404");
    UString version, address;
    EXPECT_FALSE(AppManager::getChromeRuntimeInfo(version, address));
    EXPECT_EQ(version, "51");
    EXPECT_EQ(address, fallback);
}

// The install names the runtime's download after the version and the archive, and its
// setup folder after the archive: a manifest whose names are no plain file names
// ("c-../x.zip", ".") gives nothing, and no install takes them.
TEST_F(ChromeRuntimeTest, AManifestWhoseNamesAreNoFileNamesIsRefused)
{
    // After the fuzzer's first byte.
    const std::string version = test_files::hostileInputs("release-chrome-version.bin")[0].substr(1);
    const std::string setup = test_files::hostileInputs("release-chrome-setup.bin")[0].substr(1);
    // The number goes in unescaped, so &#10; is read by the XML parser as a real line break. The
    // same address stands for both widths, which makes the cases independent of the machine.
    const auto withEntry = [](const std::string& number, const std::string& address) {
        return "<m><chrome><version>" + number + "</version><resource href=\"" + address + "\" href2=\"" + address
            + "\"/></chrome></m>";
    };
    // The last segment of the address has to serve as a file name: an address ending in a slash
    // leaves it empty, and one ending in /. leaves just a dot. The version enters a file name too,
    // so a slash, a backslash or a line break in it is refused.
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"a version that climbs out", version},
        {"an archive address ending in /..", setup},
        {"a version with a slash", withEntry("8/8", "http://f.test/c.zip")},
        {"a version with a backslash", withEntry("8\\8", "http://f.test/c.zip")},
        {"a version with a line break", withEntry("8&#10;8", "http://f.test/c.zip")},
        {"an archive address ending in /", withEntry("88", "http://f.test/")},
        {"an archive address ending in /.", withEntry("88", "http://f.test/.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        manifest(c.text);
        UString kept("kept"), address("kept");
        EXPECT_FALSE(AppManager::getChromeRuntimeInfo(kept, address));
        EXPECT_EQ(kept, "kept");
        EXPECT_EQ(address, "kept");

        // A web app that asks for Chrome keeps the runtime record its descriptor gave.
        uptr<App> owned = app_test::appFromText(webApp(R"(browser="chrome")", "embed", "", kPage,
                                                       R"(<resources><chrome href="http://old.test/c40.zip" version="40"/></resources>)"),
                                                "LightApp");
        // The raw pointer is taken while owned still holds the app, because addApp() is then
        // handed the owner; the rest of the round reaches the app through this pointer.
        App* app = owned.get();
        ASSERT_TRUE(AppManager::getInstance()->addApp(owned, true));
        app->setAttribute(UString("installParams"), UValue("openby=chrome"));
        AppInstaller installer(app, nullptr);
        EXPECT_TRUE(installer.installIcons());
        for (const DownloadItem& resource : installer.getResources()) {
            EXPECT_TRUE(Util::isPlainFileName(resource.fileName)) << resource.fileName;
            EXPECT_TRUE(Util::isPlainFileName(resource.setupName)) << resource.setupName;
        }
        // The two installers differ here: the normal one succeeds without the new runtime, while
        // the offline one, left with nothing to fetch, reports failure.
        OfflineChromeInstaller offline(app, nullptr);
        EXPECT_FALSE(offline.installIcons());
        EXPECT_TRUE(offline.getResources().empty());
        // Each round adds an app with the id mail, so it is taken out again before the next one.
        EXPECT_TRUE(AppManager::getInstance()->removeApp(UString("mail")));
    }
}

TEST_F(ChromeRuntimeTest, ChoosingChromeBringsTheRuntimeResourceAndLeavingItDropsIt)
{
    manifest(R"(<m><chrome><version>88</version><resource href="https://f.test/c.zip" href2="https://f.test/c.zip"/></chrome></m>)");
    uptr<LightApp> app = light(webApp(R"(browser="ie")", "embed", "",
                                      kPage, "<resources><jar href=\"a.jar\"/></resources>"));
    // Setting the attribute records the choice; applyBrowser() is what carries it into the launch
    // record and the resource list, so both calls are needed.
    app->setAttribute(UString("browser"), UValue("chrome"));
    app->applyBrowser();
    // The runtime goes behind the jar already there, so it is looked up at index 1; the count is
    // asserted first because the indexing depends on it.
    ASSERT_EQ(app->getResources().size(), 2u);
    const ResourceEntry& chrome = *app->getResources()[1];
    EXPECT_EQ(chrome.kind, "chrome");
    EXPECT_EQ(chrome.version, "88");
    EXPECT_EQ(chrome.href, "https://f.test/c.zip");
    EXPECT_TRUE(chrome.sharable && chrome.optional);
    EXPECT_EQ(dynamic_cast<LightArgsInfo*>(app->getArgsInfo(0, false))->browser, "chrome");

    // Chosen again: still one runtime entry.
    app->applyBrowser();
    EXPECT_EQ(app->getResources().size(), 2u);

    app->setAttribute(UString("browser"), UValue("edge"));
    app->applyBrowser();
    // Leaving Chrome removes just the chrome entry; the jar from the descriptor has to remain.
    ASSERT_EQ(app->getResources().size(), 1u);
    EXPECT_EQ(app->getResources()[0]->kind, "jar");
    EXPECT_EQ(dynamic_cast<LightArgsInfo*>(app->getArgsInfo(0, false))->browser, "edge");
}
