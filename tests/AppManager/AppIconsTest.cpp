// Icons (local, downloaded, built in), the install check, the client descriptor and
// the refresh from a newly installed descriptor.
#include "CatalogueTestSupport.h"

#include "ExeApp.h"
#include "IconTasks.h"

#include <condition_variable>
#include <future>
#include <mutex>
#include <set>

using namespace catalogue_test;

namespace {

// Every test gets its own server object and starts with a cleared work directory, so a file found
// under the download folder was put there by the test itself.
class AppIcons : public app_test::CatalogueTest {
protected:
    void SetUp() override
    {
        CatalogueTest::SetUp();
        clearWorkDirectory();
    }

    // The server's log is cut down to the GET requests, in the order they came, without the
    // leading "GET ". Tests compare the whole list, so a request made twice or one too many fails
    // them as surely as a missing one.
    std::vector<std::string> gets() const
    {
        std::vector<std::string> found;
        // With position 0, rfind can match nowhere but at the start of the line, which makes this
        // a prefix test.
        for (const std::string& line : server.targets())
            if (line.rfind("GET ", 0) == 0)
                found.push_back(line.substr(4));
        return found;
    }

    DescriptorServer server;
};

TEST_F(AppIcons, BuiltInIconsFollowTheCategoryExactly)
{
    // The match is exact and minds case: "JAVA" has its own icon, while "java" falls through to
    // icon_app. For "Plinth" a version picks the icon, and the product version goes before the
    // plain one: product version 5.7 with version 6.5 gives icon_kirra5, and an empty product
    // version leaves the choice to the other.
    const struct {
        const char* category;
        const char* productVersion;
        const char* version;
        const char* icon;
    } cases[] = {
        {"INSTALL", "", "", "icon_install"},     {"GREEN", "", "", "icon_green"},
        {"JAVA", "", "", "icon_java"},           {"LIGHT", "", "", "icon_light"},
        {"Tallis cloud", "", "", "icon_tallisc"}, {"Corbel cloud", "", "", "icon_corbel"},
        {"java", "", "", "icon_app"},            {"", "", "", "icon_app"},
        {"Plinth", "", "6.5.1", "icon_kirra65"}, {"Plinth", "", "6.3", "icon_kirra63"},
        {"Plinth", "", "5.7", "icon_kirra5"},    {"Plinth", "5.7", "6.5", "icon_kirra5"},
        {"Plinth", "6.5", "", "icon_kirra65"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.category) + " " + c.productVersion + " " + c.version);
        // A new App for each row keeps a category or version of the row before from leaking in.
        App app;
        app.setCategory(c.category);
        app.setProductVersion(c.productVersion);
        app.setVersion(c.version);
        EXPECT_EQ(app.getIconName(), c.icon);
    }
    // A kind answers its own category.
    ExeApp exe;
    // Had the category set here been used, the answer would be icon_java.
    exe.setCategory("JAVA");
    EXPECT_EQ(exe.getIconName(), "icon_green");
}

