/*
 * Exercises the Registry over a private folder per test: values and keys, their storage in
 * HKCU.json, the read-only machine roots, and the desktop files that some keys produce. Most tests
 * go through the fixture's registry. Others open a second one over the same folder to prove that
 * the data came from disk, or plant and read the JSON file directly to see how damaged content is
 * treated. Tests that need another process, for races, kills or missing permissions, start
 * orvex_registry_writer through PlatformTestPeer and judge the file it leaves behind.
 */
#include "PlatformTestPeer.h"
#include "TestFiles.h"

#include "Registry.h"
#include "DesktopEntry.h"

#include <gtest/gtest.h>

#include <cjson/cJSON.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/wait.h>

namespace fs = std::filesystem;

namespace {

// mkdtemp replaces the six X in place and creates the folder with access for its owner only, which
// is why the pattern is a modifiable string. An empty path means that creation failed.
fs::path makeFolder(const std::string& name)
{
    const char* sandbox = std::getenv("ORVEX_TEST_SANDBOX");
    std::string pattern = (fs::path(sandbox ? sandbox : "/tmp") / (name + "-XXXXXX")).string();
    if (!mkdtemp(pattern.data()))
        return fs::path();
    return pattern;
}

// A file that is missing or cannot be opened gives an empty string, so comparing with a text that
// is not empty also proves that the file exists.
std::string readFile(const fs::path& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// GoogleTest builds a new fixture object for each test, so no test sees the store of another.
// SetUp creates only the outer folder itself; tests that plant a file in the store make that
// subfolder first.
class RegistryStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = makeFolder("registry");
        autostart = folder / "autostart";
        registry = Registry::create((folder / "store").string(), (folder / "jvm").string(), autostart.string());
    }

    fs::path folder;
    fs::path autostart;
    std::unique_ptr<Registry> registry;
};

const std::string kKey = "SOFTWARE\\Quarrin\\Orvex";

} // namespace

TEST_F(RegistryStoreTest, EveryValueTypeReadsBackAsWritten)
{
    const std::vector<uint8_t> bytes = {0, 1, 0xFE, 0xFF, 0x80};
    // The values sit at the edges of their types: a dword with all 32 bits set, a qword too large
    // for a double to hold exactly, a text with quotes and multi-byte characters, and empty text
    // and bytes. The entry with the empty name is the default value of the key.
    const struct {
        const char* name;
        RegistryValue value;
    } cases[] = {
        {"PathName", RegistryValue::string("/opt/orvex/orvex \"quoted\" ü 漢字")},
        {"Empty", RegistryValue::string("")},
        {"Count", RegistryValue::dword(0xFFFFFFFFu)},
        {"Big", RegistryValue::qword(0xFEDCBA9876543210ull)},
        {"Bytes", RegistryValue::binary(bytes)},
        {"NoBytes", RegistryValue::binary({})},
        {"", RegistryValue::string("the default value")},
    };
    for (const auto& c : cases)
        ASSERT_TRUE(registry->writeValue(HKEY_CURRENT_USER, kKey, c.name, c.value)) << c.name;
    // A second registry over the same folder reads the file, not a memory of the first.
    const auto other = Registry::create((folder / "store").string(), std::string());
    for (const auto& c : cases) {
        RegistryValue read;
        ASSERT_TRUE(other->readValue(HKEY_CURRENT_USER, kKey, c.name, read)) << c.name;
        EXPECT_EQ(read, c.value) << c.name;
    }
}

TEST_F(RegistryStoreTest, NamesKeepTheirCaseAndCompareWithoutIt)
{
    ASSERT_TRUE(registry->writeValue(HKEY_CURRENT_USER, "Software\\Ärger\\Orvex", "PathName", RegistryValue::string("a")));
    // Finds the key and value of the line before despite the other spelling, and replaces the data
    // without renaming anything. The Ä shows that case folding reaches beyond ASCII.
    ASSERT_TRUE(registry->writeValue(HKEY_CURRENT_USER, "SOFTWARE\\ärger\\ORVEX", "PATHNAME", RegistryValue::string("b")));

    RegistryValue read;
    ASSERT_TRUE(registry->readValue(HKEY_CURRENT_USER, "software\\ÄRGER\\orvex", "pathname", read));
    EXPECT_EQ(read.text, "b");
    // The empty path lists the top level of the root. One entry in its first spelling shows that
    // the second write made no twin.
    EXPECT_EQ(registry->subKeys(HKEY_CURRENT_USER, ""), std::vector<std::string>{"Software"});
    EXPECT_EQ(registry->subKeys(HKEY_CURRENT_USER, "software"), std::vector<std::string>{"Ärger"});
    EXPECT_EQ(registry->valueNames(HKEY_CURRENT_USER, "software\\ärger\\orvex"), std::vector<std::string>{"PathName"});
}

