/*
 * Checks AppContext from outside, against real files, threads, pipes and child processes. The
 * fixture gives each test a fresh folder, and open() builds a context over it. The tests then
 * compare what the context returns with the exact bytes on disk, in both directions. Later tests
 * add helper processes that write the same setting.cfg, and redirect standard output to see where
 * captured text ends up. A live context is also the process-wide instance and may change the
 * current directory, so it has to be gone before the next test starts.
 */
#include "AppContext.h"

#include "PlatformTestPeer.h"
#include "TestFiles.h"
#include "ULocalization.h"
#include "UResourceStore.h"
#include "ThreadPool.h"
#include "UProcess.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <random>
#include <fcntl.h>
#include <functional>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// POSIX leaves this declaration to the program. posix_spawn gets it below so that the spawned
// shell inherits the test's environment.
extern char** environ;

namespace fs = std::filesystem;
using namespace std::string_literals;
using test_files::freshFolder;
using test_files::readBytes;
using test_files::u;
using test_files::writeBytes;

namespace {

// Puts an environment variable back as it was when the test ends.
class SavedVariable {
public:
    // Keeps the pointer and not a copy of the name, so the name must outlive the object; the
    // callers pass string literals. Create it before the first setenv or unsetenv of that
    // variable, or the changed value is what gets restored.
    explicit SavedVariable(const char* name)
        : m_name(name)
    {
        const char* value = std::getenv(name);
        m_had = value != nullptr;
        // The text is copied because a later setenv or unsetenv may invalidate the pointer that
        // getenv returned.
        if (value)
            m_value = value;
    }
    ~SavedVariable()
    {
        // An unset variable and an empty one are different states: without the flag, a variable
        // that was unset would come back as an empty string.
        if (m_had)
            setenv(m_name, m_value.c_str(), 1);
        else
            unsetenv(m_name);
    }

private:
    const char* m_name;
    bool m_had = false;
    std::string m_value;
};

// A context over a fresh data folder; the current directory is restored after.
class AppContextTest : public testing::Test {
protected:
    void SetUp() override
    {
        m_before = fs::current_path();
        folder = freshFolder();
    }
    // The context goes first, while its folder is still in place, and only then does the process
    // leave the work folder the context made current. This also clears the process-wide instance
    // for the next test.
    void TearDown() override
    {
        context.reset();
        fs::current_path(m_before);
    }
    // WorkPath takes effect while the context is built, so a test that needs it writes setting.cfg
    // before calling this. The reference is valid until context is reset, at the latest in
    // TearDown.
    AppContext& open()
    {
        context = std::make_unique<AppContext>(u(folder), UString("test"));
        return *context;
    }

    fs::path folder;
    std::unique_ptr<AppContext> context;

private:
    fs::path m_before;
};

} // namespace

TEST_F(AppContextTest, SettingsLinesAreParsedFirstLineWinning)
{
    // One line for each parsing rule. The byte order mark must not become part of the key "a"; " #
    // one" is cut from the value, yet a '#' at the start of a line belongs to the key "#b";
    // "c=x=y" splits at its first '='; "a=3" loses to the earlier "a = 1"; "junk" has no '=' and
    // gives no key.
    writeBytes(folder / "setting.cfg",
               "\xEF\xBB\xBF" "a = 1 # one\r\n#b=2\r\nc=x=y\r\na=3\r\njunk\r\nk=\r\n  spaced key\t=\tvalue  \n");
    AppContext& ctx = open();
    const struct {
        const char* key;
        const char* value;   // null: absent
    } cases[] = {
        {"a", "1"}, {"#b", "2"}, {"c", "x=y"}, {"junk", nullptr}, {"k", ""}, {"spaced key", "value"}, {"missing", nullptr},
    };
    for (const auto& c : cases) {
        const UValue value = ctx.getSetting(UString(c.key));
        // A key with nothing after '=' reads as an empty String, while a missing key reads as
        // Null, so the kind is checked as well as the text.
        if (!c.value) {
            EXPECT_EQ(value.kind(), UValue::Null) << c.key;
        } else {
            EXPECT_EQ(value.kind(), UValue::String) << c.key;
            EXPECT_STREQ(value.toString().c_str(), c.value) << c.key;
        }
    }
}

