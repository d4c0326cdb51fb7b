// Apps packages: the manifest entry written for an app and read back, the platform an
// entry names, and the reading, checking and unpacking of package folders and ZIP
// packages built at test time.
#include "AppsPackage.h"

#include "AppTestSupport.h"
#include "CatalogueTestSupport.h"
#include "InstallTestSupport.h"
#include "OSInfoImpl.h"

#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using install_test::manifest;

namespace {

using Files = std::vector<std::pair<std::string, std::string>>;

// Tests here write their inputs below root as the base fixture provides it, then compare the
// functions' results with exact texts, id lists and files on disk.
class AppsPackage : public app_test::WorkFolderTest {
protected:
    // The check does not stop the test: on a null app it prints the descriptor and hands the null
    // back. A caller that formats it then gets an empty entry, so its own comparison fails too.
    uptr<App> appOf(const std::string& text)
    {
        uptr<App> app = manager()->createAppFromXml(UString(text));
        EXPECT_NE(app, nullptr) << text;
        return app;
    }

    // A Java home whose old-style architecture folder tells its width.
    fs::path javaHome(const std::string& name, const char* arch)
    {
        const fs::path home = root / name;
        // The file's content is the same for each home, so only the folder name can tell the
        // width: "amd64" is expected to give windows64, "i386" and the unknown "sparc" plain
        // windows.
        test_files::writeBytes(home / "lib" / arch / "jvm.cfg", "-server KNOWN\n");
        return home;
    }

    // Keeps the order of the entries, so comparing its result checks the sequence as well as which
    // apps were kept.
    static std::vector<std::string> idsOf(const std::vector<ManifestAppInfo>& apps)
    {
        std::vector<std::string> ids;
        for (const ManifestAppInfo& info : apps)
            ids.push_back(info.id.str());
        return ids;
    }

    // The name is the package's file name without its extension: "bundle.vpk" unpacks to
    // import/bundle below the temp path.
    static fs::path importFolder(const std::string& name)
    {
        return fs::path(AppContext::getInstance(true)->getTempPath().str()) / "import" / name;
    }
};

} // namespace

TEST_F(AppsPackage, AnEntryEscapesItsTextsAndReadsBackUnchanged)
{
    // The spaces and the extra folder matter: the entry must carry only the last part of this
    // path, "team logo.png", as its logo.
    const fs::path icon = root / "pictures" / "team logo.png";
    test_files::writeBytes(icon, catalogue_test::pngBytes());
    // Reading the descriptor turns "R&amp;amp;D" into "R&amp;D", so the formatter has to escape
    // the markup characters again. The quotes stay as they are, since element text needs no escape
    // for them.
    uptr<App> app = appOf("<app><id>ledger</id><name>R&amp;D &lt;Tools&gt; \"x\"</name><version>2.0</version>"
                          "<description>a &lt; b &amp;&amp; c</description><category>Ops &amp; More</category>"
                          "<icon>" + icon.string() + "</icon><start><profile><java main=\"p.Main\" jrepath=\""
                          + javaHome("jre64", "amd64").string() + "\"/></profile></start></app>");
    const UString entry = formatManifestEntry(app.get());
    // Compared as a whole text, so the order of the elements is fixed too. The descriptor's icon
    // and description come out as logo and desc, and the platform follows from the amd64 runtime.
    EXPECT_EQ(entry, "<app><id>ledger</id><name>R&amp;D &lt;Tools&gt; \"x\"</name><version>2.0</version>"
                     "<logo>team logo.png</logo><desc>a &lt; b &amp;&amp; c</desc><platform>windows64</platform>"
                     "<category>Ops &amp; More</category></app>");

    std::vector<ManifestAppInfo> apps;
    // An entry is a bare app element, so the test puts the declaration and a root around it to
    // make a document that can be parsed.
    ASSERT_TRUE(parseManifest("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><apps>" + entry + "</apps>",
                              apps));
    ASSERT_EQ(apps.size(), 1u);
    EXPECT_EQ(apps[0].id, "ledger");
    EXPECT_EQ(apps[0].name, "R&D <Tools> \"x\"");
    EXPECT_EQ(apps[0].version, "2.0");
    EXPECT_EQ(apps[0].logo, "team logo.png");
    EXPECT_EQ(apps[0].desc, "a < b && c");
    EXPECT_EQ(apps[0].platform, "windows64");
    EXPECT_EQ(apps[0].category, "Ops & More");
    EXPECT_EQ(formatManifestEntry(nullptr), "");
}