TEST_F(RegistryStoreTest, SubkeysEnumerateSortedWithoutRegardToCase)
{
    for (const char* name : {"delta", "Bravo", "alpha", "Charlie"})
        ASSERT_TRUE(registry->createKey(HKEY_CURRENT_USER, std::string("Software\\") + name));
    // A plain byte comparison would put Bravo and Charlie before alpha, since capitals have the
    // lower codes.
    const std::vector<std::string> expected = {"alpha", "Bravo", "Charlie", "delta"};
    EXPECT_EQ(registry->subKeys(HKEY_CURRENT_USER, "Software"), expected);
    EXPECT_TRUE(registry->keyExists(HKEY_CURRENT_USER, "SOFTWARE\\CHARLIE"));
    // A separator at the end of a path is ignored.
    EXPECT_TRUE(registry->keyExists(HKEY_CURRENT_USER, "Software\\Bravo\\"));
    EXPECT_FALSE(registry->keyExists(HKEY_CURRENT_USER, "Software\\Echo"));
}

TEST_F(RegistryStoreTest, DeletingAValueSucceedsWhetherOrNotItExisted)
{
    ASSERT_TRUE(registry->writeValue(HKEY_CURRENT_USER, kKey, "Gone", RegistryValue::dword(1)));
    EXPECT_TRUE(registry->deleteValue(HKEY_CURRENT_USER, kKey, "GONE"));
    RegistryValue read;
    EXPECT_FALSE(registry->readValue(HKEY_CURRENT_USER, kKey, "Gone", read));
    // Deleting a value reports that it is gone, not that it was there, so a repeat and even a
    // missing key succeed. deleteKey differs: it fails for a key that does not exist.
    EXPECT_TRUE(registry->deleteValue(HKEY_CURRENT_USER, kKey, "Gone"));
    EXPECT_TRUE(registry->deleteValue(HKEY_CURRENT_USER, "No\\Such\\Key", "Gone"));
}

TEST_F(RegistryStoreTest, DeletingAKeyTakesItsSubtreeAndLeavesItsSiblings)
{
    ASSERT_TRUE(registry->writeValue(HKEY_CURRENT_USER, "A\\B\\C", "v", RegistryValue::dword(1)));
    ASSERT_TRUE(registry->writeValue(HKEY_CURRENT_USER, "A\\D", "v", RegistryValue::dword(2)));
    EXPECT_TRUE(registry->deleteKey(HKEY_CURRENT_USER, "a\\b"));
    EXPECT_FALSE(registry->keyExists(HKEY_CURRENT_USER, "A\\B\\C"));
    EXPECT_TRUE(registry->keyExists(HKEY_CURRENT_USER, "A\\D"));
    EXPECT_FALSE(registry->deleteKey(HKEY_CURRENT_USER, "A\\B"));
    // The empty path means the root itself, which cannot be deleted.
    EXPECT_FALSE(registry->deleteKey(HKEY_CURRENT_USER, ""));
}

TEST_F(RegistryStoreTest, MissingKeysAndValuesLeaveTheOutputAlone)
{
    // A recognisable text in the output shows that a failed read does not clear or overwrite it.
    RegistryValue read = RegistryValue::string("untouched");
    EXPECT_FALSE(registry->readValue(HKEY_CURRENT_USER, "Nothing\\Here", "x", read));
    ASSERT_TRUE(registry->createKey(HKEY_CURRENT_USER, "Something"));
    EXPECT_FALSE(registry->readValue(HKEY_CURRENT_USER, "Something", "x", read));
    EXPECT_EQ(read.text, "untouched");
    // A default-constructed value is refused even though the key exists.
    EXPECT_FALSE(registry->writeValue(HKEY_CURRENT_USER, "Something", "x", RegistryValue()));
}

