/*
 * Checks where a resource store finds its bytes: in a zip archive, under a base folder on disk, or
 * in the archive embedded in the program. Files with differing contents are written first and read
 * back through readName(), so the text shows which source answered. A store with an archive turns
 * to the disk for a full path, but not for a name the archive lacks.
 */
#include "UResourceStore.h"

#include "TestFiles.h"
#include "UZipFile.h"

#include <minizip/zip.h>

namespace fs = std::filesystem;
using test_files::freshFolder;
using test_files::readBytes;
using test_files::u;
using test_files::writeBytes;

namespace {

// The writer is closed before the file is opened again, because a zip's directory is written last.
// Names are relative to the folder: content/theme/theme.json becomes theme/theme.json.
std::shared_ptr<UZipFile> archiveOf(const fs::path& folder, const fs::path& zipPath)
{
    auto writer = UZipFile::create();
    EXPECT_TRUE(writer->createFile(u(zipPath)));
    EXPECT_TRUE(writer->addDirectory(u(folder), UString()));
    writer->close();
    std::shared_ptr<UZipFile> archive = UZipFile::create();
    EXPECT_TRUE(archive->openFile(u(zipPath)));
    return archive;
}

// A missing resource and an empty one both come back as an empty string.
std::string readName(UResourceStore& store, const char* name)
{
    std::unique_ptr<char[]> bytes;
    const int size = store.read(UString(name), bytes);
    return size > 0 ? std::string(bytes.get(), static_cast<size_t>(size)) : std::string();
}

} // namespace

TEST(UResourceStoreRead, ArchiveNamesNeverFallBackToTheDisk)
{
    const auto folder = freshFolder();
    writeBytes(folder / "content/theme/theme.json", "{\"from\":\"archive\"}");
    writeBytes(folder / "disk.txt", "on disk");
    UResourceStore store(archiveOf(folder / "content", folder / "res.zip"));
    // The current directory holds a file of the same name: it must not be read.
    const fs::path before = fs::current_path();
    fs::current_path(folder);
    writeBytes(folder / "missing.txt", "disk copy");
    EXPECT_EQ(readName(store, "THEME/theme.JSON"), "{\"from\":\"archive\"}");
    EXPECT_EQ(readName(store, "missing.txt"), "");
    // Disk paths are read from disk even with an archive.
    EXPECT_EQ(readName(store, (folder / "disk.txt").c_str()), "on disk");
    // The current directory belongs to the whole test program, so later tests need the old one
    // back.
    fs::current_path(before);
}

TEST(UResourceStoreRead, DiskReadsResolveAgainstTheBaseFolderAndEndWithNul)
{
    const auto folder = freshFolder();
    writeBytes(folder / "base/theme/theme.json", "{}");
    writeBytes(folder / "sibling.txt", "sibling");
    UResourceStore store(u(folder / "base"));
    std::unique_ptr<char[]> bytes;
    // The size counts the two braces only; the closing NUL lies behind them at index 2.
    ASSERT_EQ(store.read(UString("theme/theme.json"), bytes), 2);
    EXPECT_EQ(bytes[2], '\0');
    EXPECT_EQ(readName(store, "./theme/theme.json"), "{}");
    EXPECT_EQ(readName(store, "../sibling.txt"), "sibling");
    EXPECT_EQ(readName(store, "nothing.txt"), "");
}

TEST(UResourceStoreEmbedded, ProgramCarriesTheLocalizationTables)
{
    auto store = UResourceStore::createFromResource(UResourceStore::MainArchiveId);
    ASSERT_NE(store, nullptr);
    for (const char* language : {"English", "zh-Hans", "zh-Hant"}) {
        const std::string name = std::string("localization/") + language + ".lproj/Localizable.strings";
        EXPECT_FALSE(readName(*store, name.c_str()).empty()) << name;
    }
    EXPECT_EQ(UResourceStore::createFromResource(7), nullptr);
    EXPECT_EQ(UResourceStore::createFromResource(nullptr, UResourceStore::MainArchiveId), nullptr);
}
