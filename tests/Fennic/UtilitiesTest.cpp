/*
 * Checks the text, version, path, shortcut, desktop and Java helpers, mostly with tables of inputs
 * and expected answers. Tests that need a registry open a ScopedRegistry first and fetch
 * Registry::instance() afterwards, so that they write to their own store and the former one
 * returns when the scope ends. Other files go into new folders from sandboxFolder. The shortcut
 * and desktop tests work under XDG_DATA_HOME, XDG_CONFIG_HOME and HOME, so these variables must be
 * set and the first two must name writable places.
 */
#include "Utilities.h"

#include "Registry.h"
#include "WideText.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

const std::string kRunKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
const std::string kJavaKey = "SOFTWARE\\JavaSoft\\Java Runtime Environment";

std::string narrow(const std::u16string& text)
{
    return wideToUtf8(text);
}

// mkdtemp overwrites the six X characters in place, so the pattern has to be a mutable string and
// holds the real folder name afterwards. Each call makes a new folder, which keeps tests using the
// same name apart; a failure gives an empty path. The folder stays behind when the test ends.
fs::path sandboxFolder(const std::string& name)
{
    const char* sandbox = std::getenv("ORVEX_TEST_SANDBOX");
    std::string pattern = (fs::path(sandbox ? sandbox : "/tmp") / (name + "-XXXXXX")).string();
    return mkdtemp(pattern.data()) ? fs::path(pattern) : fs::path();
}

// Installs a registry of its own for one test and puts the process-wide one back after.
class ScopedRegistry {
public:
    // The jvm folder is where this registry looks for installed Java runtimes; tests that only use
    // stored values leave it empty.
    explicit ScopedRegistry(const fs::path& jvm = fs::path())
        : m_folder(sandboxFolder("registry"))
    {
        // install hands back the registry that was in place, and holding on to it is what makes
        // the restoring possible.
        m_previous = Registry::install(Registry::create((m_folder / "store").string(), jvm.string()));
    }
    // The test's own registry is given up here, so a reference taken from Registry::instance()
    // inside the scope must not be used after it.
    ~ScopedRegistry() { Registry::install(std::move(m_previous)); }

private:
    fs::path m_folder;
    std::unique_ptr<Registry> m_previous;
};

} // namespace

TEST(UtilitiesCodePage, NamesAnswerTheirCodePage)
{
    // Surrounding white space is ignored. An unknown name falls back to 65001, which is UTF-8, so
    // the rows expecting 65001 cannot by themselves tell a match from the fall-back.
    const struct {
        const char16_t* name;
        unsigned codePage;
    } cases[] = {
        {u"  UTF-8\t", 65001}, {u"GB2312", 936}, {u"gbk", 936}, {u"iso-2022-jp", 50220}, {u"IBM037", 37},
        {u"euc-jp", 20932}, {u"Windows-1252", 1252}, {u"x-iscii-pa", 57011}, {u"no-such-charset", 65001},
        {u"utf 8", 65001},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Utilities::getCodePage(c.name), c.codePage) << narrow(c.name);
}

TEST(UtilitiesCodePage, BytesOfACodePageBecomeText)
{
    // In code page 936 each of these characters takes two bytes, so four bytes become two
    // characters.
    EXPECT_EQ(Utilities::multiByteToWide(936, "\xC4\xE3\xBA\xC3"), u"你好");
    // Byte 0x80 is the euro sign in 1252 but a control character in ISO-8859-1, so this tells the
    // two apart.
    EXPECT_EQ(Utilities::multiByteToWide(1252, "caf\xE9 \x80"), u"café €");
    EXPECT_EQ(Utilities::multiByteToWide(65001, "caf\xC3\xA9"), u"café");
    // A byte the code page does not allow is replaced, and the rest still decodes.
    EXPECT_EQ(Utilities::multiByteToWide(20127, "a\xFF" "b"), u"a\uFFFDb");
}

TEST(UtilitiesText, ReplaceAllReplacesLeftToRightWithoutOverlap)
{
    EXPECT_EQ(Utilities::replaceAll(u"text/html; charset=gbk", u" ", u""), u"text/html;charset=gbk");
    // The match at position 0 uses up two letters, and the one left over is too short to match
    // again, which gives "ba".
    EXPECT_EQ(Utilities::replaceAll(u"aaa", u"aa", u"b"), u"ba");
    EXPECT_EQ(Utilities::replaceAll(u"abc", u"x", u"y"), u"abc");
    // The inserted text is not searched again; otherwise the dots just put in would be replaced
    // without end.
    EXPECT_EQ(Utilities::replaceAll(u"a.b.c", u".", u".."), u"a..b..c");
}