TEST_F(AppContextTest, WritingRewritesTheWholeFileSortedWithCrLf)
{
    writeBytes(folder / "setting.cfg", "# comment\r\nzeta=1\r\nAlpha=2 # tail\r\nbeta=3\r\nbeta=4\r\n");
    AppContext& ctx = open();
    // An empty value removes the key, and both beta lines go: if just the first went, "beta=4"
    // would come to light as the new value.
    EXPECT_TRUE(ctx.setSetting(UString("beta"), UValue(UString(""))));
    EXPECT_TRUE(ctx.setSetting(UString("mid"), UValue(int32_t(42))));
    // The rewrite keeps keys and values and nothing else: the comment line and "# tail" are gone,
    // the keys are in order, and the integer 42 is stored as its decimal text.
    EXPECT_EQ(readBytes(folder / "setting.cfg"), "Alpha=2\r\nmid=42\r\nzeta=1\r\n");
    // A Null value removes a key just as the empty string does.
    EXPECT_TRUE(ctx.setSetting(UString("zeta"), UValue()));
    EXPECT_EQ(readBytes(folder / "setting.cfg"), "Alpha=2\r\nmid=42\r\n");
}

TEST_F(AppContextTest, SettingThatWouldNotReadBackIsRefusedAndChangesNothing)
{
    writeBytes(folder / "setting.cfg", "WorkPath=/data\r\na=old\r\n");
    AppContext& ctx = open();
    // Each pair would read back as something else. A line break would start a second line, here a
    // forged WorkPath; an '=' in the key would move the split; a '#' in the value would cut it;
    // blanks at either end and a leading byte order mark would be stripped, so " a" would land on
    // "a". The last row shows that a removal is held to the same key rules.
    const struct {
        const char* key;
        const char* value;
    } refused[] = {
        {"NetworkProxy", "proxy:8080\r\nWorkPath=/elsewhere"},
        {"NetworkProxy", "proxy:8080\nWorkPath=/elsewhere"},
        {"Net\nWorkPath", "/elsewhere"},
        {"WorkPath=/elsewhere\r\nx", "1"},
        {"a=b", "1"},
        {"", "1"},
        {"color", "#fff"},
        {"color", "red # warm"},
        {" a", "new"},
        {"a\t", "new"},
        {"\xEF\xBB\xBF" "a", "new"},
        {"padded", " x"},
        {"padded", "x\t"},
        {" a", nullptr},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.key)));
        const UValue value = c.value ? UValue(UString(c.value)) : UValue();
        EXPECT_FALSE(ctx.setSetting(UString(c.key), value));
        EXPECT_FALSE(ctx.setUserSetting(UString(c.key), value, UString("u")));
    }
    EXPECT_EQ(readBytes(folder / "setting.cfg"), "WorkPath=/data\r\na=old\r\n");
    // A refusal comes before anything is written, so not even the user's settings file appears.
    EXPECT_FALSE(fs::exists(folder / "users/u/setting.cfg"));
}

TEST_F(AppContextTest, WhatTheLineFormatCarriesReadsBackAsWritten)
{
    writeBytes(folder / "setting.cfg", "a=old\r\n");
    AppContext& ctx = open();
    // The near neighbours of the refused pairs: '=' is fine in a value, '#' in a key, a blank
    // between words, and a byte order mark that does not lead the key.
    const std::pair<const char*, const char*> cases[] = {
        {"Url", "http://a/?x=1&y=2"},
        {"#b", "2"},
        {"spaced key", "two words"},
        {"k\xEF\xBB\xBF", "mark inside"},
        {"\xE4\xB8\xAD", "\xE6\x96\x87"},
    };
    for (const auto& [key, value] : cases) {
        SCOPED_TRACE(key);
        ASSERT_TRUE(ctx.setSetting(UString(key), UValue(UString(value))));
        EXPECT_STREQ(ctx.getSetting(UString(key)).toString().c_str(), value);
    }
    EXPECT_STREQ(ctx.getSetting(UString("a")).toString().c_str(), "old");
}

TEST_F(AppContextTest, KeyWithBlanksAroundItNeverChangesAnotherKey)
{
    writeBytes(folder / "setting.cfg", "a=old\r\n");
    AppContext& ctx = open();
    // If keys were trimmed instead of refused, this call would overwrite "a" and the next one, a
    // removal, would delete it.
    EXPECT_FALSE(ctx.setSetting(UString(" a"), UValue(UString("new"))));
    EXPECT_FALSE(ctx.setSetting(UString("a "), UValue()));
    EXPECT_STREQ(ctx.getSetting(UString("a")).toString().c_str(), "old");
    EXPECT_EQ(readBytes(folder / "setting.cfg"), "a=old\r\n");
}

