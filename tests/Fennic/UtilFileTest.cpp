/*
 * Runs the file functions of Util and FilePlatform against real files in a folder from
 * freshFolder. The trees are built with writeBytes and std::filesystem, and the outcome is mostly
 * read back the same way, so a function is not judged by its own answer alone. Web addresses are
 * served by an HttpTestPeer, which must report ok() before its addresses are used. The later tests
 * cover replacing a file: a write cut short in a forked child, leftovers of dead writers, and a
 * thread that clears temporaries during writes.
 */
#include "UtilFile.h"

#include "FilePlatform.h"

#include "TestFiles.h"
#include "HttpTestPeer.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using test_files::freshFolder;
using test_files::readBytes;
using test_files::u;
using test_files::writeBytes;

namespace {

std::vector<std::string> texts(const std::vector<UString>& list)
{
    std::vector<std::string> result;
    for (const UString& item : list)
        result.push_back(item.c_str());
    return result;
}

} // namespace

TEST(UtilFileEmptyPath, EveryOperationAnswersItsEmptyResult)
{
    EXPECT_EQ(Util::getPathType(UString()), Util::PATH_NONE);
    EXPECT_FALSE(Util::createDirectory(UString()));
    // Deleting answers whether the path is gone afterwards, so an empty path succeeds just as a
    // missing one does. removeDirectory accepts a missing folder too, but refuses an empty path.
    EXPECT_TRUE(Util::deletePath(UString()));
    EXPECT_FALSE(Util::removeDirectory(UString(), false));
    EXPECT_EQ(Util::getFileSize(UString()), 0);
    EXPECT_STREQ(Util::getFileName(UString(), true).c_str(), "");
    EXPECT_STREQ(Util::getFileExtension(UString()).c_str(), "");
}

TEST(UtilFilePathType, FilesFoldersAndMissingPaths)
{
    const auto folder = freshFolder();
    writeBytes(folder / "f", "x");
    EXPECT_EQ(Util::getPathType(u(folder / "f")), Util::PATH_FILE);
    EXPECT_EQ(Util::getPathType(u(folder)), Util::PATH_DIRECTORY);
    EXPECT_EQ(Util::getPathType(u(folder / "none")), Util::PATH_NONE);
}

TEST(UtilFileCreateDirectory, CreatesMissingParentsAndAcceptsAnExistingFile)
{
    const auto folder = freshFolder();
    EXPECT_TRUE(Util::createDirectory(u(folder / "a/b/c")));
    EXPECT_TRUE(fs::is_directory(folder / "a/b/c"));
    // Backslashes count as separators here: the text ending in \x\y makes the folder y inside x,
    // not one folder with backslashes in its name.
    EXPECT_TRUE(Util::createDirectory(UString((folder.string() + "\\x\\y").c_str())));
    EXPECT_TRUE(fs::is_directory(folder / "x/y"));
    writeBytes(folder / "file", "x");
    // True only tells that something stands at the path. Here it is still a file, so a caller that
    // needs a folder has to ask getPathType.
    EXPECT_TRUE(Util::createDirectory(u(folder / "file")));
}

TEST(UtilFileListDirectory, RecursiveListingPutsAFoldersEntriesRightAfterIt)
{
    const auto folder = freshFolder();
    writeBytes(folder / "x.txt", "x");
    writeBytes(folder / "sub/y.txt", "y");
    std::vector<UString> folders;
    std::vector<UString> files;
    ASSERT_TRUE(Util::listDirectory(u(folder), &folders, &files, true));
    // The entries come back as full paths, and the listed folder itself is not among them.
    EXPECT_EQ(texts(folders), std::vector<std::string>{folder.string() + "/sub"});
    // The file system hands out entries in no fixed order, so the names are sorted before they are
    // compared.
    auto names = texts(files);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{folder.string() + "/sub/y.txt", folder.string() + "/x.txt"}));

    EXPECT_FALSE(Util::listDirectory(u(folder / "missing"), &folders, &files, true));
}