TEST(UtilitiesText, TrimWideTakesOnlyAsciiWhiteSpace)
{
    EXPECT_EQ(Utilities::trimWide(u" \t\r\n\v\fx y\f \n"), u"x y");
    EXPECT_EQ(Utilities::trimWide(u"   "), u"");
    // The ideographic space and the no-break space count as content here, so a Unicode-aware space
    // test would break this.
    EXPECT_EQ(Utilities::trimWide(u"\u3000x\u00A0"), u"\u3000x\u00A0");
}

TEST(UtilitiesText, StartsWithComparesCodeUnits)
{
    // An empty prefix fits every text.
    EXPECT_TRUE(Utilities::startsWith(u"abc", u""));
    EXPECT_TRUE(Utilities::startsWith(u"abc", u"ab"));
    EXPECT_TRUE(Utilities::startsWith(u"abc", u"abc"));
    EXPECT_FALSE(Utilities::startsWith(u"ab", u"abc"));
    EXPECT_FALSE(Utilities::startsWith(u"abc", u"aB"));
}

TEST(UtilitiesText, WideToAnsiUsesTheLocaleCharset)
{
    EXPECT_EQ(Utilities::wideToAnsi(u"plain"), "plain");
    // The answer depends on the locale the tests run in: two bytes for UTF-8, one byte for a Latin
    // charset, and a question mark where the charset has no such letter.
    const std::string converted = Utilities::wideToAnsi(u"café");
    EXPECT_TRUE(converted == "caf\xC3\xA9" || converted == "caf\xE9" || converted == "caf?") << converted;
}