TEST_F(AppContextTest, NulByteHidesNoKeyAndARewriteKeepsEveryLine)
{
    // The s suffix gives the string its full length; a plain literal would end at the NUL, after
    // "b". The keys already stand in sorted order, so the rewrite can be compared with the same
    // bytes plus the new last line.
    const std::string withNul = "a=1\r\nb\0junk=2\r\nc=3\r\n"s;
    writeBytes(folder / "setting.cfg", withNul);
    AppContext& ctx = open();
    EXPECT_STREQ(ctx.getSetting(UString("c")).toString().c_str(), "3");
    ASSERT_TRUE(ctx.setSetting(UString("d"), UValue(UString("4"))));
    EXPECT_EQ(readBytes(folder / "setting.cfg"), withNul + "d=4\r\n");
    EXPECT_STREQ(ctx.getSetting(UString("c")).toString().c_str(), "3");
}

TEST_F(AppContextTest, ShowFloatBarIsOnUntilTheSettingSaysFalse)
{
    AppContext& ctx = open();
    EXPECT_TRUE(ctx.isShowFloatBar());
    // The file changes under an open context and the next call sees it, so the setting is not
    // cached. The word is matched without regard to case, and any other text, such as "no" below,
    // leaves the bar on.
    writeBytes(folder / "setting.cfg", "ShowFloatBar=FALSE\r\n");
    EXPECT_FALSE(ctx.isShowFloatBar());
    writeBytes(folder / "setting.cfg", "ShowFloatBar=no\r\n");
    EXPECT_TRUE(ctx.isShowFloatBar());
}

TEST_F(AppContextTest, UserSettingsAndFoldersLiveBelowTheUserKey)
{
    AppContext& ctx = open();
    EXPECT_TRUE(ctx.setUserSetting(UString("Language"), UValue(UString("English")), UString("1a2b")));
    EXPECT_EQ(readBytes(folder / "users/1a2b/setting.cfg"), "Language=English\r\n");
    EXPECT_STREQ(ctx.getUserSetting(UString("Language"), UString("1a2b")).toString().c_str(), "English");
    EXPECT_EQ(ctx.getUserSetting(UString("Language"), UString("other")).kind(), UValue::Null);
    // The user's value must not leak into the program's own settings, just as it did not reach the
    // user "other" above.
    EXPECT_EQ(ctx.getSetting(UString("Language")).kind(), UValue::Null);

    EXPECT_STREQ(ctx.getUserPath(UString("k")).c_str(), (folder.string() + "/users/k").c_str());
    EXPECT_STREQ(ctx.getUserDataPath(UString("k")).c_str(), (folder.string() + "/users/k").c_str());
    // Asking for the temporary path also creates the folder, as the directory check after it
    // shows.
    EXPECT_STREQ(ctx.getUserTempPath(UString("k")).c_str(), (folder.string() + "/users/k/temp").c_str());
    EXPECT_TRUE(fs::is_directory(folder / "users/k/temp"));
}

TEST_F(AppContextTest, WorkPathSettingMovesTheWorkFolderAndMakesItCurrent)
{
    // The backslash is deliberate: the setting may hold one as a separator, and the context turns
    // "work\area" into "work/area".
    writeBytes(folder / "setting.cfg", "WorkPath=" + (folder / "work\\area").string() + "\r\n");
    AppContext& ctx = open();
    EXPECT_STREQ(ctx.getDataPath().c_str(), folder.c_str());
    EXPECT_STREQ(ctx.getWorkPath().c_str(), (folder / "work/area").c_str());
    EXPECT_TRUE(fs::is_directory(folder / "work/area"));
    EXPECT_EQ(fs::current_path(), folder / "work/area");
    EXPECT_STREQ(ctx.getTempPath().c_str(), (folder / "work/area/temp").c_str());
    EXPECT_TRUE(fs::is_directory(folder / "work/area/temp"));
    EXPECT_STREQ(ctx.appName.c_str(), "test");

    // The temporary folder moves with a later change of the work folder.
    ctx.setWorkPath(UString((folder / "moved").string()));
    EXPECT_STREQ(ctx.getTempPath().c_str(), (folder / "moved/temp").c_str());
    EXPECT_TRUE(fs::is_directory(folder / "moved/temp"));
}