TEST_F(RegistryStoreTest, MachineRootsAreReadOnly)
{
    for (RegistryRoot root : {HKEY_LOCAL_MACHINE, HKEY_CLASSES_ROOT, HKEY_USERS, HKEY_CURRENT_CONFIG,
                              HKEY_CURRENT_USER_LOCAL_SETTINGS}) {
        EXPECT_FALSE(registry->isWritable(root));
        EXPECT_FALSE(registry->writeValue(root, kKey, "x", RegistryValue::dword(1)));
        EXPECT_FALSE(registry->createKey(root, kKey));
        EXPECT_FALSE(registry->deleteValue(root, kKey, "x"));
        // Runs after the refused writes, so it also shows that none of them left a key behind.
        EXPECT_FALSE(registry->keyExists(root, kKey));
    }
    EXPECT_TRUE(registry->isWritable(HKEY_CURRENT_USER));
}

TEST_F(RegistryStoreTest, MachineRootListsTheInstalledJavaRuntimes)
{
    // Two runtimes, one of them named twice through a link, and a folder that is no runtime.
    const struct {
        const char* folder;
        const char* version;
    } runtimes[] = {{"java-17-openjdk-amd64", "17.0.9"}, {"java-8-openjdk-amd64", "1.8.0_392"}};
    // A runtime here is a folder with bin/java and a release file that names JAVA_VERSION. An
    // empty java file is enough, so it is not run to find the version.
    for (const auto& r : runtimes) {
        fs::create_directories(folder / "jvm" / r.folder / "bin");
        std::ofstream(folder / "jvm" / r.folder / "bin" / "java") << "";
        std::ofstream(folder / "jvm" / r.folder / "release") << "IMPLEMENTOR=\"x\"\nJAVA_VERSION=\"" << r.version << "\"\n";
    }
    // This folder stays empty. Were it taken for a runtime by its name, the list of versions below
    // would not match.
    fs::create_directories(folder / "jvm" / "openjdk-17");
    fs::create_directory_symlink(folder / "jvm" / "java-8-openjdk-amd64", folder / "jvm" / "default-java");

    const std::string key = "SOFTWARE\\JavaSoft\\Java Runtime Environment";
    // Each runtime appears under a short and a full version: 17.0.9 gives "17" and "17.0.9", while
    // 1.8.0_392 keeps two parts and gives "1.8". The link default-java adds no second pair for the
    // runtime it points to.
    const std::vector<std::string> expected = {"1.8", "1.8.0_392", "17", "17.0.9"};
    EXPECT_EQ(registry->subKeys(HKEY_LOCAL_MACHINE, key), expected);
    RegistryValue value;
    ASSERT_TRUE(registry->readValue(HKEY_LOCAL_MACHINE, key, "CurrentVersion", value));
    // The link default-java decides this, not the highest version, which would be 17.
    EXPECT_EQ(value.text, "1.8"); // the system's default runtime
    ASSERT_TRUE(registry->readValue(HKEY_LOCAL_MACHINE, key + "\\17", "JavaHome", value));
    // JavaHome holds the path with links resolved, so the expected one must be made canonical too.
    EXPECT_EQ(value.text, fs::canonical(folder / "jvm" / "java-17-openjdk-amd64").string());
    EXPECT_FALSE(registry->readValue(HKEY_CLASSES_ROOT, key, "CurrentVersion", value));
}

TEST_F(RegistryStoreTest, AnUnreadableFileIsKeptAsideNotOverwritten)
{
    fs::create_directories(folder / "store");
    std::ofstream(folder / "store" / "HKCU.json") << "{ not json";
    RegistryValue read;
    EXPECT_FALSE(registry->readValue(HKEY_CURRENT_USER, kKey, "x", read));
    // The write succeeds because the damaged file is first moved to HKCU.json.broken and a new
    // store is begun in its place.
    ASSERT_TRUE(registry->writeValue(HKEY_CURRENT_USER, kKey, "x", RegistryValue::dword(7)));
    EXPECT_EQ(readFile(folder / "store" / "HKCU.json.broken"), "{ not json");
    ASSERT_TRUE(registry->readValue(HKEY_CURRENT_USER, kKey, "x", read));
    EXPECT_EQ(read.number, 7u);
}