TEST(UtilitiesVersion, ComparesAsTextsWithPreReleasesBelowTheirRelease)
{
    // The parts are compared as characters, not numbers: "10" is not above "9" because '1' sorts
    // below '9', while "11" is above "1.8" because '1' sorts above '.'. What stands before the
    // dash decides first, so 1.8.1-a is above 1.8-a; when that is equal, the text without a dash
    // wins. A plus part raises a release (1.8+b1 is above 1.8), yet 1.8-a is above 1.8-a+1. Equal
    // texts, empty ones included, are not above each other.
    const struct {
        const char16_t* a;
        const char16_t* b;
        bool above;
    } cases[] = {
        {u"11", u"1.8", true},         {u"1.8", u"1.8", false},      {u"1.8.1", u"1.8", true},
        {u"10", u"9", false},          {u"1.8", u"1.8-ea", true},    {u"1.8-ea", u"1.8", false},
        {u"1.9", u"1.8-ea", true},     {u"1.7", u"1.8-ea", false},   {u"1.8.0", u"1.8-ea", true},
        {u"1.8-ea", u"1.7", true},     {u"1", u"1.8-ea", false},     {u"1.8+b1", u"1.8", true},
        {u"1.8-b", u"1.8-a", true},    {u"1.8-a", u"1.8-b", false},  {u"1.8.1-a", u"1.8-a", true},
        {u"1.8-a+2", u"1.8-a+1", true}, {u"1.8-a", u"1.8-a+1", true}, {u"", u"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Utilities::isVersionAbove(c.a, c.b), c.above) << narrow(c.a) << " above " << narrow(c.b);
}

TEST(UtilitiesAutoRun, AnswersTheProgramPartOfTheRunCommand)
{
    // Must come before Registry::instance(), or the writes below would reach the process-wide
    // registry.
    ScopedRegistry scoped;
    Registry& registry = Registry::instance();
    std::u16string command = u"unchanged";
    EXPECT_FALSE(Utilities::getAutoRunCommand(command));
    EXPECT_EQ(command, u"unchanged");

    // A quoted program ends at its closing quote and may contain spaces; an unquoted one ends at
    // the first space, so "/s noAutoStart" is dropped.
    const struct {
        const char* stored;
        const char16_t* program;
    } cases[] = {
        {"\"/opt/my apps/orvex\" /s", u"/opt/my apps/orvex"},
        {"/opt/orvex/orvex /s noAutoStart", u"/opt/orvex/orvex"},
        {"/opt/orvex/orvex", u"/opt/orvex/orvex"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(registry.writeValue(HKEY_CURRENT_USER, kRunKey, "Orvex", RegistryValue::string(c.stored)));
        ASSERT_TRUE(Utilities::getAutoRunCommand(command)) << c.stored;
        EXPECT_EQ(command, c.program) << c.stored;
    }
    // Too long for the 260-character buffer the value is read into.
    ASSERT_TRUE(registry.writeValue(HKEY_CURRENT_USER, kRunKey, "Orvex", RegistryValue::string("/" + std::string(259, 'a'))));
    // A slash and 259 letters are 260 characters, which leaves no room for the terminating null.
    EXPECT_FALSE(Utilities::getAutoRunCommand(command));
    // The name is the same but the value is a number, and only a text is accepted as a command.
    ASSERT_TRUE(registry.writeValue(HKEY_CURRENT_USER, kRunKey, "Orvex", RegistryValue::dword(1)));
    EXPECT_FALSE(Utilities::getAutoRunCommand(command));
}

TEST(UtilitiesPaths, PathTypeTellsFilesFromFolders)
{
    const fs::path folder = sandboxFolder("paths");
    // The stream is a temporary, so the file is written and closed by the end of this statement.
    std::ofstream(folder / "file.txt") << "x";
    EXPECT_EQ(Utilities::getPathType(utf8ToWide(folder.string())), 2);
    EXPECT_EQ(Utilities::getPathType(utf8ToWide((folder / "file.txt").string())), 1);
    // Only the last separator is changed, so the file is found only if a backslash is taken as a
    // separator too.
    std::string backslashed = (folder / "file.txt").string();
    backslashed[backslashed.rfind('/')] = '\\';
    EXPECT_EQ(Utilities::getPathType(utf8ToWide(backslashed)), 1);
    EXPECT_EQ(Utilities::getPathType(utf8ToWide((folder / "missing").string())), 0);
    EXPECT_EQ(Utilities::getPathType(u""), 0);
    // A path that does not exist comes back unchanged, space included.
    EXPECT_EQ(Utilities::getShortPathName(u"/no/such path"), u"/no/such path");
}

TEST(UtilitiesShortcut, ReadsBackWhatWasCreated)
{
    const std::u16string target = u"/opt/my apps/orvex";
    // Quotes, backslashes, percent and dollar signs have a meaning of their own in the Exec line
    // of a desktop entry. readShortcut does not return the arguments, so what is checked is that
    // they do not spoil the target.
    const std::u16string arguments = u"/s \"C:\\a b\" 100% $HOME";
    ASSERT_TRUE(Utilities::createShortcut(target.c_str(), arguments.c_str(), u"Orvex", u"卸载Orvex", u"Remove Orvex"));
    const char* data = std::getenv("XDG_DATA_HOME");
    ASSERT_NE(data, nullptr);
    const fs::path file = fs::path(data) / "applications" / "Orvex" / "卸载Orvex.desktop";
    ASSERT_TRUE(fs::exists(file));

    // The folder starts with a text so that the empty result proves it was overwritten; no working
    // folder was given when the shortcut was created.
    std::u16string readTarget, readFolder = u"before";
    EXPECT_TRUE(Utilities::readShortcut(utf8ToWide(file.string()).c_str(), &readTarget, &readFolder));
    EXPECT_EQ(readTarget, target);
    EXPECT_EQ(readFolder, u"");

    EXPECT_TRUE(Utilities::deleteShortcut(u"Orvex", u"卸载Orvex"));
    EXPECT_FALSE(fs::exists(file));
    // The file is already gone, and deleting nothing counts as a failure.
    EXPECT_FALSE(Utilities::deleteShortcut(u"Orvex", u"卸载Orvex"));
}

TEST(UtilitiesShortcut, WithoutAFolderItLiesInTheProgramsFolder)
{
    // A null folder must lead to the same place when creating and when deleting.
    ASSERT_TRUE(Utilities::createShortcut(u"/usr/bin/true", nullptr, nullptr, u"Plain", nullptr));
    const fs::path file = fs::path(std::getenv("XDG_DATA_HOME")) / "applications" / "Plain.desktop";
    EXPECT_TRUE(fs::exists(file));
    EXPECT_TRUE(Utilities::deleteShortcut(nullptr, u"Plain"));
}

TEST(UtilitiesShortcut, AShortcutThatCannotBeReadLeavesTheOutputs)
{
    std::u16string target = u"t", folder = u"f";
    // An unreadable file still answers true, so callers have to look at the outputs to know
    // whether anything was read. It is the missing target pointer that gives false below.
    EXPECT_TRUE(Utilities::readShortcut(u"/no/such/file.desktop", &target, &folder));
    EXPECT_EQ(target, u"t");
    EXPECT_EQ(folder, u"f");
    EXPECT_FALSE(Utilities::readShortcut(u"/no/such/file.desktop", nullptr, &folder));
}

TEST(UtilitiesShortcut, ReadsTheTargetOfAnotherProgramsEntry)
{
    const fs::path folder = sandboxFolder("entries");
    // %U is a field code that a launcher replaces with URLs. It has to be dropped along with the
    // quotes, while the space inside the quotes belongs to the path.
    std::ofstream(folder / "other.desktop") << "[Desktop Entry]\nType=Application\nExec=\"/opt/x y/app\" %U\nPath=/srv\n";
    std::u16string target, workingFolder;
    EXPECT_TRUE(Utilities::readShortcut(utf8ToWide((folder / "other.desktop").string()).c_str(), &target, &workingFolder));
    EXPECT_EQ(target, u"/opt/x y/app");
    EXPECT_EQ(workingFolder, u"/srv");
}

TEST(UtilitiesDesktop, FollowsTheUserDirsFile)
{
    // This has to be the first request for the desktop path in the process, because an earlier one
    // would already have fixed the answer before the file is written.
    const std::string config = std::getenv("XDG_CONFIG_HOME");
    std::ofstream(config + "/user-dirs.dirs") << "# comment\nXDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n";
    const std::u16string expected = utf8ToWide(std::string(std::getenv("HOME")) + "/Schreibtisch");
    EXPECT_EQ(Utilities::getDesktopPath(), expected);
    // Kept for the process once found.
    fs::remove(config + "/user-dirs.dirs");
    EXPECT_EQ(Utilities::getDesktopPath(), expected);
}

TEST(UtilitiesJava, HomesComeFromTheRegistry)
{
    ScopedRegistry scoped;
    Registry& registry = Registry::instance();
    // CurrentVersion names the subkey whose JavaHome is the folder, so the lookup without a wished
    // version takes two steps: "1.8" first, then /jvm/8.
    registry.writeValue(HKEY_CURRENT_USER, kJavaKey, "CurrentVersion", RegistryValue::string("1.8"));
    registry.writeValue(HKEY_CURRENT_USER, kJavaKey + "\\1.8", "JavaHome", RegistryValue::string("/jvm/8"));
    registry.writeValue(HKEY_CURRENT_USER, kJavaKey + "\\1.7", "JavaHome", RegistryValue::string("/jvm/7"));

    std::u16string home, version;
    // With no output pointer the call only tells whether that version is there.
    EXPECT_TRUE(Utilities::readJavaHome(HKEY_CURRENT_USER, nullptr, u"1.7"));
    EXPECT_FALSE(Utilities::readJavaHome(HKEY_CURRENT_USER, &home, u"11"));

    // The fall-back uses the text comparison of versions: 1.8 is above 1.6 and is taken, but it is
    // not above 11 and is refused, although 1.7 and 1.8 are both installed.
    const struct {
        const char16_t* wanted;
        bool fallBack;
        bool found;
        const char16_t* home;
        const char16_t* version;
    } cases[] = {
        {u"1.7", false, true, u"/jvm/7", u"1.7"},    // the wanted version itself
        {u"1.6", false, false, u"", u""},            // missing, no fall-back
        {u"1.6", true, true, u"/jvm/8", u"1.8"},     // the current version is above the wanted one
        {u"11", true, false, u"", u""},              // the current one is not above it
        {nullptr, false, true, u"/jvm/8", u"1.8"},   // no wish: the current version
    };
    for (const auto& c : cases) {
        // Cleared for each case, so that a failed lookup cannot pass or fail on what the previous
        // one left.
        home.clear();
        version.clear();
        EXPECT_EQ(Utilities::getJavaHome(HKEY_CURRENT_USER, home, &version, c.wanted, c.fallBack), c.found)
            << (c.wanted ? narrow(c.wanted) : "none");
        EXPECT_EQ(home, c.home);
        EXPECT_EQ(version, c.version);
    }
    // Nothing was written under this root, so even an allowed fall-back has no current version to
    // turn to.
    EXPECT_FALSE(Utilities::getJavaHome(HKEY_USERS, home, nullptr, nullptr, true));
}

TEST(UtilitiesJava, FindsTheMachinesRuntimeThroughTheMachineRoot)
{
    const fs::path jvm = sandboxFolder("jvm");
    fs::create_directories(jvm / "java-21" / "bin");
    // An empty file that cannot be run, so the version can only come from the release file.
    std::ofstream(jvm / "java-21" / "bin" / "java") << "";
    std::ofstream(jvm / "java-21" / "release") << "JAVA_VERSION=\"21.0.2\"\n";
    ScopedRegistry scoped(jvm);
    std::u16string home, version;
    // The current version is listed by its major number, 21, and the same runtime can also be
    // asked for by its full number, 21.0.2.
    ASSERT_TRUE(Utilities::getJavaHome(HKEY_LOCAL_MACHINE, home, &version, nullptr, true));
    EXPECT_EQ(version, u"21");
    // The home is reported with symbolic links resolved, and the sandbox itself may lie behind
    // one.
    EXPECT_EQ(home, utf8ToWide(fs::canonical(jvm / "java-21").string()));
    ASSERT_TRUE(Utilities::getJavaHome(HKEY_LOCAL_MACHINE, home, &version, u"21.0.2", false));
    EXPECT_EQ(version, u"21.0.2");
}