TEST(UtilFileRemoveDirectory, KeepRootEmptiesTheFolderAndMissingFoldersSucceed)
{
    const auto folder = freshFolder();
    writeBytes(folder / "tree/a/b/f", "x");
    writeBytes(folder / "tree/g", "x");
    // With true as second argument the folder is emptied but stays; with false it goes as well.
    EXPECT_TRUE(Util::removeDirectory(u(folder / "tree"), true));
    EXPECT_TRUE(fs::is_directory(folder / "tree"));
    EXPECT_TRUE(fs::is_empty(folder / "tree"));
    EXPECT_TRUE(Util::removeDirectory(u(folder / "tree"), false));
    EXPECT_FALSE(fs::exists(folder / "tree"));
    EXPECT_TRUE(Util::removeDirectory(u(folder / "never"), false));
}

TEST(UtilFileRemoveDirectory, LinksInsideTheTreeAreRemovedNotFollowed)
{
    const auto folder = freshFolder();
    writeBytes(folder / "outside/keep.txt", "keep");
    writeBytes(folder / "tree/f", "x");
    // Both links lead out of the tree. A removal that followed them would delete keep.txt, which
    // lies beside the tree and not in it.
    fs::create_directory_symlink(folder / "outside", folder / "tree/linked");
    fs::create_symlink(folder / "outside/keep.txt", folder / "tree/file-link");
    EXPECT_TRUE(Util::removeDirectory(u(folder / "tree"), false));
    // symlink_status looks at the path itself. Plain exists would follow a link and report a
    // dangling one as absent.
    EXPECT_FALSE(fs::exists(fs::symlink_status(folder / "tree")));
    EXPECT_EQ(readBytes(folder / "outside/keep.txt"), "keep");
    EXPECT_TRUE(Util::deletePath(u(folder / "outside/keep.txt")));
}

TEST(UtilFileRemoveDirectory, ALinkGivenAsTheTreeIsRemovedItself)
{
    const auto folder = freshFolder();
    writeBytes(folder / "outside/keep.txt", "keep");
    fs::create_directory_symlink(folder / "outside", folder / "tree");
    // Keeping the root of a link would mean emptying the folder it leads to, so the call is
    // refused and both the link and its target stay.
    EXPECT_FALSE(Util::removeDirectory(u(folder / "tree"), true));
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(folder / "tree")));
    // Without keeping the root, only the link is taken away; the folder behind it keeps its file.
    EXPECT_TRUE(Util::removeDirectory(u(folder / "tree"), false));
    EXPECT_FALSE(fs::exists(fs::symlink_status(folder / "tree")));
    EXPECT_EQ(readBytes(folder / "outside/keep.txt"), "keep");
}

TEST(UtilFileDeletePath, DeletesFilesAndOnlyEmptyFolders)
{
    const auto folder = freshFolder();
    writeBytes(folder / "full/f", "x");
    fs::create_directory(folder / "empty");
    // There is no recursion here: a folder that still holds an entry is refused. Trees are the
    // business of removeDirectory.
    EXPECT_FALSE(Util::deletePath(u(folder / "full")));
    EXPECT_TRUE(Util::deletePath(u(folder / "full/f")));
    EXPECT_TRUE(Util::deletePath(u(folder / "empty")));
    EXPECT_FALSE(fs::exists(folder / "empty"));
    EXPECT_TRUE(Util::deletePath(u(folder / "missing")));
}

TEST(UtilFileCopyDirectory, CopiesFilesSkipsWhatThePredicateRefusesAndDropsEmptyFolders)
{
    const auto folder = freshFolder();
    writeBytes(folder / "src/a.txt", "a");
    writeBytes(folder / "src/deep/b.txt", "b");
    writeBytes(folder / "src/deep/run.log", "log");
    fs::create_directories(folder / "src/empty");
    // True from the predicate means that the path is left out, not that it is copied.
    const auto skipLogs = [](const UString& path) { return path.endsWith(".log"); };
    EXPECT_TRUE(Util::copyDirectory(u(folder / "src"), u(folder / "dst"), skipLogs));
    EXPECT_EQ(readBytes(folder / "dst/a.txt"), "a");
    EXPECT_EQ(readBytes(folder / "dst/deep/b.txt"), "b");
    EXPECT_FALSE(fs::exists(folder / "dst/deep/run.log"));
    // A source folder without files has no counterpart in the copy, so callers cannot rely on
    // empty folders being carried over.
    EXPECT_FALSE(fs::exists(folder / "dst/empty"));
}

