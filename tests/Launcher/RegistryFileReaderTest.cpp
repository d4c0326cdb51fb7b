/*
 * Runs Launcher::findStringValue over the text of registry store files and compares its answers
 * with fixed expectations and with the Registry class that owns the format. Two small builders put
 * together a JSON document for one key, so a row can vary a single value record or damage one
 * spot. The checks go in three steps: text written by Registry and read back, hand-made documents
 * given straight to the reader, and the same bytes given to both. The reader answers an empty
 * string when it has nothing to give, so a refusal shows as "" rather than as an error.
 */
#include "RegistryFileReader.h"

#include "Registry.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

namespace {

const char kKey[] = "SOFTWARE\\Quarrin\\Orvex";

// A store document whose key SOFTWARE\Quarrin\Orvex holds the given value records.
std::string documentWith(const std::string& values)
{
    // The records are pasted in as raw JSON, several of them separated by commas, and nothing is
    // escaped or checked here. That lets a row add a broken entry such as `,7` beside a good one.
    return "{\"format\":1,\"root\":{\"name\":\"\",\"values\":[],\"keys\":[{\"name\":\"SOFTWARE\",\"values\":[],"
           "\"keys\":[{\"name\":\"Quarrin\",\"values\":[],\"keys\":[{\"name\":\"Orvex\",\"values\":["
        + values + "],\"keys\":[]}]}]}]}}";
}

std::string pathName(const std::string& literal)
{
    return "{\"name\":\"PathName\",\"type\":\"string\",\"data\":\"" + literal + "\"}";
}

TEST(RegistryFileReader, ReadsWhatTheStoreWrote)
{
    // Texts the store must escape, and names in another case than the reader asks for.
    const std::vector<std::string> texts = {
        "/opt/orvex/orvex",
        "/opt/Quarrin \"Orvex\"/orvex\\bin\t\n/ü 漢字 😀",
        std::string(5120, 'p'),
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text.substr(0, 40));
        const auto folder = test_files::freshFolder();
        ASSERT_TRUE(Registry::create(folder.string(), std::string())
                        ->writeValue(HKEY_CURRENT_USER, "Software\\QUARRIN\\orvex", "pathNAME", RegistryValue::string(text)));
        const std::string file = test_files::readBytes(folder / "HKCU.json");
        // The third text is exactly as long as the limit of 5,120 given here, so it must come back
        // whole; a limit taken as exclusive would fail on it.
        EXPECT_EQ(Launcher::findStringValue(file, kKey, "PathName", 5120), text);
    }
}