TEST_F(AppContextTest, DefaultDataPathFollowsXdgThenHomeThenTheUserDatabase)
{
    SavedVariable dataHome("XDG_DATA_HOME");
    SavedVariable home("HOME");
    setenv("XDG_DATA_HOME", (folder / "xdg").c_str(), 1);
    EXPECT_STREQ(AppContext::getDefaultDataPath().c_str(), (folder / "xdg/Orvex").c_str());
    unsetenv("XDG_DATA_HOME");
    setenv("HOME", (folder / "home").c_str(), 1);
    EXPECT_STREQ(AppContext::getDefaultDataPath().c_str(), (folder / "home/.local/share/Orvex").c_str());
    unsetenv("HOME");
    // With both variables unset the home folder has to come from the user database. A result equal
    // to the bare suffix would mean an empty home, a path at the root of the file system.
    const std::string fallback = AppContext::getDefaultDataPath().c_str();
    EXPECT_NE(fallback, "/.local/share/Orvex");
    EXPECT_TRUE(fallback.size() > std::string("/.local/share/Orvex").size());
    // 19 is the length of "/.local/share/Orvex"; the size check before it keeps the subtraction
    // from going below zero.
    EXPECT_EQ(fallback.substr(fallback.size() - 19), "/.local/share/Orvex");
}

TEST_F(AppContextTest, OneInstanceIsCreatedForConcurrentFirstCallers)
{
    // This test does not call open(), since that context would already be the instance. Asking
    // with false never creates one, so null here also shows that earlier tests left none behind.
    ASSERT_EQ(AppContext::getInstance(false), nullptr);
    SavedVariable dataHome("XDG_DATA_HOME");
    setenv("XDG_DATA_HOME", (folder / "xdg").c_str(), 1);
    std::vector<std::thread> callers;
    std::vector<AppContext*> seen(8, nullptr);
    // Each thread writes its own element of a vector that no longer grows, so the results need no
    // lock; join makes them visible to this thread.
    for (size_t i = 0; i < seen.size(); ++i)
        callers.emplace_back([&seen, i] { seen[i] = AppContext::getInstance(true); });
    for (auto& caller : callers)
        caller.join();
    ASSERT_NE(seen[0], nullptr);
    for (AppContext* instance : seen)
        EXPECT_EQ(instance, seen[0]);
    EXPECT_STREQ(seen[0]->getDataPath().c_str(), (folder / "xdg/Orvex").c_str());
    // The caller deletes the instance, and its destruction must clear the shared pointer, or later
    // callers would be handed a dead object.
    delete seen[0];
    EXPECT_EQ(AppContext::getInstance(false), nullptr);
}

TEST_F(AppContextTest, ResourceStoreAndLocalizationWorkTogether)
{
    AppContext& ctx = open();
    EXPECT_EQ(ctx.getResourceStore(), nullptr);
    ctx.setResourceStore(UResourceStore::createFromResource(UResourceStore::MainArchiveId));
    ASSERT_NE(ctx.getResourceStore(), nullptr);
    ASSERT_TRUE(ctx.getLocalization()->setLanguage(UString("English")));
    EXPECT_STREQ(ctx.getLocalization()->translate(UString("DataChanged")).c_str(), "Data of this page is modified.");
    // Replacing the store must leave the localization reading the new one.
    ctx.setResourceStore(std::make_unique<UResourceStore>(u(folder)));
    // The new store covers an empty folder, so the text is not found and translate falls back to
    // the key itself. The English sentence here would mean that the old store is still in use.
    EXPECT_STREQ(ctx.getLocalization()->translate(UString("DataChanged")).c_str(), "DataChanged");
}

TEST_F(AppContextTest, WorkerPoolIsMadeOnceAndCanBeTakenOut)
{
    AppContext& ctx = open();
    ThreadPool* pool = ctx.getThreadPool();
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(ctx.getThreadPool(), pool);
    // Taking the pool passes its ownership to the caller, and the context makes another on the
    // next request. The last check asks just for a non-null pointer, because the new pool may get
    // the freed one's address.
    std::unique_ptr<ThreadPool> taken = ctx.takeThreadPool();
    EXPECT_EQ(taken.get(), pool);
    taken.reset();
    EXPECT_NE(ctx.getThreadPool(), nullptr);
}

