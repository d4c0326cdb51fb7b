// The installer variants, the install locations and the light-app parameters.
#include "AppCloner.h"
#include "AppContext.h"
#include "AppExporter.h"
#include "AppInstaller.h"
#include "AppUpgradeInstaller.h"
#include "CatalogueTestSupport.h"
#include "ExecuteInfo.h"
#include "InstallTestSupport.h"
#include "LightArgsInfo.h"
#include "MPUtil.h"
#include "OfflineChromeInstaller.h"
#include "SwitchJREInstaller.h"
#include "VPKDirInstaller.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using install_test::RecordLog;

namespace {

// An installer whose protected members a test may set.
class OpenInstaller : public AppInstaller {
public:
    using AppInstaller::AppInstaller;
    // Writes the protected owner directly, so one listed app can be asked for its folders under
    // several owners while its own "owner" attribute stays as it is.
    void setOwner(const char* text) { owner = UString(text); }
};

// Each test gets a work folder of its own from the base fixture and a running server. The
// descriptors built here name that server as their codebase, so a relative resource such as
// "new.jar" is requested from it as app/new.jar.
class Variants : public install_test::InstallTest {
protected:
    void SetUp() override
    {
        InstallTest::SetUp();
        // A fatal failure in SetUp skips the test body but not TearDown. Without the server the
        // codebase of the generated descriptors would lead nowhere, and the tests would fail for
        // the wrong reason.
        ASSERT_TRUE(server.ok());
        // The pause hook is static and so holds for every installer of the process, also those
        // that a test makes later. One that does nothing keeps the installers' pauses from slowing
        // the tests.
        AppInstaller::setPause([](int) {});
    }
    void TearDown() override
    {
        // Cleared before the base is torn down: being static, the hook would otherwise outlive
        // this test and reach the next one.
        AppInstaller::setPause(nullptr);
        InstallTest::TearDown();
    }

    // Puts the parts together without escaping them, so the caller passes finished XML. What is
    // passed as extra becomes a direct child of the app element, the place for a version or an
    // icon; entry becomes the only content of the single profile.
    std::string descriptorText(const std::string& id, const std::string& resources, const std::string& extra = "",
                               const std::string& entry = "<exe main=\"/opt/x/run\"/>")
    {
        return "<app codebase=\"" + server.url("app") + "\"><name>" + id + " app</name><id>" + id + "</id>" + extra
            + "<resources>" + resources + "</resources><start><profile>" + entry + "</profile></start></app>";
    }
    // Parses the descriptor, hands the app over to the manager and returns a plain pointer for the
    // test to work on. The manager owns the app from then on, so the pointer is good only while
    // the app stays listed.
    App* listApp(const std::string& id, const std::string& resources, const char* className = "App",
                 const std::string& extra = "", const std::string& entry = "<exe main=\"/opt/x/run\"/>")
    {
        uptr<App> app = app_test::appFromText(descriptorText(id, resources, extra, entry), className);
        // With this owner the install folder is apps/ and the id below the work folder, which is
        // where the tests put files and look for results.
        app->setAttribute(UString("owner"), UValue("anonymous"));
        // Read before addApp, because the owning pointer is handed over in that call and can't be
        // relied on afterwards.
        App* raw = app.get();
        EXPECT_TRUE(manager()->addApp(app, true));
        return raw;
    }

    catalogue_test::DescriptorServer server;
};

} // namespace

