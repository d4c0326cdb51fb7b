// Java runtime packages: a runtime made available from an archive or a folder, a Java
// home stored in an app, and the version a Kirra client's installer name announces.
#include "JavaRuntimePackage.h"

#include "JavaTestSupport.h"
#include "Registry.h"
#include "UProcess.h"

#include <sys/stat.h>

using namespace java_test;

namespace {

const std::string kJavaScript = "#!/bin/sh\necho \"stand-in java $1\"\n";

// Gives the permission bits of what the path leads to, following links. A path that cannot be read
// counts as mode 0, so a missing file fails a check for execute bits without a special case.
unsigned modeOf(const fs::path& path)
{
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
}

// Writes the files below a folder; a name ending in "bin/java" is the runnable script.
void writeTree(const fs::path& folder, const std::vector<std::string>& names)
{
    for (const std::string& name : names) {
        // The length check must come first: for "release", with 7 characters, size() - 8 would
        // wrap to a huge position and compare would throw. The match is on the ending, so
        // "x/jre/bin/java" counts as well.
        const bool java = name.size() >= 8 && name.compare(name.size() - 8, 8, "bin/java") == 0;
        // Each plain file holds its own relative name, so a test can tell from the content which
        // entry of a package it came from.
        test_files::writeBytes(folder / name, java ? kJavaScript : "file " + name);
        if (java)
            fs::permissions(folder / name, fs::perms(0755));
    }
}

// A ZIP archive of such a tree, its modes kept.
void writeArchive(const fs::path& archive, const std::vector<std::string>& names)
{
    // The tree is staged beside the archive, "root.zip.tree" for "root.zip", and removed once the
    // archive is closed.
    const fs::path staging = archive.parent_path() / (archive.filename().string() + ".tree");
    writeTree(staging, names);
    std::unique_ptr<UZipFile> zip = UZipFile::create();
    // A failed ASSERT leaves this helper but not the test that called it, so the test goes on and
    // fails at its own checks.
    ASSERT_TRUE(zip->createFile(test_files::u(archive)));
    ASSERT_TRUE(zip->addDirectory(test_files::u(staging), UString()));
    zip->close();
    fs::remove_all(staging);
}

// What running the target's "bin/java" prints.
std::string runJava(const fs::path& home)
{
    // The failure text differs from anything the script prints, so a runtime that cannot start
    // fails the comparison. The trim takes off the newline that echo adds.
    uptr<UProcess> process = UProcess::create();
    process->setFile(test_files::u(home / "bin" / "java"));
    process->setArguments(UString("-version"));
    UString output;
    if (!process->run(output))
        return "(did not run)";
    return output.trim().str();
}

} // namespace

// Gives each test its own registry, whose Java folder holds one fake home of version 1.8.0_292,
// and a target path where the runtime is to end up. That home lets a request for 1.8 be met
// without the package, while one for 11 cannot be.
class JavaRuntimePackage : public JavaTest {
protected:
    void SetUp() override
    {
        JavaTest::SetUp();
        jvm = root / "jvm";
        makeJavaHome(jvm / "java-8-system", "1.8.0_292", "amd64");
        // install hands back the registry that was in place. It is kept until TearDown, so later
        // tests do not search this test's Java folder.
        saved = Registry::install(Registry::create((root / "registry").string(), jvm.string()));
        target = work / "share" / "java1.8.0_202-x64";
    }
    void TearDown() override
    {
        Registry::install(std::move(saved));
        JavaTest::TearDown();
    }

    // A runtime already in the target, as an app uses it.
    void runtimeInUse() { writeTree(target, {"bin/java", "release"}); }

    fs::path jvm, target;
    std::unique_ptr<Registry> saved;
};