TEST_F(AppContextTest, AStoppedPoolStaysAndRefusesWhatItsLastTasksPost)
{
    AppContext& ctx = open();
    ThreadPool* pool = ctx.getThreadPool();
    ASSERT_NE(pool, nullptr);
    // A queued task still runs during the stop; what it posts then is refused, not
    // handed to a new pool.
    std::atomic<int> again {-1};
    // -1 in the variable above means that the task never got as far as posting; 0 is a refusal and
    // 1 an accepted post.
    std::atomic<bool> ranAgain {false};
    std::atomic<ThreadPool*> seen {nullptr};
    // The task spins until the stop has begun, so its call to getThreadPool surely falls within
    // the stop. It uses this test's locals by reference, which holds because stopThreadPool
    // returns after the task has ended.
    ASSERT_TRUE(pool->post([&] {
        while (!pool->isStopping())
            std::this_thread::yield();
        seen = ctx.getThreadPool();
        again = seen.load()->post([&] { ranAgain = true; }) ? 1 : 0;
    }));
    ctx.stopThreadPool();
    EXPECT_EQ(seen.load(), pool);
    EXPECT_EQ(again, 0);
    EXPECT_FALSE(ranAgain);
    EXPECT_EQ(ctx.getThreadPool(), pool);
    EXPECT_FALSE(pool->post([] {}));
    // A second stop of the same pool has to be harmless.
    ctx.stopThreadPool();

    // Stopped before any was made: there is none to post to.
    std::unique_ptr<ThreadPool> taken = ctx.takeThreadPool();
    EXPECT_EQ(taken.get(), pool);
    taken.reset();
    // Unlike a pool that was merely taken out, a stop with no pool present is remembered: the next
    // request gets null and no new pool.
    ctx.stopThreadPool();
    EXPECT_EQ(ctx.getThreadPool(), nullptr);
}

TEST_F(AppContextTest, WritersKilledMidWriteLeaveAWholeFileAndTheNextWriteClearsTheirTemporaries)
{
    const size_t length = 256 * 1024;
    const std::string contentA = "blob=" + std::string(length, 'a') + "\r\n";
    const std::string contentB = "blob=" + std::string(length, 'b') + "\r\n";
    writeBytes(folder / "setting.cfg", contentA);

    // Counts names that begin with "setting.cfg.tmp"; rfind with position 0 tests the prefix
    // alone, and setting.cfg itself does not match.
    const auto leftovers = [this] {
        int count = 0;
        for (const auto& entry : fs::directory_iterator(folder))
            count += entry.path().filename().string().rfind("setting.cfg.tmp", 0) == 0;
        return count;
    };
    std::mt19937 random(12345);
    // At least a dozen kills, and more until one has left a temporary file behind.
    bool leftOne = false;
    // leftOne stays true once set, since a later writer may clear the file that an earlier one
    // left. The limit of 60 rounds ends the loop even if no kill hits the right moment.
    for (int round = 0; round < 12 || (!leftOne && round < 60); ++round) {
        SCOPED_TRACE(round);
        PlatformTestPeer writer({"orvex_settings_writer", folder.string(), "blob", std::to_string(length)});
        ASSERT_GT(writer.pid(), 0);
        // Once the writer has finished a write, kill it at a moment of our
        // choosing within the next ones, often in the middle of a write.
        std::string line;
        ASSERT_TRUE(writer.readLine(line));
        // The delay is 0 to 19999 microseconds. The fixed seed repeats the same delays in each
        // run, though the scheduling still varies.
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 20000));
        writer.kill(SIGKILL);
        const int status = writer.wait();
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped on its own";
        leftOne = leftOne || leftovers() > 0;

        const std::string content = readBytes(folder / "setting.cfg");
        // The file must be wholly one content or the other, 5 + 262144 + 2 bytes long. A mixed,
        // short or empty file means that a write became visible before it was complete.
        EXPECT_TRUE(content == contentA || content == contentB) << "size " << content.size();
    }
    AppContext& ctx = open();
    ASSERT_TRUE(ctx.setSetting(UString("after"), UValue(1)));
    EXPECT_EQ(leftovers(), 0);
}