TEST(RegistryFileReader, AnswersTheValueOrNothing)
{
    // An empty expectation covers both a refused document and a value whose text begins with a
    // NUL, as the return value cannot tell the two apart.
    struct Row {
        const char* name;
        std::string file;
        std::string expected;
    };
    const std::string deep = std::string(1000, '[') + std::string(1000, ']');
    // The limit counts the decoded text before it is cut at a NUL: "/a", the NUL and 5,118 letters
    // make 5,121 bytes, so the answer is "" and not "/a". Among entries of the same name the last
    // one decides even when its type is wrong, so the dword after "/first" hides it.
    const std::vector<Row> rows = {
        {"escapes", documentWith(pathName("\\/a\\u00fc\\ud83d\\ude00\\\"")), "/aü😀\""},
        {"cut at a NUL", documentWith(pathName("/a\\u0000/b")), "/a"},
        {"a NUL first", documentWith(pathName("\\u0000/b")), ""},
        {"5,120 bytes", documentWith(pathName(std::string(5120, 'a'))), std::string(5120, 'a')},
        {"5,121 bytes", documentWith(pathName(std::string(5121, 'a'))), ""},
        {"5,121 bytes with a NUL early", documentWith(pathName("/a\\u0000" + std::string(5118, 'a'))), ""},
        {"the later of two names alike",
         documentWith(pathName("/first") + ",{\"name\":\"PATHNAME\",\"type\":\"string\",\"data\":\"/second\"}"), "/second"},
        {"a later value of another type",
         documentWith(pathName("/first") + ",{\"name\":\"pathname\",\"type\":\"dword\",\"data\":1}"), ""},
        {"a capital I with a dot folds to i",
         "{\"root\":{\"keys\":[{\"name\":\"software\",\"keys\":[{\"name\":\"QUARR\xC4\xB0N\",\"keys\":[{\"name\":\"orvex\","
         "\"values\":[" + pathName("/dotted") + "]}]}]}]}}",
         "/dotted"},
        {"expandable text", documentWith("{\"name\":\"PathName\",\"type\":\"expand\",\"data\":\"/a\"}"), ""},
        {"string type with a number", documentWith("{\"name\":\"PathName\",\"type\":\"string\",\"data\":5}"), ""},
        {"another value only", documentWith("{\"name\":\"Path\",\"type\":\"string\",\"data\":\"/a\"}"), ""},
        {"no such key", "{\"root\":{\"keys\":[{\"name\":\"SOFTWARE\",\"keys\":[]}]}}", ""},
        {"no root", "{\"format\":1}", ""},
        {"not JSON", "PathName=/a", ""},
        {"cut short", documentWith(pathName("/a")).substr(0, 150), ""},
        {"trailing text", documentWith(pathName("/a")) + "x", ""},
        {"a lone surrogate", documentWith(pathName("/\\udc00")), ""},
        {"an unknown escape", documentWith(pathName("/\\q")), ""},
        {"nested too deeply", "{\"x\":" + deep + "}", ""},
        {"empty", "", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(Launcher::findStringValue(row.file, kKey, "PathName", 5120), row.expected);
    }
}

// The launcher finds the program through the file the program's store writes: both read
// every file the same way, the store's damaged files included, so that a shortcut finds
// exactly the program that registered itself.
TEST(RegistryFileReader, TheLauncherAndTheStoreReadEveryFileAlike)
{
    const std::string good = documentWith(pathName("/x"));
    const std::string typeless = documentWith(pathName("/x") + ",{\"name\":\"y\"}");
    // `readable` speaks of the whole file: in several rows the PathName record is intact and an
    // entry beside it is damaged, and still neither side may answer. The NUL is appended as
    // std::string(1, '\0') because a plain "\0" literal would add no byte.
    const struct {
        const char* name;
        std::string file;
        bool readable;
    } cases[] = {
        {"one byte after the document", test_files::hostileInputs("launcher-strict-tail.bin")[0], false},
        {"a form feed after the document", test_files::hostileInputs("launcher-strict-ff.bin")[0], false},
        {"a value entry without a type", test_files::hostileInputs("launcher-damaged.bin")[0], false},
        {"as the store writes it", good, true},
        {"blanks, tabs and line breaks around it", " \t\r\n" + good + "\r\n \t", true},
        {"a form feed before it", "\f" + good, false},
        {"a vertical tab inside it", good.substr(0, 1) + "\v" + good.substr(1), false},
        {"a NUL after it", good + std::string(1, '\0'), false},
        {"a second document after it", good + good, false},
        {"an entry without a type", typeless, false},
        {"an entry of a type without its data", documentWith(pathName("/x") + ",{\"name\":\"y\",\"type\":\"dword\"}"), false},
        {"an entry of an unknown type", documentWith(pathName("/x") + ",{\"name\":\"y\",\"type\":\"expand\",\"data\":\"a\"}"), false},
        {"an entry that is no object", documentWith(pathName("/x") + ",7"), false},
        {"values that are no list", "{\"root\":{\"values\":{}}}", false},
        {"a key name no path reaches",
         "{\"root\":{\"keys\":[{\"name\":\"SOFTWARE\",\"keys\":[{\"name\":\"Quarrin\",\"keys\":[{\"name\":\"Orvex\","
         "\"values\":[" + pathName("/x") + "]},{\"name\":\"a\\\\b\"}]}]}]}}",
         false},
        {"a number the dword type cannot hold", documentWith(pathName("/x") + ",{\"name\":\"y\",\"type\":\"dword\",\"data\":-1}"), false},
        {"a number JSON does not write", documentWith(pathName("/x") + ",{\"name\":\"y\",\"type\":\"dword\",\"data\":01}"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto folder = test_files::freshFolder();
        // The bytes are written directly, since the store's own writer would not produce the
        // damaged forms.
        test_files::writeBytes(folder / "HKCU.json", c.file);
        RegistryValue stored;
        const bool storeReads =
            Registry::create(folder.string(), std::string())->readValue(HKEY_CURRENT_USER, kKey, "PathName", stored);
        const std::string launcherReads = Launcher::findStringValue(c.file, kKey, "PathName", 5120);
        // Both answers are held against the expectation of the row, not just against each other,
        // so a mistake that the two readers share would still show.
        EXPECT_EQ(storeReads, c.readable);
        EXPECT_EQ(launcherReads, c.readable ? "/x" : "");
        if (storeReads) {
            EXPECT_EQ(stored.text, "/x");
        }
    }
}

} // namespace
