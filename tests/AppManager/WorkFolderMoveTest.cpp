// Moving the work folder and collecting an app's logs, on real folders.
#include "CatalogueTestSupport.h"

#include "FilePlatform.h"
#include "PlatformTestPeer.h"
#include "USQLite.h"
#include "UZipFile.h"

#include <algorithm>
#include <chrono>
#include <future>
#include <map>
#include <random>
#include <set>
#include <thread>

using namespace catalogue_test;

namespace {

// A default Outcome, with called false, is what a move without an answer yields. onCaller tells an
// answer given inside the request from one that came from another thread.
struct Outcome {
    bool called = false;
    bool onCaller = false;
    UValue value;
};

class WorkFolderMove : public app_test::WorkFolderTest {
protected:
    void SetUp() override
    {
        WorkFolderTest::SetUp();
        // Some names differ only in their ending: downloads and downloads2, temp and temporary.
        // The move has to leave out whole folder names, not everything that begins with them.
        // setting.cfg stands both at the top and below users for the same reason.
        for (const char* file : {"apps/mail/client.esc", "users/ce3/setting.cfg", "downloads/x.zip", "downloads2/y",
                                 "temp/t", "temporary/z", "log/l.log", "logo.png", "setting.cfg", "exts/p/ext.esc"})
            test_files::writeBytes(work / file, file);
        // A real database, so that the copy can be opened and queried later. The handle goes at
        // the end of SetUp, before a move starts.
        uptr<USQLite> database = USQLite::create(test_files::u(work / "Orvex.db"));
        UString error;
        ASSERT_TRUE(database->exec(UString("create table t(v text)"), error));
        ASSERT_TRUE(database->exec(UString("insert into t values ('kept')"), error));
    }

    // Asks for the move and waits for its one answer.
    Outcome move(const std::string& target)
    {
        // The callback shares ownership of the promise, so an answer that comes after the timeout
        // still finds it alive. A promise takes one value only; a second answer would throw in
        // set_value.
        auto answer = std::make_shared<std::promise<Outcome>>();
        std::future<Outcome> result = answer->get_future();
        const std::thread::id caller = std::this_thread::get_id();
        manager()->asyncChangeWorkDir(UString(target), [answer, caller](const UValue& value) {
            answer->set_value({true, std::this_thread::get_id() == caller, value});
        });
        if (result.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
            ADD_FAILURE() << "no answer";
            return {};
        }
        return result.get();
    }