TEST_F(RegistryStoreTest, AFileTheWriterMayNotReadIsLeftAloneAndTheWriteFails)
{
    // The writer runs as a user (nobody, when the test runs as root), for whom mode 0200
    // makes the store unreadable; taking it for an empty store would drop every key.
    ASSERT_TRUE(registry->writeValue(HKEY_CURRENT_USER, kKey, "kept", RegistryValue::dword(1)));
    const fs::path file = folder / "store" / "HKCU.json";
    const std::string before = readFile(file);
    // Replaces all permission bits, leaving mode 0200.
    fs::permissions(file, fs::perms::owner_write);
    // Folder and lock file are opened to everybody so that the unreadable store file is the only
    // obstacle left. Otherwise the write could fail for another reason and the test would prove
    // nothing.
    fs::permissions(folder / "store", fs::perms::all);
    fs::permissions(folder / "store" / "HKCU.lock", fs::perms::all);
    // mkdtemp gave the folder to its owner alone, so another user needs the search bit on each
    // level from here up to the sandbox. The loop ends only because folder lies below the sandbox.
    for (fs::path up = folder; up != test_files::sandbox().parent_path(); up = up.parent_path())
        fs::permissions(up, fs::perms::others_exec | fs::perms::group_exec, fs::perm_options::add);

    PlatformTestPeer writer({"orvex_registry_writer", (folder / "store").string(), "value-as-user", "new", "2"});
    const int status = writer.wait();
    ASSERT_TRUE(WIFEXITED(status));
    // Status 1 is the writer's report of a refused write; the check before it rules out a death by
    // signal.
    EXPECT_EQ(WEXITSTATUS(status), 1) << "the write was not refused";

    // The test itself must be able to read the file again before it can compare it with the text
    // saved earlier.
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(readFile(file), before);
}

TEST_F(RegistryStoreTest, EachUnreadableFileIsKeptUnderANameOfItsOwn)
{
    fs::create_directories(folder / "store");
    const std::pair<const char*, const char*> rounds[] = {
        {"{ first", "HKCU.json.broken"}, {"{ second", "HKCU.json.broken.2"}, {"{ third", "HKCU.json.broken.3"}};
    for (const auto& [text, aside] : rounds) {
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // writeValue looks. It replaces the good store that the round before had written.
        std::ofstream(folder / "store" / "HKCU.json") << text;
        ASSERT_TRUE(registry->writeValue(HKEY_CURRENT_USER, kKey, "x", RegistryValue::dword(7))) << text;
    }
    // Checked after all rounds, so that a later file written over an earlier one would show.
    for (const auto& [text, aside] : rounds)
        EXPECT_EQ(readFile(folder / "store" / aside), text) << aside;
}

