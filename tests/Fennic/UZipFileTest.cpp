/*
 * Writes, reads and extracts ZIP archives through UZipFile and checks the bytes that reach the
 * disk. Ordinary archives come from UZipFile itself; unusual ones are built by helpers, which use
 * minizip directly, change the sizes in a finished archive or put one together byte by byte. A
 * UZipFile holds one archive at a time, open either for writing or for reading, and has to be
 * closed after writing before the result is opened. Each test works in its own folder, so the
 * extraction tests can compare what lies inside and outside the target.
 */
#include "UZipFile.h"

#include "TestFiles.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <minizip/zip.h>
#include <set>

namespace fs = std::filesystem;
using test_files::freshFolder;
using test_files::readBytes;
using test_files::u;
using test_files::writeBytes;

namespace {

struct RawEntry {
    std::string name;
    std::string content;
    unsigned unixMode = 0100644;   // file type and permission bits, as Unix zip tools store them
};

// Writes an archive with exactly the names given, so that tests can build
// archives no well-behaved writer would make.
void writeRawZip(const fs::path& path, const std::vector<RawEntry>& entries)
{
    // The helper returns void because gtest allows its ASSERT macros only in such functions.
    zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    ASSERT_NE(zip, nullptr);
    for (const RawEntry& entry : entries) {
        zip_fileinfo info {};
        info.tmz_date.tm_year = 2024;
        // Months count from 0 in this structure, so the date is 2 January 2024.
        info.tmz_date.tm_mon = 0;
        info.tmz_date.tm_mday = 2;
        // The Unix mode belongs in the upper 16 bits of the external attributes: 0100644 is 0x81A4
        // and is stored as 0x81A40000. A mode of 0 leaves the entry without permission bits.
        info.external_fa = static_cast<uLong>(entry.unixMode) << 16;
        // The negative window size asks zlib for raw deflate data without its own header, which is
        // what the ZIP format stores. The 3 in the high byte of the version names Unix as the
        // system of origin, so that readers take the upper attribute bits as a mode.
        ASSERT_EQ(zipOpenNewFileInZip4_64(zip, entry.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                          Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY,
                                          nullptr, 0, (3 << 8) | 20, 0, 0),
                  ZIP_OK);
        zipWriteInFileInZip(zip, entry.content.data(), static_cast<unsigned>(entry.content.size()));
        zipCloseFileInZip(zip);
    }
    zipClose(zip, nullptr);
}

// Sets the stored uncompressed size of every entry, in the local headers and
// in the central directory, to `size`.
void patchDeclaredSize(const fs::path& path, uint32_t size)
{
    std::string bytes = readBytes(path);
    // The offsets count from the start of the signature: the uncompressed size lies 22 bytes into
    // a local header and 24 bytes into a central record, which has one more two-byte field before
    // it. The value is stored low byte first, so 0x7ffffff0 becomes f0 ff ff 7f. Bytes are
    // replaced in place, which keeps the offsets stored in the archive valid.
    auto patch = [&](const char* signature, size_t offset) {
        for (size_t at = bytes.find(signature, 0, 4); at != std::string::npos; at = bytes.find(signature, at + 4, 4)) {
            for (int i = 0; i < 4; ++i)
                bytes[at + offset + i] = static_cast<char>((size >> (8 * i)) & 0xff);
        }
    };
    patch("PK\x03\x04", 22);
    patch("PK\x01\x02", 24);
    writeBytes(path, bytes);
}

// Gives the paths of the files below a folder, relative to it. Folders are left out, and so are
// links to folders, because is_directory follows a link; the iterator does not descend into such
// links either.
std::set<std::string> filesBelow(const fs::path& folder)
{
    std::set<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (!entry.is_directory())
            found.insert(fs::relative(entry.path(), folder).string());
    }
    return found;
}

} // namespace

