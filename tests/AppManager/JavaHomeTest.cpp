/*
 * Checks how a Java home is chosen for an app, how a runtime's version and width are read from its
 * folder, and which hosts count as intranet. Most tests build fake homes with makeJavaHome below
 * the test's own folders, then compare the answers of JavaApp, JavaRuntime and MPUtil with fixed
 * tables. A home configured on the app is rebased onto the work folder first, and only when it
 * does not exist does the lookup of installed runtimes decide. The registry, PATH and the app
 * context are shared by the process, so a test that changes one of them puts it back afterwards.
 */
#include "JavaApp.h"

#include "JavaRuntime.h"
#include "JavaTestSupport.h"
#include "MPUtil.h"
#include "Registry.h"

#include <string>

using java_test::JavaTest;
using java_test::makeJavaHome;

namespace {

class JavaHome : public JavaTest {
protected:
    // The path is set on the loaded app instead of being written into the XML, so braces and
    // backslashes reach getJavaHome exactly as a case spells them.
    uptr<JavaApp> appWithHome(const std::string& jrePath)
    {
        uptr<JavaApp> app = load<JavaApp>("<app><id>demo</id><start><profile><java main=\"m\"/></profile></start></app>");
        app->getJavaArgs(true)->jrePath = UString(jrePath);
        return app;
    }
};

// A registry whose machine root lists the runtimes of a Java folder of the test's own;
// the process-wide one comes back at the end.
class InstalledRuntimes : public JavaTest {
protected:
    void SetUp() override
    {
        // The base class goes first, since root is used right after it. Both homes and the link
        // exist before the registry is created over their folder.
        JavaTest::SetUp();
        jvm = root / "jvm";
        old8 = makeJavaHome(jvm / "java-8-old", "1.8.0_292", "amd64");
        current = makeJavaHome(jvm / "java-17-current", "17.0.9", "x86_64");
        // The link makes the Java 17 home reachable under a second name. The tests therefore
        // compare canonical paths, which are the same whichever name was found.
        std::filesystem::create_directory_symlink(current, jvm / "default-java");
        // install hands back the registry that was active until now, and it is kept for TearDown.
        saved = Registry::install(Registry::create((root / "registry").string(), jvm.string()));
    }
    void TearDown() override
    {
        // Undone in the reverse order of SetUp: the registry that points into the test's folder is
        // replaced before the base class cleans up.
        Registry::install(std::move(saved));
        JavaTest::TearDown();
    }

    std::filesystem::path jvm, old8, current;
    std::unique_ptr<Registry> saved;
};

} // namespace

TEST_F(JavaHome, TheHomeIsRebasedOntoTheWorkFolder)
{
    const std::string w = work.string();
    // Whatever stands before and including the orvex folder under AppData\Local or Local Settings
    // is swapped for the work folder, and the rest keeps its own separators:
    // C:/Users/a/AppData\Local\orvex\share\java\jre becomes the work folder plus \share\java\jre.
    // A path already below the work folder stays, even with such a folder inside it, and so does a
    // path without one.
    const struct {
        std::string jrePath;
        std::string expected;
    } cases[] = {
        {"{ORVEX_HOME}/share/java/jre", w + "/share/java/jre"},
        {w + "/share/AppData\\Local\\orvex\\x", w + "/share/AppData\\Local\\orvex\\x"},
        {"C:/Users/a/AppData\\Local\\orvex\\share\\java\\jre", w + "/share\\java\\jre"},
        {"C:\\Documents and Setting\\a\\Local Settings\\orvex/share/jre", w + "/share/jre"},
        {"C:\\Documents and Setting\\a\\jre", "C:\\Documents and Setting\\a\\jre"},
        {"/opt/java/jre", "/opt/java/jre"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.jrePath);
        uptr<JavaApp> app = appWithHome(c.jrePath);
        // Without the fallback a home that does not exist comes back as it is.
        EXPECT_EQ(app->getJavaHome(nullptr, false), c.expected);
    }
}