TEST_F(RegistryStoreTest, KeyNamesThatNoPathReachesMakeTheFileUnreadable)
{
    // The names are put into JSON text as they stand, so the raw a\\b there is an escaped
    // backslash and gives a key named a\b. Paths split at the backslash, so no path could name
    // that key. A blank is an ordinary name. The label also names the folder of the case, which
    // keeps the cases apart.
    const struct {
        const char* label;
        const char* name;
        bool readable;
    } cases[] = {
        {"separator inside", R"(a\\b)", false},
        {"separator alone", R"(\\)", false},
        {"empty", "", false},
        {"blank", " ", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const fs::path store = folder / c.label;
        fs::create_directories(store);
        auto own = Registry::create(store.string(), (folder / "jvm").string());
        const std::string text = std::string(R"({"format":1,"root":{"name":"","values":[],"keys":[{"name":"K","values":[],)")
            + R"("keys":[{"name":")" + c.name + R"(","values":[],"keys":[]}]}]}})";
        std::ofstream(store / "HKCU.json") << text;
        // The bad name sits one level below K, yet K is gone as well: one such key makes the whole
        // file unreadable, not just its own branch.
        EXPECT_EQ(own->keyExists(HKEY_CURRENT_USER, "K"), c.readable);
        if (c.readable) {
            EXPECT_EQ(own->subKeys(HKEY_CURRENT_USER, "K"), std::vector<std::string> {c.name});
            EXPECT_TRUE(own->keyExists(HKEY_CURRENT_USER, std::string("K\\") + c.name));
            continue;
        }
        EXPECT_TRUE(own->subKeys(HKEY_CURRENT_USER, "K").empty());
        // The next write keeps the file aside whole instead of writing over it.
        ASSERT_TRUE(own->writeValue(HKEY_CURRENT_USER, "K", "v", RegistryValue::dword(1)));
        EXPECT_EQ(readFile(store / "HKCU.json.broken"), text);
    }
}

TEST_F(RegistryStoreTest, KeyPathsDeeperThanTheReaderTakesAreRefused)
{
    // Joins the given number of keys named k, so path(3) is k\k\k.
    const auto path = [](size_t levels) {
        std::string key = "k";
        for (size_t i = 1; i < levels; ++i)
            key += "\\k";
        return key;
    };
    // In the file each key level nests two deeper, one array and one object. A value object in a
    // key at level n lies 2n + 4 deep, counting the document, the root, the values array and
    // itself. Level 498 thus reaches 1000, the default nesting limit of cJSON, and level 499 would
    // reach 1002.
    ASSERT_TRUE(registry->writeValue(HKEY_CURRENT_USER, path(498), "deepest", RegistryValue::string("kept")));
    EXPECT_FALSE(registry->createKey(HKEY_CURRENT_USER, path(499)));
    EXPECT_FALSE(registry->writeValue(HKEY_CURRENT_USER, path(499), "v", RegistryValue::dword(1)));
    EXPECT_FALSE(registry->writeValue(HKEY_CURRENT_USER, path(600), "v", RegistryValue::dword(1)));
    // The store still reads whole, and the next write keeps everything.
    ASSERT_TRUE(registry->writeValue(HKEY_CURRENT_USER, kKey, "x", RegistryValue::dword(7)));
    RegistryValue read;
    ASSERT_TRUE(registry->readValue(HKEY_CURRENT_USER, path(498), "deepest", read));
    EXPECT_EQ(read.text, "kept");
    EXPECT_FALSE(registry->keyExists(HKEY_CURRENT_USER, path(499)));
    // No file was set aside, so the store never grew into something its own reader rejects.
    EXPECT_FALSE(fs::exists(folder / "store" / "HKCU.json.broken"));
}

TEST_F(RegistryStoreTest, ADwordOutside32BitsMakesTheFileUnreadable)
{
    fs::create_directories(folder / "store");
    // One below the range, one above it (2^32), and a number that a double holds but no integer
    // type does. These reads set nothing aside here; each round simply writes the file anew.
    for (const char* number : {"-1", "4294967296", "1e300"}) {
        std::ofstream(folder / "store" / "HKCU.json")
            << R"({"format":1,"root":{"name":"","values":[],"keys":[{"name":"K","values":[)"
            << R"({"name":"v","type":"dword","data":)" << number << R"(}],"keys":[]}]}})";
        RegistryValue read;
        EXPECT_FALSE(registry->readValue(HKEY_CURRENT_USER, "K", "v", read)) << number;
    }
    // 4294967295 is the largest dword. The registry that has just refused three files must accept
    // this one, so a failed read may not stick.
    std::ofstream(folder / "store" / "HKCU.json")
        << R"({"format":1,"root":{"name":"","values":[],"keys":[{"name":"K","values":[)"
        << R"({"name":"v","type":"dword","data":4294967295}],"keys":[]}]}})";
    RegistryValue read;
    ASSERT_TRUE(registry->readValue(HKEY_CURRENT_USER, "K", "v", read));
    EXPECT_EQ(read.number, 0xFFFFFFFFu);
}

TEST_F(RegistryStoreTest, RunValuesGetAnAutostartEntryThatRunsTheSameCommand)
{
    const std::string run = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
    // The value holds a quoted program path with a blank, escaped quotes and a percent sign, the
    // parts most easily spoiled on the way into an Exec line.
    ASSERT_TRUE(registry->writeValue(HKEY_CURRENT_USER, run, "Orvex",
                                     RegistryValue::string("\"/opt/my apps/orvex\" /s \"a \\\"b\\\"\" 50%")));
    DesktopEntry entry;
    ASSERT_TRUE(entry.read((autostart / "Orvex.desktop").string()));
    // Quotes and backslashes pass unchanged, but the percent sign is doubled, because a single one
    // starts a field code in a desktop entry.
    EXPECT_EQ(entry.get("Exec"), "\"/opt/my apps/orvex\" /s \"a \\\"b\\\"\" 50%%");
    EXPECT_EQ(entry.get("Type"), "Application");

    // Entries of other programs in the folder are never touched.
    std::ofstream(autostart / "other.desktop") << "[Desktop Entry]\nType=Application\nExec=other\n";
    // The lower-case name must still remove Orvex.desktop, as value names compare without case.
    ASSERT_TRUE(registry->deleteValue(HKEY_CURRENT_USER, run, "orvex"));
    EXPECT_FALSE(fs::exists(autostart / "Orvex.desktop"));
    EXPECT_TRUE(fs::exists(autostart / "other.desktop"));
}

TEST_F(RegistryStoreTest, UrlSchemesAndFileTypesGetTheirDesktopHandlers)
{
    RegistryDesktop desktop;
    desktop.applicationsFolder = (folder / "applications").string();
    desktop.mimeFolder = (folder / "mime").string();
    desktop.mimeAppsList = (folder / "config" / "mimeapps.list").string();
    fs::create_directories(folder / "config");
    // A default of another program and a second section are there from the start, so new lines
    // have to go inside the first section and not at the end of the file.
    std::ofstream(desktop.mimeAppsList) << "[Default Applications]\ntext/html=firefox.desktop\n[Added Associations]\nx=y;\n";
    const auto store = Registry::create((folder / "store").string(), std::string(), desktop);

    // What the desktop integration writes to register the scheme and the descriptor files.
    const std::string classes = "Software\\Classes";
    ASSERT_TRUE(store->writeValue(HKEY_CURRENT_USER, classes + "\\orvex", "", RegistryValue::string("URL:orvex protocol handler")));
    // The empty text is a real value: the URL Protocol name marks the class as a scheme by being
    // present.
    ASSERT_TRUE(store->writeValue(HKEY_CURRENT_USER, classes + "\\orvex", "URL Protocol", RegistryValue::string("")));
    ASSERT_TRUE(store->writeValue(HKEY_CURRENT_USER, classes + "\\orvex\\shell\\open\\command", "",
                                  RegistryValue::string("\"/opt/my apps/orvex\" \"%1\"")));
    ASSERT_TRUE(store->writeValue(HKEY_CURRENT_USER, classes + "\\.esc", "", RegistryValue::string("orvex")));
    ASSERT_TRUE(store->writeValue(HKEY_CURRENT_USER, classes + "\\.esc\\shell\\open\\command", "",
                                  RegistryValue::string("/opt/orvex/orvex \"%1\"")));

    DesktopEntry scheme;
    ASSERT_TRUE(scheme.read((folder / "applications" / "orvex-url-orvex.desktop").string()));
    // The quoted "%1" becomes %u here and %f for the file type below, since a scheme handler
    // receives a URL and a file handler a path.
    EXPECT_EQ(scheme.get("Exec"), "\"/opt/my apps/orvex\" %u");
    EXPECT_EQ(scheme.get("MimeType"), "x-scheme-handler/orvex;");
    DesktopEntry files;
    ASSERT_TRUE(files.read((folder / "applications" / "orvex-ext-esc.desktop").string()));
    EXPECT_EQ(files.get("Exec"), "/opt/orvex/orvex %f");
    EXPECT_EQ(files.get("MimeType"), "application/x-orvex-esc;");
    EXPECT_NE(readFile(folder / "mime" / "packages" / "orvex-ext-esc.xml").find("<glob pattern=\"*.esc\"/>"),
              std::string::npos);
    // The whole text is compared, so order counts: the esc line stands before the scheme line
    // although the scheme was registered first, and the foreign lines keep their places.
    EXPECT_EQ(readFile(desktop.mimeAppsList),
              "[Default Applications]\ntext/html=firefox.desktop\napplication/x-orvex-esc=orvex-ext-esc.desktop\n"
              "x-scheme-handler/orvex=orvex-url-orvex.desktop\n[Added Associations]\nx=y;\n");

    // The classes root shows the user's classes.
    RegistryValue command;
    ASSERT_TRUE(store->readValue(HKEY_CLASSES_ROOT, "orvex\\shell\\open\\command", "", command));
    EXPECT_EQ(command.text, "\"/opt/my apps/orvex\" \"%1\"");
    // The merged view under the classes root is for reading only; changes go through
    // Software\Classes of the user.
    EXPECT_FALSE(store->writeValue(HKEY_CLASSES_ROOT, "orvex", "x", RegistryValue::dword(1)));

    // Removing the keys removes the handlers and their defaults, and nothing else.
    ASSERT_TRUE(store->deleteKey(HKEY_CURRENT_USER, classes + "\\ORVEX"));
    ASSERT_TRUE(store->deleteKey(HKEY_CURRENT_USER, classes + "\\.esc"));
    EXPECT_FALSE(fs::exists(folder / "applications" / "orvex-url-orvex.desktop"));
    EXPECT_FALSE(fs::exists(folder / "applications" / "orvex-ext-esc.desktop"));
    EXPECT_FALSE(fs::exists(folder / "mime" / "packages" / "orvex-ext-esc.xml"));
    // The list must equal the text it began with, character for character.
    EXPECT_EQ(readFile(desktop.mimeAppsList), "[Default Applications]\ntext/html=firefox.desktop\n[Added Associations]\nx=y;\n");
}

TEST_F(RegistryStoreTest, TwoProcessesWritingAtOnceLoseNothing)
{
    const std::string store = (folder / "store").string();
    const int count = 150;
    // Both processes rewrite the same file. If one saved a state it had read before the other's
    // last write, that value would vanish. The prefixes keep the names apart, so 2 * 150 = 300
    // names must remain.
    PlatformTestPeer first({"orvex_registry_writer", store, "values", "first", std::to_string(count)});
    PlatformTestPeer second({"orvex_registry_writer", store, "values", "second", std::to_string(count)});
    ASSERT_GT(first.pid(), 0);
    ASSERT_GT(second.pid(), 0);
    EXPECT_EQ(first.wait(), 0);
    EXPECT_EQ(second.wait(), 0);

    const auto reader = Registry::create(store, std::string());
    EXPECT_EQ(reader->valueNames(HKEY_CURRENT_USER, "SOFTWARE\\Race").size(), 2u * count);
    for (const char* prefix : {"first", "second"}) {
        for (int i = 0; i < count; ++i) {
            RegistryValue value;
            ASSERT_TRUE(reader->readValue(HKEY_CURRENT_USER, "SOFTWARE\\Race", prefix + std::to_string(i), value))
                << prefix << i;
            // Each value carries its own index, so data mixed up between names would show as well
            // as a lost name.
            EXPECT_EQ(value.number, static_cast<uint64_t>(i));
        }
    }
}

TEST_F(RegistryStoreTest, AWriterKilledMidWriteLeavesAWholeFile)
{
    const std::string store = (folder / "store").string();
    // 256 KiB makes each write long enough for the kill to have a chance of landing inside it.
    const size_t size = 256 * 1024;
    for (int round = 0; round < 5; ++round) {
        PlatformTestPeer writer({"orvex_registry_writer", store, "blob", std::to_string(size)});
        ASSERT_GT(writer.pid(), 0);
        std::string line;
        // Let it get well into its loop, a different distance each round, then kill it.
        for (int n = 0; n < 3 + round * 4; ++n)
            ASSERT_TRUE(writer.readLine(line)) << "round " << round;
        // SIGKILL cannot be caught, so the writer gets no chance to finish or tidy up. Waiting for
        // it afterwards makes sure that it is gone before the file is read.
        writer.kill(SIGKILL);
        writer.wait();

        // Parsing the file directly comes first, because a registry would answer a torn file by
        // treating it as unreadable, which tells less about the cause.
        const std::string text = readFile(folder / "store" / "HKCU.json");
        cJSON* document = cJSON_Parse(text.c_str());
        ASSERT_NE(document, nullptr) << "round " << round;
        cJSON_Delete(document);
        RegistryValue blob;
        const auto reader = Registry::create(store, std::string());
        ASSERT_TRUE(reader->readValue(HKEY_CURRENT_USER, "SOFTWARE\\Torn", "Blob", blob));
        ASSERT_EQ(blob.bytes.size(), size);
        // All bytes must equal the first one, so the blob stems from a single write and is no mix
        // of two.
        EXPECT_EQ(std::count(blob.bytes.begin(), blob.bytes.end(), blob.bytes[0]), static_cast<long>(size));
    }
    // The next write clears what the killed writers left half done.
    ASSERT_TRUE(registry->writeValue(HKEY_CURRENT_USER, "SOFTWARE\\Torn", "After", RegistryValue::dword(1)));
    // Looks for .tmp anywhere in a name, so leftovers with a further suffix are found too.
    for (const auto& entry : fs::directory_iterator(folder / "store"))
        EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
}
