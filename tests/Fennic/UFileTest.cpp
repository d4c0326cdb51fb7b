/*
 * Checks UFile's reads on small files written for the purpose and on sparse files of about 4 GiB.
 * The large cases run in a forked child with a capped address space, so that an oversized
 * allocation fails there and a crash shows up as -1 instead of ending the test run. Assertions
 * made in the child would be lost to the parent, so the child's body answers a small exit code,
 * with 0 for success.
 */
#include "UFile.h"

#include "TestFiles.h"

#include <cstdint>
#include <cstring>
#include <fstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using test_files::freshFolder;
using test_files::writeBytes;

namespace {

constexpr uint64_t kGiB = uint64_t(1) << 30;

// A file of that size without data blocks: sizes past 4 GiB cost no disk.
std::filesystem::path sparseFile(const std::filesystem::path& folder, uint64_t size)
{
    const auto path = folder / std::to_string(size);
    writeBytes(path, "");
    std::filesystem::resize_file(path, size);
    return path;
}

// Runs `body` in a child process whose address space may grow by at most 1 GiB
// more, and answers its exit code (-1 when a signal ended it).
int inCappedChild(const std::function<int()>& body)
{
    const pid_t child = fork();
    if (child == 0) {
        long pages = 0;
        // The first number in statm is the total program size in pages, the same quantity that
        // RLIMIT_AS limits.
        std::ifstream("/proc/self/statm") >> pages;
        const rlim_t cap = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + kGiB;
        const struct rlimit limit {cap, cap};
        setrlimit(RLIMIT_AS, &limit);
        // Leaves without exit handlers or flushing, which would otherwise run a second time on
        // state copied from the parent.
        _exit(body());
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

TEST(UFileRead, MissingFileHoldsNoFileAndReadsNothing)
{
    UFile file(UString((freshFolder() / "missing").c_str()), "rb");
    EXPECT_FALSE(file.isOpen());
    std::unique_ptr<char[]> bytes;
    EXPECT_EQ(file.readAll(bytes), 0u);
    EXPECT_EQ(bytes, nullptr);
}

TEST(UFileRead, LimitCutsTheReadAndTheBufferEndsWithNul)
{
    const auto path = freshFolder() / "hundred";
    writeBytes(path, std::string(100, 'x'));
    UFile file(UString(path.c_str()), "rb");
    std::unique_ptr<char[]> bytes;
    ASSERT_EQ(file.readAll(bytes, 10), 10u);
    EXPECT_EQ(std::string(bytes.get()), std::string(10, 'x'));
    EXPECT_EQ(bytes[10], '\0');
}

TEST(UFileRead, EmptyFileAnswersZeroAndKeepsTheOldBuffer)
{
    const auto path = freshFolder() / "empty";
    writeBytes(path, "");
    UFile file(UString(path.c_str()), "rb");
    std::unique_ptr<char[]> bytes(new char[1] {'k'});
    const char* before = bytes.get();
    EXPECT_EQ(file.readAll(bytes), 0u);
    EXPECT_EQ(bytes.get(), before);
}

TEST(UFileReadText, ByteOrderMarkIsDroppedButCounted)
{
    const struct {
        std::string content;
        // Counts the bytes read, not the characters kept: the mark plus "abc" gives 6. In the row
        // with a NUL all five bytes count, though the C string ends after "ab".
        unsigned count;
        const char* text;
    } cases[] = {
        {"\xEF\xBB\xBF", 3, ""},
        {"\xEF\xBB\xBF" "abc", 6, "abc"},
        {std::string("ab\0cd", 5), 5, "ab"},
        {"plain", 5, "plain"},
    };
    const auto folder = freshFolder();
    int n = 0;
    for (const auto& c : cases) {
        const auto path = folder / std::to_string(n++);
        writeBytes(path, c.content);
        UFile file(UString(path.c_str()), "rb");
        UString text("unchanged");
        EXPECT_EQ(file.readText(text), c.count);
        EXPECT_STREQ(text.c_str(), c.text);
    }
}

TEST(UFileRead, SizesPast32BitsAreCountedWhole)
{
    const auto folder = freshFolder();
    const struct {
        // Cut to 32 bits, 4 GiB + 10 would look like 10, and a limit of 16 would then yield 10
        // bytes instead of 16.
        uint64_t size;
        uint64_t limit;
        uint64_t count;
    } cases[] = {
        {4 * kGiB + 10, 16, 16},
        {4 * kGiB - 1, 16, 16},
        // A limit past 4 GiB asks for the whole file, more than the child may hold.
        {4 * kGiB + 10, 4 * kGiB + 16, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        const auto path = sparseFile(folder, c.size);
        const int code = inCappedChild([&] {
            UFile file(UString(path.c_str()), "rb");
            std::unique_ptr<char[]> bytes;
            const uint64_t got = file.readAll(bytes, c.limit);
            if (got != c.count)
                return 1;
            // Exit codes: 1 for a wrong count, 2 for a buffer left behind by a failed read, 3 for
            // a missing NUL after the bytes.
            return got == 0 ? (bytes == nullptr ? 0 : 2) : (bytes[got] == '\0' ? 0 : 3);
        });
        EXPECT_EQ(code, 0);
    }
}

TEST(UFileRead, FileTooBigForMemoryIsAFailureNeverAShortRead)
{
    const auto folder = freshFolder();
    // 4 GiB - 1 is the largest 32-bit number, so adding one byte for the NUL in 32 bits would wrap
    // to 0.
    for (const uint64_t size : {4 * kGiB - 1, 4 * kGiB + 10}) {
        SCOPED_TRACE(size);
        const auto path = sparseFile(folder, size);
        const int code = inCappedChild([&] {
            UFile file(UString(path.c_str()), "rb");
            std::unique_ptr<char[]> bytes(new char[1] {'k'});
            const char* before = bytes.get();
            UString text("unchanged");
            // A failed read must leave the caller's buffer in place, which the unchanged pointer
            // shows.
            if (file.readAll(bytes) != 0 || bytes.get() != before)
                return 1;
            return file.readText(text) == 0 && text == "unchanged" ? 0 : 2;
        });
        EXPECT_EQ(code, 0) << "-1: the read ran past its buffer";
    }
}