TEST(UZipFileWrite, ArchivesFilesAndFoldersAndReadsThemBack)
{
    const auto folder = freshFolder();
    writeBytes(folder / "tree/theme/theme.json", "{}");
    writeBytes(folder / "tree/a.txt", "alpha");
    // An empty folder adds no entry, as the list of names further down shows.
    fs::create_directories(folder / "tree/empty");
    // The count is needed because the content begins with a NUL byte, which would otherwise end
    // the text at once.
    writeBytes(folder / "single.bin", std::string("\0\1\2", 3));

    auto zip = UZipFile::create();
    ASSERT_TRUE(zip->createFile(u(folder / "out.zip")));
    // With an empty name, entries from a folder are named relative to it, and a single file goes
    // in under its own file name. Backslashes in a given name are stored as slashes.
    EXPECT_TRUE(zip->addDirectory(u(folder / "tree"), UString()));
    EXPECT_TRUE(zip->addFile(u(folder / "single.bin"), UString()));
    EXPECT_TRUE(zip->addFile(u(folder / "single.bin"), UString("deep\\named.bin")));
    EXPECT_FALSE(zip->addFile(u(folder / "missing"), UString("x")));
    // Reading operations fail on an archive being written.
    EXPECT_EQ(zip->findEntry(UString("a.txt")), -1);
    zip->close();

    ASSERT_TRUE(zip->openFile(u(folder / "out.zip")));
    std::vector<std::string> names;
    for (int i = 0; i < zip->getEntryCount(); ++i)
        names.push_back(zip->getEntryName(i).c_str());
    // A directory walk has no fixed order, so the names are sorted before they are compared.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "deep/named.bin", "single.bin", "theme/theme.json"}));

    // Lookup ignores letter case; the entry was stored in lower case.
    EXPECT_GE(zip->findEntry(UString("THEME/THEME.JSON")), 0);
    std::unique_ptr<char[]> bytes;
    ASSERT_EQ(zip->readEntryByName(UString("a.txt"), bytes), 5);
    EXPECT_EQ(std::string(bytes.get(), 5), "alpha");
    ASSERT_EQ(zip->readEntryByName(UString("single.bin"), bytes), 3);
    EXPECT_EQ(std::string(bytes.get(), 3), std::string("\0\1\2", 3));
    // An index past the end gives an empty name. Adding a file fails because the archive is now
    // open for reading.
    EXPECT_STREQ(zip->getEntryName(99).c_str(), "");
    EXPECT_FALSE(zip->addFile(u(folder / "single.bin"), UString("x")));
}

TEST(UZipFileRead, MissingNameLeavesTheHolderAlone)
{
    const auto folder = freshFolder();
    writeRawZip(folder / "a.zip", {{"x.txt", "x"}});
    auto zip = UZipFile::create();
    ASSERT_TRUE(zip->openFile(u(folder / "a.zip")));
    // The holder starts with a buffer of its own. Comparing its address afterwards shows that a
    // missing entry neither frees nor replaces what the caller had.
    std::unique_ptr<char[]> bytes(new char[1] {'k'});
    const char* before = bytes.get();
    EXPECT_EQ(zip->readEntryByName(UString("y.txt"), bytes), 0);
    EXPECT_EQ(bytes.get(), before);
    EXPECT_FALSE(zip->extractEntryByName(UString("y.txt"), u(folder / "y")));
    EXPECT_EQ(zip->findEntry(UString(std::string(300, 'x'))), -1);
}

TEST(UZipFileRead, OpensArchivesFromMemoryAndRefusesOtherBytes)
{
    const auto folder = freshFolder();
    writeRawZip(folder / "a.zip", {{"dir/x.txt", "from memory"}});
    const std::string archive = readBytes(folder / "a.zip");
    auto zip = UZipFile::create();
    ASSERT_TRUE(zip->openMemory(archive.data(), archive.size()));
    EXPECT_EQ(zip->getEntryCount(), 1);
    std::unique_ptr<char[]> bytes;
    ASSERT_EQ(zip->readEntry(0, bytes), 11);
    EXPECT_EQ(std::string(bytes.get(), 11), "from memory");

    const std::string junk = "this is not an archive at all";
    // A failed open also lets go of the archive that was open before: the count falls from 1 to 0,
    // and extracting has nothing to work on.
    EXPECT_FALSE(zip->openMemory(junk.data(), junk.size()));
    EXPECT_EQ(zip->getEntryCount(), 0);
    EXPECT_FALSE(zip->openFile(u(folder / "missing.zip")));
    EXPECT_FALSE(zip->extractAll(u(folder / "out")));
}

