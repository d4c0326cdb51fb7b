// The install pipeline against the HTTP stand-in: what is fetched, what is set up,
// what the app and the records say afterwards.
#include "AppInstaller.h"
#include "CatalogueTestSupport.h"
#include "InstallTestSupport.h"
#include "JavaApp.h"
#include "JavaArgsInfo.h"
#include "MPUtil.h"
#include "UCryptMD5.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using install_test::RecordLog;

namespace {

// Runs whole installs, and a few single steps, against a local HTTP server and compares what was
// requested, what ended up on disk and what was reported. A test typically puts files on the
// server, lists an app whose codebase points there, and runs an AppInstaller with a log as its
// callback. Packages go to the download folder first and are set up in the install folder
// afterwards, so both places are examined. Rounds of a loop share the work folder, the manager's
// list and the server's request list, so each round clears or subtracts what came before.
std::string md5Hex(const std::string& bytes)
{
    const fs::path file = test_files::freshFolder() / "digest.bin";
    test_files::writeBytes(file, bytes);
    UString digest;
    MPUtil::getFileMd5(test_files::u(file), digest);
    return digest.str();
}

// The notices ("eventinfo") of the records, in order.
std::vector<std::string> notices(RecordLog& log)
{
    std::vector<std::string> texts;
    for (const UBag& record : log.records())
        if (record.get(UString("stage")).toInt() == 2)
            texts.push_back(record.get(UString("eventinfo")).toString().str());
    return texts;
}

bool hasNotice(RecordLog& log, const std::string& text)
{
    // notices() builds a new vector on every call, so it is kept here to give begin() and end() of
    // the same one. The whole text has to match, not a part of it.
    const std::vector<std::string> all = notices(log);
    return std::find(all.begin(), all.end(), text) != all.end();
}

class Pipeline : public install_test::InstallTest {
protected:
    void SetUp() override
    {
        InstallTest::SetUp();
        ASSERT_TRUE(server.ok());
        // Retries and the warm start wait nothing here; the waits are counted.
        AppInstaller::setPause([this](int milliseconds) {
            std::lock_guard lock(pauseLock);
            pauses.push_back(milliseconds);
        });
    }
    void TearDown() override
    {
        // The hook captured this fixture's address, so it must be gone before the fixture is
        // destroyed; a later call would write to a dead list.
        AppInstaller::setPause(nullptr);
        InstallTest::TearDown();
    }

    // Lists an app of the class whose codebase is the stand-in's "app" folder.
    App* listApp(const std::string& id, const std::string& resources, const char* className = "App",
                 const std::string& entry = "<exe main=\"/opt/x/run\"/>")
    {
        // Nothing is written to disk here: the app is merely listed, and its folder and descriptor
        // are left for the install to create. The class name picks the App type, for example
        // "JavaApp" for tests that need Java arguments.
        const std::string text = "<app codebase=\"" + server.url("app") + "\"><name>" + id + " app</name><id>" + id
            + "</id><resources>" + resources + "</resources><start><profile>" + entry + "</profile></start></app>";
        uptr<App> app = app_test::appFromText(text, className);
        app->setAttribute(UString("owner"), UValue("anonymous"));
        App* raw = app.get();
        EXPECT_TRUE(manager()->addApp(app, true));
        return raw;
    }
    // The GET requests the stand-in had for files below its "app" folder.
    std::vector<std::string> fetched()
    {
        std::vector<std::string> gets;
        // The prefix is 11 characters long, so "GET /files/app/lib.jar" gives "app/lib.jar".
        // Requests by other methods are dropped, and files outside "app", such as those below
        // "cdn", are kept with their folder.
        for (const std::string& line : server.targets())
            if (line.rfind("GET /files/", 0) == 0)
                gets.push_back(line.substr(11));
        return gets;
    }

    catalogue_test::DescriptorServer server;
    std::mutex pauseLock;    // guards pauses
    std::vector<int> pauses;
};

} // namespace