TEST(UtilFileCopyDirectory, MissingSourceIsAFailure)
{
    const auto folder = freshFolder();
    EXPECT_FALSE(Util::copyDirectory(u(folder / "missing"), u(folder / "dst")));
    // The failure shows before anything is made, so no empty target folder is left behind.
    EXPECT_FALSE(fs::exists(folder / "dst"));
    EXPECT_FALSE(Util::copyDirectory(UString(), u(folder / "dst")));
}

TEST(UtilFileCopyFile, OverwritesTheTargetAndFailsForAMissingSource)
{
    const auto folder = freshFolder();
    writeBytes(folder / "s", "new");
    writeBytes(folder / "t", "old content");
    // The new content is shorter than the old on purpose: 3 bytes written over 11 without cutting
    // the file would leave "new content".
    EXPECT_TRUE(Util::copyFile(u(folder / "s"), u(folder / "t")));
    EXPECT_EQ(readBytes(folder / "t"), "new");
    EXPECT_FALSE(Util::copyFile(u(folder / "missing"), u(folder / "t")));
}

TEST(UtilFileMoveFile, ReplacesTheTargetAndKeepsTheSourceOnFailure)
{
    const auto folder = freshFolder();
    // The length is given because the text holds a NUL: 3 + 1 + 5 = 9 bytes. Without it the string
    // would end after "new", and a move that stops at a NUL would go unnoticed.
    writeBytes(folder / "s", std::string("new\0bytes", 9));
    writeBytes(folder / "t", "old content");
    EXPECT_TRUE(Util::moveFile(u(folder / "s"), u(folder / "t")));
    EXPECT_EQ(readBytes(folder / "t"), std::string("new\0bytes", 9));
    EXPECT_FALSE(fs::exists(folder / "s"));

    writeBytes(folder / "s", "kept");
    // The target is now a folder with an entry, which a file cannot replace. The source must
    // survive the failed move, or its content would be lost.
    fs::create_directories(folder / "dir/inner");
    EXPECT_FALSE(Util::moveFile(u(folder / "s"), u(folder / "dir")));
    EXPECT_EQ(readBytes(folder / "s"), "kept");
    EXPECT_FALSE(Util::moveFile(u(folder / "missing"), u(folder / "t")));
    // A move whose source is missing must not touch the target first; it still holds the bytes of
    // the move that succeeded.
    EXPECT_EQ(readBytes(folder / "t"), std::string("new\0bytes", 9));
}

TEST(UtilFileGetFileSize, FolderSizeSumsItsTree)
{
    const auto folder = freshFolder();
    writeBytes(folder / "tree/ten", std::string(10, 'x'));
    writeBytes(folder / "tree/sub/twenty", std::string(20, 'x'));
    // Only the bytes of files count, 10 + 20 = 30, at every depth used here. The sizes that the
    // file system reports for the folders themselves are not added.
    EXPECT_EQ(Util::getFileSize(u(folder / "tree")), 30);
    EXPECT_EQ(Util::getFileSize(u(folder / "tree/ten")), 10);
    // Zero also stands for a missing path, so the size alone cannot tell it from an empty file.
    EXPECT_EQ(Util::getFileSize(u(folder / "missing")), 0);
}

TEST(UtilFileReadFile, ByteOrderMarkLimitAndMissingFile)
{
    const auto folder = freshFolder();
    // The literal is split because a hex escape takes in every hex digit that follows: \xBFabc
    // would be read as one escape. The three bytes are the UTF-8 byte order mark, which readFile
    // drops.
    writeBytes(folder / "bom", "\xEF\xBB\xBF" "abc");
    writeBytes(folder / "six", "abcdef");
    EXPECT_STREQ(Util::readFile(u(folder / "bom")).c_str(), "abc");
    // A limit of 0 or below means the whole file, and one beyond the end does no harm: 100 still
    // gives the six characters.
    const struct {
        int limit;
        const char* text;
    } limits[] = {{2, "ab"}, {0, "abcdef"}, {-1, "abcdef"}, {100, "abcdef"}};
    for (const auto& c : limits)
        EXPECT_STREQ(Util::readFile(u(folder / "six"), c.limit).c_str(), c.text) << c.limit;
    // A missing file reads as empty text, the same as an empty file. Callers that must know the
    // difference have FilePlatform::readWhole.
    EXPECT_STREQ(Util::readFile(u(folder / "missing")).c_str(), "");
}

