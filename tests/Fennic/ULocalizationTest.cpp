/*
 * Checks how keys are turned into texts from one Localizable.strings table per language. The first
 * tests write small tables into a fresh folder and read them through a UResourceStore over it,
 * while the embedded tests open the main resource archive and look at the tables shipped with the
 * program. The localization works through a plain pointer to the store, which it needs again at a
 * language change, so the store has to outlive it. A key without a text comes back as itself, so a
 * check proves a table entry only where text and key differ.
 */
#include "ULocalization.h"

#include "TestFiles.h"
#include "UResourceStore.h"

#include <map>
#include <set>

namespace fs = std::filesystem;
using test_files::freshFolder;
using test_files::writeBytes;

namespace {

using Tables = std::vector<std::pair<std::string, std::string>>;

// A store over a folder holding one table per given language.
struct TableFolder {
    explicit TableFolder(const Tables& tables)
        : folder(freshFolder())
        , store(UString(folder.string()))
    {
        // The store already exists when these files are written, so the tests count on it finding
        // files that appear in its folder later.
        for (const auto& [language, content] : tables)
            writeBytes(folder / "localization" / (language + ".lproj") / "Localizable.strings", content);
    }
    // Members are initialised in the order of declaration, and store is built from the path in
    // folder, so folder has to stay first.
    fs::path folder;
    UResourceStore store;
};

} // namespace

