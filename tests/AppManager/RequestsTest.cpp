// Requests from outside, as the shell hands them over: the orvex:// verbs that start
// listed apps, requests that install from descriptors on the HTTP stand-in, imports
// of archives, packages, reference files and folders, plug-in requests, and the
// forms that are refused.
#include "AppContext.h"
#include "AppTestSupport.h"
#include "BrowserStandIns.h"
#include "CatalogueTestSupport.h"
#include "Plugin.h"
#include "ServerInvoker.h"
#include "ServiceTestPeer.h"
#include "ServiceTestSupport.h"
#include "UZipFile.h"

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

// One start the catalogue asked of an app.
struct Warm {
    std::string id;
    int flags;
    std::string arguments;
    int embed;
};

std::mutex g_warmLock;    // guards g_warms
std::vector<Warm> g_warms;

// A listed app whose starts are recorded instead of run.
class RecordingApp : public App {
public:
    int warm(int startFlags, const UString& arguments, const UString&, const UString&, int embed) override
    {
        std::lock_guard lock(g_warmLock);
        g_warms.push_back({getId().str(), startFlags, arguments.str(), embed});
        return 1;
    }
};

class RequestsTest : public app_test::WorkFolderTest {
protected:
    void SetUp() override
    {
        WorkFolderTest::SetUp();
        // The web apps a request starts open in the stand-in browser, never in one of
        // this machine.
        browsers = std::make_unique<browser_test::BrowserStandIns>(root);
        browsers->install("xdg-open");
        ASSERT_TRUE(service.ok() && server.ok());
        ServerInvoker::getInstance()->setCloudUrl(UString(service.base("primary")));
        service.answer("statistics/statisticsinfo.rest", R"({"flag":true,"errCode":0,"errMsg":""})");
        AppManager::setUserAppTest([this](const UString& id, const UString&) {
            std::lock_guard lock(m_lock);
            return userApps.count(id.str()) != 0;
        });
        AppManager::setRequestConsent([this](const UString& request) {
            std::lock_guard lock(m_lock);
            asked.push_back(request.str());
            return consent;
        });
        std::lock_guard lock(g_warmLock);
        g_warms.clear();
    }
    void TearDown() override
    {
        AppManager::setRequestConsent(nullptr);
        WorkFolderTest::TearDown();
        browsers.reset();
    }

    App* listRecording(const std::string& id, bool usersApp = true, const std::string& category = "",
                       const std::string& codebase = "", const std::string& discriminator = "")
    {
        uptr<App> app = std::make_unique<RecordingApp>();
        app->setId(UString(id));
        app->setCategory(UString(category));
        app->setCodebase(UString(codebase));
        app->setDiscriminator(UString(discriminator));
        App* raw = app.get();
        EXPECT_TRUE(manager()->addApp(app, false));
        if (usersApp) {
            std::lock_guard lock(m_lock);
            userApps.insert(id);
        }
        return raw;
    }

    // The request as the shell's task runs it, on this thread.
    void run(const std::string& request)
    {
        std::vector<UString> requests {UString(request)};
        AppEventCallback callback = [this](UBag& record) {
            std::lock_guard lock(m_lock);
            records.push_back(record);
            m_changed.notify_all();
        };
        manager()->dynamicProcessApps(requests, callback);
    }

