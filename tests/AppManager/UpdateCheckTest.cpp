// The update check of one installed app against its server (the HTTP stand-in serving
// a folder the test fills, with Last-Modified from each file's time): the server
// descriptor's version, the resource times, the browser runtime (the service
// stand-in's manifest; the machine's browsers chosen through stand-ins on PATH), the
// descriptor's time, what is asked of the server, and when the server's descriptor
// becomes the app's "app.esc".
#include "AppManager.h"

#include "App.h"
#include "AppTestSupport.h"
#include "BrowserStandIns.h"
#include "CatalogueTestSupport.h"
#include "ServerInvoker.h"
#include "ServiceTestPeer.h"
#include "TestFiles.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using catalogue_test::DescriptorServer;

namespace {

// The time of the server's files: 2023-11-14 22:13:20 UTC.
constexpr std::time_t kServerTime = 1700000000;

// The file clock may count from another epoch than the system clock, so the seconds are converted
// and not just cast.
void setFileTime(const fs::path& path, std::time_t seconds)
{
    fs::last_write_time(path, fs::file_time_type::clock::from_sys(std::chrono::system_clock::from_time_t(seconds)));
}

// The search goes on behind the inserted text, so a `to` that contains `from` is not replaced
// again. `from` must not be empty, as an empty string is found at every position and the loop
// would not end. Text without a match comes back unchanged.
std::string replaced(std::string text, const std::string& from, const std::string& to)
{
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// The descriptor of app `id` at `version`, its resources below the codebase; `mark`
// tells the local copy from the server's.
std::string ledgerDescriptor(const std::string& id, const std::string& version, const std::string& codebase,
                             bool byVersion, const std::string& mark, const std::string& resources)
{
    // The mark is an XML comment: it changes the bytes of the file but nothing the check compares.
    // Reading app.esc afterwards therefore shows whether the local or the server's copy is there.
    return catalogue_test::descriptor(id,
                                      "  <!-- " + mark + " -->\n  <version>" + version
                                          + "</version>\n  <resources><jar href=\"a.jar\"/><jar href=\"b.jar\"/>"
                                          + resources + "</resources>\n",
                                      " codebase=\"" + codebase + "\" byversion=\"" + (byVersion ? "true" : "false")
                                          + "\"");
}

// Holds what the checks depend on: a file server, a service with the browser manifest, the
// browsers of the machine and the time zone. Tests list the app through listLedger, run
// checkAppUpdate and then compare the app's fields, its folder and the requests the servers
// logged.
class UpdateCheck : public app_test::WorkFolderTest {
protected:
    void SetUp() override
    {
        WorkFolderTest::SetUp();
        const char* zone = std::getenv("TZ");
        // Copied at once, because the pointer from getenv may no longer hold after the setenv
        // below.
        oldZone = zone ? zone : "";
        // An unset TZ and an empty one are different settings, so the text alone is not enough to
        // restore it.
        hadZone = zone != nullptr;
        // The labels expected in the tests, such as "2023-11-14 22:13:20", are written in UTC and
        // would shift with the machine's zone.
        setenv("TZ", "UTC", 1);
        tzset();
        browsers = std::make_unique<browser_test::BrowserStandIns>(root / "machine");
        ASSERT_TRUE(server.ok());
        ASSERT_TRUE(service.ok());
        ServerInvoker::getInstance()->setCloudUrl(UString(service.base("primary")));
        // The service offers version 88. Against it an installed runtime of version 50 is out of
        // date and one of 88.1 is not.
        service.answer("fileget/commonresource/chrome/chrome.xml",
                       R"(<m><chrome><version>88</version><resource href="http://f.test/c.zip" )"
                       R"(href2="http://f.test/c.zip"/></chrome></m>)");
    }
    void TearDown() override
    {
        browsers.reset();
        if (hadZone)
            setenv("TZ", oldZone.c_str(), 1);
        else
            unsetenv("TZ");
        // The C library takes up the restored zone only with this call.
        tzset();
        WorkFolderTest::TearDown();
    }

    fs::path appFolder() const { return work / "apps/ledger"; }

    // Lists the app "ledger" from the local descriptor text, with its address and Status.
    App* listLedger(const std::string& descriptor, const std::string& address, int status)
    {
        uptr<App> app = manager()->createAppFromXml(UString(descriptor));
        EXPECT_TRUE(app);
        if (!app)
            return nullptr;
        app->setAddress(UString(address));
        app->setStatus(status);
        // Taken before addApp is given the pointer, which need not hold the app afterwards. The
        // caller gets a plain pointer for looking at the listed app and must not delete it.
        App* listed = app.get();
        EXPECT_TRUE(manager()->addApp(app, false));
        return listed;
    }

    // Requests to the file server since `from`, with the case's folder as "{c}".
    std::vector<std::string> requestsSince(size_t from, const std::string& folder) const
    {
        // `from` is an index into the server's whole log, taken by the caller just before the
        // check.
        const std::vector<std::string> all = server.targets();
        std::vector<std::string> lines;
        const std::string own = "/files/" + folder;
        for (size_t i = from; i < all.size(); ++i) {
            // The trailing slash keeps folder c1 from matching inside the path of c10.
            std::string line = replaced(all[i], own + "/", "/files/{c}/");
            // Handles a request for the folder itself, which has no slash after it: "GET
            // /files/c0" becomes "GET /files/{c}". The size is tested first because the
            // subtraction is unsigned and would wrap for a shorter line.
            if (line.size() >= own.size() && line.compare(line.size() - own.size(), own.size(), own) == 0)
                line.replace(line.size() - own.size(), own.size(), "/files/{c}");
            lines.push_back(line);
        }
        return lines;
    }

    // The service's log covers the whole test, so a caller compares the counts from before and
    // after a check.
    size_t manifestRequests()
    {
        size_t count = 0;
        for (const std::string& line : service.log())
            count += line.find("chrome.xml") != std::string::npos;
        return count;
    }

    DescriptorServer server;
    ServiceTestPeer service;
    std::unique_ptr<browser_test::BrowserStandIns> browsers;

private:
    std::string oldZone;
    bool hadZone = false;
};

} // namespace

// Each row names only what differs from an idle app of version 1.0 whose files match the server's.
// By version, the descriptor is fetched first and any other version ends the check, even the older
// 0.9. By time, the resources are asked first and the descriptor's header last. The browser
// manifest is asked for only if the app lists such a runtime and the machine has no browser.
TEST_F(UpdateCheck, EachStepDecidesInTurnAndAsksOnlyWhatItNeeds)
{
    const std::string get = "GET /files/{c}/app.esc";
    const std::string headA = "HEAD /files/{c}/a.jar";
    const std::string headB = "HEAD /files/{c}/b.jar";
    const std::string headEsc = "HEAD /files/{c}/app.esc";
    const struct {
        const char* name;
        // With bit 2 set the check answers true without a request, also in 0x102. With 0x100 alone
        // it answers false, again without one.
        int status = 0;
        bool byVersion = true;
        // After the case folder's address: "", "/", "/other.esc".
        const char* addressTail = "";
        // The server's descriptor: a version of the app, "page" (no descriptor),
        // "other" (another app's), "" (none).
        const char* server = "1.0";
        // The name under which the server holds the descriptor. If the address names that file
        // itself, the check by version tries app.esc below the address first and then the address
        // as it stands.
        const char* serverFile = "app.esc";
        // Seconds added to the time of the server's descriptor. In a check by time one second is
        // enough for an update, while resources are given more room: 999 seconds apart still
        // counts as the same file and 1000 does not.
        long long serverEscOffset = 0;
        // Without the local file there is no time to compare with, so a check by time reports an
        // update.
        bool localEsc = true;
        // The local b.jar: seconds from the server's time, or missing.
        long long localBOffset = 0;
        bool localBMissing = false;
        const char* moreResources = "";
        bool browserOnPath = false;
        bool silent = false;

        bool result = false;
        // A found update leaves 2 here; otherwise the status stays what it was.
        int statusAfter = 0;
        const char* latest = "";
        // The requests in the exact order expected, so an extra or an early one fails the row too.
        // Left empty, it demands that the file server logged none.
        std::vector<std::string> requests = {};
        // True only in rows checked by version that end without an update and whose server sent
        // this app's own descriptor. A page, another app's descriptor or a check by time leaves
        // the local file as it was.
        bool escFromServer = false;
        bool manifestAsked = false;
    } cases[] = {
        {.name = "pending: no request", .status = 2, .server = "2.0", .result = true, .statusAfter = 2},
        {.name = "pending among other bits: no request", .status = 0x102, .result = true, .statusAfter = 0x102},
        {.name = "busy: no request", .status = 0x100, .server = "2.0", .statusAfter = 0x100},
        {.name = "same version, same files: the server's descriptor is taken",
         .requests = {get, headA, headB},
         .escFromServer = true},
        {.name = "newer version", .server = "2.0", .result = true, .statusAfter = 2, .latest = "2.0", .requests = {get}},
        {.name = "older version", .server = "0.9", .result = true, .statusAfter = 2, .latest = "0.9", .requests = {get}},
        {.name = "a resource 999 s apart",
         .localBOffset = 999,
         .requests = {get, headA, headB},
         .escFromServer = true},
        {.name = "a resource 1000 s apart",
         .localBOffset = -1000,
         .result = true,
         .statusAfter = 2,
         .latest = "2023-11-14 22:13:20",
         .requests = {get, headA, headB}},
        {.name = "a missing local resource",
         .localBMissing = true,
         .result = true,
         .statusAfter = 2,
         .latest = "2023-11-14 22:13:20",
         .requests = {get, headA, headB}},
        {.name = "a resource without a plain name is left out",
         .moreResources = R"(<jar href="c.jar" file="../c.jar"/>)",
         .requests = {get, headA, headB},
         .escFromServer = true},
        {.name = "by time, same descriptor time", .byVersion = false, .requests = {headA, headB, headEsc}},
        {.name = "by time, a descriptor one second newer",
         .byVersion = false,
         .serverEscOffset = 1,
         .result = true,
         .statusAfter = 2,
         .latest = "2023-11-14 22:13:21",
         .requests = {headA, headB, headEsc}},
        {.name = "by time, no local app.esc",
         .byVersion = false,
         .localEsc = false,
         .result = true,
         .statusAfter = 2,
         .latest = "2023-11-14 22:13:20",
         .requests = {headA, headB, headEsc}},
        {.name = "an address ending in '/'",
         .addressTail = "/",
         .requests = {get, headA, headB},
         .escFromServer = true},
        {.name = "by time, an address ending in '/'",
         .byVersion = false,
         .addressTail = "/",
         .requests = {headA, headB, headEsc}},
        {.name = "a descriptor of another name",
         .addressTail = "/other.esc",
         .serverFile = "other.esc",
         .requests = {"GET /files/{c}/other.esc/app.esc", "GET /files/{c}/other.esc", headA, headB},
         .escFromServer = true},
        {.name = "by time, a descriptor of another name",
         .byVersion = false,
         .addressTail = "/other.esc",
         .serverFile = "other.esc",
         .requests = {headA, headB, "HEAD /files/{c}/other.esc"}},
        {.name = "a browser runtime without a browser on the machine",
         .moreResources = R"(<chrome href="http://f.test/c.zip" version="50"/>)",
         .result = true,
         .statusAfter = 2,
         .latest = "88",
         .requests = {get, headA, headB},
         .manifestAsked = true},
        {.name = "a browser runtime as new as the service's",
         .moreResources = R"(<chrome href="http://f.test/c.zip" version="88.1"/>)",
         .requests = {get, headA, headB},
         .escFromServer = true,
         .manifestAsked = true},
        {.name = "a browser runtime with a browser on the machine",
         .moreResources = R"(<chrome href="http://f.test/c.zip" version="50"/>)",
         .browserOnPath = true,
         .requests = {get, headA, headB},
         .escFromServer = true},
        {.name = "a page that is no descriptor",
         .server = "page",
         .requests = {get, "GET /files/{c}", headA, headB}},
        {.name = "another app's descriptor of the same version", .server = "other", .requests = {get, headA, headB}},
        {.name = "no descriptor on the server", .server = "", .requests = {get, "GET /files/{c}", headA, headB}},
        {.name = "a silent server", .silent = true},
        {.name = "by time, a silent server", .byVersion = false, .silent = true},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A folder for each row, c0, c1 and so on, keeps files put for one row from answering the
        // requests of another.
        const std::string folder = "c" + std::to_string(index++);
        // The base is used for both the address and the codebase, so in the silent rows the
        // descriptor and the resources are asked of the same silent place.
        const std::string base = c.silent ? server.silentBase() + "/" + folder : server.url(folder);
        const std::string address = base + c.addressTail;

        // The server: the descriptor and the two resources, all of the same time.
        std::string serverText;
        if (std::string(c.server) == "page")
            serverText = "<html><body>Welcome</body></html>";
        else if (std::string(c.server) == "other")
            serverText = ledgerDescriptor("other", "1.0", base, c.byVersion, "server", c.moreResources);
        else if (*c.server)
            serverText = ledgerDescriptor("ledger", c.server, base, c.byVersion, "server", c.moreResources);
        // An empty text stands for a server without a descriptor, so no file is put at all.
        if (!serverText.empty()) {
            server.put(folder + "/" + c.serverFile, serverText);
            // The time is set after the file is written, since writing gives it the present time.
            server.setTime(folder + "/" + c.serverFile, kServerTime + c.serverEscOffset);
        }
        for (const char* name : {"a.jar", "b.jar"}) {
            server.put(folder + "/" + name, name);
            server.setTime(folder + "/" + name, kServerTime);
        }

        // The installed app.
        fs::remove_all(appFolder());
        fs::create_directories(appFolder());
        const std::string localText = ledgerDescriptor("ledger", "1.0", base, c.byVersion, "local", c.moreResources);
        // The app is listed from this text in either case; only the file on the disk is left out.
        if (c.localEsc) {
            test_files::writeBytes(appFolder() / "app.esc", localText);
            setFileTime(appFolder() / "app.esc", kServerTime);
        }
        test_files::writeBytes(appFolder() / "a.jar", "a.jar");
        setFileTime(appFolder() / "a.jar", kServerTime);
        if (!c.localBMissing) {
            test_files::writeBytes(appFolder() / "b.jar", "b.jar");
            setFileTime(appFolder() / "b.jar", kServerTime + c.localBOffset);
        }
        // Takes away the browser an earlier row may have installed. Removing a file that is not
        // there is no error.
        fs::remove(fs::path(browsers->binFolder()) / "chromium");
        if (c.browserOnPath)
            browsers->install("chromium");

        App* app = listLedger(localText, address, c.status);
        ASSERT_NE(app, nullptr);
        // Both counts are taken after the app is listed, so only what the check itself asks is
        // compared.
        const size_t requestsBefore = server.targets().size();
        const size_t manifestsBefore = manifestRequests();

        EXPECT_EQ(manager()->checkAppUpdate(UString("ledger")), c.result);

        EXPECT_EQ(app->getStatus(), c.statusAfter);
        EXPECT_EQ(app->getLatestVer(), c.latest);
        EXPECT_EQ(requestsSince(requestsBefore, folder), c.requests);
        EXPECT_EQ(manifestRequests() > manifestsBefore, c.manifestAsked);
        // The bytes are compared, so the mark in the descriptor decides which copy is there. With
        // no local file and none taken over, the check must not have created one.
        if (c.localEsc || c.escFromServer)
            EXPECT_EQ(test_files::readBytes(appFolder() / "app.esc"), c.escFromServer ? serverText : localText);
        else
            EXPECT_FALSE(fs::exists(appFolder() / "app.esc"));

        // The next row lists an app of the same id, so this one has to go first.
        EXPECT_TRUE(manager()->removeApp(UString("ledger")));
    }
}

// A server that dates its files past what a time can hold (the year 99999) names no
// time: no newer descriptor or resource, no update, and no label made of a wrapped time.
TEST_F(UpdateCheck, ADescriptorTimeOutOfRangeIsNoUpdate)
{
    // The server's descriptor, then the date of its answer; and a date whose time, made
    // 100 ns units in 64 bits, would wrap round to one of some year after 2500.
    const std::vector<std::string> answer = test_files::hostileInputs("appupdate-far-date.bin");
    ASSERT_EQ(answer.size(), 2u);
    // The year 61000 lies about 1.86e12 seconds after 1970, which is 1.86e19 units of 100 ns,
    // while 64 bits end near 1.84e19. The rest is about 1.8e10 seconds or 575 years, a date around
    // 2544. That is later than kServerTime and would pass for a newer file.
    const std::string wrapping = "Mon, 01 Jan 61000 00:00:00 GMT";
    const struct {
        const char* name;
        std::string date;
        std::vector<std::string> dated; // the server's files that carry the date
    } cases[] = {
        {"the descriptor", answer[1], {"app.esc"}},
        {"the resources", answer[1], {"a.jar", "b.jar"}},
        {"all of them", answer[1], {"app.esc", "a.jar", "b.jar"}},
        {"the descriptor, a wrapping date", wrapping, {"app.esc"}},
        {"the resources, a wrapping date", wrapping, {"a.jar", "b.jar"}},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = "far" + std::to_string(index++);
        server.put(folder + "/app.esc", answer[0].substr(1));
        for (const char* name : {"a.jar", "b.jar"}) {
            server.put(folder + "/" + name, name);
            server.setTime(folder + "/" + name, kServerTime);
        }
        // All three files first get the time of the local ones. The date given to the chosen files
        // below is then the only difference that could lead to an update.
        server.setTime(folder + "/app.esc", kServerTime);
        for (const std::string& name : c.dated)
            server.put(folder + "/" + name + ".date", c.date + "\n");

        fs::remove_all(appFolder());
        fs::create_directories(appFolder());
        // The app is checked by time, so the dates of the resources and of the descriptor all come
        // into play.
        const std::string localText = ledgerDescriptor("ledger", "1.0", server.url(folder), false, "local", "");
        test_files::writeBytes(appFolder() / "app.esc", localText);
        setFileTime(appFolder() / "app.esc", kServerTime);
        for (const char* name : {"a.jar", "b.jar"}) {
            test_files::writeBytes(appFolder() / name, name);
            setFileTime(appFolder() / name, kServerTime);
        }
        App* app = listLedger(localText, server.url(folder), 0);
        ASSERT_NE(app, nullptr);
        // The far date must leave no trace: no result, no pending status and no label.
        EXPECT_FALSE(manager()->checkAppUpdate(UString("ledger")));
        EXPECT_EQ(app->getStatus(), 0);
        EXPECT_EQ(app->getLatestVer(), "");
        EXPECT_TRUE(manager()->removeApp(UString("ledger")));
    }
}

// Version 2.0 waits on the server from the start, so the refusals come from the missing listing
// and from the closing, not from a lack of updates. The last check, on the same app and server,
// proves it.
TEST_F(UpdateCheck, AnAppNotListedOrWhileTheProgramClosesIsNotChecked)
{
    EXPECT_FALSE(manager()->checkAppUpdate(UString("ledger")));
    server.put("c/app.esc", ledgerDescriptor("ledger", "2.0", server.url("c"), true, "server", ""));
    App* app = listLedger(ledgerDescriptor("ledger", "1.0", server.url("c"), true, "local", ""), server.url("c"), 0);
    ASSERT_NE(app, nullptr);
    manager()->exiting = true;
    EXPECT_FALSE(manager()->checkAppUpdate(UString("ledger")));
    manager()->exiting = false;
    // Neither refused check may have reached the server; both have to stop before their first
    // request.
    EXPECT_TRUE(server.targets().empty());
    EXPECT_EQ(app->getStatus(), 0);
    // Once the closing is over, the same app is found pending.
    EXPECT_TRUE(manager()->checkAppUpdate(UString("ledger")));
    EXPECT_EQ(app->getLatestVer(), "2.0");
}

// Removes the app while its check hangs in a request. The order is fixed: start the check, see the
// request arrive, remove the app, end the server, join the thread.
TEST_F(UpdateCheck, AnAppRemovedWhileItsCheckWaitsOnTheServerIsLeftAlone)
{
    // A server of its own, which the test ends while it holds the header of the
    // app's one resource; its descriptor would otherwise become the app's.
    auto stalling = std::make_unique<DescriptorServer>();
    ASSERT_TRUE(stalling->ok());
    // The server holds this request for up to a minute, far longer than the test needs. The href
    // ends in a query, so `file` supplies the plain name without which the resource would be left
    // out.
    const std::string resources = "<jar href=\"" + stalling->base() + "/stall?ms=60000\" file=\"z.jar\"/>";
    // Must match the text in ledgerDescriptor to the letter; otherwise nothing is replaced and no
    // request would be held.
    const std::string plain = "<jar href=\"a.jar\"/><jar href=\"b.jar\"/>";
    const std::string installed =
        replaced(ledgerDescriptor("ledger", "1.0", stalling->url("c"), true, "local", ""), plain, resources);
    // The same version and resources as the installed copy, with only the mark different, so the
    // check gets past the version and on to the held resource.
    stalling->put("c/app.esc",
                  replaced(ledgerDescriptor("ledger", "1.0", stalling->url("c"), true, "server", ""), plain, resources));
    fs::create_directories(appFolder());
    test_files::writeBytes(appFolder() / "app.esc", installed);
    App* app = listLedger(installed, stalling->url("c"), 0);
    ASSERT_NE(app, nullptr);

    // Starts at a value the thread does not store, so the 0 expected later can only come from a
    // finished check.
    std::atomic<int> result {-1};
    std::thread check([&] { result = manager()->checkAppUpdate(UString("ledger")) ? 1 : 0; });
    // Once this request is logged, the check has read the server's descriptor and waits in the
    // middle of its work, which is the moment the removal has to hit.
    const bool waiting = eventually([&] {
        for (const std::string& line : stalling->targets())
            if (line.rfind("HEAD /stall", 0) == 0)
                return true;
        return false;
    });
    // Not an ASSERT: leaving the test here would destroy a thread that is still joinable and end
    // the whole program.
    EXPECT_TRUE(waiting);
    EXPECT_TRUE(manager()->removeApp(UString("ledger")));
    // The stand-in ends, and with it the held request.
    stalling.reset();
    // Joined only after the server has ended, as the check would otherwise sit out the held
    // request.
    check.join();
    EXPECT_EQ(result, 0);
    // The check changes nothing of the removed app: it keeps its removal mark, and its
    // deleted folder does not come back with the server's descriptor.
    EXPECT_EQ(app->getStatus(), 0x200);
    EXPECT_EQ(app->getLatestVer(), "");
    // The folder is looked at after the join, when the check can no longer write into it.
    EXPECT_FALSE(fs::exists(appFolder()));
}