TEST(UZipFileExtract, CreatesFoldersAndLeavesReadOnlyEntriesWritable)
{
    const auto folder = freshFolder();
    // The third entry is stored without write permission, and the name ending in a slash stands
    // for a folder.
    writeRawZip(folder / "a.zip", {{"top.txt", "top"}, {"a/b/c.txt", "deep"}, {"ro.txt", "ro", 0100444}, {"folder/", ""}});
    auto zip = UZipFile::create();
    ASSERT_TRUE(zip->openFile(u(folder / "a.zip")));
    EXPECT_TRUE(zip->extractAll(u(folder / "not/yet/there")));
    EXPECT_EQ(readBytes(folder / "not/yet/there/top.txt"), "top");
    EXPECT_EQ(readBytes(folder / "not/yet/there/a/b/c.txt"), "deep");
    EXPECT_NE(fs::status(folder / "not/yet/there/ro.txt").permissions() & fs::perms::owner_write, fs::perms::none);

    // Index 1 is "a/b/c.txt", the second entry written. The target path uses backslashes, which
    // count as separators, and its folder "single" is made on the way.
    EXPECT_TRUE(zip->extractEntry(1, UString((folder.string() + "\\single\\c.txt").c_str())));
    EXPECT_EQ(readBytes(folder / "single/c.txt"), "deep");
}

