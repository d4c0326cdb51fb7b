// The exporter and the cloner: copies of an installed app made through the install
// pipeline.
#include "AppCloner.h"
#include "AppExporter.h"
#include "CatalogueTestSupport.h"
#include "InstallTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using install_test::RecordLog;

namespace {

// Checks that an installed app can be exported to a package folder or cloned under a new id while
// the original stays as it was. The fixture lists an app whose folder and descriptor are already
// on disk; a test then adds files to that folder, runs an AppExporter or AppCloner, and compares
// the records, the status and the files left behind. No install comes first, so the list and the
// work folder must be brought into agreement by hand before the run.
class Copies : public install_test::InstallTest {
protected:
    void SetUp() override
    {
        InstallTest::SetUp();
        ASSERT_TRUE(server.ok());
        // The hook belongs to the class, not to one installer, so it holds for every run in the
        // test and TearDown has to take it out again. The empty function makes a wait return at
        // once.
        AppInstaller::setPause([](int) {});
    }
    void TearDown() override
    {
        AppInstaller::setPause(nullptr);
        InstallTest::TearDown();
    }

    // An installed app: listed, its folder "<work>/apps/<id>" with its descriptor.
    App* installed(const std::string& id, const std::string& resources)
    {
        // The id doubles as the folder name and is pasted into the XML unescaped, as are the
        // resources, so both must be well-formed there. The codebase points at the fixture's
        // server, on which these tests put no files.
        const std::string text = "<app codebase=\"" + server.url("app") + "\"><name>" + id + " app</name><id>" + id
            + "</id><resources>" + resources + "</resources><start><profile><exe main=\"/opt/x/run\"/></profile></start></app>";
        uptr<App> app = app_test::appFromText(text);
        app->setAttribute(UString("owner"), UValue("anonymous"));
        app->setPath(test_files::u(work / "apps" / id));
        fs::create_directories(work / "apps" / id);
        EXPECT_TRUE(app->saveClientDescriptor(test_files::u(work / "apps" / id / "client.esc")));
        // addApp is handed the uptr, so the plain pointer is taken beforehand. The manager holds
        // the app from then on, and the pointer is good until the app is removed.
        App* raw = app.get();
        EXPECT_TRUE(manager()->addApp(app, true));
        return raw;
    }

    catalogue_test::DescriptorServer server;
};

} // namespace