TEST_F(AppsPackage, TheEntrysPlatformIsTheAppsWidth)
{
    // The width expected when a program's path tells nothing; taking it from the running system
    // lets the same rows pass on 32-bit and 64-bit machines.
    const std::string system = osInfo->is64Bit() ? "windows64" : "windows";
    // Writes the Java home while the table below is being built, so the runtime folders exist
    // before the first app is formatted.
    const auto java = [&](const char* name, const char* arch) {
        return "<app><id>j</id><name>J</name><start><profile><java main=\"p.Main\" jrepath=\""
               + javaHome(name, arch).string() + "\"/></profile></start></app>";
    };
    // The test creates none of these programs: the rows differ only in the text of the path.
    const auto program = [](const std::string& path) {
        return "<app><id>e</id><name>E</name><start><profile><exe main=\"" + path + "\"/></profile></start></app>";
    };
    // The path /opt/x86_64/run also contains "x86", yet must give windows64, so the longer name
    // has to win over the shorter one. AMD64 in capitals is no known name and falls back to the
    // system's width.
    const struct {
        const char* name;
        std::string descriptor;
        std::string platform;
    } cases[] = {
        {"a Java app on a 32-bit runtime", java("jre32", "i386"), "windows"},
        {"a Java app on a 64-bit runtime", java("jre64", "amd64"), "windows64"},
        {"a Java app on a runtime of unknown width", java("jrex", "sparc"), "windows"},
        {"a program below WIN64", program("/opt/WIN64/run"), "windows64"},
        {"a program below x64", program("/opt/x64/run"), "windows64"},
        {"a program below AMD64 (amd64 counts only in lower case)", program("/opt/AMD64/run"), system},
        {"a program below x86_64", program("/opt/x86_64/run"), "windows64"},
        {"a program below I386", program("/opt/I386/run"), "windows"},
        {"a program below x86", program("/opt/x86/run"), "windows"},
        {"a program that names no width", program("/opt/tool/run"), system},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        uptr<App> app = appOf(c.descriptor);
        const std::string entry = formatManifestEntry(app.get()).str();
        // The closing tag is part of the search because "windows" is also the beginning of
        // "windows64"; without it a 64-bit entry would pass for a 32-bit one.
        EXPECT_NE(entry.find("<platform>" + c.platform + "</platform>"), std::string::npos) << entry;
    }
}