// The owner decides where an app is installed, and the sharable flag decides whether a runtime
// goes to the common share folder or into the app's own folder.
TEST_F(Variants, FoldersOfTheOwnerAndOfEachResource)
{
    App* app = listApp("A1", "");
    const std::string w = work.string();
    const struct {
        const char* owner;
        std::string installDir;
    } owners[] = {
        {"anonymous", w + "/apps/A1"}, {"3fa2b9c1", w + "/users/3fa2b9c1/apps/A1"}, {"", w + "/users//apps/A1"}};
    // An empty owner is not taken for the anonymous one. It is still put into the users path,
    // which leaves an empty segment: users//apps/A1.
    for (const auto& o : owners) {
        OpenInstaller installer(app, nullptr);
        installer.setOwner(o.owner);
        EXPECT_EQ(installer.getInstallDir(UString("A1")), o.installDir) << o.owner;
    }
    // No owner is set on this installer, so it goes by the listed app, and a runtime that is not
    // shared ends up under apps/A1.
    OpenInstaller installer(app, nullptr);
    DownloadItem runtime;
    runtime.kind = "j2se";
    runtime.setupName = "java1.8.0_202-x64";
    runtime.fileName = "jre.zip";
    runtime.sharable = true;
    EXPECT_EQ(installer.getShareDir(runtime), w + "/share/java1.8.0_202-x64");
    // The flag stays false for the rest of the test. The kept archive at the end is therefore
    // found for a runtime that is not marked sharable as well.
    runtime.sharable = false;
    EXPECT_EQ(installer.getShareDir(runtime), w + "/apps/A1/java1.8.0_202-x64");
    EXPECT_EQ(installer.getDownloadFile(runtime), app->getDownloadDir() + "/jre.zip");
    // A runtime archive kept once in the shared temporary downloads serves every app; a
    // folder of that name does not.
    const fs::path kept = fs::path(AppManager::getTempDownloadsPath().str()) / ".h_share/jre.zip";
    // A folder under the archive's exact name shows that the mere existence of the path is not
    // enough: the answer must still be the app's own download folder.
    fs::create_directories(kept);
    EXPECT_EQ(installer.getDownloadFile(runtime), app->getDownloadDir() + "/jre.zip");
    // The folder has to go first, since no file can be created at a path where a folder stands.
    fs::remove_all(kept);
    test_files::writeBytes(kept, "zip");
    EXPECT_EQ(installer.getDownloadFile(runtime), test_files::u(kept));
}