TEST_F(Copies, AnExportCarriesTheAppAsAnInstallFromThePackageExpectsIt)
{
    // data.txt is named by no resource and so counts as the app's data, while lib.jar is a
    // resource and goes along in both cases. The .unc files stay out even when the data is
    // included.
    const struct {
        const char* name;
        bool includeAppData;
        std::vector<std::string> present;
        std::vector<std::string> absent;
    } cases[] = {
        {"with the app's data", true, {"apps/ex/data.txt", "apps/ex/lib.jar", "apps/ex/client.esc"},
         {"apps/ex/13800000000.unc", "apps/ex/someone@mail.test.unc"}},
        {"without it", false, {"apps/ex/lib.jar", "apps/ex/client.esc", "downloads/pack.zip", "apps/ex/pack/x.txt"},
         {"apps/ex/data.txt", "apps/ex/13800000000.unc"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        catalogue_test::clearWorkDirectory();
        App* app = installed("ex", R"(<jar href="lib.jar"/><zip href="pack.zip"/>)");
        for (const char* file : {"data.txt", "lib.jar", "13800000000.unc", "someone@mail.test.unc"})
            test_files::writeBytes(work / "apps/ex" / file, file);
        // The archive is known here only as its downloaded file.
        ASSERT_TRUE(install_test::writeZip(fs::path(AppManager::getDownloadsPath().str()) / "pack.zip",
                                           {{"x.txt", "x"}}));
        // A status other than 0 beforehand shows that the run itself changes it: 0x12 has to
        // become 0 on success.
        app->setStatus(0x12);
        // Each case exports to its own folder, so a file left by the first cannot upset the absent
        // list of the second.
        const fs::path folder = root / "export" / c.name;
        std::vector<std::string> reports;
        RecordLog log;
        AppExporter exporter(app, test_files::u(folder), c.includeAppData, log.callback(),
                             [&](const UString& id, bool success) {
                                 reports.push_back(id.str() + (success ? ":true" : ":false"));
                                 return true;
                             });
        EXPECT_TRUE(exporter.run(false));
        EXPECT_EQ(reports, (std::vector<std::string> {"ex:true"}));
        // An export reports as event 13, with "13:0" for the start and "13:1:true" for the end; a
        // clone reports as event 5, like an install.
        EXPECT_EQ(log.described(13), (std::vector<std::string> {"13:0", "13:1:true"}));
        EXPECT_EQ(app->getStatus(), 0);
        for (const std::string& file : c.present)
            EXPECT_TRUE(fs::exists(folder / file)) << file;
        for (const std::string& file : c.absent)
            EXPECT_FALSE(fs::exists(folder / file)) << file;
        // The app on this machine stays as it was.
        EXPECT_TRUE(fs::exists(work / "apps/ex/13800000000.unc"));
        // The next round lists an app with the same id, so this one has to leave the manager
        // first.
        manager()->removeApp(UString("ex"));
    }
}

TEST_F(Copies, AFailedExportReportsToThePackageAndDeletesNothingOfTheApp)
{
    // gone.jar is neither in the app's folder, nor downloaded, nor on the server, so the export
    // cannot complete.
    App* app = installed("bad", R"(<jar href="gone.jar"/>)");
    test_files::writeBytes(work / "apps/bad/data.txt", "data");
    app->setStatus(0x12);
    std::vector<std::string> reports;
    RecordLog log;
    AppExporter exporter(app, test_files::u(root / "export"), false, log.callback(),
                         [&](const UString& id, bool success) {
                             reports.push_back(id.str() + (success ? ":true" : ":false"));
                             return true;
                         });
    EXPECT_FALSE(exporter.run(false));
    EXPECT_EQ(reports, (std::vector<std::string> {"bad:false"}));
    EXPECT_EQ(log.described(13), (std::vector<std::string> {"13:0", "13:1:false:-7"}));
    // A failed install turns 0x12 into 0x13, but a failed export leaves the status alone, because
    // the installed app is still intact.
    EXPECT_EQ(app->getStatus(), 0x12);
    EXPECT_EQ(test_files::readBytes(work / "apps/bad/data.txt"), "data");
}

TEST_F(Copies, ACloneCopiesTheSourcesFolderAndWritesItsOwnDescriptor)
{
    App* source = installed("src", "");
    test_files::writeBytes(work / "apps/src/data.bin", std::string(1000, 'd'));
    source->setStatus(0x12);
    uptr<UObject> object = source->clone();
    // Ownership moves from the base pointer to the typed one; without release() both would delete
    // the same object.
    uptr<App> copy(dynamic_cast<App*>(object.release()));
    // The id must change before addApp, since "src" is already listed. The path is emptied so that
    // the clone names no folder yet; its files are expected under "apps/DUP_e05".
    copy->setId(UString("DUP_e05"));
    copy->setPath(UString());
    copy->setAttribute(UString("owner"), UValue("anonymous"));
    App* clone = copy.get();
    ASSERT_TRUE(manager()->addApp(copy, false));
    std::vector<int> progress;
    RecordLog log;
    AppCloner cloner(clone, log.callback(), source);
    const int watched = clone->getInstallProgress();
    (void)watched;
    EXPECT_TRUE(cloner.run(false));
    EXPECT_EQ(log.described(5), (std::vector<std::string> {"5:0", "5:1:true"}));
    EXPECT_EQ(log.records().back().get(UString("appid")).toString(), "DUP_e05");
    EXPECT_EQ(test_files::readBytes(work / "apps/DUP_e05/data.bin"), std::string(1000, 'd'));
    EXPECT_EQ(source->getStatus(), 0x12);
    EXPECT_EQ(clone->getStatus(), 0);
    EXPECT_EQ(clone->getInstallProgress(), 100);
    // A plain copy of the source's client.esc would still say "src", so the id read back shows
    // that the clone's descriptor was written for it.
    uptr<App> written = manager()->loadAppFromDescriptor(test_files::u(work / "apps/DUP_e05/client.esc"), false);
    ASSERT_NE(written, nullptr);
    EXPECT_EQ(written->getId(), "DUP_e05");
    // The source's files stay its own.
    uptr<App> original = manager()->loadAppFromDescriptor(test_files::u(work / "apps/src/client.esc"), false);
    ASSERT_NE(original, nullptr);
    EXPECT_EQ(original->getId(), "src");
}

TEST_F(Copies, AFailedCloneLeavesTheSourceAndWhatItDidNotWrite)
{
    App* source = installed("src", "");
    test_files::writeBytes(work / "apps/src/data.bin", "d");
    source->setStatus(0x12);
    uptr<UObject> object = source->clone();
    uptr<App> copy(dynamic_cast<App*>(object.release()));
    copy->setId(UString("DUP_1"));
    copy->setPath(UString());
    copy->setAttribute(UString("owner"), UValue("anonymous"));
    App* clone = copy.get();
    ASSERT_TRUE(manager()->addApp(copy, false));
    // A file stands where the clone's folder would go: the copy fails, and the file
    // is not the clone's to delete.
    test_files::writeBytes(work / "apps/DUP_1", "not a folder");
    RecordLog log;
    EXPECT_FALSE(AppCloner(clone, log.callback(), source).run(false));
    EXPECT_EQ(log.described(5), (std::vector<std::string> {"5:0", "5:1:false:-7"}));
    EXPECT_EQ(test_files::readBytes(work / "apps/DUP_1"), "not a folder");
    EXPECT_EQ(source->getStatus(), 0x12);
    // The mask keeps bit 0 and bits 8 to 15, so 0x13 & 0xFF01 gives 0x1. Bits 1 to 7 are left out
    // of the comparison.
    EXPECT_EQ(clone->getStatus() & 0xFF01, 0x1);
    EXPECT_EQ(test_files::readBytes(work / "apps/src/data.bin"), "d");
}

TEST_F(Copies, ASourceOfNoBytesGivesNoPercentage)
{
    App* source = installed("empty", "");
    // The descriptor is the one file here that holds bytes. With it gone and an empty file in its
    // place the total is 0, which no percentage can be divided by, yet the progress must still end
    // at 100.
    fs::remove(work / "apps/empty/client.esc");
    test_files::writeBytes(work / "apps/empty/nothing", "");
    uptr<UObject> object = source->clone();
    uptr<App> copy(dynamic_cast<App*>(object.release()));
    copy->setId(UString("DUP_0"));
    copy->setPath(UString());
    copy->setAttribute(UString("owner"), UValue("anonymous"));
    App* clone = copy.get();
    ASSERT_TRUE(manager()->addApp(copy, false));
    std::vector<int> seen;
    RecordLog log;
    AppCloner cloner(clone, log.callback(), source);
    EXPECT_TRUE(cloner.run(false));
    EXPECT_EQ(clone->getInstallProgress(), 100);
    EXPECT_TRUE(fs::exists(work / "apps/DUP_0/nothing"));
}
