// What the installers ask of the machine: an installed Java runtime of a version, the
// Chrome-family browser, and the digest of a file.
#include "MPUtil.h"

#include "BrowserStandIns.h"
#include "JavaRuntime.h"
#include "JavaTestSupport.h"
#include "MPTool.h"
#include "Registry.h"
#include "ServiceTestSupport.h"
#include "TestFiles.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace fs = std::filesystem;
using java_test::makeJavaHome;

namespace {

// A registry of the test's own: its machine root lists the runtimes of a Java folder
// the test fills, its user root lives in the test's folder. The process-wide one
// comes back at the end.
class EnvironmentProbes : public java_test::JavaTest {
protected:
    void SetUp() override
    {
        JavaTest::SetUp();
        jvm = root / "jvm";
        fs::create_directories(jvm);
        saved = Registry::install(Registry::create((root / "registry").string(), jvm.string()));
    }
    void TearDown() override
    {
        Registry::install(std::move(saved));
        JavaTest::TearDown();
    }

    fs::path jvm;
    std::unique_ptr<Registry> saved;
};

} // namespace

TEST_F(EnvironmentProbes, ARuntimeIsFoundByTheFeatureReleaseOfItsVersionOnly)
{
    const std::string java8 = fs::canonical(makeJavaHome(jvm / "java-8", "1.8.0_202", "amd64")).string();
    const std::string java11 = fs::canonical(makeJavaHome(jvm / "java-11", "11", "x86_64")).string();
    const std::string java17 = fs::canonical(makeJavaHome(jvm / "java-17", "17.0.2", "x86_64")).string();
    // A setup program that would leave a mark if it ran.
    const fs::path setup = root / "jre-setup.EXE";
    const fs::path mark = root / "setup-ran";
    test_files::writeBytes(setup, "#!/bin/sh\ntouch '" + mark.string() + "'\n");
    fs::permissions(setup, fs::perms::owner_all);
    const struct {
        const char* version;
        std::string home;
    } cases[] = {
        {"1.8.0_202", java8},
        {"1.8.0_45", java8},
        {"1.8", java8},
        {"11", java11},
        {"11.0.20+8", java11},
        {"17.0.2", java17},
        {"17", java17},
        // No runtime of that feature: nothing else is taken for it, not even a newer one.
        {"1.7.0_80", ""},
        {"1.1", ""},
        {"21", ""},
        // What names no feature release.
        {"", ""},
        {"1", ""},
        {"jre", ""},
        {" 17 ", java17},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        EXPECT_EQ(MPUtil::ensureJavaRuntime(test_files::u(setup), UString(c.version)), c.home);
    }
    EXPECT_FALSE(fs::exists(mark));
}

TEST_F(EnvironmentProbes, AMissingRuntimeIsOneDebugLineAndNothingRuns)
{
    const fs::path setup = root / "jre-setup.msi";
    LogCapture capture;
    EXPECT_EQ(MPUtil::ensureJavaRuntime(test_files::u(setup), UString("1.8.0_202")), "");
    const std::string log = capture.text();
    EXPECT_NE(log.find("DEBUG"), std::string::npos) << log;
    EXPECT_NE(log.find("no Java runtime 1.8.0_202 is installed; its setup " + setup.string() + " is not run here"),
              std::string::npos)
        << log;
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
}

TEST(EnvironmentProbesOfThisMachine, TheRuntimeOnTheSearchPathIsFoundByItsVersion)
{
    const UString onPath = JavaRuntime::findHomeOnPath();
    ASSERT_FALSE(onPath.isEmpty()) << "scripts/setup installs a Java runtime";
    const JavaRuntime runtime(onPath);
    const UString home = MPUtil::ensureJavaRuntime(UString(), runtime.getVersion());
    ASSERT_FALSE(home.isEmpty()) << runtime.getVersion().str();
    EXPECT_EQ(JavaRuntime(home).getFeatureVersion(), runtime.getFeatureVersion());
    EXPECT_TRUE(fs::exists(home.str() + "/bin/java"));
}