    // Waits until a record of the event has the key set to the value.
    bool waitFor(int eventId, const char* key, const std::string& value, int stage = 1)
    {
        std::unique_lock lock(m_lock);
        return m_changed.wait_for(lock, std::chrono::seconds(60), [&] { return find(eventId, key, value, stage); });
    }
    // Waits until that many records of the event have the key set to the value.
    bool waitForCount(int eventId, const char* key, const std::string& value, int count)
    {
        std::unique_lock lock(m_lock);
        return m_changed.wait_for(lock, std::chrono::seconds(60), [&] { return matching(eventId, key, value, 1) >= count; });
    }
    bool find(int eventId, const char* key, const std::string& value, int stage)
    {
        return matching(eventId, key, value, stage) > 0;
    }
    int matching(int eventId, const char* key, const std::string& value, int stage)
    {
        int count = 0;
        for (const UBag& record : records)
            if (record.get(UString("eventID")).toInt() == eventId && record.get(UString(key)).toString() == value
                && record.get(UString("stage")).toInt() == stage)
                ++count;
        return count;
    }
    bool noRecords()
    {
        std::lock_guard lock(m_lock);
        return records.empty();
    }
    void clearRecords()
    {
        std::lock_guard lock(m_lock);
        records.clear();
    }
    // Work posted by a request has run once a start posted after it has: the pool
    // takes tasks in order, and the request itself ran on this thread.
    void settle()
    {
        if (!manager()->findApp(UString("sentinel")))
            listRecording("sentinel");
        run("orvex://start/sentinel");
        ASSERT_TRUE(waitFor(10, "appid", "sentinel"));
        // Starts run on the worker pool, more than one at a time: the sentinel's
        // may end before a start asked ahead of it.
        ASSERT_TRUE(app_test::waitForIdlePool());
        std::lock_guard lock(m_lock);
        std::erase_if(records, [](const UBag& record) { return record.get(UString("appid")).toString() == "sentinel"; });
        std::lock_guard warmLock(g_warmLock);
        std::erase_if(g_warms, [](const Warm& warm) { return warm.id == "sentinel"; });
    }
    std::vector<Warm> warms()
    {
        std::lock_guard lock(g_warmLock);
        return g_warms;
    }
    void clearWarms()
    {
        std::lock_guard lock(g_warmLock);
        g_warms.clear();
    }
    std::vector<std::string> consentAsked()
    {
        std::lock_guard lock(m_lock);
        return asked;
    }

    // An app descriptor at the served path: a web app. (A web entry starts only with
    // launch arguments, here its browser.)
    void serveApp(const std::string& relative, const std::string& id)
    {
        server.put(relative, "<app><name>" + id + "</name><id>" + id + "</id><category>LIGHT</category><start>"
                             "<profile><url main=\"http://pages.test/" + id + "\" browser=\"chrome\"/></profile>"
                             "</start></app>");
    }

    std::unique_ptr<browser_test::BrowserStandIns> browsers;
    ServiceTestPeer service;
    catalogue_test::DescriptorServer server;
    std::mutex m_lock;    // guards what follows
    std::condition_variable m_changed;
    std::set<std::string> userApps;
    std::vector<UBag> records;
    std::vector<std::string> asked;
    bool consent = true;
};

} // namespace