TEST_F(AppIcons, ReferencesResolveToLocalFilesDownloadedWhenAllowed)
{
    // Without a running server the downloads below would fail for a reason that has nothing to do
    // with icons.
    ASSERT_TRUE(server.ok());
    server.put("app/img/logo.png", pngBytes());
    server.put("shared.png", pngBytes());
    const std::filesystem::path folder = test_files::freshFolder() / "app";
    std::filesystem::create_directories(folder);
    // These bytes are no image. Resolving a reference asks whether the file exists and does not
    // look at what is in it.
    test_files::writeBytes(folder / "present.png", "present");

    App app;
    app.setId("viewer");
    // The codebase and "img/logo.png" join to the address ending in app/img/logo.png. The local
    // file takes just the last part of the reference, so it lies at logo.png in the app's folder,
    // with no "img" folder between.
    app.setCodebase(UString(server.url("app")));
    app.setPath(UString(folder.string()));
    // No dot: a built-in name, as it is.
    EXPECT_EQ(app.resolveIcon("icon_java", true), "icon_java");
    // An existing file: itself.
    const std::string present = (folder / "present.png").string();
    EXPECT_EQ(app.resolveIcon(UString(present), true), UString(present));
    // Without leave to download, the local file, whether it exists or not.
    EXPECT_EQ(app.resolveIcon("img/logo.png", false), UString((folder / "logo.png").string()));
    // The three calls so far must be answered without the network, the third because downloading
    // was not allowed.
    EXPECT_TRUE(gets().empty());
    // Relative to the codebase, into the app's folder.
    EXPECT_EQ(app.resolveIcon("img/logo.png", true), UString((folder / "logo.png").string()));
    EXPECT_EQ(test_files::readBytes(folder / "logo.png"), pngBytes());
    // "//" is read as http; without a folder the download folder takes it.
    App bare;
    // This app has neither path nor codebase, so the reference must carry the whole address and
    // the id names the folder below "downloads".
    bare.setId("bare");
    const std::string local = (workPath() / "downloads" / "bare" / "shared.png").string();
    // Dropping five characters takes "http:" off the address and leaves one that begins with "//".
    EXPECT_EQ(bare.resolveIcon(UString(server.url("shared.png").substr(5)), true), UString(local));
    EXPECT_EQ(test_files::readBytes(local), pngBytes());
    // A failed download leaves no file to be mistaken for the icon later.
    EXPECT_EQ(app.resolveIcon("img/missing.png", true), UString((folder / "missing.png").string()));
    EXPECT_FALSE(std::filesystem::exists(folder / "missing.png"));
    // The unfinished download, kept under the ".part" name, has to go as well as the target.
    EXPECT_FALSE(std::filesystem::exists(folder / "missing.png.part"));
    // One request per download and none for the calls answered locally: logo.png was resolved
    // twice but fetched once.
    EXPECT_EQ(gets(), (std::vector<std::string> {"/files/app/img/logo.png", "/files/shared.png",
                                                 "/files/app/img/missing.png"}));
}

TEST_F(AppIcons, TheIconPathIsAnImageThatLoadsElseTheBuiltInName)
{
    const std::filesystem::path folder = test_files::freshFolder() / "app";
    test_files::writeBytes(folder / "logo.png", pngBytes());
    test_files::writeBytes(folder / "broken.png", "not an image");
    // A PNG header before damaged image data, and one that ends before its image data.
    std::string damaged = pngBytes();
    // A PNG has an 8-byte signature and a 25-byte header chunk, so the next chunk starts at 33 and
    // its data at 41. Byte 45 lies inside that data. The exclusive or flips one bit, so the byte
    // is sure to change while the header stays readable; a check of the header alone would accept
    // this file.
    damaged[45] = static_cast<char>(damaged[45] ^ 0x10);
    test_files::writeBytes(folder / "damaged.png", damaged);
    // 33 bytes are the signature (8) and the complete header chunk (4 length, 4 type, 13 data, 4
    // checksum), with nothing after them.
    test_files::writeBytes(folder / "cut.png", pngBytes().substr(0, 33));
    App app;
    app.setId("viewer");
    // The category gives the fallback a name of its own, icon_java, which cannot be confused with
    // the general icon_app.
    app.setCategory("JAVA");
    app.setPath(UString(folder.string()));
    app.setIcon("logo.png");
    EXPECT_EQ(app.getIconPath(false), UString((folder / "logo.png").string()));
    // Three files that exist but do not load, then a name without a dot that leads to no image.
    // All of them end at the category's icon.
    for (const char* icon : {"broken.png", "damaged.png", "cut.png", "no_such_theme_image"}) {
        app.setIcon(icon);
        EXPECT_EQ(app.getIconPath(false), "icon_java") << icon;
    }

    // An existing file answers at once; the callback is never called.
    app.setIcon("logo.png");
    // The counter is atomic because a callback, if one came, might run on another thread.
    std::atomic<int> calls {0};
    EXPECT_EQ(app.getIconPathAsync(true, [&calls](const UString&) { ++calls; }),
              UString((folder / "logo.png").string()));
    EXPECT_EQ(calls, 0);
}