TEST_F(EnvironmentProbes, TheChromeProgramIsTheRegisteredOneElseOneOnTheSearchPath)
{
    // Folders with '-' in their names: only a blank before "--" ends the program.
    const fs::path registered = root / "google-chrome/chrome-stable";
    test_files::writeBytes(registered, "");
    browser_test::BrowserStandIns browsers(root / "stand-ins-on-path");
    const std::string onPath = browsers.binFolder() + "/chromium";
    const std::string handler = "Software\\Classes\\ChromeHTML\\shell\\open\\command";
    const std::string appPaths = "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\chrome.exe\\";
    const std::string program = registered.string();
    const struct {
        const char* name;
        std::string handler;     // the registered open command; empty: none
        std::string appPath;     // the user's "App Paths" entry; empty: none
        const char* installed;   // the stand-in on the search path under that name, or null
        std::string found;
    } cases[] = {
        {"a quoted program with switches", "\"" + program + "\" --single-argument %1", "", "chromium", program},
        {"an unquoted program with a switch", program + " --new-window", "", nullptr, program},
        {"blanks and quotes around it", "  \"" + program + "\"  ", "", nullptr, program},
        {"a registered program that is not there", "\"" + program + "-gone\" -- %1", "", "chromium", ""},
        {"an argument without switches is part of the program", "\"" + program + "\" %1", "", nullptr, ""},
        {"the open command before the user's program path", "\"" + program + "\" --a", "/opt/none/chrome", nullptr,
         program},
        {"the user's program path", "", program, nullptr, program},
        {"nothing registered: Chromium on the search path", "", "", "chromium", onPath},
        {"nothing registered: Chrome on the search path", "", "", "google-chrome",
         browsers.binFolder() + "/google-chrome"},
        {"nothing registered: only Firefox", "", "", "firefox", ""},
        {"nothing at all", "", "", nullptr, ""},
    };
    Registry& registry = Registry::instance();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        registry.deleteKey(HKEY_CURRENT_USER, "Software");
        for (const char* name : {"chromium", "google-chrome", "firefox"})
            fs::remove(browsers.binFolder() + "/" + name);
        if (!c.handler.empty()) {
            ASSERT_TRUE(registry.writeValue(HKEY_CURRENT_USER, handler, "", RegistryValue::string(c.handler)));
        }
        if (!c.appPath.empty()) {
            ASSERT_TRUE(registry.writeValue(HKEY_CURRENT_USER, appPaths, "", RegistryValue::string(c.appPath)));
        }
        if (c.installed)
            browsers.install(c.installed);
        EXPECT_EQ(MPUtil::getChromePath(), c.found);
    }
}

TEST_F(EnvironmentProbes, TheDigestOfAFileOfAnySizeIsReadInPieces)
{
    const fs::path empty = root / "empty";
    test_files::writeBytes(empty, "");
    const fs::path text = root / "abc";
    test_files::writeBytes(text, "abc");
    // Larger than any count a 32-bit int holds, and not a whole number of pieces.
    const fs::path sparse = root / "sparse";
    {
        std::ofstream(sparse, std::ios::binary).close();
        fs::resize_file(sparse, 3ull * 1024 * 1024 * 1024 + 7);
    }
    const struct {
        fs::path path;
        int length;
        const char* digest;    // the text afterwards
    } cases[] = {
        {empty, 32, "d41d8cd98f00b204e9800998ecf8427e"},
        {text, 32, "900150983cd24fb0d6963f7d28e17f72"},
        // As md5sum gives it.
        {sparse, 32, "3074f5b7658509f4be4600d5db6b8090"},
        // What cannot be read leaves the text as it was.
        {root / "missing", 0, "unchanged"},
        {root, 0, "unchanged"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.string());
        UString digest("unchanged");
        EXPECT_EQ(MPUtil::getFileMd5(test_files::u(c.path), digest), c.length);
        EXPECT_EQ(digest, c.digest);
    }
}