// Both methods swap the built-in host for another base and keep the path after it: getCloudBaseUrl
// takes the configured delivery address, getBaseUrl the app's codebase. The http and https forms
// and the second host name are treated alike, and an address on a foreign host comes back
// unchanged.
TEST_F(Variants, BuiltInServiceAddressesAreRewritten)
{
    App* app = listApp("rw", "");
    AppInstaller installer(app, nullptr);
    // Set on the shared context, not on the installer. The value has a path of its own, so the
    // rows also show that "/fileget/x.zip" is appended to that path and does not replace it.
    AppContext::getInstance(true)->setSetting(UString("ContentDeliveryUrl"), UValue("https://cdn.test/pro/orvex"));
    const struct {
        const char* address;
        std::string cloud;
        std::string base;
    } cases[] = {
        {"http://cloud.orvex.quarrin.com/fileget/x.zip", "https://cdn.test/pro/orvex/fileget/x.zip",
         server.url("app") + "/fileget/x.zip"},
        {"https://cloud.orvex.quarrin.com/fileget/x.zip", "https://cdn.test/pro/orvex/fileget/x.zip",
         server.url("app") + "/fileget/x.zip"},
        {"https://cloud2.orvex.quarrin.com/fileget/x.zip", "https://cdn.test/pro/orvex/fileget/x.zip",
         server.url("app") + "/fileget/x.zip"},
        {"https://other.test/fileget/x.zip", "https://other.test/fileget/x.zip", "https://other.test/fileget/x.zip"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(installer.getCloudBaseUrl(UString(c.address)), c.cloud) << c.address;
        EXPECT_EQ(installer.getBaseUrl(UString(c.address)), c.base) << c.address;
    }
    // The context is shared, so the setting must not stay behind. The loop uses EXPECT and not
    // ASSERT, so this line is reached even when a row fails.
    AppContext::getInstance(true)->setSetting(UString("ContentDeliveryUrl"), UValue());
}

// A request picks a version family, not an exact release: 1.6.0_45 gives the table's 1.6.0_31, and
// 1.80 still counts as 1.8. An empty request gives 1.7.0_80. The width only chooses between the
// x64 and the i586 archive of the same release.
TEST_F(Variants, TheJavaRuntimeTable)
{
    const struct {
        const char* requested;
        bool x64;
        bool found;
        const char* version;
        const char* file;
    } cases[] = {
        {"", true, true, "1.7.0_80", "jre-7u80-linux-x64.zip"},
        {"1.80", false, true, "1.8.0_202", "jre-8u202-linux-i586.zip"},
        {"1.6.0_45", true, true, "1.6.0_31", "jre-6u31-linux-x64.zip"},
        {"1.5", false, true, "1.5.0_22", "jre-5u22-linux-i586.zip"},
        {"1.4", true, false, "", ""},
        {"11", true, false, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.requested);
        // A new item for each row. When the lookup fails, version and address must still be empty,
        // which would prove nothing with an item filled by the row before.
        DownloadItem resource;
        EXPECT_EQ(AppInstaller::getJreDownload(UString(c.requested), c.x64, resource), c.found);
        EXPECT_EQ(resource.version, c.version);
        EXPECT_EQ(Util::getFileName(resource.href, true), c.file);
    }
}

// The entry's address is used only if its file name fits the wanted width. In the first row it
// says i586 while 64 bits are wanted, so just its version 1.8.0_202 is kept and the table supplies
// the x64 archive. If neither version nor address leads to a family in the table, as with 11.0.2,
// the default 1.7.0_80 is taken and the entry's address is dropped.
TEST_F(Variants, ARuntimeSwitchTakesTheEntrysAddressOnlyForTheWantedWidth)
{
    const struct {
        const char* name;
        std::string resources;
        bool x64;
        const char* href;    // file name of the address
        const char* setupName;
    } cases[] = {
        {"a 32-bit entry asked for 64 bits: its version, the table's archive",
         R"(<j2se href="http://h.test/jre-8u202-windows-i586.zip" version="1.8.0_202"/>)", true,
         "jre-8u202-linux-x64.zip", "java1.8.0_202-x64"},
        {"a 32-bit entry asked for 32 bits: its address",
         R"(<j2se href="http://h.test/jre-8u202-windows-i586.zip" version="1.8.0_202"/>)", false,
         "jre-8u202-windows-i586.zip", "java1.8.0_202-x86"},
        {"no version and no address of use", R"(<j2se href="http://h.test/runtime.zip"/>)", true,
         "jre-7u80-linux-x64.zip", "java1.7.0_80-x64"},
        {"no entry", "", false, "jre-7u80-linux-i586.zip", "java1.7.0_80-x86"},
        {"a version of another family", R"(<j2se href="http://h.test/r.zip" version="11.0.2"/>)", true,
         "jre-7u80-linux-x64.zip", "java1.7.0_80-x64"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // This app is not listed with the manager but owned by the test. It is declared before the
        // installer, which works on a plain pointer to it, and so is destroyed after it.
        uptr<App> app = app_test::appFromText(descriptorText("sw", c.resources), "JavaApp");
        SwitchJREInstaller installer(app.get(), nullptr, c.x64);
        ASSERT_TRUE(installer.installIcons());
        // Guards the access to element 0 below, and shows that the descriptor's own resources are
        // not listed besides the runtime.
        ASSERT_EQ(installer.getResources().size(), 1u);
        const DownloadItem& resource = installer.getResources()[0];
        EXPECT_EQ(Util::getFileName(resource.href, true), c.href);
        EXPECT_EQ(resource.setupName, c.setupName);
        EXPECT_EQ(resource.fileName, c.href);
        EXPECT_TRUE(resource.sharable && resource.optional && resource.located);
        EXPECT_EQ(resource.arch, c.x64 ? "x64" : "x86");
    }
}

// A web app has no runtime to switch. The run must report the failure and leave both the installed
// files and the app's status as they were.
TEST_F(Variants, ARuntimeSwitchOfAWebAppFailsAndKeepsItsFiles)
{
    App* app = listApp("web", "", "LightApp", "", "<url main=\"https://web.test/\"/>");
    test_files::writeBytes(work / "apps/web/keep.txt", "kept");
    // Any value other than 0 serves here: a successful upgrade sets the status to 0, so a wrong
    // reset would show.
    app->setStatus(0x12);
    RecordLog log;
    SwitchJREInstaller installer(app, log.callback(), true);
    EXPECT_FALSE(installer.run(false));
    // The switch reports under number 17: first 17:0 for its start, then 17:1 with the result and,
    // on failure, a code. The upgrade test below sees the same pattern under number 8.
    EXPECT_EQ(log.described(17), (std::vector<std::string> {"17:0", "17:1:false:-7"}));
    EXPECT_EQ(test_files::readBytes(work / "apps/web/keep.txt"), "kept");
    EXPECT_EQ(app->getStatus(), 0x12);
}

// The upgrade fetches the descriptor from the codebase and then the resources that it names. If
// new.jar can't be fetched the run ends with -7, and the installed app keeps its files and its
// status, so it stays as usable as before.
TEST_F(Variants, AnUpgradeLoadsItsSourceAndAFailureKeepsTheInstalledApp)
{
    const struct {
        const char* name;
        bool served;
        bool result;
    } cases[] = {{"the new resource is served", true, true}, {"the new resource is missing", false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both the work folder and the server's folder are emptied for each row. Otherwise the
        // new.jar of the first row would still be there, and the row that expects it to be missing
        // could not fail.
        catalogue_test::clearWorkDirectory();
        fs::remove_all(server.folder());
        server.put("app/app.esc", descriptorText("up", R"(<jar href="new.jar"/>)", "<version>2.0</version>"));
        if (c.served)
            server.put("app/new.jar", "new");
        // The installed app is version 1.0 without any resource. The request for new.jar can thus
        // come only from the 2.0 descriptor that the server gives out.
        App* app = listApp("up", "", "App", "<version>1.0</version>");
        test_files::writeBytes(work / "apps/up/old.jar", "old");
        app->setStatus(0x12);
        RecordLog log;
        AppUpgradeInstaller installer(app, log.callback());
        EXPECT_EQ(installer.run(true), c.result);
        const std::string end = c.result ? "8:1:true" : "8:1:false:-7";
        EXPECT_EQ(log.described(8), (std::vector<std::string> {"8:0", end}));
        EXPECT_FALSE(app->getOnbuild());
        // Holds for both outcomes: even a successful upgrade adds to the folder and does not empty
        // it, so a file that neither descriptor names stays.
        EXPECT_EQ(test_files::readBytes(work / "apps/up/old.jar"), "old");
        if (c.result) {
            EXPECT_EQ(app->getStatus(), 0);
            EXPECT_EQ(test_files::readBytes(work / "apps/up/new.jar"), "new");
        } else {
            EXPECT_EQ(app->getStatus(), 0x12);
        }
        // Takes the app off the list so that the next row can list the same id afresh, with its
        // old version and a new status.
        manager()->removeApp(UString("up"));
    }
}

// A resource is looked for as already set up, by its setupName in share or in the app's folder,
// and as an archive, by its fileName in downloads or, for a shared one, in downloads/share. Only
// when the package holds none of these is the address resolved against the codebase.
TEST_F(Variants, APackageFolderGivesResourcesBeforeTheirAddresses)
{
    const fs::path package = root / "package";
    App* app = listApp("pk", "");
    // The package is found from the app's path: with the app in package/apps/pk, the share and
    // downloads folders are those two levels up.
    app->setPath(test_files::u(package / "apps/pk"));
    VPKDirInstaller installer(app, nullptr);
    test_files::writeBytes(package / "share/java1.8.0_202-x64/bin/java", "#!/bin/sh\n");
    test_files::writeBytes(package / "apps/pk/lib.jar", "set up");
    test_files::writeBytes(package / "downloads/pack.zip", "zip");
    test_files::writeBytes(package / "downloads/share/rt.zip", "zip");
    const struct {
        const char* kind;
        const char* setupName;
        const char* fileName;
        bool sharable;
        std::string expected;
    } cases[] = {
        {"j2se", "java1.8.0_202-x64", "jre.zip", true, test_files::u(package / "share/java1.8.0_202-x64").str()},
        {"jar", "lib.jar", "lib.jar", false, test_files::u(package / "apps/pk/lib.jar").str()},
        {"zip", "pack", "pack.zip", false, test_files::u(package / "downloads/pack.zip").str()},
        {"chrome", "rt", "rt.zip", true, test_files::u(package / "downloads/share/rt.zip").str()},
        {"jar", "other.jar", "other.jar", false, server.url("app") + "/other.jar"},
    };
    for (const auto& c : cases) {
        DownloadItem resource;
        resource.kind = c.kind;
        resource.setupName = c.setupName;
        resource.fileName = c.fileName;
        // The address is the bare file name, so in the last row, where nothing of that name lies
        // in the package, the result is the codebase followed by /other.jar.
        resource.href = c.fileName;
        resource.sharable = c.sharable;
        EXPECT_EQ(installer.getPackagePath(resource), c.expected) << c.setupName;
    }
}

// The app's descriptor names no browser at all. The single resource comes from the runtime
// information that the manager gives, which is why the expected values are read from the same
// place.
TEST_F(Variants, TheBrowserRuntimeProvisionHasOneOptionalSharedResource)
{
    App* app = listApp("web", "", "LightApp", "", "<url main=\"https://web.test/\"/>");
    OfflineChromeInstaller installer(app, nullptr);
    ASSERT_TRUE(installer.installIcons());
    ASSERT_EQ(installer.getResources().size(), 1u);
    const DownloadItem& resource = installer.getResources()[0];
    UString version, address;
    AppManager::getChromeRuntimeInfo(version, address);
    EXPECT_EQ(resource.kind, "chrome");
    EXPECT_EQ(resource.href, address);
    EXPECT_EQ(resource.version, "51");
    // The archive's file name is made from version and address together, while the setup name
    // comes from the address alone.
    EXPECT_EQ(resource.fileName, makeVersionedFileName(version, address));
    EXPECT_EQ(resource.setupName, Util::getFileName(address, false));
    EXPECT_TRUE(resource.sharable && resource.optional && resource.located);
}

// The site settings count only together with openby=ie, written exactly so: "IE" is kept as the
// browser, yet leaves the site untrusted. Blanks around names and values are dropped, an empty
// value changes nothing, the last of several openby values wins, and 2 is no "on" for trustedSite.
TEST_F(Variants, InstallParametersOfAWebApp)
{
    const struct {
        const char* params;
        const char* browser;    // "-": no launch argument record changed
        bool trusted;
        bool compatible;
    } cases[] = {
        {"openby=ie&trustedSite=1", "ie", true, false},
        {"openby=ie&trustedSite=1&compatibleMode=1", "ie", true, true},
        {"trustedSite=1&compatibleMode=1", "-", false, false},
        {"openby=IE&trustedSite=1&compatibleMode=1", "IE", false, false},
        {" openby = edge ", "edge", false, false},
        {"openby=&x", "-", false, false},
        {"openby=chrome&openby=embed", "embed", false, false},
        {"openby=ie&trustedSite=2", "ie", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.params);
        catalogue_test::clearWorkDirectory();
        // Both lists are kept outside the app, and every row uses the same site. Without the
        // reset, the trust given in the first row would still hold in the rows that expect none.
        MPUtil::setTrustedSites(UString());
        MPUtil::setCompatibilityViewList(UString());
        App* app = listApp("lp", "", "LightApp", "", "<url main=\"https://web.test/page\"/>");
        app->setAttribute(UString("installParams"), UValue(c.params));
        app->setPath(test_files::u(work / "apps/lp"));
        // The folder must exist before the parameters are applied, because the changed descriptor
        // is saved there as client.esc.
        fs::create_directories(work / "apps/lp");
        AppInstaller installer(app, nullptr);
        installer.applyLightAppParams();
        // The parameters are used up in every row, even where none of them had an effect, so a
        // later run finds nothing to apply again.
        EXPECT_EQ(app->getAttribute(UString("installParams")).toString(), "");
        ExecuteInfo* entry = app->getExecuteInfo(0);
        ASSERT_NE(entry, nullptr);
        // A cast of a null pointer gives null, so "-" covers an entry without a record as well as
        // one whose record is of another type.
        auto* light = dynamic_cast<LightArgsInfo*>(entry->args.get());
        EXPECT_EQ(light ? light->browser.str() : std::string("-"), c.browser);
        EXPECT_EQ(MPUtil::isTrustedUrl(UString("https://web.test/")), c.trusted);
        EXPECT_EQ(MPUtil::isCompatibilityViewSite(UString("https://web.test/")), c.compatible);
        // The browser choice is kept in the saved descriptor.
        if (std::string(c.browser) != "-") {
            uptr<App> saved = manager()->loadAppFromDescriptor(test_files::u(work / "apps/lp/client.esc"), false);
            ASSERT_NE(saved, nullptr);
            auto* savedArgs = dynamic_cast<LightArgsInfo*>(saved->getExecuteInfo(0)->args.get());
            ASSERT_NE(savedArgs, nullptr);
            // The descriptor keeps browser names in lower case.
            EXPECT_EQ(savedArgs->browser.toLower(), UString(c.browser).toLower());
        }
        manager()->removeApp(UString("lp"));
    }
}

TEST_F(Variants, TheTileImageIsWrittenUnlessTheFolderHasItsOwn)
{
    test_files::writeBytes(root / "icon.png", catalogue_test::pngBytes());
    const struct {
        const char* name;
        std::vector<const char*> present;
        bool written;
    } cases[] = {
        {"an empty folder", {}, true},
        {"an own logo.png is replaced", {"logo.png"}, true},
        {"app.png instead", {"app.png"}, false},
        {"logo.png with logo_tallisc.png", {"logo.png", "logo_tallisc.png"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the images of the row before. The icon itself is written only once, in the root
        // folder, and is needed again in each row.
        catalogue_test::clearWorkDirectory();
        App* app = listApp("tile", "", "App", "<icon href=\"" + (root / "icon.png").string() + "\"/>");
        fs::create_directories(work / "apps/tile");
        for (const char* file : c.present)
            test_files::writeBytes(work / "apps/tile" / file, "own");
        AppInstaller installer(app, nullptr);
        installer.installLogo();
        const fs::path logo = work / "apps/tile/logo.png";
        // Two outcomes count as not written: with only app.png there is no logo.png at all, while
        // in the last row there is one that must still hold its own content.
        if (c.written)
            EXPECT_EQ(test_files::readBytes(logo), catalogue_test::pngBytes());
        else
            EXPECT_TRUE(!fs::exists(logo) || test_files::readBytes(logo) == "own");
        manager()->removeApp(UString("tile"));
    }
}

// The icon and the splash image follow the descriptor's resources. The openby=chrome parameter
// does not add an entry but changes the existing one in its place, so it stays second, with the
// current address and version instead of the old ones.
TEST_F(Variants, TheResourceListIsTheDescriptorsThenIconAndSplashThenTheChromeOverride)
{
    std::string text = descriptorText("list", R"(<jar href="a.jar"/><chrome href="http://old.test/c.zip" version="40"/>)",
                                      "<icon href=\"img/i.png\"/>");
    // The helper has no parameter for a splash, so it is put in right after the start tag, whose
    // seven characters are replaced by themselves plus the new element.
    text.replace(text.find("<start>"), 7, "<start><splash href=\"img/s.png\"/>");
    uptr<App> owned = app_test::appFromText(text);
    App* app = owned.get();
    ASSERT_TRUE(manager()->addApp(owned, true));
    app->setAttribute(UString("installParams"), UValue("openby=chrome"));
    AppInstaller installer(app, nullptr);
    ASSERT_TRUE(installer.installIcons());
    std::vector<std::string> kinds;
    for (const DownloadItem& resource : installer.getResources())
        kinds.push_back(resource.kind.str() + ":" + resource.setupName.str());
    UString version, address;
    AppManager::getChromeRuntimeInfo(version, address);
    EXPECT_EQ(kinds, (std::vector<std::string> {"jar:a.jar", "chrome:" + Util::getFileName(address, false).str(),
                                                "icon:i.png", "splash:s.png"}));
    const DownloadItem& chrome = installer.getResources()[1];
    EXPECT_TRUE(chrome.sharable && chrome.optional);
    EXPECT_EQ(chrome.fileName, makeVersionedFileName(version, address));
}
