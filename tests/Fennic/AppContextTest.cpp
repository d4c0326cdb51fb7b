#include "AppContext.h"

#include "TestFiles.h"
#include "ULocalization.h"
#include "UResourceStore.h"
#include "ThreadPool.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <random>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace fs = std::filesystem;
using test_files::freshFolder;
using test_files::readBytes;
using test_files::u;
using test_files::writeBytes;

namespace {

// Puts an environment variable back as it was when the test ends.
class SavedVariable {
public:
    explicit SavedVariable(const char* name)
        : m_name(name)
    {
        const char* value = std::getenv(name);
        m_had = value != nullptr;
        if (value)
            m_value = value;
    }
    ~SavedVariable()
    {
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
    void TearDown() override
    {
        context.reset();
        fs::current_path(m_before);
    }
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
    EXPECT_TRUE(ctx.setSetting(UString("beta"), UValue(UString(""))));
    EXPECT_TRUE(ctx.setSetting(UString("mid"), UValue(int32_t(42))));
    EXPECT_EQ(readBytes(folder / "setting.cfg"), "Alpha=2\r\nmid=42\r\nzeta=1\r\n");
    EXPECT_TRUE(ctx.setSetting(UString("zeta"), UValue()));
    EXPECT_EQ(readBytes(folder / "setting.cfg"), "Alpha=2\r\nmid=42\r\n");
}

TEST_F(AppContextTest, SettingThatWouldBreakTheLineFormatIsRefusedAndChangesNothing)
{
    writeBytes(folder / "setting.cfg", "WorkPath=/data\r\n");
    AppContext& ctx = open();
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
    };
    for (const auto& c : refused)
        EXPECT_FALSE(ctx.setSetting(UString(c.key), UValue(UString(c.value)))) << c.key;
    EXPECT_EQ(readBytes(folder / "setting.cfg"), "WorkPath=/data\r\n");
    EXPECT_TRUE(ctx.setSetting(UString("Url"), UValue(UString("http://a/?x=1&y=2"))));
    EXPECT_STREQ(ctx.getSetting(UString("Url")).toString().c_str(), "http://a/?x=1&y=2");
}

TEST_F(AppContextTest, ValueWithHashIsStoredButReadUpToTheHash)
{
    AppContext& ctx = open();
    EXPECT_TRUE(ctx.setSetting(UString("color"), UValue(UString("#fff"))));
    EXPECT_EQ(readBytes(folder / "setting.cfg"), "color=#fff\r\n");
    EXPECT_STREQ(ctx.getSetting(UString("color")).toString().c_str(), "");
    EXPECT_EQ(ctx.getSetting(UString("color")).kind(), UValue::String);
}

TEST_F(AppContextTest, ShowFloatBarIsOnUntilTheSettingSaysFalse)
{
    AppContext& ctx = open();
    EXPECT_TRUE(ctx.isShowFloatBar());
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
    EXPECT_EQ(ctx.getSetting(UString("Language")).kind(), UValue::Null);

    EXPECT_STREQ(ctx.getUserPath(UString("k")).c_str(), (folder.string() + "/users/k").c_str());
    EXPECT_STREQ(ctx.getUserDataPath(UString("k")).c_str(), (folder.string() + "/users/k").c_str());
    EXPECT_STREQ(ctx.getUserTempPath(UString("k")).c_str(), (folder.string() + "/users/k/temp").c_str());
    EXPECT_TRUE(fs::is_directory(folder / "users/k/temp"));
}

TEST_F(AppContextTest, WorkPathSettingMovesTheWorkFolderAndMakesItCurrent)
{
    writeBytes(folder / "setting.cfg", "WorkPath=" + (folder / "work\\area").string() + "\r\n");
    AppContext& ctx = open();
    EXPECT_STREQ(ctx.getDataPath().c_str(), folder.c_str());
    EXPECT_STREQ(ctx.getWorkPath().c_str(), (folder / "work/area").c_str());
    EXPECT_TRUE(fs::is_directory(folder / "work/area"));
    EXPECT_EQ(fs::current_path(), folder / "work/area");
    EXPECT_STREQ(ctx.getTempPath().c_str(), (folder / "work/area/temp").c_str());
    EXPECT_TRUE(fs::is_directory(folder / "work/area/temp"));
    EXPECT_STREQ(ctx.appName.c_str(), "test");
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
    const std::string fallback = AppContext::getDefaultDataPath().c_str();
    EXPECT_NE(fallback, "/.local/share/Orvex");
    EXPECT_TRUE(fallback.size() > std::string("/.local/share/Orvex").size());
    EXPECT_EQ(fallback.substr(fallback.size() - 19), "/.local/share/Orvex");
}

TEST_F(AppContextTest, OneInstanceIsCreatedForConcurrentFirstCallers)
{
    ASSERT_EQ(AppContext::getInstance(false), nullptr);
    SavedVariable dataHome("XDG_DATA_HOME");
    setenv("XDG_DATA_HOME", (folder / "xdg").c_str(), 1);
    std::vector<std::thread> callers;
    std::vector<AppContext*> seen(8, nullptr);
    for (size_t i = 0; i < seen.size(); ++i)
        callers.emplace_back([&seen, i] { seen[i] = AppContext::getInstance(true); });
    for (auto& caller : callers)
        caller.join();
    ASSERT_NE(seen[0], nullptr);
    for (AppContext* instance : seen)
        EXPECT_EQ(instance, seen[0]);
    EXPECT_STREQ(seen[0]->getDataPath().c_str(), (folder / "xdg/Orvex").c_str());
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
    EXPECT_STREQ(ctx.getLocalization()->translate(UString("DataChanged")).c_str(), "DataChanged");
}

TEST_F(AppContextTest, WorkerPoolIsMadeOnceAndCanBeTakenOut)
{
    AppContext& ctx = open();
    ThreadPool* pool = ctx.getThreadPool();
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(ctx.getThreadPool(), pool);
    std::unique_ptr<ThreadPool> taken = ctx.takeThreadPool();
    EXPECT_EQ(taken.get(), pool);
    taken.reset();
    EXPECT_NE(ctx.getThreadPool(), nullptr);
}

TEST_F(AppContextTest, SettingsFileSurvivesAWriterKilledMidWrite)
{
    const size_t length = 256 * 1024;
    const std::string contentA = "blob=" + std::string(length, 'a') + "\r\n";
    const std::string contentB = "blob=" + std::string(length, 'b') + "\r\n";
    writeBytes(folder / "setting.cfg", contentA);
    const std::string program = std::string(ORVEX_PEER_DIR) + "/orvex_settings_writer";
    const std::string lengthText = std::to_string(length);
    std::mt19937 random(12345);

    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        const auto before = fs::last_write_time(folder / "setting.cfg");
        char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(folder.c_str()),
                        const_cast<char*>(lengthText.c_str()), nullptr};
        pid_t child = 0;
        ASSERT_EQ(posix_spawn(&child, program.c_str(), nullptr, nullptr, argv, environ), 0);
        // Wait until the writer has replaced the file at least once, then kill
        // it at a moment of our choosing, most likely in the middle of a write.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (fs::last_write_time(folder / "setting.cfg") == before && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 20000));
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped on its own";

        const std::string content = readBytes(folder / "setting.cfg");
        EXPECT_TRUE(content == contentA || content == contentB) << "size " << content.size();
    }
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
        changed.wait_for(guard, std::chrono::seconds(30), [&] { return lines.size() >= 5; });
    }
    ctx.stopConsoleCapture();
    std::lock_guard<std::mutex> guard(lock);
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], "ab");
    EXPECT_EQ(lines[1], "cd");
    // 'ef' waits for its line end; 1023 bytes without one make a line of their own.
    EXPECT_EQ(lines[2], "ef" + std::string(1021, 'x'));
    EXPECT_EQ(lines[3], std::string(79, 'x'));
    EXPECT_EQ(lines[4], "end");
}