// Runs three package shapes over a runtime that is already in use, and checks that the new one
// replaces it instead of being merged into it.
TEST_F(JavaRuntimePackage, ARuntimeInTheArchiveOrFolderBecomesTheTargetRunnable)
{
    const fs::path packages = root / "packages";
    // unpackedBeside marks the case whose extracted tree is expected to stay in packages/deeper.
    // It also selects the source name that rt.jar must contain.
    const struct {
        const char* what;
        std::function<fs::path()> make;
        bool unpackedBeside;
    } cases[] = {
        {"bin/java at the archive's root",
         [&] {
             writeArchive(packages / "root.zip", {"bin/java", "lib/rt.jar"});
             return packages / "root.zip";
         },
         false},
        {"the runtime one folder deeper",
         [&] {
             writeArchive(packages / "deeper.zip", {"jre1.8/bin/java", "jre1.8/lib/rt.jar", "readme.txt"});
             return packages / "deeper.zip";
         },
         true},
        {"a folder holding the runtime",
         [&] {
             writeTree(packages / "folder", {"setup.msi", "x/jre/bin/java", "x/jre/lib/rt.jar"});
             return packages / "folder";
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Puts "release" back as the mark of the old runtime. From the second round on, the
        // previous case's rt.jar is still in the target too, but its text names another source
        // path and cannot pass for the new one.
        runtimeInUse();
        const fs::path package = c.make();
        EXPECT_TRUE(prepareJavaRuntime(test_files::u(package), test_files::u(target), UString("1.8.0_202")));
        // The old runtime prints the same text, so this shows that the target runs. The checks on
        // rt.jar and "release" show that it was replaced.
        EXPECT_EQ(runJava(target), "stand-in java -version");
        EXPECT_EQ(modeOf(target / "bin" / "java") & 0111, 0111u);
        EXPECT_EQ(test_files::readBytes(target / "lib" / "rt.jar"), "file " + std::string(
            c.unpackedBeside ? "jre1.8/lib/rt.jar" : package.extension() == ".zip" ? "lib/rt.jar" : "x/jre/lib/rt.jar"));
        EXPECT_FALSE(fs::exists(target / "release"));    // the old runtime is gone whole
        // The sibling names ".new" and ".old" must both be free after a successful change, so no
        // half of the swap is left beside the target.
        EXPECT_FALSE(fs::exists(target.string() + ".new"));
        EXPECT_FALSE(fs::exists(target.string() + ".old"));
        EXPECT_EQ(fs::exists(packages / "deeper" / "jre1.8" / "bin" / "java"), c.unpackedBeside);
        // Without this the folder case, which expects no unpacked tree, would find the one left by
        // the case before it.
        fs::remove_all(packages / "deeper");
    }
}

// The result and the target are checked apart: true can also mean that the registry already has a
// runtime of the version, and even then the target keeps its old files.
TEST_F(JavaRuntimePackage, APackageWithoutARuntimeLeavesTheRuntimeInUseWhole)
{
    const fs::path packages = root / "packages";
    // Starts with the signature of a ZIP entry but has no archive structure after it, so a look at
    // the first bytes is not enough to reject it.
    test_files::writeBytes(packages / "broken.zip", "PK\x03\x04 this is no archive");
    writeArchive(packages / "empty.zip", {"readme.txt"});
    writeTree(packages / "installer8", {"setup.msi", "readme.txt"});
    writeTree(packages / "installer11", {"setup.msi"});
    writeTree(packages / "nothing", {"readme.txt"});
    writeTree(packages / "link", {"other/secret"});
    fs::create_directories(packages / "link" / "jre" / "bin");
    // The link leads to a file that exists, inside the package but outside the "jre" home. It is
    // therefore refused for where it leads, not for being broken.
    fs::create_symlink(packages / "link" / "other" / "secret", packages / "link" / "jre" / "bin" / "java");
    // The update number need not match: "1.8.0_202" succeeds for installer8 although the installed
    // home is 1.8.0_292. The folder with only a readme gives false for "1.8" despite that same
    // home.
    const struct {
        const char* what;
        fs::path package;
        const char* version;
        bool result;
    } cases[] = {
        {"an archive that does not open, no runtime of the version", packages / "broken.zip", "11", false},
        {"an archive that does not open, a runtime of the version installed", packages / "broken.zip", "1.8", true},
        {"an archive without a runtime", packages / "empty.zip", "1.8", false},
        {"only an installer, a runtime of the version installed", packages / "installer8", "1.8.0_202", true},
        {"only an installer, none of the version installed", packages / "installer11", "11", false},
        {"a folder with nothing", packages / "nothing", "1.8", false},
        {"bin/java a link out of its home", packages / "link", "1.8", false},
        {"a path that names nothing", packages / "missing.zip", "1.8", false},
        {"no path", fs::path(), "1.8", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        runtimeInUse();
        EXPECT_EQ(prepareJavaRuntime(test_files::u(c.package), test_files::u(target), UString(c.version)), c.result);
        EXPECT_EQ(runJava(target), "stand-in java -version");
        // "release" is what tells the old runtime from a new one, as no package here contains that
        // file.
        EXPECT_TRUE(fs::exists(target / "release"));
        EXPECT_FALSE(fs::exists(target.string() + ".new"));
    }
    // The program never runs an installer it was given.
    EXPECT_EQ(test_files::readBytes(packages / "installer8" / "setup.msi"), "file setup.msi");
}

// A home below the work folder is stored relative to it through the placeholder, so the descriptor
// does not depend on where that folder lies. Other paths are stored as given, whether or not they
// exist.
TEST_F(JavaRuntimePackage, AJavaHomeIsStoredWithTheWorkPathAsItsPlaceholder)
{
    const fs::path outside = root / "elsewhere" / "jdk";
    fs::create_directories(outside);
    const std::string workText = work.string();
    const struct {
        const char* what;
        std::string home;
        std::string stored;
    } cases[] = {
        {"inside the work folder", workText + "/share/java1.8.0_202-x64", "{ORVEX_HOME}/share/java1.8.0_202-x64"},
        {"outside, existing", outside.string(), outside.string()},
        {"outside, missing", "/opt/no/such/jdk", "/opt/no/such/jdk"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        uptr<JavaApp> app = load<JavaApp>("<app><id>demo</id><name>Demo</name><start><profile><java main=\"m\"/>"
                                          "</profile></start></app>");
        EXPECT_TRUE(setAppJavaHome(UString(c.home), app.get()));
        // Stops the test before the next line would use a null pointer.
        ASSERT_NE(app->getJavaArgs(false), nullptr);
        EXPECT_EQ(app->getJavaArgs(false)->jrePath.str(), c.stored);
    }

    uptr<App> plain = app_test::appFromText("<app><id>web</id><name>Web</name></app>");
    // Three refusals follow: an app that is no Java app, a Java app whose profile starts a URL and
    // has no java element, and no app at all.
    EXPECT_FALSE(setAppJavaHome(UString("/opt/jdk"), plain.get()));
    uptr<JavaApp> noJava = load<JavaApp>("<app><id>demo</id><name>Demo</name><start><profile>"
                                         "<url main=\"https://x.test/\"/></profile></start></app>");
    EXPECT_FALSE(setAppJavaHome(UString("/opt/jdk"), noJava.get()));
    EXPECT_FALSE(setAppJavaHome(UString("/opt/jdk"), nullptr));
}

TEST(ClientJreVersion, TheInstallerNameGivesTheVersionWhereItCan)
{
    // The two results are independent. "jre-6u31-x86.exe" gives 1.6.0_31 and
    // "Kirra_Client_1_7_0_80-x86.exe" gives 1.7.0_80, but "jre-6u31.exe" has no dash after the
    // version, so the installer is set and the version is not. The installer text runs from
    // "Client/" to ".exe", without host or query.
    const struct {
        const char* text;
        const char* installer;
        const char* version;
    } cases[] = {
        {"http://h/Client/jre-6u31-x86.exe?x=1", "Client/jre-6u31-x86.exe", "1.6.0_31"},
        {"Client/jre-7-x86.exe", "Client/jre-7-x86.exe", "1.7.0"},
        {"Client/jre-5u2-x.exe", "Client/jre-5u2-x.exe", "1.5.0_2"},
        {"a/Client/Kirra_Client_1_7_0_80-x86.exe", "Client/Kirra_Client_1_7_0_80-x86.exe", "1.7.0_80"},
        {"Client/Kirra_Client_1_8-x64.exe", "Client/Kirra_Client_1_8-x64.exe", "1.8"},
        {"Client/jre-6u31.exe", "Client/jre-6u31.exe", "(unchanged)"},
        {"Client/jre--x86.exe", "Client/jre--x86.exe", "(unchanged)"},
        {"Client/jre-6u31-x86.msi", "(unchanged)", "(unchanged)"},
        {"no installer here", "(unchanged)", "(unchanged)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The marker tells an output left alone from one that was emptied.
        UString installer("(unchanged)"), version("(unchanged)");
        parseClientJreVersion(UString(c.text), installer, version);
        EXPECT_EQ(installer.str(), c.installer);
        EXPECT_EQ(version.str(), c.version);
    }
}
