#include "UFile.h"

#include "TestFiles.h"

#include <cstring>

using test_files::freshFolder;
using test_files::writeBytes;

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