TEST_F(RequestsTest, VerbsStartTheUsersListedApps)
{
    const std::string site = server.base() + "/site";
    listRecording("mail");
    listRecording("notMine", false);
    listRecording("plainWeb", true, "Kirra", site);
    listRecording("corbelWeb", true, "Corbel", site);
    listRecording("cloudWeb", true, "Corbel Cloud", site + "/cloud");
    listRecording("plainCloud", true, "Kirra", site + "/cloud");
    const struct {
        std::string request;
        const char* started;    // empty: nothing starts
        const char* arguments;
        int flags;
    } cases[] = {
        {"orvex://start/mail?x=1", "mail", "x=1", 0},
        {"\"orvex://start/mail?x=1\"", "mail", "x=1", 0},
        {"orvex://mail", "mail", "", 0},
        {"orvex://mail/", "mail", "", 0},
        {"orvex://silencestart/ mail ?a=b", "mail", "a=b", 0},
        {"orvex://active/mail?y=2", "mail", "y=2", 4},
        {"orvex://start:disc/mail?z=3", "mail", "z=3", 0},
        {"orvex://start:mail", "mail", "", 0},
        {"orvex://active_x/mail", "mail", "", 4},
        {"mail", "mail", "", 0},
        {"orvex://start/" + site, "plainWeb", "", 0},
        {"orvex://active:corbel/" + site, "corbelWeb", "", 4},
        {"orvex://start/" + site + "/cloud", "cloudWeb", "", 0},
        {"orvex://rstart/" + site + "/cloud", "plainCloud", "", 0},
        // Not the user's app, and no address to install from.
        {"orvex://start/notMine", "", "", 0},
        {"orvex://start/nosuch", "", "", 0},
        // A web address of a listed app without the scheme is not started.
        {site, "", "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request);
        clearWarms();
        clearRecords();
        run(c.request);
        if (*c.started) {
            ASSERT_TRUE(waitFor(10, "appid", c.started));
        }
        settle();
        const std::vector<Warm> started = warms();
        if (!*c.started) {
            EXPECT_TRUE(started.empty());
            continue;
        }
        ASSERT_EQ(started.size(), 1u);
        EXPECT_EQ(started[0].id, c.started);
        EXPECT_EQ(started[0].arguments, c.arguments);
        EXPECT_EQ(started[0].flags, c.flags);
        EXPECT_EQ(started[0].embed, -1);
    }
    // Nothing of this asked to install anything.
    EXPECT_TRUE(consentAsked().empty());
}

// Requests carry sign-on values in their queries; the log shows what was asked for,
// never those values.
TEST_F(RequestsTest, TheSignOnValuesOfARequestStayOutOfTheLog)
{
    listRecording("mail");
    consent = false;
    LogCapture capture;
    const std::vector<std::string> requests = {
        "orvex://start/mail?ssoKey=s3cret&ticket=t1ck",
        "\"orvex://start/mail?ssoKey=s3cret&ticket=t1ck\"",
        "orvex://start/nosuch?ticket=t1ck",
        server.base() + "/new/app.esc?ticket=t1ck#s3cret",
    };
    for (const std::string& request : requests)
        run(request);
    std::vector<UString> list {UString(requests.front())};
    manager()->asyncDynamicProcessApp(list, nullptr);
    settle();
    // The log is read, and later replaced, only once no task of the pool writes to it.
    ASSERT_TRUE(app_test::waitForIdlePool());
    const std::string log = capture.text();
    EXPECT_NE(log.find("orvex://start/mail"), std::string::npos) << log;
    EXPECT_NE(log.find("first app: orvex://start/mail"), std::string::npos) << log;
    for (const char* secret : {"s3cret", "t1ck"})
        EXPECT_EQ(log.find(secret), std::string::npos) << secret << "\n" << log;
}

TEST_F(RequestsTest, RequestsForAppsNotListedInstallThemAndStartThemWhenAsked)
{
    serveApp("new/app.esc", "newapp");
    serveApp("plain/app.esc", "plainapp");
    serveApp("full/app.esc", "fullapp");
    const fs::path local = root / "local/app.esc";
    test_files::writeBytes(local, "<app><name>Local</name><id>localapp</id><category>LIGHT</category><start><profile>"
                                  "<url main=\"http://pages.test/localapp\" browser=\"chrome\"/></profile></start></app>");
    const struct {
        std::string request;
        const char* installed;
        bool started;
        const char* arguments;
        int flags;
    } cases[] = {
        {"orvex://start/" + server.url("new/app.esc") + "?q=1", "newapp", true, "q=1", 0},
        {"orvex://active/" + server.url("plain/app.esc"), "plainapp", true, "", 4},
        // The whole address, query included, is the descriptor's; the start has no arguments.
        {"orvex://fullstart/" + server.url("full/app.esc") + "?v=1", "fullapp", true, "", 0},
        {local.string(), "localapp", true, "", 0},
    };
    size_t opened = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request);
        run(c.request);
        ASSERT_TRUE(waitFor(5, "appid", c.installed));
        ASSERT_TRUE(waitFor(10, "appid", c.installed));
        App* app = manager()->findApp(UString(c.installed));
        ASSERT_NE(app, nullptr);
        EXPECT_EQ(app->getClass()->getName(), "LightApp");
        EXPECT_EQ(app->getAttribute(UString("owner")).toString(), getUserFolderName());
        EXPECT_TRUE(fs::exists(app->getInstallDir().str() + "/client.esc"));
        EXPECT_EQ(consentAsked().back(), c.request);
        // The page opens with the request's arguments, here in the desktop's opener.
        ++opened;
        const std::vector<browser_test::Start> starts = browsers->waitForStarts(opened);
        ASSERT_EQ(starts.size(), opened);
        const std::string page = std::string("http://pages.test/") + c.installed;
        EXPECT_EQ(starts.back().args, std::vector<std::string> {*c.arguments ? page + "?" + c.arguments : page});
    }

    // Without the scheme a web address installs, and nothing starts.
    serveApp("quiet/app.esc", "quietapp");
    run(server.url("quiet/app.esc"));
    ASSERT_TRUE(waitFor(5, "appid", "quietapp"));
    settle();
    ASSERT_NE(manager()->findApp(UString("quietapp")), nullptr);
    EXPECT_FALSE(find(10, "appid", "quietapp", 0));
    EXPECT_EQ(browsers->starts().size(), opened);

    // A bare id installs nothing: it is no address.
    run("orvex://start/unknownapp");
    settle();
    EXPECT_EQ(manager()->findApp(UString("unknownapp")), nullptr);
}