TEST_F(AppContextTest, TwoProcessesWritingOneFileLoseNoChange)
{
    const int count = 150;
    PlatformTestPeer first({"orvex_settings_writer", folder.string(), "keys", "first", std::to_string(count)});
    // Both writers run at once, since neither is awaited until both have started. Every write
    // replaces the whole file, so a writer that read before the other's change and wrote after it
    // would drop the other's key; the 300 lookups below would show the gap.
    PlatformTestPeer second({"orvex_settings_writer", folder.string(), "keys", "second", std::to_string(count)});
    const int firstStatus = first.wait();
    const int secondStatus = second.wait();
    ASSERT_TRUE(WIFEXITED(firstStatus) && WEXITSTATUS(firstStatus) == 0);
    ASSERT_TRUE(WIFEXITED(secondStatus) && WEXITSTATUS(secondStatus) == 0);

    AppContext& ctx = open();
    for (const char* prefix : {"first", "second"}) {
        for (int i = 0; i < count; ++i) {
            const UString key(prefix + std::to_string(i));
            EXPECT_STREQ(ctx.getSetting(key).toString().c_str(), std::to_string(i).c_str()) << key.c_str();
        }
    }
}

TEST_F(AppContextTest, FileTheWriterMayNotReadIsLeftAloneAndTheWriteFails)
{
    // The writer runs as a user (nobody, when the test runs as root), for whom
    // mode 0200 makes the file unreadable; the folder is open to it.
    const std::string before = "a=1\r\nb=2\r\n";
    writeBytes(folder / "setting.cfg", before);
    fs::permissions(folder / "setting.cfg", fs::perms::owner_write);
    fs::permissions(folder, fs::perms::all);
    // Adds search permission from the folder's parent up to and including the sandbox, so the
    // other user can reach the file. The folder must lie inside the sandbox, or the loop never
    // meets its end.
    for (fs::path up = folder.parent_path(); up != test_files::sandbox().parent_path(); up = up.parent_path())
        fs::permissions(up, fs::perms::others_exec | fs::perms::group_exec, fs::perm_options::add);

    PlatformTestPeer writer({"orvex_settings_writer", folder.string(), "set-as-user", "c", "3"});
    const int status = writer.wait();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1) << "the write was not refused";

    // The test needs its own read permission back before it can compare. Had the writer taken the
    // unreadable file for an empty one, "c=3" would now stand alone in it.
    fs::permissions(folder / "setting.cfg", fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(readBytes(folder / "setting.cfg"), before);
}

TEST_F(AppContextTest, ConsoleCaptureDeliversCompleteLinesWithoutCr)
{
    AppContext& ctx = open();
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::string> lines;
    ctx.setConsoleCallback([&](const UString& line) {
        std::lock_guard<std::mutex> guard(lock);
        lines.push_back(line.c_str());
        changed.notify_all();
    });
    ASSERT_TRUE(ctx.startConsoleCapture());
    std::fputs("ab\r\ncd\nef", stdout);
    std::fflush(stdout);
    const std::string longLine(1100, 'x');
    std::fputs((longLine + "\nend\n").c_str(), stdout);
    std::fflush(stdout);
    {
        std::unique_lock<std::mutex> guard(lock);
        // Waits for the fifth line or 30 seconds, so a lost line fails the test and does not hang
        // it. The block releases the lock before the capture stops, so a callback still delivering
        // a line can finish.
        changed.wait_for(guard, std::chrono::seconds(30), [&] { return lines.size() >= 5; });
    }
    ctx.stopConsoleCapture();
    std::lock_guard<std::mutex> guard(lock);
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], "ab");
    EXPECT_EQ(lines[1], "cd");
    // 'ef' waits for its line end; 1023 bytes without one make a line of their own.
    EXPECT_EQ(lines[2], "ef" + std::string(1021, 'x'));
    // The long line is 2 + 1100 = 1102 bytes with "ef" in front; after the first 1023 of them, 79
    // are left for this line.
    EXPECT_EQ(lines[3], std::string(79, 'x'));
    EXPECT_EQ(lines[4], "end");
}

namespace {

// Standard output sent to a file for the life of the object, then given back.
class StdoutToFile {
public:
    explicit StdoutToFile(const fs::path& path)
    {
        // Text still in the buffer belongs to the old output and must leave before the descriptor
        // changes; the destructor flushes for the same reason, so that the file gets what was
        // printed during its time.
        std::fflush(stdout);
        m_saved = dup(STDOUT_FILENO);
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, STDOUT_FILENO);
        close(fd);
    }
    ~StdoutToFile()
    {
        std::fflush(stdout);
        dup2(m_saved, STDOUT_FILENO);
        close(m_saved);
    }
    // A copy would restore and close the same saved descriptor a second time.
    StdoutToFile(const StdoutToFile&) = delete;
    StdoutToFile& operator=(const StdoutToFile&) = delete;

private:
    int m_saved = -1;
};

