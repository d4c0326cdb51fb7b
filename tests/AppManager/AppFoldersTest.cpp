/*
 * Pins down the values an App works out from its fields: folders, id, names, tooltips, event
 * texts, category tests and address matches. The tests fill objects through setters, often from a
 * table of rows, and compare the answers. Some answers also depend on state outside the object:
 * the apps listed in the manager, the UI language, the stored event messages and the signed-in
 * user. Checks that share such state or one object build on each other, so their order matters.
 */
#include "App.h"

#include "AppTestSupport.h"
#include "ExeApp.h"
#include "LightApp.h"
#include "Plugin.h"
#include "ServerInvoker.h"
#include "ServiceTestPeer.h"
#include "TestFiles.h"

#include <filesystem>
#include <string>
#include <vector>

using app_test::CatalogueTest;
using app_test::setLanguage;

namespace {

// The four fixtures add nothing to CatalogueTest and just group the tests by topic.
class AppFolders : public CatalogueTest {};
class AppNames : public CatalogueTest {};
class AppCategories : public CatalogueTest {};
class AppAddresses : public CatalogueTest {};

} // namespace

TEST_F(AppFolders, InstallFolderIsThePathUnderTheAppsFolderElseTheAppsFolderAndId)
{
    const UString apps = AppManager::getAppsPath();
    EXPECT_EQ(apps, AppContext::getInstance()->getWorkPath() + "/apps");

    App app;
    app.setId("ledger");
    EXPECT_EQ(app.getInstallDir(), apps + "/ledger");
    EXPECT_EQ(app.getUserInstallDir(), apps + "/ledger");
    // A path below the apps folder wins over the id. The next one lies elsewhere, so the id
    // decides again although a path is set.
    app.setPath(apps + "/ledger-2");
    EXPECT_EQ(app.getInstallDir(), apps + "/ledger-2");
    // The user install folder never consults the path.
    EXPECT_EQ(app.getUserInstallDir(), apps + "/ledger");
    app.setPath("/elsewhere/ledger");
    EXPECT_EQ(app.getInstallDir(), apps + "/ledger");
}

TEST_F(AppFolders, AnotherListedObjectWithTheSameIdAnswersForIt)
{
    App* listed = listApp("ledger");
    listed->setPath(AppManager::getAppsPath() + "/installed-ledger");
    App copy;
    // Without a path this object alone would answer apps/ledger. The listed app with the same id
    // answers instead, so both objects agree on one folder.
    copy.setId("ledger");
    EXPECT_EQ(copy.getInstallDir(), AppManager::getAppsPath() + "/installed-ledger");
    EXPECT_EQ(listed->getInstallDir(), AppManager::getAppsPath() + "/installed-ledger");
}

TEST_F(AppFolders, DownloadFolderPrefersThePathThenTheServerIdThenTheId)
{
    const UString downloads = AppManager::getDownloadsPath();
    App app;
    app.setId("ledger");
    EXPECT_EQ(app.getDownloadDir(), downloads + "/ledger");
    app.setServerId("4711");
    // A path outside the downloads folder is passed over, so the server id answers here. Once the
    // path lies below that folder, it wins over both ids.
    app.setPath("/elsewhere");
    EXPECT_EQ(app.getDownloadDir(), downloads + "/4711");
    app.setPath(downloads + "/kept");
    EXPECT_EQ(app.getDownloadDir(), downloads + "/kept");
    EXPECT_EQ(app.getShareDir(), downloads + "/share");

    Plugin plugin;
    plugin.setId("mail");
    plugin.setServerId("99");
    EXPECT_EQ(plugin.getDownloadDir(), downloads + "/mail");
}