TEST_F(JavaHome, AMissingHomeGivesWayToAnInstalledRuntime)
{
    uptr<JavaApp> app = appWithHome("{ORVEX_HOME}/share/java/jre");
    // The expected home comes from the same lookup the fallback uses, so the test holds on a
    // machine without Java too; there the home is empty and the executable is plain java, left to
    // the search path.
    const UString installed = MPUtil::findJavaHome(UString());
    EXPECT_EQ(app->getJavaHome(nullptr, true), installed);
    EXPECT_EQ(app->getJavaExecutable(UString()), installed.isEmpty() ? UString("java") : installed + "/bin/java");

    // The same app is asked again once its own home exists, so an earlier fallback must not be
    // remembered.
    makeJavaHome(work / "share/java/jre", "1.8.0_202", "amd64");
    EXPECT_EQ(app->getJavaHome(nullptr, true), work.string() + "/share/java/jre");
    EXPECT_EQ(app->getJavaExecutable(UString()), work.string() + "/share/java/jre/bin/java");
    // A home passed by the caller wins over the one configured on the app.
    EXPECT_EQ(app->getJavaExecutable(UString("/opt/jdk")), "/opt/jdk/bin/java");
}

TEST_F(JavaHome, TheDownloadTableAnswersByVersionPrefix)
{
    // Only the leading part of the version selects a row: 1.6.0_45 gets 6u31, although that is an
    // older update. An empty request gets 7u80, while 1.4.2 and 11 match nothing.
    const struct {
        const char* requested;
        bool x64;
        const char* archive;    // null: no row fits
        const char* fullVersion;
    } cases[] = {
        {"1.6.0_45", true, "jre-6u31-linux-x64.zip", "1.6.0_31"},
        {"", true, "jre-7u80-linux-x64.zip", "1.7.0_80"},
        {"1.7", false, "jre-7u80-linux-i586.zip", "1.7.0_80"},
        {"1.8", false, "jre-8u202-linux-i586.zip", "1.8.0_202"},
        {"1.5.0", true, "jre-5u22-linux-x64.zip", "1.5.0_22"},
        {"1.4.2", true, nullptr, nullptr},
        {"11", true, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.requested);
        // Both outputs start with a marker, which shows that a failed lookup leaves them
        // untouched.
        UString url("unchanged"), version("unchanged");
        const bool found = JavaApp::getJreDownload(UString(c.requested), c.x64, url, version);
        EXPECT_EQ(found, c.archive != nullptr);
        if (!c.archive) {
            EXPECT_EQ(url, "unchanged");
            EXPECT_EQ(version, "unchanged");
            continue;
        }
        EXPECT_EQ(url, "https://file.orvex.quarrin.com/fileget/commonresource/jre/" + std::string(c.archive));
        EXPECT_EQ(version, c.fullVersion);
    }
    // The setting replaces host and port only; scheme, folder and archive name stay as in the
    // table.
    AppContext::getInstance(true)->setSetting(UString("FileServiceHost"), UValue("127.0.0.1:8443"));
    UString url, version;
    ASSERT_TRUE(JavaApp::getJreDownload(UString("1.8"), true, url, version));
    EXPECT_EQ(url, "https://127.0.0.1:8443/fileget/commonresource/jre/jre-8u202-linux-x64.zip");
    AppContext::getInstance(true)->setSetting(UString("FileServiceHost"), UValue());
}

