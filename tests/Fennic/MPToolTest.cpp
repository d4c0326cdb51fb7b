/*
 * Exercises the MPTool singleton against real system facilities: a registry kept in a sandbox
 * folder, POSIX shared memory, program files, started processes and the GTK clipboard. Fixture
 * tests get a newly installed registry before their body and the saved PATH back afterwards, so
 * they may write keys and change PATH freely. The browser tests build on one another: first
 * templates are filled in and split as plain text, then commands are looked up by browser name,
 * and last programs are really started. Those programs are shell scripts that report their
 * arguments through files, which the test polls.
 */
#include "MPTool.h"

#include "AppContext.h"
#include "OrvexVersion.h"
#include "Registry.h"
#include "UBuffer.h"
#include "UResourceStore.h"
#include "MPToolImpl.h"
#include "PrivateDisplay.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

std::filesystem::path sandbox()
{
    const char* root = std::getenv("ORVEX_TEST_SANDBOX");
    return root ? root : "/tmp";
}

// gtest builds a new fixture object for each test, so anything that must last from one test to the
// next has to be static.
class MPToolTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The number keeps registries of one process apart: the first test uses registry-1, the
        // second registry-2.
        const auto folder = sandbox() / ("registry-" + std::to_string(++s_count));
        std::filesystem::create_directories(folder);
        Registry::install(Registry::create(folder.string(), "/nonexistent", std::string()));
        const char* path = std::getenv("PATH");
        // getenv gives null for an unset variable, and a std::string cannot be built from null, so
        // an unset PATH is remembered as empty.
        m_savedPath = path ? path : "";
    }

    // gtest calls this even after a failed ASSERT in the body, so a changed PATH does not reach
    // the next test.
    void TearDown() override { setenv("PATH", m_savedPath.c_str(), 1); }

    std::string m_savedPath;

    static inline int s_count = 0;
    // Fetched while the fixture is constructed, which is before SetUp installs the registry for
    // this test.
    MPTool* tool = MPTool::instance();
};