TEST_F(Pipeline, OutcomesOfWholeInstalls)
{
    const std::string good = "package bytes";
    // The four equal entries for the wrong digest are the first attempt and three retries. One
    // missing resource fails the install although its neighbours are served, unless it is marked
    // optional.
    const struct {
        const char* name;
        std::string resources;
        std::vector<std::pair<std::string, std::string>> served;    // below "app/"
        std::vector<std::pair<std::string, std::string>> present;    // below the download folder
        bool result;
        std::vector<std::string> fetched;
        std::vector<std::string> setUp;    // files below the install folder afterwards
    } cases[] = {
        {"no resources", "", {}, {}, true, {}, {}},
        {"a package present with its digest is not fetched",
         R"(<jar href="lib.jar" digest=")" + md5Hex(good) + R"("/>)", {{"lib.jar", good}}, {{"lib.jar", good}}, true,
         {}, {"lib.jar"}},
        {"a package fetched with its digest", R"(<jar href="lib.jar" digest=")" + md5Hex(good) + R"("/>)",
         {{"lib.jar", good}}, {}, true, {"app/lib.jar"}, {"lib.jar"}},
        {"a fetched package of another digest fails", R"(<jar href="lib.jar" digest=")" + md5Hex("other") + R"("/>)",
         {{"lib.jar", good}}, {}, false, {"app/lib.jar", "app/lib.jar", "app/lib.jar", "app/lib.jar"}, {}},
        {"three resources, the second missing",
         R"(<jar href="a.jar"/><jar href="b.jar"/><jar href="c.jar"/>)", {{"a.jar", "a"}, {"c.jar", "c"}}, {}, false,
         {}, {}},
        {"an optional resource that fails", R"(<jar href="a.jar"/><jar href="gone.jar" optional="true"/>)",
         {{"a.jar", "a"}}, {}, true, {}, {"a.jar"}},
        {"an archive is unpacked", R"(<zip href="pack.zip"/>)", {}, {}, true, {"app/pack.zip"}, {"pack/inner/x.txt"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        catalogue_test::clearWorkDirectory();
        // Files served in an earlier round would otherwise answer a request that this round
        // expects to fail.
        fs::remove_all(server.folder());
        for (const auto& [name, bytes] : c.served)
            server.put("app/" + name, bytes);
        // The archive has to be built as a real zip, so this case is picked out by its name;
        // renaming it in the table means changing the text here too.
        if (std::string(c.name) == "an archive is unpacked") {
            ASSERT_TRUE(install_test::writeZip(server.folder() / "app/pack.zip", {{"inner/x.txt", "x"}}));
        }
        App* app = listApp("pipe", c.resources);
        // The download folder is asked of the app, so the app must be listed before the files that
        // are already present can be laid down.
        for (const auto& [name, bytes] : c.present)
            test_files::writeBytes(fs::path(app->getDownloadDir().str()) / name, bytes);
        app->setStatus(0x12);
        // The server's request list keeps growing over the rounds. The count taken here is cut off
        // the front later, which leaves the requests of this run.
        const std::vector<std::string> before = fetched();
        RecordLog log;
        AppInstaller installer(app, log.callback());
        EXPECT_EQ(installer.run(false), c.result);

        std::vector<std::string> now = fetched();
        now.erase(now.begin(), now.begin() + static_cast<long>(before.size()));
        // An empty list in the table does not by itself claim that nothing was fetched. That is
        // checked just for cases whose name contains "present"; for the others the requests are
        // left open.
        if (!c.fetched.empty()) {
            EXPECT_EQ(now, c.fetched);
        } else if (std::string(c.name).find("present") != std::string::npos) {
            EXPECT_TRUE(now.empty());
        }
        const fs::path installDir = app->getInstallDir().str();
        if (c.result) {
            EXPECT_EQ(log.described(5), (std::vector<std::string> {"5:0", "5:1:true"}));
            EXPECT_EQ(app->getStatus(), 0);
            EXPECT_EQ(app->getInstallProgress(), 100);
            EXPECT_TRUE(fs::is_regular_file(work / "apps/pipe/client.esc"));
            for (const std::string& file : c.setUp)
                EXPECT_TRUE(fs::exists(installDir / file)) << file;
            // The end record of a success carries the owner, the ids and the app's name; that of a
            // failure has no owner.
            const UBag end = log.records().back();
            EXPECT_EQ(end.get(UString("owner")).toString(), "anonymous");
            EXPECT_EQ(end.get(UString("id")).toString(), "pipe");
            EXPECT_EQ(end.get(UString("appid")).toString(), "pipe");
            EXPECT_EQ(end.get(UString("appName")).toString(), "pipe app");
        } else {
            EXPECT_EQ(log.described(5), (std::vector<std::string> {"5:0", "5:1:false:-7"}));
            // The run started from 0x12, and a failure adds bit 0: 0x12 | 0x1 is 0x13. A success
            // clears the status to 0 instead.
            EXPECT_EQ(app->getStatus(), 0x13);
            EXPECT_FALSE(fs::exists(installDir));
            EXPECT_FALSE(log.records().back().contains(UString("owner")));
        }
        // Every notice is a progress record: "stage" 2 and "result" 2, no "eventID".
        for (const UBag& record : log.records())
            if (record.get(UString("stage")).toInt() == 2) {
                EXPECT_EQ(record.get(UString("result")).toInt(), 2);
                EXPECT_FALSE(record.contains(UString("eventID")));
            }
        manager()->removeApp(UString("pipe"));
    }
}

TEST_F(Pipeline, AFetchedPackageWithAnotherDigestIsNotKept)
{
    server.put("app/lib.jar", "served bytes");
    App* app = listApp("digest", R"(<jar href="lib.jar" digest=")" + md5Hex("expected bytes") + R"("/>)");
    RecordLog log;
    EXPECT_FALSE(AppInstaller(app, log.callback()).run(false));
    const fs::path download = fs::path(app->getDownloadDir().str()) / "lib.jar";
    // Neither the package nor its ".DG" digest file may remain, or a later install could take the
    // wrong bytes for a package that is already present.
    EXPECT_FALSE(fs::exists(download));
    EXPECT_FALSE(fs::exists(download.string() + ".DG"));
    EXPECT_TRUE(hasNotice(log, "1#DownloadFile#" + server.url("app/lib.jar") + "#DownloadFailed#"));
    // Three waits between the four attempts.
    EXPECT_EQ(std::count(pauses.begin(), pauses.end(), 1000), 3);
}

TEST_F(Pipeline, APresentPackageIsJudgedByItsDigestElseByItsTime)
{
    const std::string served = "the server's bytes";
    const std::string old = "an older copy";
    const std::time_t serverTime = 1500000000;
    // A digest outranks the time: "digest equal" has a different time and is kept, while "digest
    // different" has the server's time and is fetched again. The time decides when there is no
    // digest or when it reads "null" in either case. The attribute brings its own leading space,
    // as it is pasted straight after the href.
    const struct {
        const char* name;
        std::string digestAttribute;
        std::string present;
        std::time_t presentTime;
        bool fetched;
    } cases[] = {
        {"digest equal", " digest=\"" + md5Hex(old) + "\"", old, 1400000000, false},
        {"digest equal in upper case", " digest=\"" + UString(md5Hex(old)).toUpper().str() + "\"", old, 1400000000,
         false},
        {"digest different", " digest=\"" + md5Hex(served) + "\"", old, serverTime, true},
        {"\"null\" is no digest: the same time", " digest=\"NULL\"", old, serverTime, false},
        {"\"null\" is no digest: another time", " digest=\"null\"", old, 1400000000, true},
        {"no digest, the same time", "", old, serverTime, false},
        {"no digest, another time", "", old, 1400000000, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        catalogue_test::clearWorkDirectory();
        server.put("app/lib.jar", served);
        server.setTime("app/lib.jar", serverTime);
        App* app = listApp("present", "<jar href=\"lib.jar\"" + c.digestAttribute + "/>");
        const fs::path download = fs::path(app->getDownloadDir().str()) / "lib.jar";
        test_files::writeBytes(download, c.present);
        // Writing the file set its time to now, so the time of the case has to be applied after
        // the write. from_sys converts from the system clock to the clock of the file system.
        fs::last_write_time(download, fs::file_time_type::clock::from_sys(
                                          std::chrono::system_clock::from_time_t(c.presentTime)));
        const size_t before = fetched().size();
        RecordLog log;
        EXPECT_TRUE(AppInstaller(app, log.callback()).run(false));
        EXPECT_EQ(fetched().size() > before, c.fetched);
        EXPECT_EQ(test_files::readBytes(download), c.fetched ? served : c.present);
        EXPECT_EQ(test_files::readBytes(work / "apps/present/lib.jar"), c.fetched ? served : c.present);
        // A package fetched, or verified by a digest, leaves its digest file.
        const std::string digest = UString(c.digestAttribute).toLower().str();
        // Lower-casing lets one search find both "NULL" and "null"; a hexadecimal digest has no
        // letter beyond f and cannot match by chance. With "NULL" and the same time nothing is
        // fetched or verified, so no digest file is expected.
        const bool verified = c.fetched || (!digest.empty() && digest.find("null") == std::string::npos);
        EXPECT_EQ(fs::is_regular_file(download.string() + ".DG"), verified);
        manager()->removeApp(UString("present"));
    }
}

TEST_F(Pipeline, NamesThatCouldLeaveTheAppsFoldersAreRefused)
{
    // The file "x" is really served, so the resources that ask for it by a plain href fail because
    // of their target name and not for want of a download.
    server.put("app/x", "x");
    const char* const resources[] = {
        R"(<jar href="x" file="../x"/>)",  R"(<jar href="x" file="/etc/x"/>)",  R"(<jar href="x" file="a/../../x"/>)",
        R"(<jar href="../x"/>)",           R"(<jar href="/etc/x"/>)",           R"(<jar href="a/../../x"/>)",
        R"(<zip href="x.zip" file="../../x.zip"/>)",
    };
    for (const char* resource : resources) {
        SCOPED_TRACE(resource);
        catalogue_test::clearWorkDirectory();
        App* app = listApp("refused", resource);
        RecordLog log;
        EXPECT_FALSE(AppInstaller(app, log.callback()).run(false));
        EXPECT_EQ(log.described(5), (std::vector<std::string> {"5:0", "5:1:false:-7"}));
        // Seen from "apps/refused", "../../x" would land here and "../x" one level lower in
        // "apps/x"; "a/../../x" also comes out at "apps/x", since the first ".." just undoes "a".
        EXPECT_FALSE(fs::exists(work / "x"));
        EXPECT_FALSE(fs::exists(work / "apps/x"));
        EXPECT_FALSE(fs::exists(work / "apps/refused"));
        manager()->removeApp(UString("refused"));
    }
}

TEST_F(Pipeline, ProgressNoticesAndTheEndKeepTheirOrderAndGap)
{
    // This takes out the hook set in SetUp and brings the real waits back; the gap measured at the
    // end would not exist without them.
    AppInstaller::setPause(nullptr);
    server.put("app/a.jar", std::string(300000, 'a'));
    App* app = listApp("notices", R"(<jar href="a.jar"/>)");
    std::vector<std::pair<std::chrono::steady_clock::time_point, UBag>> heard;
    std::mutex lock;
    // Each record is stored with the moment it was heard, under a lock because records may come
    // from different threads.
    AppInstaller installer(app, [&](UBag& record) {
        std::lock_guard guard(lock);
        heard.emplace_back(std::chrono::steady_clock::now(), record);
    });
    ASSERT_TRUE(installer.run(false));
    // The checks below index the first two entries directly, so a short list has to stop the test
    // here.
    ASSERT_GE(heard.size(), 4u);
    // "PrepareInstall" comes before the start record, which comes before every other.
    EXPECT_EQ(heard[0].second.get(UString("eventinfo")).toString(), "0#PrepareInstall#...##");
    EXPECT_EQ(heard[1].second.get(UString("stage")).toInt(), 0);
    const auto succeeded = std::find_if(heard.begin(), heard.end(), [](const auto& entry) {
        return entry.second.get(UString("eventinfo")).toString() == "0#SetupSucceed# # #";
    });
    ASSERT_NE(succeeded, heard.end());
    EXPECT_EQ(heard.back().second.get(UString("stage")).toInt(), 1);
    // The end record must come at least 100 milliseconds after the "SetupSucceed" notice, measured
    // on the steady clock so that a change of the system time cannot disturb it.
    EXPECT_GE(heard.back().first - succeeded->first, std::chrono::milliseconds(100));
    // The download's notices rise and never repeat a percentage.
    std::vector<std::string> sizes;
    for (const auto& [when, record] : heard) {
        const std::string text = record.get(UString("eventinfo")).toString().str();
        if (text.find("KB / ") != std::string::npos)
            sizes.push_back(text);
    }
    EXPECT_FALSE(sizes.empty());
    // One notice for each whole percentage from 1 to 100 gives at most 100 of them, however many
    // blocks the download arrives in.
    EXPECT_LE(sizes.size(), 100u);
    EXPECT_EQ(std::set<std::string>(sizes.begin(), sizes.end()).size(), sizes.size());
    // Sizes are cut down to whole kilobytes: 300000 / 1024 is 292.97, shown as 292KB.
    EXPECT_EQ(sizes.back(), "1#DownloadFile#" + server.url("app/a.jar") + "#292KB / 292KB#");
}

TEST_F(Pipeline, DownloadPercentageCountsUnknownSizesAsAThousandBytes)
{
    App* app = listApp("percent", R"(<jar href="a.jar"/><jar href="b.jar"/>)");
    AppInstaller installer(app, nullptr);
    // After this call getResources() holds both jars in the order of the descriptor, which the
    // indexes below rely on. Nothing has been downloaded yet, so the percentage is 0.
    ASSERT_TRUE(installer.installIcons());
    EXPECT_EQ(installer.getDownloadPercent(), 0.0);
    // A size of 0 counts as 1000 bytes. In the second case the total is 1000 + 1000 and 500 / 2000
    // gives 25; in the third it is 1000 + 3000 and 1000 / 4000 gives 25 again.
    const struct {
        int64_t downloadedA, sizeA, downloadedB, sizeB;
        double percent;
    } cases[] = {
        {0, 0, 0, 0, 0.0},          {500, 0, 0, 0, 25.0},         {1000, 1000, 0, 3000, 25.0},
        {4000, 4000, 4000, 4000, 100.0},
    };
    for (const auto& c : cases) {
        // getResources() returns a const reference; the cast lets the test set the byte counts
        // directly instead of downloading.
        auto& resources = const_cast<std::vector<DownloadItem>&>(installer.getResources());
        resources[0].downloaded = c.downloadedA;
        resources[0].size = c.sizeA;
        resources[1].downloaded = c.downloadedB;
        resources[1].size = c.sizeB;
        EXPECT_DOUBLE_EQ(installer.getDownloadPercent(), c.percent);
    }
    // A total of 0 gives no notice and no percentage of its own.
    RecordLog log;
    AppInstaller quiet(app, log.callback());
    ASSERT_TRUE(quiet.installIcons());
    int last = 0;
    auto& first = const_cast<std::vector<DownloadItem>&>(quiet.getResources())[0];
    // The variable last is passed by reference and carries the last percentage reported from call
    // to call. With a total of 0 it must stay as it was.
    quiet.onDownloadProgress(first, UString("http://h.test/a.jar"), 1, last, 5000, 0);
    EXPECT_TRUE(notices(log).empty());
    EXPECT_EQ(last, 0);
    quiet.onDownloadProgress(first, UString("http://h.test/a.jar"), 1, last, 512 * 1024, 2048 * 1024);
    EXPECT_EQ(notices(log), (std::vector<std::string> {"1#DownloadFile#http://h.test/a.jar#512KB / 2048KB#"}));
    // 512 of 2048 kilobytes is a quarter, so last now holds 25.
    EXPECT_EQ(last, 25);
}

TEST_F(Pipeline, AJavaRuntimeMissingOnTheAppsServerComesFromTheMirrorAndIsFoundAgainLater)
{
    // A 64-bit runtime: "bin/java" and the architecture folder of its libraries.
    ASSERT_TRUE(install_test::writeZip(server.folder() / "cdn/fileget/jre.zip",
                                       {{"bin/java", "#!/bin/sh\n"}, {"lib/amd64/jvm.cfg", "-server KNOWN\n"}}));
    // The setting names the mirror. The path of the resource's address, "/fileget/jre.zip", is
    // looked up below it, which is why the archive was written to "cdn/fileget".
    AppContext::getInstance(true)->setSetting(UString("ContentDeliveryUrl"), UValue(server.url("cdn")));
    App* app = listApp("jv", R"(<j2se href="http://cloud.orvex.quarrin.com/fileget/jre.zip" version="1.8.0_202"/>)",
                       "JavaApp", "<java main=\"p.Main\"/>");
    RecordLog log;
    EXPECT_TRUE(AppInstaller(app, log.callback()).run(false));
    // The context is shared by the whole process, so the setting is emptied again before it can
    // redirect downloads in other tests.
    AppContext::getInstance(true)->setSetting(UString("ContentDeliveryUrl"), UValue());
    EXPECT_TRUE(hasNotice(log, "1#DownloadFile#" + server.url("cdn/fileget/jre.zip") + "#DownloadSucceed#"));
    EXPECT_TRUE(fs::is_regular_file(work / "apps/jv/java1.8.0_202/bin/java"));
    auto* java = dynamic_cast<JavaApp*>(app);
    ASSERT_NE(java, nullptr);
    // The path is stored with a placeholder for the home folder, not as the absolute path of this
    // machine. The folder name is "java" followed by the version from the descriptor.
    EXPECT_EQ(java->getJavaArgs(false)->jrePath, "{ORVEX_HOME}/apps/jv/java1.8.0_202");

    // The next install finds the runtime where it was set up.
    const size_t before = fetched().size();
    // Without clearing, the notices of the first install could satisfy the check made for the
    // second.
    log.clear();
    EXPECT_TRUE(AppInstaller(app, log.callback()).run(false));
    EXPECT_EQ(fetched().size(), before);
    EXPECT_TRUE(hasNotice(log, "1#Setup#java1.8.0_202#SetupSucceed#"));
    EXPECT_EQ(java->getJavaArgs(false)->jrePath, "{ORVEX_HOME}/apps/jv/java1.8.0_202");
}

TEST_F(Pipeline, AnInstallProgramRunsInItsFolderAndItsExitCodeCounts)
{
    const struct {
        const char* name;
        int exitCode;
        bool result;
    } cases[] = {{"a program that succeeds", 0, true}, {"a program that fails", 3, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        catalogue_test::clearWorkDirectory();
        // The script writes its arguments to a relative path, so where ran.txt turns up tells
        // which folder the program ran in, and its content tells how the arguments were passed.
        server.put("app/setup.sh", "#!/bin/sh\necho \"$@\" > ran.txt\nexit " + std::to_string(c.exitCode) + "\n");
        // The setup folder takes the name given by "file", so "setup.sh" is a folder below
        // "apps/prog" and ran.txt is expected inside it.
        App* app = listApp("prog", R"(<install href="setup.sh" file="setup.sh" args="--quiet --to here"/>)");
        RecordLog log;
        EXPECT_EQ(AppInstaller(app, log.callback()).run(false), c.result);
        if (c.result)
            EXPECT_EQ(test_files::readBytes(work / "apps/prog/setup.sh/ran.txt"), "--quiet --to here\n");
        else
            EXPECT_TRUE(hasNotice(log, "1#Setup#setup.sh#SetupFailed#"));
        manager()->removeApp(UString("prog"));
    }
}

TEST_F(Pipeline, AChromeRuntimePackageMustHoldTheProgram)
{
    // An installed Chrome would be used for any runtime resource, whatever the package holds, so
    // the failing cases below could not fail.
    if (!MPUtil::getChromePath().isEmpty())
        GTEST_SKIP() << "a Chrome on this machine serves every runtime resource";
    const fs::path packages = root / "packages";
    ASSERT_TRUE(install_test::writeZip(packages / "good.zip", {{"chrome", "program"}, {"locales/x.pak", "x"}}));
    ASSERT_TRUE(install_test::writeZip(packages / "empty.zip", {{"readme.txt", "no program"}}));
    test_files::writeBytes(packages / "folder/chrome", "program");
    test_files::writeBytes(packages / "bare/readme.txt", "no program");
    // A package may be an archive or a plain folder. Either way it must hold a file named
    // "chrome"; a package without it fails just as a missing one does.
    const struct {
        const char* package;
        bool result;
        const char* file;    // below the setup folder afterwards
    } cases[] = {
        {"good.zip", true, "chrome"},
        {"empty.zip", false, nullptr},
        {"folder", true, "chrome"},
        {"bare", false, nullptr},
        {"missing.zip", false, nullptr},
    };
    App* app = listApp("ch", "");
    // The packages are named by their local paths.
    app->setCodebase(UString());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.package);
        // The program set up by an earlier case would otherwise still be there when a failing case
        // checks that it is absent.
        fs::remove_all(work / "apps/ch/rt");
        AppInstaller installer(app, nullptr);
        DownloadItem resource;
        resource.kind = "chrome";
        resource.href = test_files::u(packages / c.package);
        resource.fileName = c.package;
        resource.setupName = "rt";
        // The step is called directly with a hand-made item, so the rest of the pipeline, with its
        // downloads and records, stays out of the result.
        EXPECT_EQ(installer.setupChrome(resource), c.result);
        if (c.file)
            EXPECT_TRUE(fs::is_regular_file(work / "apps/ch/rt" / c.file));
        else
            EXPECT_FALSE(fs::exists(work / "apps/ch/rt/chrome"));
    }
}