TEST_F(AppIcons, AnAsynchronousDownloadReportsTheLocalFileLater)
{
    ASSERT_TRUE(server.ok());
    server.put("pic.png", pngBytes());
    // The "app" folder is not created here, so the download has to make it.
    const std::filesystem::path folder = test_files::freshFolder() / "app";
    App app;
    app.setId("viewer");
    app.setCategory("LIGHT");
    app.setPath(UString(folder.string()));
    app.setIcon(UString(server.url("pic.png")));
    // The lambda holds a share of the promise, so a callback that comes after the wait has timed
    // out still finds it alive. Sharing also keeps the lambda copyable, which a promise captured
    // by value would not.
    auto done = std::make_shared<std::promise<std::string>>();
    std::future<std::string> reported = done->get_future();
    // The call does not wait for the download: it returns the category's icon to show meanwhile,
    // and the callback brings the local path.
    EXPECT_EQ(app.getIconPathAsync(true, [done](const UString& path) { done->set_value(path.str()); }), "icon_light");
    // The bounded wait must stand before get(), which would block for ever if the callback never
    // came.
    ASSERT_EQ(reported.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_EQ(reported.get(), (folder / "pic.png").string());
    EXPECT_EQ(test_files::readBytes(folder / "pic.png"), pngBytes());
}

TEST_F(AppIcons, AListedAppsIconArrivesInTheBackgroundAndIsAnnouncedAgain)
{
    ASSERT_TRUE(server.ok());
    server.put("pic.png", pngBytes());
    const std::filesystem::path folder = test_files::freshFolder();
    App failing;
    failing.setId("failing");
    failing.setPath(UString((folder / "failing").string()));
    failing.setIcon(UString(server.url("missing.png")));
    App app;
    app.setId("viewer");
    app.setPath(UString((folder / "viewer").string()));
    app.setIcon(UString(server.url("pic.png")));

    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::string> seen;
    // The listener sits on the second app alone and notes the icon's value at the moment of the
    // announcement, not the value it has when the test looks later.
    app.addListener(2, [&](UModel*, const UString& name) {
        std::lock_guard hold(lock);
        seen.push_back(name.str() + "=" + app.getIcon().str());
        changed.notify_all();
        return true;
    });
    // The icon thread takes them in order: once the second is there, the first is done.
    failing.loadIcon();
    app.loadIcon();
    {
        std::unique_lock hold(lock);
        // The condition is tested under the lock before waiting, so announcements made before this
        // point are not missed, and a wake-up after the first one does not end the wait.
        ASSERT_TRUE(changed.wait_for(hold, std::chrono::seconds(60), [&] { return seen.size() >= 2; }));
    }
    // The icon is announced empty and then with its old address, so its value ends as it began.
    // Where the file was stored is not written into the icon.
    EXPECT_EQ(seen, (std::vector<std::string> {"Icon=", "Icon=" + server.url("pic.png")}));
    EXPECT_EQ(test_files::readBytes(folder / "viewer" / "pic.png"), pngBytes());
    EXPECT_FALSE(std::filesystem::exists(folder / "failing" / "missing.png"));
    // A file already there is not fetched again.
    const size_t before = gets().size();
    app.loadIcon();
    // The icon tasks are shut down before the requests are counted, since a fetch still under way
    // would be missed by an earlier look.
    IconTasks::shutdown();
    EXPECT_EQ(gets().size(), before);
}

TEST_F(AppIcons, AnAppIsInstalledWhenTheUsersAppOfItsIdOrCodebaseHasItsCategory)
{
    // "other" is left out on purpose: it is listed with the right category below, but it is not
    // the user's app.
    std::set<std::string> userApps {"ledger", "books", "blank"};
    // This stands in for the lookup of the user's apps. Nobody is signed in, so the key asked for
    // has to be "anonymous".
    AppManager::setUserAppTest([&userApps](const UString& appId, const UString& userKey) {
        return userKey == "anonymous" && userApps.count(appId.str()) != 0;
    });
    listApp("ledger")->setCategory("JAVA");
    App* books = listApp("books");
    books->setCategory("LIGHT");
    books->setCodebase("http://apps.example.test/books/");
    // This app has no codebase. If two empty codebases counted as equal, the "unknown" candidate
    // below would match it and pass for installed.
    listApp("blank")->setCategory("JAVA");
    listApp("other")->setCategory("JAVA");

    // The id is tried before the codebase. In the second row "ledger" finds the JAVA app of that
    // id, and LIGHT does not fit, although the codebase would have led to the LIGHT app "books".
    // In the third row no app has the id "renamed", so the codebase finds "books" and the category
    // agrees.
    const struct {
        const char* id;
        const char* codebase;
        const char* category;
        bool installed;
    } cases[] = {
        {"ledger", "", "JAVA", true},
        {"ledger", "http://apps.example.test/books/", "LIGHT", false},
        {"renamed", "http://apps.example.test/books/", "LIGHT", true},
        {"renamed", "http://apps.example.test/books/", "JAVA", false},
        {"other", "", "JAVA", false},
        // An app without a codebase shares none with the user's apps.
        {"unknown", "", "JAVA", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id + std::string(" ") + c.category);
        App candidate;
        candidate.setId(c.id);
        candidate.setCodebase(c.codebase);
        candidate.setCategory(c.category);
        EXPECT_EQ(candidate.isInstalled(), c.installed);
    }
}

TEST_F(AppIcons, TheClientDescriptorIsWrittenBesideTheApp)
{
    const std::filesystem::path folder = test_files::freshFolder() / "ledger";
    std::filesystem::create_directories(folder);
    uptr<App> app = app_test::appFromFixture("java.esc");
    app->setPath(UString(folder.string()));
    // An empty file name means client.esc in the app's own folder. The file is then parsed again,
    // which shows that id and profile survive the round trip.
    ASSERT_TRUE(app->saveClientDescriptor(UString()));
    uptr<App> back = manager()->createAppFromXml(UString(test_files::readBytes(folder / "client.esc")));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->getId(), "ledger");
    ASSERT_NE(back->getProfile(), nullptr);
    EXPECT_EQ(back->getProfile()->executes.front()->main, "com.example.ledger.Main");

    const std::string other = (folder / "copy.esc").string();
    EXPECT_TRUE(app->saveClientDescriptor(UString(other)));
    EXPECT_TRUE(std::filesystem::exists(other));
    // The target's folder does not exist and is not created, so the save reports failure.
    EXPECT_FALSE(app->saveClientDescriptor(UString((folder / "missing" / "x.esc").string())));
    // Without a path there is no folder for the default name to go to.
    App homeless;
    homeless.setId("homeless");
    EXPECT_FALSE(homeless.saveClientDescriptor(UString()));
}