TEST_F(RequestsTest, AnAppTheUserHasIsStartedOnceItsInstallationFindsIt)
{
    // The address names another folder: no listed app serves it, and the request
    // installs from it.
    serveApp("elsewhere/app.esc", "shared");
    listRecording("shared");
    run("orvex://start/" + server.url("elsewhere/app.esc") + "?k=v");
    // The installation ends at once: the user has the app ("errorCode" -6); it starts anyway.
    ASSERT_TRUE(waitFor(10, "appid", "shared"));
    ASSERT_TRUE(find(5, "errorCode", "-6", 1));
    settle();
    ASSERT_EQ(warms().size(), 1u);
    EXPECT_EQ(warms()[0].arguments, "k=v");
}

TEST_F(RequestsTest, AnAppListedButNotTheUsersGivesWayToTheInstalledOne)
{
    serveApp("shared/app.esc", "shared");
    App* listed = listRecording("shared", false);
    run("orvex://start/" + server.url("shared/app.esc") + "?k=v");
    ASSERT_TRUE(waitFor(10, "appid", "shared"));
    EXPECT_TRUE(find(5, "result", "true", 1));
    App* installed = manager()->findApp(UString("shared"));
    ASSERT_NE(installed, nullptr);
    EXPECT_NE(installed, listed);
    // The installed web app opens with the request's arguments.
    const std::vector<browser_test::Start> starts = browsers->waitForStarts(1);
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].args, std::vector<std::string> {"http://pages.test/shared?k=v"});
    settle();
    EXPECT_TRUE(warms().empty());
}

TEST_F(RequestsTest, NothingIsInstalledOrImportedWithoutTheUsersConsent)
{
    serveApp("new/app.esc", "newapp");
    const fs::path folder = root / "folder";
    test_files::writeBytes(folder / "app.esc", catalogue_test::descriptor("folderapp"));
    const std::string reference = (root / "list.escr").string();
    test_files::writeBytes(reference, "orvex://start/" + server.url("new/app.esc") + "\r\n" + folder.string() + "\n");
    const std::vector<std::string> requests = {
        "orvex://start/" + server.url("new/app.esc"),
        server.url("new/app.esc"),
        "\"orvex://" + server.url("new/app.esc") + "\"",
        folder.string(),
        reference,
        "orvex://ext:" + server.base() + "/files/ext",
    };
    for (bool withHook : {true, false}) {
        consent = false;
        if (!withHook)
            AppManager::setRequestConsent(nullptr);
        for (const std::string& request : requests) {
            SCOPED_TRACE(request + (withHook ? " (refused)" : " (nobody to ask)"));
            run(request);
            settle();
            EXPECT_EQ(manager()->findApp(UString("newapp")), nullptr);
            EXPECT_EQ(manager()->findApp(UString("folderapp")), nullptr);
            EXPECT_TRUE(noRecords());
        }
    }
    // The user was asked with each request's text, the reference file's lines one by one.
    EXPECT_EQ(consentAsked(), (std::vector<std::string> {requests[0], requests[1], requests[2], requests[3],
                                                          "orvex://start/" + server.url("new/app.esc"),
                                                          folder.string(), requests[5]}));
    // No descriptor was even fetched for an install the user refused.
    for (const std::string& target : server.targets())
        EXPECT_EQ(target.find("new/app.esc"), std::string::npos) << target;
}