// An app's folders lie below their roots and are never the roots themselves, whatever
// its "Path" says; a plug-in's the same below its own root.
TEST_F(AppFolders, AnAppsFoldersStayInsideTheirParents)
{
    const UString apps = AppManager::getAppsPath();
    const UString downloads = AppManager::getDownloadsPath();
    const UString exts = AppManager::getExtsPath();
    // The first four paths lie below one root; the other eleven make all four getters fall back to
    // the id. What counts is where a path leads: apps/x/.. is the root itself and is refused,
    // while apps/x/./y is inside and comes back unchanged. A plain prefix test would accept
    // appsx/y, and a text search would accept the rows under /elsewhere.
    const struct {
        const char* name;
        UString path;
        const char* below; // the root the path may serve: "apps", "downloads", "exts" or ""
    } cases[] = {
        {"below the apps folder", apps + "/ledger-2", "apps"},
        {"below the downloads folder", downloads + "/ledger-2", "downloads"},
        {"below the plug-in folder", exts + "/mail-2", "exts"},
        {"deeper below, with a dot", apps + "/x/./y", "apps"},
        {"the apps folder", apps, ""},
        {"the apps folder and a slash", apps + "/", ""},
        {"the downloads folder", downloads, ""},
        {"the plug-in folder", exts, ""},
        {"dots back to the folder", apps + "/x/..", ""},
        {"climbing out", apps + "/x/../..", ""},
        {"climbing out to a sibling", downloads + "/../elsewhere", ""},
        {"the folder's text inside another", "/elsewhere" + apps + "/x", ""},
        {"the downloads folder's text inside another", "/elsewhere" + downloads + "/x", ""},
        {"the folder's text as a prefix", apps + "x/y", ""},
        {"a relative path", UString("apps/x"), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string below = c.below;
        App app;
        app.setId("ledger");
        app.setPath(c.path);
        // Each root serves its own kind of folder: a path below downloads sets the download
        // folder, while the install folder still falls back to apps/ledger.
        EXPECT_EQ(app.getInstallDir(), below == "apps" ? c.path : apps + "/ledger");
        EXPECT_EQ(app.getDownloadDir(), below == "downloads" ? c.path : downloads + "/ledger");
        Plugin plugin;
        plugin.setId("mail");
        plugin.setPath(c.path);
        EXPECT_EQ(plugin.getInstallDir(), below == "exts" ? c.path : exts + "/mail");
        EXPECT_EQ(plugin.getDownloadDir(), below == "downloads" ? c.path : downloads + "/mail");
    }

    // A descriptor read from a root itself names that root as the app's folder.
    const std::string descriptor = test_files::hostileInputs("esc-exts-folder.bin")[0];
    for (const UString& root : {apps, downloads, exts}) {
        SCOPED_TRACE(root.str());
        // The file lies directly in the root, so its parent is the whole root. The app must not
        // take that as its own folder, and its id names one below instead.
        const UString file = root + "/app.esc";
        test_files::writeBytes(file.str(), descriptor);
        uptr<App> app = manager()->loadAppFromDescriptor(file, false);
        ASSERT_NE(app, nullptr);
        EXPECT_EQ(app->getId(), "crm-portal");
        EXPECT_EQ(app->getInstallDir(), apps + "/crm-portal");
        EXPECT_EQ(app->getDownloadDir(), downloads + "/crm-portal");
        std::filesystem::remove(file.str());
    }
}

TEST_F(AppFolders, UserDataFolderIsTheSharedAppsFolderWithNobodySignedIn)
{
    App app;
    app.setId("ledger");
    EXPECT_EQ(AppManager::getUserAppsPath(), AppManager::getAppsPath());
    EXPECT_EQ(app.getUserDataDir(), AppManager::getAppsPath() + "/ledger");
}

TEST_F(AppFolders, BaseAddressDropsTheDescriptorFileAndFallsBackToTheOtherAddresses)
{
    // The first address that is not blank is taken, in the order codebase, origin address,
    // address, and trimmed; " \t" counts as blank. Then a closing /app.esc is dropped. App.ESC in
    // capitals and a client.esc without a folder before it stay whole, and so does a closing
    // slash.
    const struct {
        const char* codebase;
        const char* origin;
        const char* address;
        const char* base;
    } cases[] = {
        {"http://h/apps/app.esc", "", "", "http://h/apps"},
        {"http://h/apps/", "", "", "http://h/apps/"},
        {" \t", "  http://o/x/app.esc\n", "", "http://o/x"},
        {"", "", " http://a/page ", "http://a/page"},
        {"client.esc", "", "", "client.esc"},
        {"http://h/App.ESC", "", "", "http://h/App.ESC"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.codebase);
        App app;
        app.setCodebase(c.codebase);
        app.setOriginAddress(c.origin);
        app.setAddress(c.address);
        EXPECT_EQ(app.getBaseAddress(), c.base);
    }
}

TEST_F(AppNames, LocalizedNameAndDescriptionFollowTheUILanguageWithHansAsFallback)
{
    const struct {
        const char* language;
        const char* name;
        const char* description;
        const char* nameWhenEmpty;
    } cases[] = {
        {"zh-Hans", "总账", "总账客户端", "总账"},
        {"English", "Ledger", "Ledger client", "总账"},
        {"zh-Hant", "總賬", "總賬客戶端", "总账"},
        {"", "总账", "总账客户端", "总账"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        // The language is global and read when a getter runs, so it has to be set before the names
        // are asked for. An empty language acts like zh-Hans.
        setLanguage(c.language);
        App app;
        app.setNameHans("总账");
        app.setNameEng("Ledger");
        app.setNameHant("總賬");
        app.setDescriptionHans("总账客户端");
        app.setDescriptionEng("Ledger client");
        app.setDescriptionHant("總賬客戶端");
        EXPECT_EQ(app.getLocalizedName(), c.name);
        EXPECT_EQ(app.getLocalizedDescription(), c.description);

        App sparse;
        sparse.setNameHans("总账");
        EXPECT_EQ(sparse.getLocalizedName(), c.nameWhenEmpty);
        // Writing goes to the slot the language selects.
        EXPECT_TRUE(sparse.setLocalizedName("X"));
        // Under English, X lands in the English slot and hides the fallback; under zh-Hans it
        // replaces the Hans name itself.
        EXPECT_EQ(sparse.getLocalizedName(), "X");
    }
}

TEST_F(AppNames, GeneratedIdHashesTheLocalizedNameAndTheFirstAddress)
{
    App a;
    a.setNameHans("总账");
    a.setOriginAddress("http://h/x");
    a.ensureId();
    // The name part comes from the Hans name, the fallback in the languages tested above, and the
    // address part from the origin address because no codebase is set.
    EXPECT_EQ(a.getId(), UString::format("%x-%x", Util::nameHash(UString("总账")), Util::nameHash(UString("http://h/x"))));

    App b;
    b.setNameHans("总账");
    b.setOriginAddress("http://h/x");
    b.ensureId();
    EXPECT_EQ(a.getId(), b.getId());

    b.setId("kept");
    b.ensureId();
    EXPECT_EQ(b.getId(), "kept");

    EXPECT_EQ(App::makeGeneratedId(UString(" /http://h/x/ "), UString("LIGHT")),
              UString::format("UG_LIGHT_%x", Util::nameHash(UString("http://h/x"))));
}

TEST_F(AppNames, LowerFirstLowersOnlyAFirstCapitalLetter)
{
    EXPECT_EQ(lowerFirst(UString("Id")), "id");
    EXPECT_EQ(lowerFirst(UString("ServerId")), "serverId");
    EXPECT_EQ(lowerFirst(UString("id")), "id");
    EXPECT_EQ(lowerFirst(UString()), "");
    // This first letter lies outside A to Z and takes two bytes in UTF-8, so changing one byte
    // alone could break the character.
    EXPECT_EQ(lowerFirst(UString("Édition")), "Édition");
}

TEST_F(AppNames, TooltipDependsOnTheKind)
{
    setLanguage("English");
    // Each value added to this object changes the form: the name stands alone at first, the
    // product version is used rather than the version, an address pushes the version out, and a
    // codebase replaces the origin address.
    App plain;
    plain.setNameHans("总账");
    EXPECT_EQ(plain.getTooltip(), "总账");
    plain.setVersion("6.5");
    plain.setProductVersion("6.5.2");
    EXPECT_EQ(plain.getTooltip(), " V6.5.2");
    plain.setOriginAddress("http://o/");
    EXPECT_EQ(plain.getTooltip(), "   http://o/");
    plain.setCodebase("http://c/");
    EXPECT_EQ(plain.getTooltip(), "   http://c/");

    // An ExeApp answers with its description, in the UI language if filled and in Hans otherwise.
    // The language is looked up anew on each call.
    ExeApp exe;
    exe.setDescriptionHans("计算器");
    EXPECT_EQ(exe.getTooltip(), "计算器");
    exe.setDescriptionEng("Calculator");
    EXPECT_EQ(exe.getTooltip(), "Calculator");
    setLanguage("zh-Hans");
    EXPECT_EQ(exe.getTooltip(), "计算器");
}

TEST_F(AppNames, AWebAppsTooltipIsTheOriginOfItsAddressElseItsName)
{
    setLanguage("English");
    // Path and query are cut off after host and port, so the token in the first row stays out of
    // the tooltip. No default port is added for https.
    const struct {
        const char* codebase;
        const char* tooltip;
    } rows[] = {
        {"http://h.example.test:8080/app/?token=TGT-1", "http://h.example.test:8080"},
        {"https://h.example.test/a", "https://h.example.test"},
        // No address, or none with a host: the name, never a bare "://".
        {"", "Ledger"},
        {"ledger", "Ledger"},
    };
    for (const auto& row : rows) {
        LightApp web;
        web.setNameEng("Ledger");
        web.setNameHans("Ledger");
        web.setCodebase(row.codebase);
        EXPECT_EQ(web.getTooltip(), row.tooltip) << row.codebase;
    }
}

TEST_F(AppNames, EventTextListsTheLatestMessageOfEveryEventNumber)
{
    setLanguage("English");
    // Messages are stored between calls by number and each call returns the whole list, so these
    // lines must run in this order and start from an empty store.
    EXPECT_EQ(App::formatEventInfo(UString()), "");
    // A blank follows each part between # signs, an empty last one too, hence the two blanks after
    // Downloading.
    EXPECT_EQ(App::formatEventInfo(UString("2#Downloading#")), "Downloading  \n");
    // 0 arrives after 2 but is listed first: the order is by number, not by arrival.
    EXPECT_EQ(App::formatEventInfo(UString("0#Checking")), "Checking \nDownloading  \n");
    EXPECT_EQ(App::formatEventInfo(UString("2#Installing")), "Checking \nInstalling \n");
    // A key that is not a plain number is kept but never listed.
    EXPECT_EQ(App::formatEventInfo(UString("01#Odd")), "Checking \nInstalling \n");
    // A huge event number lists at once.
    EXPECT_EQ(App::formatEventInfo(UString("2000000000#Late")), "Checking \nInstalling \nLate \n");
}

TEST_F(AppNames, OneNoticeAloneAndWhetherItTellsAnInstallsOutcome)
{
    // Another app's notice in the shared texts changes nothing here.
    App::formatEventInfo(UString("1#Setup#other.png#SetupSucceed#"));
    // An outcome needs two things: the number is 0 or empty, and the first text is SetupSucceed or
    // SetupFailed. In the third row SetupSucceed stands too far back, and in the fifth the number
    // is 2.
    const struct {
        const char* info;
        const char* message;
        bool outcome;
    } cases[] = {
        {"0#SetupSucceed# # #", "SetupSucceed      ", true},
        {"#SetupFailed#target#...#", "SetupFailed target ...  ", true},
        {"1#Setup#a.png#SetupSucceed#", "Setup a.png SetupSucceed  ", false},
        {"0#PrepareInstall#...##", "PrepareInstall ...   ", false},
        {"2#SetupSucceed", "SetupSucceed ", false},
        {"", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.info);
        // No table of texts here: the keys show as they are.
        EXPECT_EQ(App::formatEventMessage(UString(c.info)).str(), c.message);
        EXPECT_EQ(App::isInstallOutcome(UString(c.info)), c.outcome);
    }
}

TEST_F(AppCategories, CategoryClassesCompareTheUpperCasedCategory)
{
    // Letter case does not matter, and Corbel and Kirra may stand inside the text. "my corbel
    // cloud" is in two classes, because Corbel together with cloud counts as Tallis; Corbel alone
    // does not.
    const struct {
        const char* category;
        bool tallis;
        bool kirra;
        bool corbel;
    } cases[] = {
        {"Tallis cloud", true, false, false},
        {"tallisX", true, false, false},
        {"my corbel cloud", true, false, true},
        {"Corbel", false, false, true},
        {"the Kirra Cloud", false, true, false},
        {"TALLI", false, false, false},
        {"JAVA", false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.category);
        App app;
        app.setCategory(c.category);
        EXPECT_EQ(app.isTallisCloud(), c.tallis);
        EXPECT_EQ(app.isKirraCloud(), c.kirra);
        EXPECT_EQ(app.hasKirraCloudCategory(), c.kirra);
        EXPECT_EQ(app.isCorbel(), c.corbel);
    }
    // A kind that answers its own category is judged on it; the stored one still counts
    // for the stored-category test.
    ExeApp exe;
    exe.setCategory("Kirra cloud");
    EXPECT_FALSE(exe.isKirraCloud());
    EXPECT_TRUE(exe.hasKirraCloudCategory());
}

TEST_F(AppAddresses, AnAddressNamesTheCodebaseWhenSchemeHostPortAndFolderAgree)
{
    // Case is ignored in scheme, host and folder, and app.esc is dropped on either side. A missing
    // port takes the default of the scheme, so http matches :80 but not :8080.
    const struct {
        const char* codebase;
        const char* address;
        bool matches;
    } cases[] = {
        {"http://Host/Apps/", "HTTP://host/apps/", true},
        {"http://host/apps", "http://host/apps/app.esc", true},
        {"http://host/apps/app.esc", "http://host/apps", true},
        {"http://host/apps", "http://host:80/apps", true},
        {"https://host/apps", "https://host:443/apps", true},
        {"https://host/apps", "http://host/apps", false},
        {"http://host/apps", "http://host:8080/apps", false},
        {"http://host/apps", "http://other/apps", false},
        {"http://host/apps", "http://host/other", false},
        {"ftp://host/apps", "ftp://host:443/apps", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.codebase) + " ~ " + c.address);
        App app;
        app.setCodebase(c.codebase);
        app.setAddress(c.codebase);
        EXPECT_EQ(app.matchesCodebase(UString(c.address)), c.matches);
        EXPECT_EQ(app.matchesAddress(UString(c.address)), c.matches);
    }
}

TEST_F(AppFolders, TheUserFolderFollowsTheSignedInUserUntilRelease)
{
    ServiceTestPeer peer;
    ASSERT_TRUE(peer.ok());
    ServerInvoker* invoker = ServerInvoker::getInstance();
    invoker->setCloudUrl(UString(peer.base("primary")));
    invoker->setCloudBackupUrl(UString(peer.base("backup")));
    EXPECT_EQ(getUserFolderName(), "anonymous");

    UString challenge;
    ASSERT_EQ(invoker->loginWithPassword("demo", "S3cret!pw", challenge), 0);
    // The folder is named by a hash text of the user id, so the id itself does not appear in the
    // path.
    const UString key = Util::nameHashText(invoker->getUserId());
    EXPECT_FALSE(invoker->getUserId().isEmpty());
    EXPECT_EQ(getUserFolderName(), key);
    const UString userApps = AppContext::getInstance()->getWorkPath() + "/users/" + key + "/apps";
    EXPECT_EQ(AppManager::getUserAppsPath(), userApps);
    App app;
    app.setId("ledger");
    EXPECT_EQ(app.getUserDataDir(), userApps + "/ledger");
    // The user folder is the user key of the user-app test.
    std::vector<std::string> keys;
    // The callback refers to the local keys, so it must not be called once they are gone. Exactly
    // one call with the folder's hash is expected below.
    AppManager::setUserAppTest([&keys](const UString&, const UString& userKey) {
        keys.push_back(userKey.str());
        return true;
    });
    EXPECT_TRUE(AppManager::isUserApp(UString("ledger")));
    EXPECT_EQ(keys, std::vector<std::string> {key.str()});

    // Release deletes the service client with its login.
    AppManager::release();
    // invoker points to the deleted client from here on and must not be used.
    EXPECT_EQ(getUserFolderName(), "anonymous");
    // With nobody signed in the apps folder is the shared one, not users/anonymous/apps.
    EXPECT_EQ(AppManager::getUserAppsPath(), AppManager::getAppsPath());
}