// The lines a capture delivered, awaited by content.
class CapturedLines {
public:
    // The returned function holds a pointer to this object, so the capture must end before the
    // object goes. The tests stop the capture or destroy the context first.
    std::function<void(const UString&)> callback()
    {
        return [this](const UString& line) {
            std::lock_guard<std::mutex> guard(m_lock);
            m_lines.push_back(line.str());
            m_changed.notify_all();
        };
    }
    bool waitFor(const std::string& line)
    {
        std::unique_lock<std::mutex> guard(m_lock);
        return m_changed.wait_for(guard, std::chrono::seconds(30), [&] { return contains(line); });
    }
    bool has(const std::string& line)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return contains(line);
    }

private:
    // The caller must hold m_lock. Locking here would block for ever, because waitFor and has
    // already hold it and std::mutex is not recursive.
    bool contains(const std::string& line) const
    {
        return std::find(m_lines.begin(), m_lines.end(), line) != m_lines.end();
    }
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<std::string> m_lines;
};

} // namespace

TEST_F(AppContextTest, ProgramsStartedDuringTheCaptureWriteToTheProgramsOwnOutput)
{
    const fs::path own = folder / "own-output.txt";
    StdoutToFile redirected(own);
    AppContext& ctx = open();
    // Nothing hands ctx to UProcess, so the test first makes sure that ctx is the instance other
    // code finds.
    ASSERT_EQ(AppContext::getInstance(false), &ctx) << "another context is the program's";
    CapturedLines lines;
    ctx.setConsoleCallback(lines.callback());
    ASSERT_TRUE(ctx.startConsoleCapture());

    uptr<UProcess> child = UProcess::create();
    child->setFile(UString("/bin/sh"));
    child->setArguments(UString("-c \"echo child-line\""));
    // The child has ended before "own-line" is printed. Had its text gone into the capture, it
    // would have arrived ahead of that line, so the later has() check needs no further wait.
    ASSERT_TRUE(child->shellRun(UProcess::kWait));
    std::printf("own-line\n");
    std::fflush(stdout);
    ASSERT_TRUE(lines.waitFor("own-line"));
    ctx.stopConsoleCapture();

    EXPECT_FALSE(lines.has("child-line"));
    std::fflush(stdout);
    // This proves both directions: the child's text reached the real output, and the captured
    // "own-line" did not.
    EXPECT_EQ(readBytes(own), "child-line\n");
}

TEST_F(AppContextTest, TheContextGivesStandardOutputBackAndEndsTheCaptureWhileAChildStillWrites)
{
    const fs::path own = folder / "own-output.txt";
    StdoutToFile redirected(own);
    AppContext& ctx = open();
    CapturedLines lines;
    ctx.setConsoleCallback(lines.callback());
    ASSERT_TRUE(ctx.startConsoleCapture());
    // A program that inherits the captured output and keeps writing to it, as
    // one a console script starts with os.execute can.
    char shell[] = "/bin/sh";
    char flag[] = "-c";
    char loop[] = "while :; do echo tick; sleep 0.05; done";
    // posix_spawn takes pointers to non-const char, hence the arrays above in place of literals;
    // the null ends the list.
    char* argv[] = {shell, flag, loop, nullptr};
    pid_t pid = 0;
    // Spawned directly and not through UProcess, so the shell inherits the captured descriptor and
    // holds the pipe's write end open.
    ASSERT_EQ(posix_spawn(&pid, shell, nullptr, nullptr, argv, environ), 0);
    ASSERT_TRUE(lines.waitFor("tick"));

    // The pipe does not reach its end while the shell still holds it, so the context must end the
    // capture without waiting for that.
    context.reset();
    // Standard output is the program's own again...
    std::printf("after\n");
    std::fflush(stdout);
    EXPECT_EQ(readBytes(own), "after\n");
    // ...and the capture's end of the pipe is closed: the writer ends by it.
    int status = 0;
    // With no reader left, the shell's next echo fails or raises SIGPIPE. If the read end were
    // still open somewhere, the loop would go on and this wait would not return.
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) != 0));
}