TEST(UtilFileReadFile, WebAddressesOtherThanHttpAreNotFetched)
{
    EXPECT_STREQ(Util::readFile(UString("ftp://127.0.0.1:1/x")).c_str(), "");
    // An http address is tried, but a fetch that fails gives empty text too, not an error of its
    // own.
    EXPECT_STREQ(Util::readFile(UString("http://127.0.0.1:1/unreachable")).c_str(), "");
}

TEST(UtilFileReadFile, HttpAddressesAreFetchedWhole)
{
    HttpTestPeer peer;
    ASSERT_TRUE(peer.ok());
    // "abc", NUL, "def": the text ends at the NUL; the limit does not cut a fetch.
    EXPECT_STREQ(Util::readFile(UString(peer.url("/bytes?type=text/plain&hex=616263006465").c_str()), 1).c_str(), "abc");
    EXPECT_STREQ(Util::readFile(UString(peer.url("/status/404").c_str())).c_str(), "");
}

TEST(UtilFileCompareFileTime, WebAddressesUseTheirLastModifiedDate)
{
    HttpTestPeer peer;
    ASSERT_TRUE(peer.ok());
    const auto folder = freshFolder();
    writeBytes(folder / "local", "x");
    const UString dated(peer.url("/lastmod").c_str());
    // The sign tells about the first argument: 1 when it is newer, -1 when it is older. Swapping
    // the arguments therefore has to swap the sign.
    EXPECT_EQ(Util::compareFileTime(u(folder / "local"), dated), 1);
    EXPECT_EQ(Util::compareFileTime(dated, u(folder / "local")), -1);
    // An address that yields no date is treated like a missing first file, with the same -2.
    EXPECT_EQ(Util::compareFileTime(UString(peer.url("/echo").c_str()), u(folder / "local")), -2);
}

TEST(UtilFileWriteFile, CreatesTheFolderAndRefusesAPathWithoutOne)
{
    const auto folder = freshFolder();
    // A bare name has no folder part and is refused, even though it could be taken as relative to
    // the current directory.
    EXPECT_FALSE(Util::writeFile(UString("x"), UString("out.txt")));
    EXPECT_TRUE(Util::writeFile(UString("hello"), u(folder / "new/dir/out.txt")));
    EXPECT_EQ(readBytes(folder / "new/dir/out.txt"), "hello");
    EXPECT_TRUE(Util::writeFile(UString("again"), u(folder / "new/dir/out.txt")));
    EXPECT_EQ(readBytes(folder / "new/dir/out.txt"), "again");
}