TEST(UZipFileExtract, HostileEntriesWriteNothingOutsideTheTarget)
{
    // The names climb with "..", start at a root or a drive, or lead through a link. Backslashes
    // and "C:" are ordinary characters in a Unix file name, yet these names are refused there too.
    // The mode 0120777 marks a symbolic link, whose content is the path it points to.
    const struct {
        const char* label;
        std::vector<RawEntry> entries;
    } cases[] = {
        {"parent with slash", {{"../escape.txt", "bad"}}},
        {"parent with backslash", {{"..\\escape.txt", "bad"}}},
        {"parent inside the name", {{"a/../../escape.txt", "bad"}}},
        {"parent with mixed separators", {{"a\\..\\../escape.txt", "bad"}}},
        {"absolute slash", {{"/tmp/orvex-zip-escape.txt", "bad"}}},
        {"absolute backslash", {{"\\escape.txt", "bad"}}},
        {"drive letter", {{"C:/escape.txt", "bad"}}},
        {"drive letter backslash", {{"C:\\escape.txt", "bad"}}},
        {"link then write through it", {{"link", "../outside", 0120777}, {"link/escape.txt", "bad"}}},
        {"absolute link", {{"abs", "/tmp", 0120777}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const auto folder = freshFolder();
        fs::create_directories(folder / "outside");
        std::vector<RawEntry> entries = c.entries;
        // An ordinary entry goes first. It shows that a refused entry turns the result to false
        // without undoing the files already extracted.
        entries.insert(entries.begin(), RawEntry{"good.txt", "good"});
        writeRawZip(folder / "hostile.zip", entries);

        auto zip = UZipFile::create();
        ASSERT_TRUE(zip->openFile(u(folder / "hostile.zip")));
        EXPECT_FALSE(zip->extractAll(u(folder / "target")));
        EXPECT_EQ(readBytes(folder / "target/good.txt"), "good");

        // Apart from the archive itself, each file found must lie below the target; anything in
        // "outside" or beside the target fails here.
        for (const std::string& file : filesBelow(folder))
            EXPECT_TRUE(file == "hostile.zip" || file.rfind("target/", 0) == 0) << file;
        // This path lies outside the test folder, where the walk above cannot see it.
        EXPECT_FALSE(fs::exists("/tmp/orvex-zip-escape.txt"));
        // symlink_status looks at the link itself and does not follow it. The check is needed
        // because filesBelow leaves out links to folders.
        EXPECT_FALSE(fs::is_symlink(fs::symlink_status(folder / "target/link")));
    }
}

TEST(UZipFileExtract, DeclaredSizeFarAboveTheRealOneStopsAtTheRealEnd)
{
    const auto folder = freshFolder();
    writeRawZip(folder / "liar.zip", {{"small.txt", "hello"}});
    // The headers now claim almost 2 GiB for an entry of five bytes.
    patchDeclaredSize(folder / "liar.zip", 0x7ffffff0u);

    auto zip = UZipFile::create();
    ASSERT_TRUE(zip->openFile(u(folder / "liar.zip")));
    std::unique_ptr<char[]> bytes;
    // Both a failure and the five real bytes are accepted, so the content is checked only when
    // five bytes come back. What may not happen is a size taken from the header.
    const int size = zip->readEntry(0, bytes);
    EXPECT_LE(size, 5);
    if (size == 5) {
        EXPECT_EQ(std::string(bytes.get(), 5), "hello");
    }
    // The result may be either here; what counts is that a file left behind holds no more than the
    // real bytes.
    zip->extractAll(u(folder / "target"));
    if (fs::exists(folder / "target/small.txt")) {
        EXPECT_LE(fs::file_size(folder / "target/small.txt"), 5u);
    }
}

TEST(UZipFileRead, EntryEndingBeforeItsDeclaredSizeIsAFailure)
{
    // The entry holds the five bytes "hello", stored as they are, while its
    // headers declare the size and checksum of "hello world": a damaged entry.
    const auto folder = freshFolder();
    const std::string stored = "hello";
    const std::string declared = "hello world";
    zipFile writer = zipOpen64((folder / "cut.zip").c_str(), APPEND_STATUS_CREATE);
    ASSERT_NE(writer, nullptr);
    zip_fileinfo info {};
    info.tmz_date.tm_year = 2024;
    info.tmz_date.tm_mday = 2;
    // The last argument selects raw mode, in which minizip stores the bytes as given and takes the
    // size and checksum from the closing call. That is what allows the headers to disagree with
    // the content.
    ASSERT_EQ(zipOpenNewFileInZip2(writer, "cut.txt", &info, nullptr, 0, nullptr, 0, nullptr, 0, 0, 1), ZIP_OK);
    ASSERT_EQ(zipWriteInFileInZip(writer, stored.data(), static_cast<unsigned>(stored.size())), ZIP_OK);
    const uLong checksum = crc32(0L, reinterpret_cast<const Bytef*>(declared.data()), static_cast<uInt>(declared.size()));
    ASSERT_EQ(zipCloseFileInZipRaw64(writer, declared.size(), checksum), ZIP_OK);
    ASSERT_EQ(zipClose(writer, nullptr), ZIP_OK);

    auto zip = UZipFile::create();
    ASSERT_TRUE(zip->openFile(u(folder / "cut.zip")));
    std::unique_ptr<char[]> holder(new char[1] {'x'});
    const char* before = holder.get();
    // A failed read gives 0 and leaves the caller's buffer in place, just as for a missing name.
    EXPECT_EQ(zip->readEntry(0, holder), 0);
    EXPECT_EQ(holder.get(), before);
    EXPECT_FALSE(zip->extractEntry(0, u(folder / "one/cut.txt")));
    // An entry that ends early must not leave a partial file behind, whether it is extracted alone
    // or with the whole archive.
    EXPECT_FALSE(fs::exists(folder / "one/cut.txt"));
    EXPECT_FALSE(zip->extractAll(u(folder / "all")));
    EXPECT_FALSE(fs::exists(folder / "all/cut.txt"));
}

TEST(UZipFileCreate, ExistingArchiveIsReplacedByAnEmptyOne)
{
    const auto folder = freshFolder();
    writeRawZip(folder / "a.zip", {{"old.txt", "old"}});
    auto zip = UZipFile::create();
    // Nothing is added before closing, so the archive read back is valid and has no entries.
    // Extracting it succeeds, since no entry can fail.
    ASSERT_TRUE(zip->createFile(u(folder / "a.zip")));
    zip->close();
    ASSERT_TRUE(zip->openFile(u(folder / "a.zip")));
    EXPECT_EQ(zip->getEntryCount(), 0);
    EXPECT_TRUE(zip->extractAll(u(folder / "out")));
}

namespace {

// An archive of one stored entry, byte by byte: local header, name, content,
// central directory record, end record. With a one-byte name and content it
// is 101 bytes long.
std::string storedArchive(const std::string& name, const std::string& content)
{
    // Gives the low bytes of a number, lowest first, as ZIP fields need them: le(0x21, 2) is the
    // bytes 21 00. As a date, that is month 1 shifted left by 5 bits plus day 1, with the year
    // counted from 1980.
    const auto le = [](uint32_t value, int bytes) {
        std::string out;
        for (int i = 0; i < bytes; ++i)
            out += static_cast<char>((value >> (8 * i)) & 0xff);
        return out;
    };
    const uint32_t crc = crc32(0L, reinterpret_cast<const Bytef*>(content.data()), static_cast<uInt>(content.size()));
    const uint32_t size = static_cast<uint32_t>(content.size());
    const uint32_t nameSize = static_cast<uint32_t>(name.size());
    // version needed, flags, method (stored), time, date (1980-01-01)
    const std::string common = le(10, 2) + le(0, 2) + le(0, 2) + le(0, 2) + le(0x21, 2) + le(crc, 4) + le(size, 4)
        + le(size, 4) + le(nameSize, 2) + le(0, 2);
    const std::string local = "PK\x03\x04" + common + name + content;
    // The last four-byte field before the name is the offset of the local header, 0 because it
    // opens the archive. The end record gives the size of this part and its start, which is the
    // length of the local part.
    const std::string central = "PK\x01\x02" + le(20, 2) + common + le(0, 2) + le(0, 2) + le(0, 2) + le(0, 4)
        + le(0, 4) + name;
    const std::string end = std::string("PK\x05\x06", 4) + le(0, 2) + le(0, 2) + le(1, 2) + le(1, 2)
        + le(static_cast<uint32_t>(central.size()), 4) + le(static_cast<uint32_t>(local.size()), 4) + le(0, 2);
    return local + central + end;
}

} // namespace

TEST(UZipFileRead, EntryNamesWithANulByteAreRefusedWithTheArchive)
{
    // The parts are 30 + 1 + 1 bytes for the local header, name and content, 46 + 1 for the
    // central record and 22 for the end record. The sum of 101 confirms that the NUL went in as a
    // one-byte name.
    ASSERT_EQ(storedArchive(std::string(1, '\0'), "x").size(), 101u);
    // The counts keep the NUL bytes in the strings. Read as C strings, these names would be cut to
    // "", "..", "a" and "", which differ from what the archive holds.
    const std::string names[] = {std::string(1, '\0'), std::string("..\0", 3), std::string("a\0b.txt", 7),
                                 std::string("\0/../x", 6)};
    for (const std::string& name : names) {
        // PrintToString writes the NUL as an escape, so the whole name shows in a failure message.
        SCOPED_TRACE(testing::PrintToString(name));
        const auto folder = freshFolder();
        fs::create_directories(folder / "work/target");
        const std::string archive = storedArchive(name, "x");
        writeBytes(folder / "nul.zip", archive);

        auto zip = UZipFile::create();
        // Opening already fails, from a file as well as from memory, so no entry can be counted,
        // found or extracted afterwards.
        EXPECT_FALSE(zip->openFile(u(folder / "nul.zip")));
        EXPECT_FALSE(zip->openMemory(archive.data(), archive.size()));
        EXPECT_EQ(zip->getEntryCount(), 0);
        EXPECT_EQ(zip->findEntry(UString("a")), -1);
        EXPECT_FALSE(zip->extractAll(u(folder / "work/target")));
        // The caller's empty target and the folder above it are still there.
        EXPECT_TRUE(fs::is_directory(folder / "work/target"));
        EXPECT_EQ(filesBelow(folder), std::set<std::string> {"nul.zip"});
    }
    // The same archive with an ordinary name opens and extracts.
    const auto folder = freshFolder();
    const std::string archive = storedArchive("a", "x");
    auto zip = UZipFile::create();
    // This shows that the refusals above come from the names and not from the way the archive was
    // put together.
    ASSERT_TRUE(zip->openMemory(archive.data(), archive.size()));
    EXPECT_TRUE(zip->extractAll(u(folder / "target")));
    EXPECT_EQ(readBytes(folder / "target/a"), "x");
}

TEST(UZipFileExtract, NothingInTheWayIsRemovedExceptFilesItReplaces)
{
    const auto folder = freshFolder();
    // Two entries run into folders: "sub" is a file where a folder stands, and "keep/." names the
    // folder itself. They make extractAll answer false, but the third entry is still written, so
    // extraction goes on after a failed entry.
    writeRawZip(folder / "a.zip", {{"sub", "file over a folder"}, {"keep/.", "dot"}, {"file.txt", "new"}});
    fs::create_directories(folder / "target/sub");
    fs::create_directories(folder / "target/keep");
    writeBytes(folder / "target/file.txt", "old");
    fs::permissions(folder / "target/file.txt", fs::perms::owner_read);
    fs::create_directories(folder / "elsewhere");
    fs::create_symlink(folder / "elsewhere", folder / "link");

    auto zip = UZipFile::create();
    ASSERT_TRUE(zip->openFile(u(folder / "a.zip")));
    EXPECT_FALSE(zip->extractAll(u(folder / "target")));
    EXPECT_TRUE(fs::is_directory(folder / "target/sub"));
    EXPECT_TRUE(fs::is_directory(folder / "target/keep"));
    EXPECT_EQ(readBytes(folder / "target/file.txt"), "new"); // a read-only file is replaced

    // A single entry aimed at a folder, or at a link, leaves it alone.
    EXPECT_FALSE(zip->extractEntry(0, u(folder / "target/sub")));
    EXPECT_TRUE(fs::is_directory(folder / "target/sub"));
    EXPECT_FALSE(zip->extractEntry(0, u(folder / "link")));
    EXPECT_TRUE(fs::is_symlink(folder / "link"));
    // Nothing was written through the link into the folder it points to.
    EXPECT_TRUE(fs::is_empty(folder / "elsewhere"));

    // Creating an archive over a folder fails and keeps the folder.
    EXPECT_FALSE(zip->createFile(u(folder / "target/keep")));
    EXPECT_TRUE(fs::is_directory(folder / "target/keep"));
}

TEST(UZipFileExtract, ExtractingOverAnOlderTreeLeavesExactlyTheNewBytes)
{
    // Files longer and shorter than the entries that replace them; an entry
    // without Unix permission bits keeps the mode of the file it replaces.
    const auto folder = freshFolder();
    // The mode 0 on the last entry stores no permission bits, so the 0750 set on the existing file
    // below must remain.
    writeRawZip(folder / "a.zip", {{"shrinks.txt", "new"}, {"grows.bin", std::string(300000, 'n')}, {"tool.sh", "#!", 0}});
    fs::create_directories(folder / "target");
    // The old file is far longer than the three new bytes. Were it overwritten without being cut,
    // the rest of the old bytes would follow "new".
    writeBytes(folder / "target/shrinks.txt", std::string(600000, 'o'));
    writeBytes(folder / "target/grows.bin", "old");
    writeBytes(folder / "target/tool.sh", "old tool");
    fs::permissions(folder / "target/tool.sh", static_cast<fs::perms>(0750), fs::perm_options::replace);

    auto zip = UZipFile::create();
    ASSERT_TRUE(zip->openFile(u(folder / "a.zip")));
    ASSERT_TRUE(zip->extractAll(u(folder / "target")));
    EXPECT_EQ(readBytes(folder / "target/shrinks.txt"), "new");
    EXPECT_EQ(readBytes(folder / "target/grows.bin"), std::string(300000, 'n'));
    EXPECT_EQ(readBytes(folder / "target/tool.sh"), "#!");
    EXPECT_EQ(fs::status(folder / "target/tool.sh").permissions(), static_cast<fs::perms>(0750));
}