// A save ended midway (the program killed) leaves its temporary file; the next save of
// that descriptor clears it, and only files of that shape.
TEST_F(AppIcons, ASaveClearsWhatAnInterruptedSaveLeft)
{
    const std::filesystem::path folder = test_files::freshFolder() / "ledger";
    // The shape is the descriptor's name, ".tmp-" and exactly six characters.
    const std::vector<std::string> left = {"client.esc.tmp-a1B2c3", "client.esc.tmp-XXXXXX"};
    // Each of these misses the shape in one way: seven characters at the end, another descriptor's
    // name, no ending at all.
    const std::vector<std::string> kept = {"client.esc.tmp-toolong", "other.esc.tmp-a1B2c3", "client.esc.tmp"};
    for (const std::string& name : left)
        test_files::writeBytes(folder / name, "<app><id>ledg");
    for (const std::string& name : kept)
        test_files::writeBytes(folder / name, "kept");
    uptr<App> app = app_test::appFromFixture("java.esc");
    app->setPath(UString(folder.string()));
    ASSERT_TRUE(app->saveClientDescriptor(UString()));
    for (const std::string& name : left)
        EXPECT_FALSE(std::filesystem::exists(folder / name)) << name;
    for (const std::string& name : kept)
        EXPECT_TRUE(std::filesystem::exists(folder / name)) << name;
    EXPECT_TRUE(std::filesystem::exists(folder / "client.esc"));
}