TEST_F(RequestsTest, ArchivesPackagesReferenceFilesAndFoldersAreImported)
{
    listRecording("mail");
    // An app folder.
    const fs::path folder = root / "folder";
    test_files::writeBytes(folder / "app.esc", catalogue_test::descriptor("folderapp"));
    test_files::writeBytes(folder / "readme.txt", "kept");
    run(folder.string());
    ASSERT_TRUE(waitFor(5, "appid", "folderapp"));
    App* imported = manager()->findApp(UString("folderapp"));
    ASSERT_NE(imported, nullptr);
    EXPECT_TRUE(fs::exists(imported->getInstallDir().str() + "/readme.txt"));
    EXPECT_TRUE(fs::exists(imported->getInstallDir().str() + "/client.esc"));

    // A ZIP archive of an app folder.
    const fs::path source = root / "zipped";
    test_files::writeBytes(source / "app.esc", catalogue_test::descriptor("zippedapp"));
    const fs::path archive = root / "zippedapp.zip";
    {
        std::unique_ptr<UZipFile> zip = UZipFile::create();
        ASSERT_TRUE(zip->createFile(test_files::u(archive)));
        ASSERT_TRUE(zip->addFile(test_files::u(source / "app.esc"), UString("app.esc")));
        zip->close();
    }
    run(archive.string());
    ASSERT_TRUE(waitFor(5, "appid", "zippedapp"));

    // An archive that cannot be downloaded, a package without a manifest.
    run(server.url("missing.zip"));
    ASSERT_TRUE(waitFor(15, "errorCode", "-10"));
    run((root / "nothing.vpk").string());
    ASSERT_TRUE(waitFor(12, "vpkFile", (root / "nothing.vpk").string()));
    EXPECT_TRUE(find(12, "errorCode", "-10", 1));

    // A package folder with its manifest.
    const fs::path package = root / "package.vpk";
    test_files::writeBytes(package / "MANIFEST.xml",
                           "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><apps><app><id>pkgapp</id>"
                           "<name>P</name></app><app><id>absent</id></app></apps>");
    test_files::writeBytes(package / "apps/pkgapp/app.esc", catalogue_test::descriptor("pkgapp"));
    run(package.string());
    ASSERT_TRUE(waitFor(5, "appid", "pkgapp"));
    // The entry without a descriptor is no app of the package.
    EXPECT_TRUE(find(15, "result", "true", 1));
    EXPECT_FALSE(find(5, "appid", "absent", 0) || find(5, "appid", "absent", 1));
    EXPECT_EQ(manager()->findApp(UString("absent")), nullptr);

    // A reference file: a start, an empty line and an archive path.
    const fs::path reference = root / "list.escr";
    fs::remove_all(imported->getInstallDir().str());
    test_files::writeBytes(reference, "orvex://start/mail?r=1\r\n\r\n" + (root / "other.zip").string() + "\r\n");
    clearWarms();
    run(reference.string());
    ASSERT_TRUE(waitFor(10, "appid", "mail"));
    ASSERT_TRUE(waitFor(15, "errorCode", "-10"));
    settle();
    ASSERT_EQ(warms().size(), 1u);
    EXPECT_EQ(warms()[0].arguments, "r=1");

    // A reference file that names itself is read once.
    const fs::path loop = root / "loop.escr";
    test_files::writeBytes(loop, loop.string() + "\norvex://start/mail\n");
    clearWarms();
    clearRecords();
    run(loop.string());
    ASSERT_TRUE(waitFor(10, "appid", "mail"));
    settle();
    EXPECT_EQ(warms().size(), 1u);
}

// Reference files on a web server, each read a download: one that names itself on
// many lines is read once, and a tree of distinct files is read only so far.
TEST_F(RequestsTest, AReferenceRequestReadsEachFileOnceAndAFewFilesAtMost)
{
    listRecording("mail");
    const auto downloads = [this](const std::string& part) {
        size_t count = 0;
        for (const std::string& target : server.targets())
            count += target.find(part) != std::string::npos && target.find(".escr") != std::string::npos;
        return count;
    };
    std::string self;
    for (int i = 0; i < 8; ++i)
        self += server.url("self/a.escr") + "\n";
    server.put("self/a.escr", self + "orvex://start/mail\n");
    LogCapture capture;
    run(server.url("self/a.escr"));
    settle();
    EXPECT_EQ(downloads("/self/"), 1u);
    EXPECT_EQ(warms().size(), 1u);
    ASSERT_TRUE(app_test::waitForIdlePool());
    EXPECT_NE(capture.text().find("not read again: this request has read it already"), std::string::npos);

    // Five names per file, three levels deep: 155 files, of which 64 are read.
    const std::function<void(const std::string&, int)> tree = [&](const std::string& name, int level) {
        std::string lines;
        for (int i = 0; i < 5 && level < 3; ++i) {
            const std::string child = name.substr(0, name.size() - 5) + std::to_string(i) + ".escr";
            lines += server.url(child) + "\n";
            tree(child, level + 1);
        }
        server.put(name, lines);
    };
    tree("tree/t.escr", 0);
    LogCapture treeCapture;
    run(server.url("tree/t.escr"));
    EXPECT_EQ(downloads("/tree/"), 64u);
    ASSERT_TRUE(app_test::waitForIdlePool());
    EXPECT_NE(treeCapture.text().find("this request has read 64 reference files, the most one may"), std::string::npos);

    // Each request has its own count.
    run(server.url("self/a.escr"));
    EXPECT_EQ(downloads("/self/"), 2u);
    // The captures go with the test: the start the request posted has ended first.
    ASSERT_TRUE(app_test::waitForIdlePool());
}

