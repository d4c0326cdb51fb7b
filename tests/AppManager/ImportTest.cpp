// Importing apps and plug-ins from local descriptors, descriptor addresses on the HTTP
// stand-in, generated descriptors and records of the service's lists.
#include "CatalogueTestSupport.h"
#include "ServiceTestSupport.h"

#include "Plugin.h"
#include "UtilFile.h"

#include <atomic>

using namespace catalogue_test;

namespace {

// A kind that builds a descriptor from any address, in place of the web and Kirra
// kinds' generators.
class GeneratorProbe : public App {
    U_DECLARE_CLASS(GeneratorProbe)
public:
    static UObject* create() { return new GeneratorProbe; }
    // Counts its calls so that tests can tell whether the manager went to the generators at all.
    // The text holds the address as its codebase and carries a start profile, since app
    // descriptors without a fitting one are refused outside the plug-in category.
    bool createFromAddress(const UString& address, UString& text) override
    {
        ++calls;
        text = "<app codebase=\"" + address + "\"><name>Generated</name><id>gen-page</id>"
               "<start><profile><exe main=\"/bin/true\"/></profile></start></app>";
        return true;
    }
    static std::atomic<int> calls;
};
std::atomic<int> GeneratorProbe::calls {0};

} // namespace

U_IMPLEMENT_CLASS_WITH(GeneratorProbe, App, &GeneratorProbe::create)

namespace {

// 2015-10-21 07:28:00 UTC as a file time.
constexpr std::time_t kServerTime = 1445412480;

class Import : public app_test::CatalogueTest {
protected:
    void SetUp() override
    {
        CatalogueTest::SetUp();
        clearWorkDirectory();
        ASSERT_TRUE(server.ok());
        // The count is static and outlives a test, so one that generated a descriptor would spoil
        // the 0 or 1 the next one expects.
        GeneratorProbe::calls = 0;
    }

    // The GET targets the server saw for paths under /files or /plain.
    std::vector<std::string> gets() const
    {
        // Cuts the four characters of "GET ", so "GET /files/a/app.esc" becomes
        // "/files/a/app.esc". The server's order is kept, and the list grows through the whole
        // test: callers that look at one step note its size beforehand.
        std::vector<std::string> found;
        for (const std::string& line : server.targets())
            if (line.rfind("GET /files/", 0) == 0 || line.rfind("GET /plain/", 0) == 0)
                found.push_back(line.substr(4));
        return found;
    }

    // Each app id has its own folder: "ledger" goes to "downloads/ledger" under the work path.
    // That is why an id with a path in it matters in RefusedImports.
    static std::string downloads(const std::string& id) { return (workPath() / "downloads" / id).string(); }

    static std::time_t fileTime(const std::string& path)
    {
        const auto time = std::filesystem::last_write_time(path);
        return std::chrono::system_clock::to_time_t(std::filesystem::file_time_type::clock::to_sys(time));
    }