TEST_F(AppIcons, ANewDescriptorRefreshesTheInstalledApp)
{
    uptr<App> installed = app_test::appFromText(descriptor("ledger", "  <version>1.0</version>\n  <address>http://old/</address>\n"
                                                                     "  <icon>old.png</icon>\n"));
    // One blank resource is added so that a list merely appended to would end with two entries
    // instead of the one expected below.
    installed->getResources().push_back(std::make_unique<ResourceEntry>());
    // The new descriptor leaves out version and address and has an empty icon, which lets the
    // checks tell fields that are copied even when empty from those that keep the old value.
    uptr<App> fresh = app_test::appFromText(
        "<app><name>Ledger</name><id>ledger</id><serverId>77</serverId><icon></icon>"
        "<resources><jar href=\"lib/a.jar\" version=\"2\" sharable=\"true\" os=\"Debian\"/></resources>"
        "<start><profile><java main=\"x.Two\"/></profile></start></app>");
    fresh->setAttribute("Enterprise", UValue("Acme"));
    fresh->setAttribute("Category", UValue("JAVA"));
    installed->setAttribute("Category", UValue("LIGHT"));
    App blankIcon;
    blankIcon.setId("blank");

    // Updating an app from itself is refused and changes nothing. An update empties the source's
    // profiles, as checked below, so going on would cost the app its own entries.
    EXPECT_FALSE(installed->updateFrom(installed.get()));
    EXPECT_EQ(installed->getVersion(), "1.0");

    EXPECT_TRUE(installed->updateFrom(fresh.get()));
    EXPECT_EQ(installed->getVersion(), "");                     // always copied
    EXPECT_EQ(installed->getServerId(), "77");                  // always copied
    EXPECT_EQ(installed->getAddress(), "http://old/");          // the new one is empty
    EXPECT_EQ(installed->getIcon(), "");                        // own icon was set: copied, even empty
    EXPECT_EQ(installed->getAttribute("Category").toString(), "LIGHT");    // own value kept
    ASSERT_EQ(installed->getResources().size(), 1u);
    EXPECT_EQ(installed->getResources().front()->href, "lib/a.jar");
    EXPECT_TRUE(installed->getResources().front()->sharable);
    // A copy of its own, the system it is for included.
    fresh->getResources().front()->setTarget().os = "Other";
    EXPECT_EQ(installed->getResources().front()->getTarget().os, "Debian");
    ASSERT_EQ(installed->getProfiles().size(), 1u);
    EXPECT_EQ(installed->getProfiles().front()->executes.front()->main, "x.Two");
    // The entries are moved out of the new descriptor, so its profile remains but is hollow and
    // can start nothing after the update. Resources are copied, and their count in the source
    // stays at 1.
    EXPECT_TRUE(fresh->getProfiles().front()->executes.empty());
    ASSERT_EQ(fresh->getResources().size(), 1u);

    // An app that never had an icon keeps none; a text never set comes over.
    fresh->setIcon("new.png");
    // The same source may serve again for its texts although its entries have already gone to the
    // other app.
    EXPECT_TRUE(blankIcon.updateFrom(fresh.get()));
    EXPECT_EQ(blankIcon.getIcon(), "");
    EXPECT_EQ(blankIcon.getEnterprise(), "Acme");
}

} // namespace