TEST(UtilFileWriteFile, FailedWriteLeavesTheOldFileWhole)
{
    // A write that runs out of room halfway (here: a file-size limit, which binds
    // root too) must answer false and leave the old content and nothing else.
    const auto folder = freshFolder();
    writeBytes(folder / "settings", "old");
    // The size limit holds for a whole process and, once lowered, cannot be raised again without
    // privilege. The child takes it on, so the test run itself keeps its own limits.
    const pid_t child = ::fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        // SIGXFSZ ends a process by default. Ignored, it lets the write past the limit return an
        // error, which is the case that writeFile must handle.
        std::signal(SIGXFSZ, SIG_IGN);
        // The limit of 4096 bytes is far below the 1 << 20 = 1048576 bytes written below, so the
        // write starts well and then fails.
        const rlimit limit{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        // The answer leaves the child as its exit status, 1 for a claimed success. _exit is used
        // so that the child does not run the exit handlers and buffered output it shares with the
        // test program.
        const bool written = Util::writeFile(UString(std::string(1 << 20, 'n')), u(folder / "settings"));
        ::_exit(written ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // An exit status has a meaning only if the child ended by itself; one killed by a signal must
    // fail here.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the cut-short write answered success";
    EXPECT_EQ(readBytes(folder / "settings"), "old");
    // One entry is left, the settings file, so the half-written temporary file has been cleared
    // away.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
}

TEST(UtilFileWriteFile, WriteOverAFolderFailsAndLeavesNoTemporaryFile)
{
    const auto folder = freshFolder();
    writeBytes(folder / "target/inside", "x");
    // The target is a folder that is not empty, so putting the new file in its place fails at the
    // last step, after the content could already have been written elsewhere.
    EXPECT_FALSE(Util::writeFile(UString("new"), u(folder / "target")));
    EXPECT_EQ(readBytes(folder / "target/inside"), "x");
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
}

TEST(UtilFileWriteFile, KeepsThePermissionsOfTheReplacedFile)
{
    const auto folder = freshFolder();
    writeBytes(folder / "private", "old");
    // Only the owner may read and write. Replacing the content must not open the file to others,
    // so the same bits are expected afterwards.
    fs::permissions(folder / "private", fs::perms::owner_read | fs::perms::owner_write);
    ASSERT_TRUE(Util::writeFile(UString("new"), u(folder / "private")));
    EXPECT_EQ(fs::status(folder / "private").permissions(), fs::perms::owner_read | fs::perms::owner_write);
}

TEST(UtilFileNames, ExtensionAndFileNameFollowTheLastSeparator)
{
    // The last '/' ends the folder part, and a backslash does so only when the path has no '/':
    // C:\dir/sub\f.txt gives sub\f.txt. A dot counts only behind that separator, as a/b.c/d shows.
    // Only the last extension is cut, and its case is kept. A leading dot counts as well, so
    // .profile has an empty name without its extension.
    const struct {
        const char* path;
        const char* extension;
        const char* withExtension;
        const char* withoutExtension;
    } cases[] = {
        {"a/b.c/d", "", "d", "d"},
        {"a.tar.GZ", "GZ", "a.tar.GZ", "a.tar"},
        {"x/b.tar.gz", "gz", "b.tar.gz", "b.tar"},
        {"home/.profile", "profile", ".profile", ""},
        {"C:\\dir/sub\\f.txt", "txt", "sub\\f.txt", "sub\\f"},
        {"C:\\dir\\f.txt", "txt", "f.txt", "f"},
        {"noext", "", "noext", "noext"},
        {"dir/", "", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_STREQ(Util::getFileExtension(UString(c.path)).c_str(), c.extension);
        EXPECT_STREQ(Util::getFileName(UString(c.path), true).c_str(), c.withExtension);
        EXPECT_STREQ(Util::getFileName(UString(c.path), false).c_str(), c.withoutExtension);
    }
}

TEST(UtilFileNames, APlainFileNameIsOneSegmentOfAPath)
{
    // Dots are refused only where "." or ".." is the whole name. Both kinds of slash are refused
    // wherever they stand, and so are control characters such as a newline or 0x7f.
    const struct {
        std::string name;
        bool plain;
    } cases[] = {
        {"a.jar", true},   {"..a.jar", true},  {"a..jar", true}, {"-.", true},
        {"", false},       {".", false},       {"..", false},    {"lib/a.jar", false},
        {"/a.jar", false}, {"..\\a.jar", false}, {"a\nb", false}, {"a\x7f", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Util::isPlainFileName(UString(c.name)), c.plain) << c.name;
}

TEST(UtilFileResolvePath, JoinsBasesAndRelativeReferences)
{
    const struct {
        const char* base;
        const char* relative;
        const char* result;
    } cases[] = {
        {"http://h/a/b", "../c", "http://h/a/c"},
        {"http://h/a?x=1", "c", "http://h/a/c"},
        {"http://h:8080/a/b", "/x", "http://h:8080/x"},
        {"http://h", "/x", "http://h/x"},
        {"C:\\dir", "sub\\f", "C:/dir/sub/f"},
        {"C:/dir", "D:/x", "D:/x"},
        {"", "./x", "x"},
        {"a", "../../x", "a/../../x"},
        {"C:/dir", "//srv/share", "\\\\srv\\share"},
        {"/base", "", "/base"},
        {" /base \r\n", " ./f ", "/base/f"},
        {"file:///opt/app", "f", "/opt/app/f"},
        {"/opt/app", "/etc/x", "/etc/x"},
        {"/opt/app", "https://h/x", "https://h/x"},
        {"/opt/app", "FILE://x", "FILE://x"},
        {"/a/b/c", "../../d", "/a/d"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.base) + " + " + c.relative);
        EXPECT_STREQ(Util::resolvePath(UString(c.base), UString(c.relative)).c_str(), c.result);
    }
}

TEST(UtilFileTimes, ConversionsBetweenFileTimeAndUnixTime)
{
    // File times count steps of 100 ns from 1601, and this number is the start of 1970. The time
    // 1700000000 becomes 1700000000 * 10000000 + 116444736000000000 = 133444736000000000. File
    // time 0 lies before 1970 and gives 0, not a negative number.
    EXPECT_EQ(Util::fileTimeToUnixTime(116444736000000000ULL), 0);
    EXPECT_EQ(Util::unixTimeToFileTime(0), 116444736000000000ULL);
    EXPECT_EQ(Util::fileTimeToUnixTime(0), 0);
    EXPECT_EQ(Util::fileTimeToUnixTime(Util::unixTimeToFileTime(1700000000)), 1700000000);
}

TEST(UtilFileCompareFileTime, MissingSidesAndOrder)
{
    const auto folder = freshFolder();
    writeBytes(folder / "old", "x");
    writeBytes(folder / "new", "x");
    writeBytes(folder / "same", "x");
    // The times are set by hand from one reading, since files written in quick succession may or
    // may not get equal times.
    const auto now = fs::last_write_time(folder / "new");
    fs::last_write_time(folder / "old", now - std::chrono::hours(1));
    fs::last_write_time(folder / "same", now);
    EXPECT_EQ(Util::compareFileTime(u(folder / "missing"), u(folder / "new")), -2);
    // The first side is looked at first: with both files missing the answer is -2, as if only the
    // first were. A missing second side alone gives 2.
    EXPECT_EQ(Util::compareFileTime(u(folder / "missing"), u(folder / "missing2")), -2);
    EXPECT_EQ(Util::compareFileTime(u(folder / "new"), u(folder / "missing")), 2);
    EXPECT_EQ(Util::compareFileTime(u(folder / "new"), u(folder / "old")), 1);
    EXPECT_EQ(Util::compareFileTime(u(folder / "old"), u(folder / "new")), -1);
    EXPECT_EQ(Util::compareFileTime(u(folder / "new"), u(folder / "same")), 0);
}

TEST(UtilFileCurrentDirectory, SettingAMissingFolderCreatesIt)
{
    const auto folder = freshFolder();
    // The current directory belongs to the whole process, so it is put back at the end. The check
    // in between is an EXPECT, which does not leave the test before that happens.
    const UString before = Util::getCurrentDirectory();
    Util::setCurrentDirectory(u(folder / "made/here"));
    EXPECT_STREQ(Util::getCurrentDirectory().c_str(), (folder / "made/here").c_str());
    Util::setCurrentDirectory(before);
}

TEST(FilePlatformReadWhole, GivesEveryByteWhateverTheSizeAndTellsMissingFromFailed)
{
    const fs::path folder = freshFolder();
    // The sizes lie on and beside the edge of a 16384-byte chunk. The largest is 64 whole chunks
    // and 3 bytes, so the loop over many chunks and a short last one is covered.
    const struct {
        const char* what;
        size_t size;
    } cases[] = {
        {"empty", 0},       {"one byte", 1},         {"a byte below a chunk", 16383}, {"a chunk", 16384},
        {"a byte past it", 16385}, {"a megabyte and three", (1u << 20) + 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string written(c.size, '\0');
        // The pattern repeats every 23 bytes, and 16384 leaves a remainder of 8 by 23. A chunk
        // lost, doubled or swapped would therefore show in the content.
        for (size_t i = 0; i < c.size; ++i)
            written[i] = static_cast<char>('a' + i % 23);
        writeBytes(folder / "file", written);
        // The string starts filled, to show that reading replaces its content; for the empty file
        // it must end up empty.
        std::string read = "left over";
        EXPECT_EQ(FilePlatform::readWhole((folder / "file").string(), read), FilePlatform::ReadResult::Read);
        EXPECT_EQ(read.size(), c.size);
        // Comparing inside EXPECT_TRUE keeps a failure from printing a megabyte of text.
        EXPECT_TRUE(read == written);
    }
    // A file whose length the system does not know beforehand is read to its end.
    std::string status;
    EXPECT_EQ(FilePlatform::readWhole("/proc/self/status", status), FilePlatform::ReadResult::Read);
    EXPECT_NE(status.find("\nPid:"), std::string::npos);
    EXPECT_NE(status.find("VmRSS"), std::string::npos);
    std::string none;
    EXPECT_EQ(FilePlatform::readWhole((folder / "missing").string(), none), FilePlatform::ReadResult::Missing);
    // A folder exists but cannot be read as a file, so it must not pass for a missing one: a
    // caller may well start afresh on Missing, but not on Failed.
    EXPECT_EQ(FilePlatform::readWhole(folder.string(), none), FilePlatform::ReadResult::Failed);
}

namespace {

// The names in the folder that begin with the prefix.
std::vector<std::string> namesBeginning(const fs::path& folder, const std::string& prefix)
{
    std::vector<std::string> names;
    // rfind with position 0 can match only at the very start, which makes it a test for the
    // prefix.
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().rfind(prefix, 0) == 0)
            names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

TEST(FilePlatformReplaceFile, TheFirstReplaceOfAPathClearsWhatDeadWritersLeftOfItAlone)
{
    const fs::path folder = freshFolder();
    const std::string path = (folder / "store.xml").string();
    // What writers that were killed left: temporary files nobody holds.
    for (const char* left : {"store.xml.tmp-a1B2c3", "store.xml.tmp-XXXXXX"})
        writeBytes(folder / left, "half");
    // Not temporary files of this path.
    const std::vector<std::string> kept = {"other.xml.tmp-a1B2c3", "store.xml.tmp-toolong", "store.xml.tmp"};
    for (const std::string& name : kept)
        writeBytes(folder / name, "mine");
    ASSERT_TRUE(FilePlatform::replaceFile(path, "new", 3));
    EXPECT_EQ(readBytes(folder / "store.xml"), "new");
    // Only the seven-character name may remain under the prefix, so the leftovers are gone and so
    // is the temporary file of this replace.
    EXPECT_TRUE(namesBeginning(folder, "store.xml.tmp-").size() == 1 && fs::exists(folder / "store.xml.tmp-toolong"));
    for (const std::string& name : kept)
        EXPECT_TRUE(fs::exists(folder / name)) << name;
}

TEST(FilePlatformReplaceFile, ClearingNeverTakesTheTemporaryFileOfAWriteUnderWay)
{
    // One thread replaces the file again and again while another clears its leftovers
    // as often as it can: every replace must reach its rename.
    const fs::path folder = freshFolder();
    const std::string path = (folder / "client.esc").string();
    const std::string content(64 * 1024, 'c');
    // The flag is atomic because the clearing thread reads it while this one changes it.
    std::atomic<bool> writing{true};
    std::thread clearer([&] {
        while (writing.load())
            FilePlatform::removeLeftTemporaries(path);
    });
    // Failures are counted, not asserted, inside the loop: leaving the test early would destroy a
    // thread that is still joinable, which ends the program.
    int failed = 0;
    for (int i = 0; i < 400; ++i)
        failed += FilePlatform::replaceFile(path, content.data(), content.size()) ? 0 : 1;
    // The flag has to fall before the join, or the clearing thread would loop on and the join
    // would never return.
    writing = false;
    clearer.join();
    EXPECT_EQ(failed, 0);
    EXPECT_EQ(readBytes(folder / "client.esc"), content);
    EXPECT_TRUE(namesBeginning(folder, "client.esc.tmp-").empty());
}