    DescriptorServer server;
};

TEST_F(Import, ALocalDescriptorKeepsItsFolderAndFile)
{
    const std::filesystem::path folder = test_files::freshFolder() / "ledger";
    test_files::writeBytes(folder / "app.esc", descriptor("ledger"));
    const std::string path = (folder / "app.esc").string();
    // The blanks before the path and the line break after it must be cut, or no such file would be
    // found; getFile below gives the path without them.
    uptr<App> app = manager()->loadAppFromDescriptor(UString("  " + path + "\n"), true);
    ASSERT_NE(app, nullptr);
    EXPECT_EQ(app->getId(), "ledger");
    // For a local descriptor both are set: the folder as the path and the descriptor as the file.
    // A downloaded app has an empty file instead.
    EXPECT_EQ(app->getPath(), UString(folder.string()));
    EXPECT_EQ(app->getFile(), UString(path));
    EXPECT_EQ(app->getAppManager(), manager());

    // Read as an app descriptor whatever its name: a plug-in's "ext.esc" gives nothing.
    test_files::writeBytes(folder / "ext.esc", pluginDescriptor("mail"));
    // This and the two refusals after it pass true, which allows generating, and still get null: a
    // local file that is no app descriptor is not replaced by a generated one.
    EXPECT_EQ(manager()->loadAppFromDescriptor(UString((folder / "ext.esc").string()), true), nullptr);
    test_files::writeBytes(folder / "notes.txt", "just some notes, no descriptor");
    EXPECT_EQ(manager()->loadAppFromDescriptor(UString((folder / "notes.txt").string()), true), nullptr);
    EXPECT_EQ(manager()->loadAppFromDescriptor(UString((folder / "missing.esc").string()), true), nullptr);
}

TEST_F(Import, AWebLocationIsAskedForItsDescriptorWithItsBaseAddress)
{
    // The icon "none.png" is not on the server, so the import also has to succeed with an icon it
    // cannot get.
    server.put("ledger/app.esc", descriptor("ledger", "  <icon>none.png</icon>\n"));
    server.setTime("ledger/app.esc", kServerTime);
    server.put("ledger/myapp.esc", descriptor("ledger"));
    const std::string folder = server.url("ledger");
    const std::string encodedFolder = Util::urlEncode(UString(folder)).str();
    // A folder gets "/app.esc" added, with or without its final slash, and a location that has
    // "/app.esc" loses it to give the base. The base goes along encoded as "requrl", so the first
    // three rows ask for the very same target.
    const struct {
        std::string location;
        std::string target;
    } cases[] = {
        {folder, "/files/ledger/app.esc?requrl=" + encodedFolder},
        {folder + "/", "/files/ledger/app.esc?requrl=" + encodedFolder},
        {folder + "/app.esc", "/files/ledger/app.esc?requrl=" + encodedFolder},
        // Ends with "app.esc" but holds no "/app.esc": the whole text is the base.
        {folder + "/myapp.esc", "/files/ledger/myapp.esc?requrl=" + Util::urlEncode(UString(folder + "/myapp.esc")).str()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.location);
        clearWorkDirectory();
        const size_t before = gets().size();
        uptr<App> app = manager()->loadAppFromDescriptor(UString(c.location), false);
        ASSERT_NE(app, nullptr);
        const std::vector<std::string> requests = gets();
        ASSERT_GT(requests.size(), before);
        // Only the first new request is compared, as an import may ask for more afterwards, such
        // as the icon. The assertion before it makes the index valid.
        EXPECT_EQ(requests[before], c.target);
        EXPECT_EQ(app->getAddress(), UString(server.base() + c.target));
        EXPECT_EQ(app->getPath(), UString(downloads("ledger")));
        EXPECT_TRUE(app->getFile().isEmpty());
        const std::string saved = downloads("ledger") + "/app.esc";
        EXPECT_EQ(test_files::readBytes(saved),
                  test_files::readBytes(server.folder() / (c.location.find("myapp") != std::string::npos
                                                               ? "ledger/myapp.esc"
                                                               : "ledger/app.esc")));
        // Only "ledger/app.esc" was given a modification time on the server, so only its copy can
        // be held against kServerTime.
        if (c.location.find("myapp") == std::string::npos) {
            EXPECT_EQ(fileTime(saved), kServerTime);
        }
    }
}

TEST_F(Import, AServerThatAnswersOnlyTheBareAddressGivesThatAddress)
{
    server.put("only.esc", descriptor("only"));
    const std::string bare = server.plainUrl("only.esc");
    LogCapture capture;
    uptr<App> app = manager()->loadAppFromDescriptor(UString(" " + bare + " "), true);
    ASSERT_NE(app, nullptr);
    EXPECT_EQ(app->getAddress(), UString(bare));
    // The name "only.esc" does not end with "app.esc", so it is taken for a folder at first and
    // "/app.esc" is added to it. When that gives nothing the bare address is asked, and that is
    // the one the app keeps.
    EXPECT_EQ(gets(), (std::vector<std::string> {
                          "/plain/only.esc/app.esc?requrl=" + Util::urlEncode(UString(bare)).str(), "/plain/only.esc"}));
    // No Last-Modified: the copy keeps the time it was written.
    const std::string saved = downloads("only") + "/app.esc";
    // 86400 is the number of seconds in a day: a copy written now is years past October 2015,
    // while one given the server's time would not be a day past it.
    EXPECT_GT(fileTime(saved), kServerTime + 86400);
    // A location ending in ".esc" that gives nothing is never handed to the generators.
    AppManager::registerDescriptorPattern(GeneratorProbe::staticClass(), "<never>");
    EXPECT_EQ(manager()->loadAppFromDescriptor(UString(server.url("gone/app.esc")), true), nullptr);
    EXPECT_EQ(GeneratorProbe::calls, 0);
    const std::string log = capture.text();
    EXPECT_NE(log.find("save app.esc to temp dir. " + saved), std::string::npos) << log;
    EXPECT_NE(log.find("save app.esc success! [" + saved + "]"), std::string::npos) << log;
}

TEST_F(Import, AnAddressWithoutDescriptorGetsAGeneratedOneWhenAsked)
{
    AppManager::registerDescriptorPattern(GeneratorProbe::staticClass(), "<never>");
    server.put("page/index.html", "<html><body>Hello</body></html>");
    const std::string page = server.url("page");
    // The same address is loaded first with generating off and then with it on. The count goes
    // from 0 to 1, so the second argument decides.
    EXPECT_EQ(manager()->loadAppFromDescriptor(UString(page), false), nullptr);
    EXPECT_EQ(GeneratorProbe::calls, 0);

    LogCapture capture;
    uptr<App> app = manager()->loadAppFromDescriptor(UString(page), true);
    ASSERT_NE(app, nullptr);
    EXPECT_EQ(GeneratorProbe::calls, 1);
    EXPECT_TRUE(app->getAutogen());
    EXPECT_EQ(app->getId(), "gen-page");
    EXPECT_EQ(app->getAddress(), UString(page));
    const std::string saved = test_files::readBytes(downloads("gen-page") + "/app.esc");
    // The generator's text starts with "<app codebase=", so it is the import that puts the autogen
    // mark into the saved descriptor, as well as on the app in memory.
    EXPECT_EQ(saved.rfind("<app autogen=\"true\" codebase=", 0), 0u) << saved;
    EXPECT_NE(capture.text().find("Auto generate appdesc from '" + page + "' succeeded."), std::string::npos);
}

TEST_F(Import, OnlyAppsWithAProfileForThisSystemAreImportedExceptPlugins)
{
    server.put("legacy/app.esc", foreignDescriptor("legacy"));
    EXPECT_EQ(manager()->loadAppFromDescriptor(UString(server.url("legacy")), false), nullptr);
    // A refused app must leave no folder in downloads, so the missing profile may not come to
    // light only after the descriptor has been saved for good.
    EXPECT_FALSE(std::filesystem::exists(downloads("legacy")));

    // An app descriptor kept as "ext.esc" passes without a profile in the plug-in category.
    server.put("tool/ext.esc", "<app><name>Tool</name><id>tool</id><category>plugin</category></app>");
    server.put("other/ext.esc", "<app><name>Other</name><id>other</id><category>JAVA</category></app>");
    uptr<App> tool = manager()->loadPluginAppFromDescriptor(UString(server.url("tool/")));
    ASSERT_NE(tool, nullptr);
    EXPECT_EQ(tool->getPath(), UString(downloads("tool")));
    // Fetched as "ext.esc" but saved as "app.esc", since what it holds is an app. The copy of a
    // Plugin keeps the name "ext.esc".
    EXPECT_TRUE(std::filesystem::exists(downloads("tool") + "/app.esc"));
    EXPECT_EQ(manager()->loadPluginAppFromDescriptor(UString(server.url("other"))), nullptr);
    // The full list shows one request for each load. The plug-in addresses carry no "requrl", the
    // slash after "tool" is not doubled, and the refused "legacy" is not asked for again at its
    // bare address.
    EXPECT_EQ(gets(), (std::vector<std::string> {"/files/legacy/app.esc?requrl=" +
                                                     Util::urlEncode(UString(server.url("legacy"))).str(),
                                                 "/files/tool/ext.esc", "/files/other/ext.esc"}));
}

TEST_F(Import, PluginsComeFromTheirExtDescriptor)
{
    server.put("mail/ext.esc", pluginDescriptor("mail"));
    server.setTime("mail/ext.esc", kServerTime);
    // The three forms must come to one address, the one ending in "mail/ext.esc", which the
    // plug-in then keeps as its own.
    for (const std::string& location : {server.url("mail"), server.url("mail/"), server.url("mail/ext.esc")}) {
        SCOPED_TRACE(location);
        clearWorkDirectory();
        const size_t before = gets().size();
        uptr<Plugin> plugin = manager()->loadPluginDescriptor(UString(location));
        ASSERT_NE(plugin, nullptr);
        EXPECT_EQ(gets()[before], "/files/mail/ext.esc");
        EXPECT_EQ(plugin->getId(), "mail");
        EXPECT_EQ(plugin->getAppManager(), manager());
        EXPECT_EQ(plugin->getAddress(), UString(server.url("mail/ext.esc")));
        EXPECT_EQ(plugin->getPath(), UString(downloads("mail")));
        EXPECT_EQ(fileTime(downloads("mail") + "/ext.esc"), kServerTime);
    }
    // An app location ending in "ext.esc" reads the plug-in too.
    uptr<App> viaApp = manager()->loadAppFromDescriptor(UString(server.url("mail/ext.esc")), false);
    // Over HTTP the app call gives a Plugin for this name, unlike the local "ext.esc" in
    // ALocalDescriptorKeepsItsFolderAndFile, which gives nothing.
    ASSERT_NE(viaApp, nullptr);
    EXPECT_EQ(viaApp->getClass(), Plugin::staticClass());

    // A local one keeps its folder.
    const std::filesystem::path folder = test_files::freshFolder() / "exts" / "mail";
    test_files::writeBytes(folder / "ext.esc", pluginDescriptor("mail"));
    uptr<Plugin> local = manager()->loadPluginDescriptor(UString((folder / "ext.esc").string()));
    ASSERT_NE(local, nullptr);
    EXPECT_EQ(local->getPath(), UString(folder.string()));
    EXPECT_EQ(local->getFile(), UString((folder / "ext.esc").string()));
    // The same file now holds an app descriptor, which the plug-in call refuses in spite of the
    // file's name, so the content counts as well.
    test_files::writeBytes(folder / "ext.esc", descriptor("mail"));
    EXPECT_EQ(manager()->loadPluginDescriptor(UString((folder / "ext.esc").string())), nullptr);
}

// A record of the service's lists, as the list readers make it.
uptr<App> serverRecord(const std::string& id, const std::string& address)
{
    // An empty id or address stands for a field the list did not fill; the tests below use both.
    auto record = std::make_unique<App>();
    record->setId(UString(id));
    record->setAddress(UString(address));
    return record;
}

TEST_F(Import, AServerRecordsTextsWinOverItsDescriptor)
{
    // The record and the descriptor each have a category, and the record's wins. The enterprise
    // stands in the descriptor alone and comes through, so the two are merged and neither replaces
    // the other whole.
    server.put("ledger/app.esc", descriptor("ledger", "  <category>JAVA</category>\n  <enterprise>Acme</enterprise>\n"));
    uptr<App> record = serverRecord("", server.url("ledger"));
    record->setLocalizedName("Books");
    record->setAttribute("Category", UValue("Tallis cloud"));
    record->setAttribute("Description", UValue("From the list"));
    uptr<App> app = manager()->createAppFromServerRecord(record.get());
    ASSERT_NE(app, nullptr);
    EXPECT_EQ(app->getLocalizedName(), "Books");
    EXPECT_EQ(app->getAttribute("Category").toString(), "Tallis cloud");
    EXPECT_EQ(app->getAttribute("Description").toString(), "From the list");
    EXPECT_EQ(app->getEnterprise(), "Acme");
    // The record without an id learns the app's.
    EXPECT_EQ(record->getId(), "ledger");
    EXPECT_TRUE(app->getServerId().isEmpty());

    // A record with another id keeps it; the descriptor's becomes the server id.
    uptr<App> named = serverRecord("4711", server.url("ledger"));
    uptr<App> renamed = manager()->createAppFromServerRecord(named.get());
    ASSERT_NE(renamed, nullptr);
    EXPECT_EQ(renamed->getId(), "4711");
    EXPECT_EQ(renamed->getServerId(), "ledger");
}

TEST_F(Import, EachAddressOfARecordIsTriedOnce)
{
    const std::string missing = server.url("nowhere");
    // The record's three addresses are one text but for a blank before or after it. They have to
    // be trimmed before they are compared, so that the server is asked once although each failure
    // is logged.
    uptr<App> record = serverRecord("x", missing);
    record->setOriginAddress(UString(" " + missing));
    record->setCodebase(UString(missing + " "));
    LogCapture capture;
    EXPECT_EQ(manager()->createAppFromServerRecord(record.get()), nullptr);
    const std::string log = capture.text();
    size_t count = 0;
    for (size_t at = log.find("Fail to fetch appdesc from: " + missing); at != std::string::npos;
         at = log.find("Fail to fetch appdesc from: " + missing, at + 1))
        ++count;
    // Three lines, one each for the address, the origin address and the codebase. The search text
    // has the address right after "from: ", so the one with the leading blank counts only because
    // it was trimmed.
    EXPECT_EQ(count, 3u) << log;
    // The built descriptor address was asked once, whatever the kinds' generators
    // asked of the address afterwards.
    size_t built = 0;
    for (const std::string& target : gets())
        if (target.rfind("/files/nowhere/app.esc?requrl=", 0) == 0)
            ++built;
    EXPECT_EQ(built, 1u);
}

TEST_F(Import, AGeneratedRecordIsReadFromItsOwnFolder)
{
    const std::filesystem::path folder = test_files::freshFolder() / "gen";
    test_files::writeBytes(folder / "app.esc", descriptor("gen", "", " autogen=\"true\""));
    // The record has no address, so its own path is the only place left to read a descriptor from.
    uptr<App> record = serverRecord("gen", "");
    record->setAutogen(true);
    record->setPath(UString(folder.string()));
    uptr<App> app = manager()->createAppFromServerRecord(record.get());
    ASSERT_NE(app, nullptr);
    EXPECT_EQ(app->getPath(), UString(folder.string()));
    EXPECT_TRUE(app->getFile().isEmpty());

    // Without its saved descriptor the record itself is copied.
    std::filesystem::remove(folder / "app.esc");
    record->setCategory("LIGHT");
    uptr<App> copy = manager()->createAppFromServerRecord(record.get());
    ASSERT_NE(copy, nullptr);
    // Both are owned by a uptr, so handing back the record itself would delete it twice.
    EXPECT_NE(copy.get(), record.get());
    EXPECT_EQ(copy->getId(), "gen");
    EXPECT_EQ(copy->getCategory(), "LIGHT");
}

TEST_F(Import, AppsBuiltOnAnotherAreFollowedToTheirBase)
{
    server.put("base/app.esc", descriptor("base"));
    // The app "layer" is marked onbuild and names "base" as its origin, so the app that comes back
    // is the one from the origin address: its id is "base" and it has no such mark.
    server.put("layer/app.esc", descriptor("layer", "  <originAddress>" + server.url("base") + "</originAddress>\n",
                                          " onbuild=\"true\""));
    uptr<App> record = serverRecord("", server.url("layer"));
    uptr<App> app = manager()->createAppFromServerRecord(record.get());
    ASSERT_NE(app, nullptr);
    EXPECT_EQ(app->getId(), "base");
    EXPECT_FALSE(app->getOnbuild());
}

// What an import never does, whatever the server says: write outside the work
// directory, or follow apps built on one another without end.
TEST_F(Import, RefusedImports)
{
    // Traced from the downloads folder, "../../escaped" goes up to the work path and on to its
    // parent, which gives this path. The plug-in's "../escaped" goes up just one step, to
    // "escaped" in the work path, which the loop checks too.
    const std::string escape = (workPath().parent_path() / "escaped").string();
    server.put("up/app.esc", descriptor("../../escaped"));
    server.put("server-id/app.esc", descriptor("sid", "  <serverId>../../../escaped</serverId>\n"));
    server.put("slash/app.esc", descriptor("a/b"));
    server.put("drive/app.esc", descriptor("C:escaped"));
    server.put("plug/ext.esc", pluginDescriptor("../escaped"));
    // Two apps each built on the other, named by descriptor addresses the server
    // answers only bare, so that each address is tried once.
    server.put("a.esc", descriptor("a", "  <originAddress>" + server.plainUrl("b.esc") + "</originAddress>\n",
                                   " onbuild=\"true\""));
    server.put("b.esc", descriptor("b", "  <originAddress>" + server.plainUrl("a.esc") + "</originAddress>\n",
                                   " onbuild=\"true\""));
    // One built on itself.
    server.put("self/app.esc", descriptor("self", "", " onbuild=\"true\""));
    // A chain that never ends: each app is built on the next one.
    for (int i = 1; i <= 20; ++i)
        server.put("chain/" + std::to_string(i) + "/app.esc",
                   descriptor("c" + std::to_string(i),
                              "  <originAddress>" + server.url("chain/" + std::to_string(i + 1)) + "</originAddress>\n",
                              " onbuild=\"true\""));

    // Each case gives back whether an app came out, so loads of different kinds run through one
    // loop. The lambdas hold references to this test's locals and are called only while those
    // live.
    const struct {
        const char* name;
        std::function<bool()> imports;
    } cases[] = {
        {"id leaving the downloads folder",
         [&] { return manager()->loadAppFromDescriptor(UString(server.url("up")), false) != nullptr; }},
        {"server id leaving the downloads folder",
         [&] { return manager()->loadAppFromDescriptor(UString(server.url("server-id")), false) != nullptr; }},
        {"id naming a sub-folder",
         [&] { return manager()->loadAppFromDescriptor(UString(server.url("slash")), false) != nullptr; }},
        {"id with a drive letter",
         [&] { return manager()->loadAppFromDescriptor(UString(server.url("drive")), false) != nullptr; }},
        {"plug-in id leaving the downloads folder",
         [&] { return manager()->loadPluginDescriptor(UString(server.url("plug"))) != nullptr; }},
        {"two apps built on each other",
         [&] {
             uptr<App> record = serverRecord("", server.plainUrl("a.esc"));
             return manager()->createAppFromServerRecord(record.get()) != nullptr;
         }},
        {"an app built on itself",
         [&] {
             uptr<App> record = serverRecord("", server.url("self"));
             return manager()->createAppFromServerRecord(record.get()) != nullptr;
         }},
        {"apps built on one another without end",
         [&] {
             uptr<App> record = serverRecord("", server.url("chain/1"));
             return manager()->createAppFromServerRecord(record.get()) != nullptr;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(c.imports());
        EXPECT_FALSE(std::filesystem::exists(escape));
        EXPECT_FALSE(std::filesystem::exists(workPath() / "escaped"));
    }
    // The endless chain was followed a fixed number of times.
    size_t chainLoads = 0;
    for (const std::string& target : gets())
        if (target.rfind("/files/chain/", 0) == 0)
            ++chainLoads;
    // At one request an app these are chain/1 to chain/8. Twenty are served, so it is the limit
    // that stops the chain and not a descriptor that cannot be found.
    EXPECT_EQ(chainLoads, 8u);
}

} // namespace