    // Only regular files are listed, so an empty folder in the target goes unnoticed. The folder
    // itself must exist, or the iterator throws.
    static std::set<std::string> filesBelow(const std::filesystem::path& folder)
    {
        std::set<std::string> files;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
            if (entry.is_regular_file())
                files.insert(std::filesystem::relative(entry.path(), folder).string());
        return files;
    }
};

TEST_F(WorkFolderMove, RefusalsAnswerAtOnceAndWriteNothing)
{
    test_files::writeBytes(root / "full" / "keep.txt", "x");
    test_files::writeBytes(root / "afile", "x");
    // The link makes one folder reachable under two names. root/link must be recognised as the
    // present work folder, and root/link/apps as a place inside it, which comparing the path texts
    // would not show.
    std::filesystem::create_symlink(work, root / "link");
    struct Case {
        std::string target;
        // 0 means that the target already is the work folder, also when written with blanks around
        // it, a trailing slash or through the link. -1 means that the target cannot be used:
        // empty, relative, inside the work folder, a file, or a folder that already has content.
        int code;
        // Compared letter by letter, so the spelling here has to stay the same as in the manager.
        const char* key;
    };
    const std::vector<Case> cases = {
        {"", -1, "InvalidWorkingDirecotySetting"},
        {" \t ", -1, "InvalidWorkingDirecotySetting"},
        {"relative/folder", -1, "InvalidWorkingDirecotySetting"},
        {" " + work.string() + " ", 0, "WdNotChangeToMig"},
        {work.string() + "/", 0, "WdNotChangeToMig"},
        {(root / "link").string(), 0, "WdNotChangeToMig"},
        {(work / "inner").string(), -1, "InvalidWorkingDirecotySetting"},
        {(root / "link" / "apps").string(), -1, "InvalidWorkingDirecotySetting"},
        {(root / "full").string(), -1, "InvalidWorkingDirecotySetting"},
        {(root / "afile").string(), -1, "InvalidWorkingDirecotySetting"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        const Outcome outcome = move(c.target);
        // A refusal is given before the work goes to another thread, so the callback runs inside
        // the request itself.
        EXPECT_TRUE(outcome.onCaller);
        EXPECT_EQ(outcome.value.kind(), UValue::Error);
        EXPECT_EQ(outcome.value.toInt(), c.code);
        EXPECT_EQ(outcome.value.errorMessage(), c.key);
    }
    // Even a refused target must not have been created, and no case may have touched the setting.
    EXPECT_FALSE(std::filesystem::exists(work / "inner"));
    EXPECT_EQ(AppContext::getInstance(true)->getSetting(UString("WorkPath")).kind(), UValue::Null);
}

TEST_F(WorkFolderMove, TheContentIsCopiedButTheRunningStateStaysBehind)
{
    // Neither new nor place exists yet; the move has to make both levels.
    const std::filesystem::path target = root / "new" / "place";
    const Outcome outcome = move(target.string());
    EXPECT_FALSE(outcome.onCaller);
    EXPECT_EQ(outcome.value.kind(), UValue::Null);
    // Of the ten seeded files four stay behind: the top setting.cfg, downloads/x.zip, temp/t and
    // log/l.log. The other six and the database make the seven expected names.
    // users/ce3/setting.cfg is copied, as only the top one is left out.
    EXPECT_EQ(filesBelow(target), (std::set<std::string> {"apps/mail/client.esc", "users/ce3/setting.cfg",
                                                           "downloads2/y", "temporary/z", "logo.png",
                                                           "exts/p/ext.esc", "Orvex.db"}));
    uptr<USQLite> copy = USQLite::create(test_files::u(target / "Orvex.db"));
    UString error;
    USQLiteQuery query = copy->query(UString("select v from t"), error);
    ASSERT_TRUE(query.isValid()) << error;
    EXPECT_EQ(query.getString(UString("v")), "kept");
    EXPECT_EQ(AppContext::getInstance(true)->getSetting(UString("WorkPath")).toString(), UString(target.string()));
    // The running program keeps its folder; the old one is whole.
    EXPECT_EQ(AppContext::getInstance(true)->getWorkPath(), test_files::u(work));
    EXPECT_TRUE(std::filesystem::exists(work / "apps/mail/client.esc"));

    // An empty existing folder is taken as it is.
    std::filesystem::create_directories(root / "empty");
    EXPECT_EQ(move((root / "empty").string()).value.kind(), UValue::Null);
    EXPECT_TRUE(std::filesystem::exists(root / "empty" / "logo.png"));
}

TEST_F(WorkFolderMove, AFolderThatCannotBeMadeOrFilledFails)
{
    test_files::writeBytes(root / "blocker", "x");
    // blocker is a file, so no folder can be made below it. The target passes the first check and
    // fails when it is to be created.
    Outcome outcome = move((root / "blocker" / "below").string());
    EXPECT_EQ(outcome.value.toInt(), -1);
    EXPECT_EQ(outcome.value.errorMessage(), "CreateFileFail");

    // A file that cannot be copied (a folder stands at its place in the target, made
    // after the check) fails the move: "WorkPath" stays unwritten.
    const std::filesystem::path target = root / "target";
    // doChangeWorkDir is called directly because asyncChangeWorkDir refuses a folder with content,
    // and this one has to hold something in the way before the copy starts.
    std::promise<UValue> answer;
    std::filesystem::create_directories(target / "logo.png" / "in-the-way");
    manager()->doChangeWorkDir(test_files::u(work), test_files::u(target),
                               [&answer](const UValue& value) { answer.set_value(value); });
    const UValue failed = answer.get_future().get();
    EXPECT_EQ(failed.toInt(), -1);
    EXPECT_EQ(failed.errorMessage(), "FileCopyFail");
}

class LogCollection : public app_test::WorkFolderTest {
protected:
    // An archive that cannot be opened gives an empty set, so the comparison with the expected
    // names fails and the test goes on.
    static std::set<std::string> entries(const std::filesystem::path& archive)
    {
        std::set<std::string> names;
        uptr<UZipFile> zip = UZipFile::create();
        if (!zip->openFile(test_files::u(archive)))
            return names;
        for (int i = 0; i < zip->getEntryCount(); ++i)
            names.insert(zip->getEntryName(i).str());
        return names;
    }
    // A missing entry, an empty one and an unreadable archive all give an empty string. Searches
    // for forbidden text would then succeed by themselves, so the test also looks for a line that
    // has to be there.
    static std::string entry(const std::filesystem::path& archive, const char* name)
    {
        uptr<UZipFile> zip = UZipFile::create();
        std::unique_ptr<char[]> bytes;
        if (!zip->openFile(test_files::u(archive)))
            return std::string();
        const int size = zip->readEntryByName(UString(name), bytes);
        return size > 0 ? std::string(bytes.get(), size) : std::string();
    }
    // Lists what remains in temp/log, where a collection puts its files together before packing. A
    // folder that was never made counts as nothing left.
    std::vector<std::string> stagingLeft() const
    {
        std::vector<std::string> left;
        const std::filesystem::path folder = work / "temp" / "log";
        if (std::filesystem::exists(folder))
            for (const auto& child : std::filesystem::directory_iterator(folder))
                left.push_back(child.path().filename().string());
        return left;
    }
};

TEST_F(LogCollection, TheAppsFilesAndTheSettingsWithoutTheLoginArePacked)
{
    AppContext* context = AppContext::getInstance(true);
    // Both values contain "secret" and both keys contain "Login", so two searches further down
    // cover keys and values alike. Language is the control: it shows that the settings were packed
    // at all.
    ASSERT_TRUE(context->setSetting(UString("LoginString"), UValue("user-secret")));
    ASSERT_TRUE(context->setSetting(UString("LoginShaString"), UValue("digest-secret")));
    ASSERT_TRUE(context->setSetting(UString("Language"), UValue("English")));
    for (const char* file : {"log/main.log", "apps/mail/app.esc", "apps/mail/client.esc", "apps/mail/app.log"})
        test_files::writeBytes(work / file, file);
    // A leftover of an interrupted run with the same name is never mixed in.
    test_files::writeBytes(work / "temp" / "log" / "report" / "stale.txt", "old");

    struct Case {
        std::string archive;
        std::string appId;
        std::set<std::string> expected;
    };
    // The first two archives share the base name of the stale folder, with and without the ending.
    // An unknown app adds nothing to the two common files, and neither does an id that climbs out
    // of the apps folder with "..".
    const std::vector<Case> cases = {
        {"report.zip", "mail",
         {"setting.cfg", "main.log", "mail/app.esc", "mail/client.esc", "mail/app.log"}},
        {"report", "mail", {"setting.cfg", "main.log", "mail/app.esc", "mail/client.esc", "mail/app.log"}},
        {"other.zip", "absent", {"setting.cfg", "main.log"}},
        {"climb.zip", "../mail", {"setting.cfg", "main.log"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.archive + " " + c.appId);
        const std::filesystem::path archive = root / c.archive;
        EXPECT_TRUE(manager()->doCollectLogs(test_files::u(archive), UString(c.appId)));
        EXPECT_EQ(entries(archive), c.expected);
        const std::string settings = entry(archive, "setting.cfg");
        EXPECT_NE(settings.find("Language=English"), std::string::npos) << settings;
        EXPECT_EQ(settings.find("secret"), std::string::npos) << settings;
        EXPECT_EQ(settings.find("Login"), std::string::npos) << settings;
        // Each collection removes its own staging folder but leaves the older one alone, so
        // "report" is the only name after every case.
        EXPECT_EQ(stagingLeft(), (std::vector<std::string> {"report"}));
    }
    // The entry drops the leading "apps/", while the bytes are the full path that was written into
    // the file above. This ties the entry to the right source.
    EXPECT_EQ(entry(root / "report.zip", "mail/app.log"), "apps/mail/app.log");
}

TEST_F(LogCollection, AnArchiveThatCannotBeWrittenFailsAndLeavesNoStaging)
{
    // A folder already stands where the archive should be written; in the second call the parent
    // folders are missing. No leftover is seeded here, so the staging list has to be empty after
    // both failures.
    std::filesystem::create_directories(root / "taken.zip");
    EXPECT_FALSE(manager()->doCollectLogs(test_files::u(root / "taken.zip"), UString("mail")));
    EXPECT_FALSE(manager()->doCollectLogs(test_files::u(root / "missing" / "folder" / "x.zip"), UString("mail")));
    EXPECT_TRUE(stagingLeft().empty());
}

} // namespace

namespace {

// The files below a folder with their contents, by their path inside it.
std::map<std::string, std::string> contentsBelow(const std::filesystem::path& folder)
{
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
            files[std::filesystem::relative(entry.path(), folder).string()] = test_files::readBytes(entry.path());
    return files;
}

} // namespace

TEST(WorkFolderMoveKilled, AMoveCutShortIsTakenUpByTheNextMoveToTheSameFolder)
{
    // A work folder of a few megabytes, moved by a second program killed at random
    // moments of the copy; the next move to the same folder completes the move.
    const std::filesystem::path root = test_files::freshFolder();
    const std::filesystem::path work = root / "work";
    std::map<std::string, std::string> expected;
    // Twelve folders with ten files each. Size and letter depend on the number: file 27 is 32795
    // bytes of 'b'. A file that is cut off or stored under another's name therefore differs from
    // what is expected.
    for (int i = 0; i < 120; ++i) {
        const std::string file = "apps/app" + std::to_string(i % 12) + "/file" + std::to_string(i) + ".bin";
        expected[file] = std::string(32 * 1024 + i, static_cast<char>('a' + i % 26));
        test_files::writeBytes(work / file, expected[file]);
    }
    // Not entered in expected, so it would show up as an extra file if the move took the temp
    // folder along.
    test_files::writeBytes(work / "temp" / "stays.bin", "behind");
    // Reads the file itself, since the setting is written by another program. "WorkPath=" has nine
    // characters: in "WorkPath=/x\r" the match is at 0 and '\r' at 11, so 11 - 0 - 9 = 2
    // characters, "/x", are cut out. No file or no such key gives an empty string.
    const auto workPathSetting = [&work] {
        std::string settings;
        FilePlatform::readWhole((work / "setting.cfg").string(), settings);
        const size_t at = settings.find("WorkPath=");
        return at == std::string::npos ? std::string() : settings.substr(at + 9, settings.find('\r', at) - at - 9);
    };
    // How long a whole move takes here, to kill within it.
    const auto started = std::chrono::steady_clock::now();
    {
        PlatformTestPeer whole({"orvex_store_writer", work.string(), "move", (root / "measure").string()});
        ASSERT_EQ(whole.exitCode(), 0);
    }
    const auto span = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);
    // The measured move has recorded its own target. Without this removal the first round would
    // find that path where it expects none.
    std::filesystem::remove(work / "setting.cfg");

    // The fixed seed repeats the same draws, but the moments of the kills still shift with the
    // measured span and the load of the machine.
    std::mt19937 random(77);
    int cutShort = 0;
    for (int round = 0; round < 24; ++round) {
        SCOPED_TRACE(round);
        const std::filesystem::path target = root / ("moved" + std::to_string(round));
        PlatformTestPeer mover({"orvex_store_writer", work.string(), "move", target.string()});
        std::string line;
        // The delay counts from the first line of the program, not from its launch. With a span of
        // 40000 microseconds it lies between 0 and 39999; the lower bound of 1 keeps the remainder
        // from dividing by zero.
        ASSERT_TRUE(mover.readLine(line));
        std::this_thread::sleep_for(std::chrono::microseconds(random() % std::max<long>(1, span.count())));
        // SIGKILL cannot be caught, so the program gets no chance to tidy up. Waiting for its end
        // makes sure that nothing writes any more when the folders are read.
        mover.kill(SIGKILL);
        mover.wait();
        // The data is safe: the old folder is whole, and in use until the copy is.
        EXPECT_EQ(contentsBelow(work / "apps").size(), 120u);
        // The path is recorded only after the copy is complete. If it is there, the move won the
        // race and there is nothing to take up; otherwise the setting has to be empty, never half
        // written.
        const std::string recorded = workPathSetting();
        if (recorded == target.string()) {
            std::filesystem::remove(work / "setting.cfg");
            continue;
        }
        EXPECT_EQ(recorded, "");
        std::error_code error;
        // Counts only kills that left something in the target. One that struck before the first
        // entry was made would test an ordinary move.
        cutShort += std::filesystem::exists(target, error) && !std::filesystem::is_empty(target, error);
        // The target may now have content, which normally leads to a refusal. The move has to
        // recognise its own unfinished work and go on with it.
        PlatformTestPeer retry({"orvex_store_writer", work.string(), "move", target.string()});
        ASSERT_TRUE(retry.readLine(line));
        std::string refusal;
        retry.readLine(refusal);
        ASSERT_EQ(retry.exitCode(), 0) << refusal;
        EXPECT_EQ(workPathSetting(), target.string());
        // Everything the move copies, whole, and nothing more.
        const std::map<std::string, std::string> moved = contentsBelow(target);
        // The maps are compared inside EXPECT_TRUE so that a failure does not print megabytes of
        // content. The message names files that are extra or differ; missing ones show only in the
        // count. Anything the move puts into the target to mark it as unfinished has to be gone by
        // now.
        EXPECT_TRUE(moved == expected) << moved.size() << " files" << [&] {
            std::string extra;
            for (const auto& [file, bytes] : moved)
                if (!expected.count(file) || expected.at(file) != bytes)
                    extra += " " + file;
            return extra;
        }();
        // The next round uses a new target and again expects no recorded path.
        std::filesystem::remove(work / "setting.cfg");
    }
    // Without this check the test would also pass if every kill came before or after the copy and
    // no move was ever taken up.
    EXPECT_GT(cutShort, 0) << "no kill met the copy";
}