TEST(ULocalizationTable, LinesAreReadLikeTheShippedTables)
{
    // The bytes mix what a table may contain: a UTF-8 byte order mark, a comment over two lines,
    // CRLF and LF endings, and a line without a semicolon. The doubled backslash in Lines puts a
    // backslash and an n into the file, not a line break.
    TableFolder tables(Tables{{"English",
                         "\xEF\xBB\xBF/* comment block\r\n   without an equals sign */\r\n"
                         "\"Company_Members\"=\"Members: \";\r\n"
                         "\"NoSemicolon\" = \"plain\"\r\n"
                         "\"Formula\" = \"a=b=c\";\n"
                         "\"Twice\" = \"first\";\n"
                         "\"Twice\" = \"second\";\n"
                         "\"Lines\" = \"one\\ntwo\";\n"
                         "\"Empty\" = \"\";\n"
                         "\"Chinese\" = \"\xE4\xB8\xAD\xE6\x96\x87\";\n"}});
    ULocalization localization(&tables.store, UString("English"));
    // Formula is split at its first equals sign, so "a=b=c" stays whole. Members loses its
    // trailing space, the later of two equal keys wins, and an empty text counts as none, so Empty
    // answers its own key. The comment's first line has no equals sign and therefore gives no
    // entry.
    const struct {
        const char* key;
        const char* text;
    } cases[] = {
        {"Company_Members", "Members:"},
        {"NoSemicolon", "plain"},
        {"Formula", "a=b=c"},
        {"Twice", "second"},
        {"Lines", "one\ntwo"},
        {"Empty", "Empty"},
        {"Unknown key", "Unknown key"},
        {"Chinese", "\xE4\xB8\xAD\xE6\x96\x87"},
        {"/* comment block", "/* comment block"},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(localization.translate(UString(c.key)).c_str(), c.text) << c.key;
}

TEST(ULocalizationLanguage, OnlyTheThreeLanguagesAreAcceptedAndAChangeReloads)
{
    // There is deliberately no zh-Hant table here; the end of the test needs a language that is
    // accepted but has no file.
    TableFolder tables(Tables{{"English", "\"Yes\" = \"Yes\";\n"}, {"zh-Hans", "\"Yes\" = \"\xE6\x98\xAF\";\n"}});
    ULocalization localization(&tables.store);
    EXPECT_STREQ(localization.getLanguage().c_str(), "zh-Hans");
    EXPECT_EQ(localization.getLanguages().size(), 3u);
    EXPECT_STREQ(localization.translate(UString("Yes")).c_str(), "\xE6\x98\xAF");

    // The same language keeps the loaded table, even when the file changed.
    writeBytes(tables.folder / "localization/zh-Hans.lproj/Localizable.strings", "\"Yes\" = \"changed\";\n");
    EXPECT_TRUE(localization.setLanguage(UString("zh-Hans")));
    EXPECT_STREQ(localization.translate(UString("Yes")).c_str(), "\xE6\x98\xAF");

    // Names are compared with their case, so zh-hans is refused like French. A refusal leaves the
    // current language as it was.
    EXPECT_FALSE(localization.setLanguage(UString("zh-hans")));
    EXPECT_FALSE(localization.setLanguage(UString("French")));
    EXPECT_STREQ(localization.getLanguage().c_str(), "zh-Hans");

    EXPECT_TRUE(localization.setLanguage(UString("English")));
    EXPECT_STREQ(localization.translate(UString("Yes")).c_str(), "Yes");
    // A language without a table translates every key to itself.
    EXPECT_TRUE(localization.setLanguage(UString("zh-Hant")));
    EXPECT_STREQ(localization.translate(UString("Yes")).c_str(), "Yes");
}

TEST(ULocalizationEmbedded, ShippedTablesTranslateTheFoundationKeys)
{
    auto store = UResourceStore::createFromResource(UResourceStore::MainArchiveId);
    ASSERT_NE(store, nullptr);
    const struct {
        const char* language;
        const char* key;
        const char* text;
    } cases[] = {
        {"English", "DataChanged", "Data of this page is modified."},
        {"English", "Exit", "Exit"},
        {"zh-Hans", "Save", "\xE4\xBF\x9D\xE5\xAD\x98"},
        {"zh-Hant", "Copy", "\xE8\xA4\x87\xE8\xA3\xBD"},
    };
    // A new localization for each row keeps the rows independent of the language change tested
    // above.
    for (const auto& c : cases) {
        ULocalization localization(store.get(), UString(c.language));
        EXPECT_STREQ(localization.translate(UString(c.key)).c_str(), c.text) << c.language << " " << c.key;
    }
}

TEST(ULocalizationEmbedded, ShippedTablesHoldTheSameKeysButExitAndQuit)
{
    auto store = UResourceStore::createFromResource(UResourceStore::MainArchiveId);
    ASSERT_NE(store, nullptr);
    std::map<std::string, std::set<std::string>> keys;
    for (const char* language : {"English", "zh-Hans", "zh-Hant"}) {
        std::unique_ptr<char[]> bytes;
        const std::string name = std::string("localization/") + language + ".lproj/Localizable.strings";
        const int size = store->read(UString(name), bytes);
        // The size must be positive before the cast below: a negative one would turn into a huge
        // size_t and read far past the buffer.
        ASSERT_GT(size, 0);
        // A fresh table for each language, so that a key missing in one cannot be hidden by an
        // entry left from the one before.
        std::map<UString, UString> table;
        ULocalization::parseTable(UString::fromBytes(bytes.get(), static_cast<size_t>(size), "UTF-8"), table);
        for (const auto& [key, text] : table) {
            EXPECT_FALSE(text.isEmpty()) << language << " " << key.c_str();
            keys[language].insert(key.c_str());
        }
    }
    // Erasing an absent key does nothing, so these keys are tolerated but not demanded. A key that
    // only one language has, other than these, makes the sets differ and fails the test.
    keys["English"].erase("Exit");
    keys["zh-Hans"].erase("Quit");
    keys["zh-Hant"].erase("Quit");
    EXPECT_EQ(keys["English"], keys["zh-Hans"]);
    EXPECT_EQ(keys["English"], keys["zh-Hant"]);
}

// An install shows its steps by these keys on the app's tile: each has a text
// in every shipped language, never the key itself.
TEST(ULocalizationEmbedded, ShippedTablesTranslateTheInstallSteps)
{
    auto store = UResourceStore::createFromResource(UResourceStore::MainArchiveId);
    ASSERT_NE(store, nullptr);
    const char* const steps[] = {"PrepareInstall", "DownloadFile", "FileReady",    "DownloadFailed",
                                 "DownloadSucceed", "InstallSetup", "Setup",       "FileNotReady",
                                 "UserSetupReady", "SetupJRE",     "UnZip",        "SetupInstall",
                                 "SetupChrome",    "CopyFile",     "SetupFailed",  "SetupSucceed"};
    for (const char* language : {"English", "zh-Hans", "zh-Hant"}) {
        ULocalization localization(store.get(), UString(language));
        for (const char* step : steps) {
            const UString text = localization.translate(UString(step));
            EXPECT_FALSE(text.isEmpty()) << language << " " << step;
            // Two English texts are their keys.
            const bool sameInEnglish = std::string(step) == "Setup" || std::string(step) == "UnZip";
            // For these two a found text and the fallback to the key look the same in English, so
            // the comparison could only fail there.
            if (std::string(language) != "English" || !sameInEnglish) {
                EXPECT_NE(text.str(), step) << language << " " << step;
            }
        }
    }
    ULocalization english(store.get(), UString("English"));
    EXPECT_EQ(english.translate(UString("SetupSucceed")).str(), "Setup Succeed");
}