TEST_F(JavaHome, TheReleaseFileTellsVersionAndWidth)
{
    // The feature number skips a leading 1., so 1.8.0_292 gives 8 but 17.0.9 gives 17, and the
    // suffix of 21-ea is ignored. Kind 1 means 64 bits, 2 means 32 bits and 0 means unknown.
    const struct {
        const char* version;
        const char* arch;
        int feature;
        int kind;
    } cases[] = {
        {"1.8.0_292", "amd64", 8, 1}, {"17.0.9", "x86_64", 17, 1}, {"1.6.0_31", "i386", 6, 2},
        {"21-ea", "aarch64", 21, 1},  {"", "", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        const auto home = makeJavaHome(root / (std::string("jre-") + c.version), c.version, c.arch);
        const JavaRuntime runtime(test_files::u(home));
        EXPECT_EQ(runtime.getVersion(), c.version);
        EXPECT_EQ(runtime.getFeatureVersion(), c.feature);
        EXPECT_EQ(runtime.getArchKind(), c.kind);
        EXPECT_EQ(MPUtil::getJreArch(test_files::u(home)), c.kind);
    }
    // The folders of older runtimes decide before the release file; 64 bits first.
    const auto both = makeJavaHome(root / "both", "1.6.0_31", "i386");
    test_files::writeBytes(both / "jre/lib/i386/jvm.cfg", "");
    EXPECT_EQ(MPUtil::getJreArch(test_files::u(both)), 2);
    // The file is empty and still turns the answer from 2 to 1, against a release file that says
    // i386: its presence counts, not its content.
    test_files::writeBytes(both / "lib/amd64/jvm.cfg", "");
    EXPECT_EQ(MPUtil::getJreArch(test_files::u(both)), 1);
    EXPECT_EQ(MPUtil::getJreArch(UString()), 0);
}

TEST_F(JavaHome, OptionsARuntimeRefusesAreLeftOut)
{
    const auto modern = makeJavaHome(work / "jre17", "17.0.9", "x86_64");
    const auto old = makeJavaHome(work / "jre8", "1.8.0_202", "amd64");
    // A folder without a release file has no known version, and then the options must pass through
    // unchanged.
    const auto unknown = work / "unknown";
    std::filesystem::create_directories(unknown);
    // An option is removed together with the space before it, so the second case keeps the space
    // in front of -Dk=v. The third shows that the text inside another option's value is not taken
    // for an option.
    const struct {
        const char* options;
        const char* modern;
    } cases[] = {
        {" -Xmx768M -Xms128M -XX:MaxPermSize=256M", " -Xmx768M -Xms128M"},
        {"-XX:PermSize=64m -Dk=v -XX:MaxPermSize=1g", " -Dk=v"},
        {"-Dnote=-XX:PermSize=1 -Dk=v", "-Dnote=-XX:PermSize=1 -Dk=v"},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        EXPECT_EQ(JavaRuntime(test_files::u(modern)).removeRefusedOptions(UString(c.options)), c.modern);
        EXPECT_EQ(JavaRuntime(test_files::u(old)).removeRefusedOptions(UString(c.options)), c.options);
        EXPECT_EQ(JavaRuntime(test_files::u(unknown)).removeRefusedOptions(UString(c.options)), c.options);
    }
}

TEST_F(JavaHome, TheJavaOnTheSearchPathIsFoundThroughItsLinks)
{
    const auto home = makeJavaHome(work / "jdk", "17.0.9", "x86_64");
    const auto bin = work / "bin";
    std::filesystem::create_directories(bin);
    std::filesystem::create_symlink(home / "bin/java", bin / "java");
    const std::string saved = Util::getEnv(UString("PATH")).str();
    // The first entry does not exist and has to be skipped. The second holds only a link, so the
    // home must come from the link's target, not from the folder above bin.
    setenv("PATH", (work.string() + "/nothing:" + bin.string()).c_str(), 1);
    const UString found = JavaRuntime::findHomeOnPath();
    const JavaRuntime runtime {UString()};
    // PATH is restored before the checks, so a failing one cannot leave it changed. The runtime
    // built with an empty home must still report 17 afterwards.
    setenv("PATH", saved.c_str(), 1);
    EXPECT_EQ(found, std::filesystem::canonical(home).string());
    EXPECT_EQ(runtime.getFeatureVersion(), 17);
}

TEST_F(InstalledRuntimes, AnInstalledRuntimeIsFoundByVersionOrAsTheCurrentOne)
{
    EXPECT_EQ(MPUtil::findJavaHome(UString("1.8")), std::filesystem::canonical(old8).string());
    EXPECT_EQ(MPUtil::findJavaHome(UString()), std::filesystem::canonical(current).string());
    // A version without an entry of its own takes the current runtime when that is newer.
    EXPECT_EQ(MPUtil::findJavaHome(UString("11")), std::filesystem::canonical(current).string());

    // This app names no home at all, so getJavaHome goes straight to the current installed
    // runtime.
    uptr<JavaApp> app = load<JavaApp>("<app><id>demo</id><start><profile><java main=\"m\"/></profile></start></app>");
    EXPECT_EQ(app->findSystemJavaHome(UString("1.8")), std::filesystem::canonical(old8).string());
    EXPECT_EQ(app->getJavaHome(nullptr, true), std::filesystem::canonical(current).string());
}

TEST(MPUtilIntranet, HostsOnTheIntranetAreThoseWithoutADotAndThePrivateRanges)
{
    const struct {
        const char* host;
        bool intranet;
    } cases[] = {
        {"", true},
        {"localhost", true},
        {"erp", true},
        {"10.1.2.3", true},
        {"127.0.0.1", true},
        {"172.16.0.1", true},
        {"172.31.255.255", true},
        {"192.168.0.9", true},
        {"169.254.10.1", true},
        // Neighbours of the private ranges are public.
        {"172.32.0.1", false},
        {"172.15.0.1", false},
        {"192.169.0.1", false},
        {"169.1.1.1", false},
        {"20.30.40.50", false},
        {"8.8.8.8", false},
        {"93.184.216.34", false},
        {"10.1.2.300", false},
        {"erp.example.invalid", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MPUtil::isIntranetHost(UString(c.host)), c.intranet) << c.host;
}