TEST_F(RequestsTest, AnArchiveOrPackageNamedByDotsEmptiesNoFolder)
{
    const fs::path temp(AppContext::getInstance(true)->getTempPath().str());
    test_files::writeBytes(temp / "kept.txt", "kept");
    test_files::writeBytes(temp / "import" / "earlier" / "kept.txt", "kept");
    const fs::path source = root / "dotted";
    test_files::writeBytes(source / "app.esc", catalogue_test::descriptor("dotsapp"));
    test_files::writeBytes(source / "MANIFEST.xml",
                           "<?xml version=\"1.0\" encoding=\"UTF-8\"?><apps><app><id>dotsapp</id></app></apps>");
    // Without their extension these names are "..", "." and nothing.
    for (const char* name : {"...zip", "..zip", ".zip", "...vpk"}) {
        SCOPED_TRACE(name);
        const fs::path archive = root / "archives" / name;
        fs::create_directories(archive.parent_path());
        {
            std::unique_ptr<UZipFile> zip = UZipFile::create();
            ASSERT_TRUE(zip->createFile(test_files::u(archive)));
            ASSERT_TRUE(zip->addFile(test_files::u(source / "app.esc"), UString("app.esc")));
            ASSERT_TRUE(zip->addFile(test_files::u(source / "app.esc"), UString("apps/dotsapp/app.esc")));
            ASSERT_TRUE(zip->addFile(test_files::u(source / "MANIFEST.xml"), UString("MANIFEST.xml")));
            zip->close();
        }
        run(archive.string());
        EXPECT_TRUE(fs::exists(temp / "kept.txt"));
        EXPECT_TRUE(fs::exists(temp / "import" / "earlier" / "kept.txt"));
        EXPECT_EQ(manager()->findApp(UString("dotsapp")), nullptr);
    }
    // The package is refused as unreadable; the archives end without an event.
    EXPECT_TRUE(find(12, "errorCode", "-10", 1));
}

TEST_F(RequestsTest, PluginRequestsStartAnInstalledPluginOrInstallOne)
{
    auto installed = std::make_unique<Plugin>();
    installed->setId(UString("notes"));
    installed->setNameHans(UString("Notes"));
    installed->setAttribute(UString("EntryPoint"), UValue("protocol"));
    ASSERT_TRUE(manager()->addPlugin(installed));

    run("orvex://ext:NOTES/?a=1");
    ASSERT_TRUE(waitFor(0, "id", "notes", 0));

    // An "ext_" id the service does not know installs nothing.
    service.answer("ext/loadextpkgbyid.rest", R"({"flag":true,"errCode":0,"errMsg":"","extinfo":[]})");
    run("orvex://ext:ext_unknown");
    settle();
    EXPECT_TRUE(consentAsked().empty());

    // A plug-in at an address is installed, then started.
    server.put("ext/ext.esc", catalogue_test::pluginDescriptor("capture"));
    run("orvex://ext:" + server.base() + "/files/ext");
    ASSERT_TRUE(waitFor(5, "appid", "capture"));
    ASSERT_TRUE(waitFor(0, "id", "capture", 0));
    EXPECT_NE(manager()->findPlugin(UString("capture")), nullptr);
}