TEST_F(AppsPackage, OnlyUsableEntriesAreRead)
{
    const struct {
        const char* name;
        std::string text;
        bool parsed;
        // The ids expected in the list after the call; where parsing fails, that is what the list
        // held before it.
        std::vector<std::string> ids;
    } cases[] = {
        {"a root of another name", "<packages><app><id>a</id></app><app><id>b</id></app></packages>", true, {"a", "b"}},
        {"apps below another element", "<apps><group><app><id>deep</id></app></group><app><id>top</id></app></apps>",
         true, {"top"}},
        {"empty and missing ids", "<apps><app><id></id></app><app><name>n</name></app><app><id>ok</id></app></apps>",
         true, {"ok"}},
        {"ids that name no folder of their own",
         "<apps><app><id>.</id></app><app><id>..</id></app><app><id>a/b</id></app><app><id>a\\b</id></app>"
         "<app><id>c:x</id></app><app><id>fine</id></app></apps>",
         true, {"fine"}},
        {"no XML", "<apps><app><id>a</id></app>", false, {"earlier"}},
        {"no text", "", false, {"earlier"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<ManifestAppInfo> apps;
        // A failed parse must leave the caller's list alone. The unclosed document does hold a
        // complete entry "a", so the surviving "earlier" also shows that nothing read before the
        // error slips in.
        if (!c.parsed) {
            apps.emplace_back();
            apps.back().id = "earlier";
        }
        EXPECT_EQ(parseManifest(UString(c.text), apps), c.parsed);
        EXPECT_EQ(idsOf(apps), c.ids);
    }

    std::vector<ManifestAppInfo> apps;
    // A logo with a path in it is dropped without losing its entry, and an entry without a name
    // takes its id: the first app reads back as name "x" with an empty logo.
    ASSERT_TRUE(parseManifest(UString("<apps><app><id>x</id><logo>../up.png</logo></app>"
                                      "<app><id>y</id><name>Why</name><logo>y.png</logo></app></apps>"),
                              apps));
    ASSERT_EQ(apps.size(), 2u);
    EXPECT_EQ(apps[0].name, "x");
    EXPECT_EQ(apps[0].logo, "");
    EXPECT_EQ(apps[1].name, "Why");
    EXPECT_EQ(apps[1].logo, "y.png");
}

TEST_F(AppsPackage, APackageFolderKeepsTheEntriesWhoseDescriptorIsThere)
{
    const fs::path folder = root / "three";
    // App "two" has a folder but neither app.esc nor client.esc, so it drops out, while client.esc
    // alone is enough to keep "three".
    install_test::writeFolder(folder, {{"MANIFEST.xml", manifest({{"one", "1"}, {"two", "2"}, {"three", "3"}})},
                                       {"apps/one/app.esc", catalogue_test::descriptor("one")},
                                       {"apps/two/readme.txt", "no descriptor"},
                                       {"apps/three/client.esc", catalogue_test::descriptor("three")}});
    std::vector<ManifestAppInfo> unpacked, listed;
    // A package that is already a folder is used where it lies: the answer is that folder, not one
    // below import.
    EXPECT_EQ(unpackAppsPackage(test_files::u(folder), unpacked), test_files::u(folder));
    EXPECT_EQ(idsOf(unpacked), (std::vector<std::string> {"one", "three"}));
    // For a folder the lighter reading checks the descriptors as well, unlike its reading of a ZIP
    // package, which lists entries without them.
    EXPECT_EQ(readPackageManifest(test_files::u(folder), listed), test_files::u(folder));
    EXPECT_EQ(idsOf(listed), (std::vector<std::string> {"one", "three"}));

    const fs::path none = root / "none";
    // Writing "inner" makes app.esc a directory, so a descriptor must be a regular file and not
    // just an existing name. With "two" absent altogether no entry is left, and the whole package
    // is refused.
    install_test::writeFolder(none, {{"MANIFEST.xml", manifest({{"one", "1"}, {"two", "2"}})},
                                     {"apps/one/app.esc/inner", "a folder, no descriptor"}});
    std::vector<ManifestAppInfo> apps;
    // Starts at 0 so that the -1 expected below can only come from the call.
    int problem = 0;
    EXPECT_EQ(unpackAppsPackage(test_files::u(none), apps, &problem), "");
    EXPECT_TRUE(apps.empty());
    EXPECT_EQ(problem, -1);
}

TEST_F(AppsPackage, AZipPackageIsUnpackedIntoItsEmptiedImportFolder)
{
    const std::string png = catalogue_test::pngBytes();
    const fs::path package = root / "bundle.vpk";
    // Three kinds of entry: "both" has two descriptors to choose from, "client" only the second
    // choice, and "bare" none. The 4096 bytes of big.bin belong to a kept app but are neither
    // descriptor nor icon, so they must stay in the archive.
    ASSERT_TRUE(install_test::writeZip(package, {{"MANIFEST.xml", manifest({{"both", "B"}, {"client", "C"}, {"bare", "X"}})},
                                                 {"apps/both/app.esc", catalogue_test::descriptor("both")},
                                                 {"apps/both/client.esc", catalogue_test::descriptor("both")},
                                                 {"apps/both/logo.png", png},
                                                 {"apps/both/big.bin", std::string(4096, 'x')},
                                                 {"apps/client/client.esc", catalogue_test::descriptor("client")},
                                                 {"apps/bare/readme.txt", "no descriptor"}}));
    const fs::path folder = importFolder("bundle");
    // What an earlier package of that name left there.
    test_files::writeBytes(folder / "apps/both/app.esc", "stale");
    // This name is not in the archive, so only emptying the folder can remove it; the stale
    // app.esc would be overwritten either way.
    test_files::writeBytes(folder / "leftover.txt", "stale");

    std::vector<ManifestAppInfo> apps;
    EXPECT_EQ(unpackAppsPackage(test_files::u(package), apps), test_files::u(folder));
    EXPECT_EQ(idsOf(apps), (std::vector<std::string> {"both", "client"}));
    // The manifest, one descriptor per kept entry ("app.esc" first), its icon; nothing else.
    EXPECT_TRUE(fs::is_regular_file(folder / "MANIFEST.xml"));
    EXPECT_EQ(test_files::readBytes(folder / "apps/both/app.esc"), catalogue_test::descriptor("both"));
    EXPECT_FALSE(fs::exists(folder / "apps/both/client.esc"));
    EXPECT_TRUE(fs::is_regular_file(folder / "apps/both/logo.png"));
    EXPECT_FALSE(fs::exists(folder / "apps/both/big.bin"));
    EXPECT_TRUE(fs::is_regular_file(folder / "apps/client/client.esc"));
    // The descriptor keeps the name it has in the archive; client.esc is not stored as app.esc.
    EXPECT_FALSE(fs::exists(folder / "apps/client/app.esc"));
    EXPECT_FALSE(fs::exists(folder / "leftover.txt"));

    // The lighter reading lists every entry of the manifest and writes nothing.
    fs::remove_all(folder);
    apps.clear();
    // Answers the folder the package would be unpacked to, although it does not exist now. "bare"
    // is listed here because its missing descriptor is not looked at.
    EXPECT_EQ(readPackageManifest(test_files::u(package), apps), test_files::u(folder));
    EXPECT_EQ(idsOf(apps), (std::vector<std::string> {"both", "client", "bare"}));
    EXPECT_FALSE(fs::exists(folder));
}

TEST_F(AppsPackage, UnreadablePackagesGiveNoFolderAndSayWhy)
{
    const fs::path text = root / "notes.vpk";
    test_files::writeBytes(text, "not an archive");
    const fs::path bare = root / "bare.vpk";
    // The descriptor is in its usual place, so the missing manifest is the one reason for the
    // refusal.
    ASSERT_TRUE(install_test::writeZip(bare, {{"apps/a/app.esc", catalogue_test::descriptor("a")}}));
    const fs::path unsafe = root / "unsafe.vpk";
    // The archive really holds apps/a/b/app.esc, so "a/b" would find its descriptor if the id were
    // accepted; the refusal has to come from the id.
    ASSERT_TRUE(install_test::writeZip(unsafe, {{"MANIFEST.xml", manifest({{"..", "Up"}, {"a/b", "Deep"}})},
                                                {"apps/a/b/app.esc", catalogue_test::descriptor("deep")}}));
    // Without its extension this file name is ".", and import/. is the import folder itself rather
    // than one of the package's own. The content is complete, so only the name can be at fault.
    const fs::path dots = root / "..vpk";
    ASSERT_TRUE(install_test::writeZip(dots, {{"MANIFEST.xml", manifest({{"a", "A"}})},
                                              {"apps/a/app.esc", catalogue_test::descriptor("a")}}));
    const struct {
        const char* name;
        fs::path path;
        int problem;
    } cases[] = {
        {"a text file", text, -20},
        {"a path that names nothing", root / "missing.vpk", -1},
        {"an archive without a manifest", bare, -1},
        {"a manifest of ids that name no folder", unsafe, -1},
        {"a file name that names no import folder", dots, -1},
    };
    // Joining an empty name leaves a trailing separator, so the parent_path() taken at the end is
    // the import folder itself.
    const fs::path imports = importFolder("");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<ManifestAppInfo> apps;
        int problem = 0;
        EXPECT_EQ(unpackAppsPackage(test_files::u(c.path), apps, &problem), "");
        EXPECT_TRUE(apps.empty());
        EXPECT_EQ(problem, c.problem);
        // The lighter reading must refuse the same five packages; it is called without the problem
        // argument, which callers may leave out.
        EXPECT_EQ(readPackageManifest(test_files::u(c.path), apps), "");
    }
    // No folder was made for the ids that name none, and the temp folder was not emptied.
    EXPECT_FALSE(fs::exists(importFolder("unsafe") / "apps" / "a"));
    EXPECT_TRUE(fs::exists(imports.parent_path()));
}