// Polls for at most 1000 rounds of 20 ms, about 20 seconds, and returns an empty string if the end
// marker has not turned up by then.
std::string readWhenWritten(const std::filesystem::path& file)
{
    // The started program writes its file once; wait for it generously.
    for (int i = 0; i < 1000; ++i) {
        // Opened anew in each round, because the file may not exist yet; a failed open just leaves
        // the content empty and the loop goes on.
        std::ifstream in(file);
        std::stringstream content;
        content << in.rdbuf();
        if (content.str().find("END\n") != std::string::npos)
            return content.str();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return std::string();
}

// A program on PATH that records its arguments, one per line, then "END".
void fakeProgram(const std::filesystem::path& bin, const std::string& name, const std::filesystem::path& record)
{
    std::filesystem::create_directories(bin);
    const auto path = bin / name;
    // The script collects its output in a .tmp file and renames it at the end, so a polling reader
    // finds either no record or a complete one. Quoting "$@" keeps an argument with spaces on one
    // line, which is how a test can tell one argument from several.
    std::ofstream(path) << "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > " << record.string()
                        << ".tmp\necho END >> " << record.string() << ".tmp\nmv " << record.string() << ".tmp "
                        << record.string() << "\n";
    // The temporary stream above was closed at the end of its statement, so the script is fully on
    // disk before it becomes executable.
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

} // namespace

// Strings and ints are stored and read back with their kind. Writing a null value deletes the
// entry, and a name that is not there reads as null.
TEST_F(MPToolTest, RegistryValuesByKindUnderTheApplicationKey)
{
    EXPECT_EQ(tool->readRegistry("PathName", "Orvex").kind(), UValue::Null);
    ASSERT_TRUE(tool->writeRegistry("PathName", UValue("/opt/orvex/orvex"), "Orvex"));
    RegistryValue stored;
    // Reads past the tool, straight from the registry, to pin down the full key that the short
    // name "Orvex" stands for.
    ASSERT_TRUE(Registry::instance().readValue(RegistryRoot::CurrentUser, "SOFTWARE\\Quarrin\\Orvex", "PathName", stored));
    EXPECT_EQ(stored.text, "/opt/orvex/orvex");
    EXPECT_EQ(tool->readRegistry("PathName", "Orvex").toString(), "/opt/orvex/orvex");

    ASSERT_TRUE(tool->writeRegistry("Count", UValue(42), "Orvex"));
    EXPECT_EQ(tool->readRegistry("Count", "Orvex").kind(), UValue::Int);
    EXPECT_EQ(tool->readRegistry("Count", "Orvex").toInt(), 42);

    // Refusal goes by kind and not by size: the long long 5 would fit an int and is still turned
    // down.
    const UValue refused[] = {UValue(true), UValue(2.5), UValue(static_cast<long long>(5))};
    for (const UValue& value : refused)
        EXPECT_FALSE(tool->writeRegistry("Other", value, "Orvex")) << value.kind();

    // The first call deletes the value and the second finds nothing to delete; both count as
    // success.
    EXPECT_TRUE(tool->writeRegistry("PathName", UValue(), "Orvex"));
    EXPECT_TRUE(tool->writeRegistry("PathName", UValue(), "Orvex"));
    EXPECT_EQ(tool->readRegistry("PathName", "Orvex").kind(), UValue::Null);

    // Only a bare name gets the application prefix. A name that contains a slash or a backslash is
    // taken as a whole path and stays unchanged.
    EXPECT_EQ(makeRegistryKeyPath("Orvex"), "SOFTWARE\\Quarrin\\Orvex");
    EXPECT_EQ(makeRegistryKeyPath("Software/Other"), "Software/Other");
    EXPECT_EQ(makeRegistryKeyPath("Software\\Other"), "Software\\Other");
}

TEST_F(MPToolTest, ByteValuesUpTo5119BytesReadIntoTheSharedBuffer)
{
    // The sizes sit on both sides of the limit: 5119 is the largest that can be read back and 5120
    // the first that cannot, although writing succeeds for all three.
    for (const size_t size : {size_t(1), size_t(5119), size_t(5120)}) {
        UBuffer bytes;
        std::vector<uint8_t> data(size, 0xAB);
        bytes.write(data.data(), data.size());
        ASSERT_TRUE(tool->writeRegistry("Blob", UValue(static_cast<const void*>(&bytes)), "Orvex")) << size;
        // Each round overwrites the same value, so the null in the last round also shows that the
        // 5119 bytes of the round before are not handed out again.
        const UValue read = tool->readRegistry("Blob", "Orvex");
        if (size < 5120) {
            ASSERT_EQ(read.kind(), UValue::Pointer) << size;
            // The pointer is only looked at here and not freed.
            const auto* buffer = static_cast<const UBuffer*>(read.toPointer());
            EXPECT_EQ(buffer->size(), size);
            // Checking the last byte as well as the size shows that the data was filled in to its
            // end.
            EXPECT_EQ(buffer->data()[size - 1], 0xAB);
        } else {
            EXPECT_EQ(read.kind(), UValue::Null) << size;
        }
    }
}

TEST_F(MPToolTest, SharedMemoryBlocksGetConsecutiveNamesAndReleaseSeparately)
{
    std::vector<char> first(MPTool::SharedMemorySize, 'a'), second(MPTool::SharedMemorySize, 'b');
    UString name1, name2;
    // Each call fills in the name and returns its own release function, so the blocks can be given
    // up in any order.
    auto release1 = tool->createSharedMemory(first.data(), name1);
    auto release2 = tool->createSharedMemory(second.data(), name2);
    ASSERT_FALSE(name1.empty());
    // Names are decimal numbers, for example 100 and then 101, provided the next number is free.
    EXPECT_EQ(std::stoll(name2.str()), std::stoll(name1.str()) + 1);

    // Opens the block by name as a separate reader would and copies it out; an empty string means
    // that no such block exists.
    auto contentOf = [](const UString& name) -> std::string {
        const int fd = shm_open(("/QVTM." + name.str()).c_str(), O_RDONLY, 0);
        if (fd < 0)
            return std::string();
        struct stat info {};
        fstat(fd, &info);
        EXPECT_EQ(info.st_size, static_cast<off_t>(MPTool::SharedMemorySize));
        // The mask removes the file type bits, leaving the permissions: read and write for the
        // owner, nothing for others.
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        void* view = mmap(nullptr, MPTool::SharedMemorySize, PROT_READ, MAP_SHARED, fd, 0);
        // The bytes are copied before the view is unmapped, since the mapping is gone after
        // munmap.
        std::string bytes(static_cast<const char*>(view), MPTool::SharedMemorySize);
        munmap(view, MPTool::SharedMemorySize);
        close(fd);
        return bytes;
    };
    // The block itself, whatever name it has: another program may take a name as
    // soon as it is free.
    auto blockOf = [](const UString& name) -> ino_t {
        // Linux shows shared memory objects as files under /dev/shm, so the inode number can serve
        // as the identity of a block. Zero stands for no block.
        struct stat info {};
        return ::stat(("/dev/shm/QVTM." + name.str()).c_str(), &info) == 0 ? info.st_ino : 0;
    };
    EXPECT_EQ(contentOf(name1), std::string(MPTool::SharedMemorySize, 'a'));
    const ino_t block1 = blockOf(name1);
    // Without this check a missing block would be 0 both before and after the release, and the
    // comparison below would say nothing about releasing.
    ASSERT_NE(block1, 0u);
    release1();
    // A release function may be called twice; the second call must not disturb anything, including
    // the block that is still held.
    release1();
    EXPECT_NE(blockOf(name1), block1);
    EXPECT_EQ(contentOf(name2), std::string(MPTool::SharedMemorySize, 'b'));
    release2();
}

TEST_F(MPToolTest, ABlockNameTakenByAnotherProgramIsPassedOver)
{
    std::vector<char> data(MPTool::SharedMemorySize, 'c');
    UString first, second;
    auto releaseFirst = tool->createSharedMemory(data.data(), first);
    ASSERT_FALSE(first.empty());
    // Another program, whose numbers also started at the time, holds a name
    // after it: the next one that is free (tests running beside this one may
    // hold some of them themselves).
    long long takenNumber = std::stoll(first.str());
    std::string taken;
    int fd = -1;
    // The number is raised before each try, so with a first name of 100 the tries are 101, 102 and
    // so on. O_EXCL makes shm_open fail on an existing name, so a valid descriptor means this test
    // created the block itself.
    for (int tries = 0; fd < 0 && tries < 100; ++tries) {
        taken = "/QVTM." + std::to_string(++takenNumber);
        fd = shm_open(taken.c_str(), O_CREAT | O_EXCL | O_RDWR, 0600);
    }
    ASSERT_GE(fd, 0);
    auto releaseSecond = tool->createSharedMemory(data.data(), second);
    ASSERT_FALSE(second.empty());
    // With 100 held by the tool and 101 by the test, the second block has to end up under a number
    // other than 101.
    EXPECT_NE(std::stoll(second.str()), takenNumber);
    EXPECT_NE(second, first);
    // The other program's block is left as it was.
    struct stat info {};
    fstat(fd, &info);
    // The block was created without ever being given a size, so anything but 0 would mean the tool
    // had resized it.
    EXPECT_EQ(info.st_size, 0);
    close(fd);
    // Shared memory names outlive the process that made them, so the test removes the one it
    // created.
    shm_unlink(taken.c_str());
    releaseFirst();
    releaseSecond();
}

TEST_F(MPToolTest, ProgramPathsAndVersions)
{
    // On Linux /proc/self/exe is a link to the running program, here the test itself.
    EXPECT_EQ(tool->getProgramPath(), std::filesystem::read_symlink("/proc/self/exe").string());
    // A path that does not exist is not shortened; only its backslashes become slashes.
    EXPECT_EQ(tool->getShortPath("C:\\no\\such\\file"), "C:/no/such/file");
    // The product version drops the spaces of the version text, while the version read from a file
    // below keeps them.
    EXPECT_EQ(tool->getProductVersion(), UString(ORVEX_VERSION_TEXT).replace(" ", ""));
    // The version is read from the program file without running it.
    EXPECT_EQ(tool->getFileProductVersion(tool->getProgramPath()), ORVEX_VERSION_TEXT);
    // A readable file without a version and a file that does not exist give the same answer, an
    // empty string.
    const auto plain = sandbox() / "plain.bin";
    std::ofstream(plain) << "no version here";
    EXPECT_EQ(tool->getFileProductVersion(UString(plain.string())), "");
    EXPECT_EQ(tool->getFileProductVersion("/no/such/file"), "");
}

TEST_F(MPToolTest, ResourcePackagesByIdOrFolder)
{
    // A number that matches no package yields null, whereas a string is taken as the base folder
    // and kept with its trailing slash.
    EXPECT_EQ(tool->openResourcePackage(UValue(4242)), nullptr);
    auto folder = tool->openResourcePackage(UValue("/some/folder/"));
    ASSERT_NE(folder, nullptr);
    EXPECT_EQ(folder->getBaseFolder(), "/some/folder/");
}

// Both functions are static and work on text alone, so no fixture is needed. The address replaces
// %1, with the extra arguments placed just before it. For example "/opt/b/chrome" %1 with
// --new-window gives "/opt/b/chrome" --new-window followed by the address. A template without %1
// gets both appended.
TEST(MPToolBrowserCommand, TemplatesBuildAndSplitLikeRegisteredCommands)
{
    const UString address("https://example.org/a?b=1");
    struct Case {
        const char* templ;
        const char* extra;
        const char* program;
        const char* arguments;
    } cases[] = {
        {"\"C:/Program Files/Fox/firefox\" -osint -url \"%1\"", "", "C:/Program Files/Fox/firefox",
         "-osint -url \"https://example.org/a?b=1\""},
        {"/usr/bin/browser", "", "/usr/bin/browser", "https://example.org/a?b=1"},
        {"\"/opt/b/chrome\" %1", "--new-window", "/opt/b/chrome", "--new-window https://example.org/a?b=1"},
        {"/opt/b/chrome  -- %1", "", "/opt/b/chrome", "-- https://example.org/a?b=1"},
        {"/usr/bin/browser", "--incognito", "/usr/bin/browser", "--incognito https://example.org/a?b=1"},
    };
    for (const auto& c : cases) {
        const UString command = MPTool::buildBrowserCommand(c.templ, c.extra, address);
        UString program, arguments;
        // Splitting must undo what building did: quotes around the program are removed and spaces
        // after it skipped, but quotes within the arguments stay.
        ASSERT_TRUE(MPTool::splitBrowserCommand(command, program, arguments, false)) << c.templ;
        EXPECT_EQ(program, c.program) << c.templ;
        EXPECT_EQ(arguments, c.arguments) << c.templ;
    }
    UString program = "kept", arguments = "kept";
    // A program whose opening quote is never closed cannot be split.
    EXPECT_FALSE(MPTool::splitBrowserCommand("\"unclosed", program, arguments, true));
    EXPECT_TRUE(MPTool::splitBrowserCommand("single", program, arguments, false));
    EXPECT_EQ(program, "single");
    EXPECT_EQ(arguments, "");
}

TEST_F(MPToolTest, BrowserCommandsByName)
{
    const UString address("http://example.org/p");
    ASSERT_TRUE(writeRegistryValue(RegistryRoot::CurrentUser, "Software\\Classes\\FirefoxHTML\\shell\\open\\command",
                                   UString(), UValue("\"/opt/fox/firefox\" -osint -url \"%1\"")));
    // The arguments parameter works both ways: it carries extra arguments in and the finished ones
    // out. Here --private lands where %1 stood, inside the quotes of the template.
    UString program, arguments = "--private";
    ASSERT_TRUE(tool->getBrowserCommand(address, "FireFox", program, arguments, false, false));
    EXPECT_EQ(program, "/opt/fox/firefox");
    EXPECT_EQ(arguments, "-osint -url \"--private http://example.org/p\"");

    // Cleared because the result of the last call would otherwise go in as extra arguments.
    program = arguments = UString();
    ASSERT_TRUE(tool->getBrowserCommand(address, "EDGE", program, arguments, false, false));
    EXPECT_EQ(program, "");
    EXPECT_EQ(arguments, "microsoft-edge:http://example.org/p");

    const UString work = AppContext::getInstance()->getWorkPath();
    // For "ie" the last flag makes no difference. The arguments left from the call before are not
    // carried over either, as the result is the bare address.
    for (const bool flash : {false, true}) {
        ASSERT_TRUE(tool->getBrowserCommand(address, "ie", program, arguments, true, flash));
        EXPECT_EQ(program, work + "/apps/Skiff/Skiff/SkiffIE");
        EXPECT_EQ(arguments, address);
    }
    // For "chrome" the last flag does matter and selects a program in another folder.
    ASSERT_TRUE(tool->getBrowserCommand(address, "chrome", program, arguments, true, true));
    EXPECT_EQ(program, work + "/apps/SkiffFlash/Skiff/Skiff");

    // A registered Chrome whose program is missing leads to the shared copy.
    setenv("PATH", "/nonexistent", 1);
    ASSERT_TRUE(writeRegistryValue(RegistryRoot::CurrentUser, "Software\\Classes\\ChromeHTML\\shell\\open\\command",
                                   UString(), UValue("\"/no/such/chrome\" %1")));
    // The assignment empties the arguments and passes the same variable on. In the result, "--"
    // ends the options, so what follows is read as an address.
    ASSERT_TRUE(tool->getBrowserCommand(address, "chrome", program, arguments = UString(), false, false));
    EXPECT_TRUE(program.endsWith("/chrome")) << program;
    EXPECT_NE(program.indexOf(UString("/share/chrome-linux")), -1) << program;
    EXPECT_EQ(arguments, "-- http://example.org/p");

    // Unknown names and addresses that are not web addresses change nothing.
    program = "p", arguments = "a";
    EXPECT_FALSE(tool->getBrowserCommand(address, "netscape", program, arguments, false, false));
    EXPECT_FALSE(tool->getBrowserCommand("file:///etc/passwd", "firefox", program, arguments, false, false));
    EXPECT_FALSE(tool->getBrowserCommand("javascript:alert(1)", "firefox", program, arguments, true, false));
    EXPECT_EQ(program, "p");
    EXPECT_EQ(arguments, "a");
    // An unregistered browser leaves both outputs as they were.
    EXPECT_TRUE(tool->getBrowserCommand(address, "ie", program, arguments, false, false));
    // The call returned true although no program was found, so success alone does not mean that
    // the outputs were filled in.
    EXPECT_EQ(program, "p");
}

TEST_F(MPToolTest, BrowsersStartWithTheAddressAsOneArgumentAndNoShell)
{
    const auto bin = sandbox() / "fakebin";
    const auto foxRecord = sandbox() / "firefox.args";
    const auto openRecord = sandbox() / "xdg-open.args";
    fakeProgram(bin, "firefox", foxRecord);
    fakeProgram(bin, "xdg-open", openRecord);
    // The fake programs come first so that they win over installed ones; the system folders stay
    // because the scripts need mv.
    setenv("PATH", (bin.string() + ":/usr/bin:/bin").c_str(), 1);

    // Spaces become %20 and the double quote %22, while $( ) and & stay as they are. The record
    // has a single line before END, so the whole address arrived as one argument and no shell
    // acted on it.
    ASSERT_TRUE(tool->openUrlInBrowser("https://example.org/x?a=1&b=$(touch /tmp/pwned)\" --evil", "Firefox"));
    EXPECT_EQ(readWhenWritten(foxRecord), "https://example.org/x?a=1&b=$(touch%20/tmp/pwned)%22%20--evil\nEND\n");

    // A browser name that is not known still opens the address, through xdg-open.
    ASSERT_TRUE(tool->openUrlInBrowser("http://example.org/", "unknown"));
    EXPECT_EQ(readWhenWritten(openRecord), "http://example.org/\nEND\n");

    std::filesystem::remove(openRecord);
    // Neither a file address nor text that a program would read as an option is passed on,
    // whichever browser is named.
    EXPECT_FALSE(tool->openUrlInBrowser("file:///etc/passwd", ""));
    EXPECT_FALSE(tool->openUrlInBrowser("--help", "firefox"));
}

TEST(MPToolClipboard, TextReachesTheClipboard)
{
    // The clipboard is the X server's: programs of other tests must not take it.
    ui_test::usePrivateDisplay();
    // GTK has to be initialised before the clipboard can be used, and on a machine without a
    // display that fails, so the test is skipped.
    if (!std::getenv("DISPLAY") || !gtk_init_check(nullptr, nullptr))
        GTEST_SKIP() << "no display";
    ASSERT_TRUE(MPTool::instance()->setClipboardText("copied \xC3\xA9"));
    // Runs the main loop until the text arrives and returns a newly allocated string, or null if
    // there was none; the caller frees it with g_free.
    gchar* text = gtk_clipboard_wait_for_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "copied \xC3\xA9");
    g_free(text);
}
