/*
 * Checks what a Logger puts on disk: the layout of a line, which records are accepted, and when a
 * log file is finished and renamed. The fixture gives each test its own folder, manager and
 * hand-moved clock, so names and contents can be compared exactly. Tests write records, flush, and
 * then read the files back. A finished file is named after the logger, a minute, the process id
 * and a three-digit number, while the current one keeps the plain name.
 */
#include "LogTestSupport.h"

#include "LogRecord.h"
#include "Logger.h"
#include "LoggerManager.h"

#include <ctime>
#include <regex>

namespace {

// Times are milliseconds since the epoch. The LL suffix makes the product 64 bits wide, as it does
// not fit in 32.
constexpr int64_t oct17At0948 = 1729158483LL * 1000 + 512;   // 2024-10-17 09:48:03.512 UTC
constexpr int64_t oct17Late = 1729209599LL * 1000;           // 2024-10-17 23:59:59.000 UTC
// Only two seconds after oct17Late but on the next day, so a roll-over between the two can come
// only from the date.
constexpr int64_t oct18Early = 1729209601LL * 1000;          // 2024-10-18 00:00:01.000 UTC

// A logger of its own manager writing synchronously into a fresh folder, with a clock
// the test moves by hand. Local time is UTC so that the expected lines are fixed.
class LoggerFixture : public testing::Test {
protected:
    void SetUp() override
    {
        // The zone has to be in place before the logger turns a time into text; tzset() makes the
        // C library take up the new value.
        setenv("TZ", "UTC", 1);
        tzset();
        folder = uniqueTestFolder();
        // With the flag on, a record is handled inside the write call. Tests that look at the disk
        // or at isOutFile() straight after a write depend on this.
        manager.setFlag(true);
        logger = static_cast<Logger*>(manager.getLogger("main"));
        logger->setPath(folder.c_str());
        // The lambda reads the member at each call, so assigning to now moves the logger's clock.
        logger->setTimeSource([this] { return now; });
    }

    std::string mainLog() const { return folder + "main.log"; }
    // Process id in the form used both in log lines and in the names of finished files.
    std::string pid() const { return LoggerManager::currentProcessIdText(); }

    LoggerManager manager;
    // Obtained from the manager and never deleted here.
    Logger* logger = nullptr;
    std::string folder;
    int64_t now = oct17At0948;
};

TEST_F(LoggerFixture, LineCarriesTimeLevelProcessThreadTextSourceAndLine)
{
    ASSERT_TRUE(logger->write(1, "started", "C:\\build\\core\\Widget.cpp", 42));
    logger->flush();
    // The thread id differs from run to run, so it is matched as any hexadecimal number. Of the
    // source path only "Widget.cpp" remains.
    const std::regex layout("2024-10-17 09:48:03\\.512 DEBUG " + pid() + " [0-9a-f]+ started \\(Widget\\.cpp\\):42 \r\n");
    EXPECT_TRUE(std::regex_match(readWhole(mainLog()), layout)) << readWhole(mainLog());
}

TEST_F(LoggerFixture, SourceBaseNameIsThePartAfterTheLastSlashOfEitherKind)
{
    // The cut is at the last slash of either kind: "dir\mixed/x.cpp" gives "x.cpp", not
    // "mixed/x.cpp". A name without a slash stays whole.
    const std::pair<const char*, const char*> cases[] = {
        {"C:\\build\\core\\Widget.cpp", "(Widget.cpp):7 \r"},
        {"a/b/c.h", "(c.h):7 \r"},
        {"c.h", "(c.h):7 \r"},
        {"dir\\mixed/x.cpp", "(x.cpp):7 \r"},
    };
    for (const auto& [source, ending] : cases)
        logger->write(2, "x", source, 7);
    logger->flush();
    const auto lines = readLines(mainLog());
    // Has to hold before the loop, which uses the line index to pick the expected ending.
    ASSERT_EQ(lines.size(), std::size(cases));
    for (size_t i = 0; i < lines.size(); ++i)
        EXPECT_TRUE(lines[i].ends_with(cases[i].second)) << lines[i];
}

TEST_F(LoggerFixture, ShortLineWithoutSourceOrWithFileLineOff)
{
    // A missing source gives the short line: time, level and text, without process, thread or
    // source.
    logger->write(2, "no source", nullptr, 0);
    // With the switch off even a record that names its source gets the short line.
    logger->setFileLine(false);
    logger->write(3, "file line off", "a.cpp", 3);
    logger->flush();
    EXPECT_EQ(readWhole(mainLog()),
              "2024-10-17 09:48:03.512 INFO  no source \r\n"
              "2024-10-17 09:48:03.512 WARN  file line off \r\n");
}

TEST_F(LoggerFixture, EveryLevelHasItsFiveCharacterWord)
{
    // The default level 1 would drop the TRACE record and leave five lines.
    logger->setLevel(0);
    logger->setFileLine(false);
    for (int level = 0; level <= 5; ++level)
        logger->write(level, "w", nullptr, 0);
    logger->flush();
    // INFO and WARN are padded with a space, so the text starts in the same column at every level.
    const char* words[] = {"TRACE", "DEBUG", "INFO ", "WARN ", "ERROR", "FATAL"};
    const auto lines = readLines(mainLog());
    ASSERT_EQ(lines.size(), 6u);
    for (int level = 0; level <= 5; ++level)
        EXPECT_EQ(lines[level], std::string("2024-10-17 09:48:03.512 ") + words[level] + " w \r");
}

TEST_F(LoggerFixture, AcceptanceNeedsEnableAnOutputAndTheLevel)
{
    // accepted is what write() and printf() return; written tells whether the log file exists
    // afterwards. They differ for a logger that only displays.
    struct Case {
        bool enable, outfile, display;
        int loggerLevel, messageLevel;
        bool accepted, written;
    };
    // All conditions must hold together. Level 5 is refused when no output is on, and also when
    // the logger is disabled, even with both outputs on and the lowest threshold.
    const Case cases[] = {
        {true, true, false, 1, 1, true, true},
        {true, true, false, 1, 0, false, false},    // below the logger's level
        {true, false, true, 1, 1, true, false},     // display only: accepted, nothing written
        {true, false, false, 1, 5, false, false},
        {false, true, true, 0, 5, false, false},
        {true, true, false, 4, 5, true, true},
    };
    for (const Case& c : cases) {
        // Removes the file of an earlier case, so that exists() speaks for this one only. The last
        // case needs the logger to make the file again.
        std::filesystem::remove(mainLog());
        logger->setEnable(c.enable);
        logger->setOutFile(c.outfile);
        logger->setDisplay(c.display);
        logger->setLevel(c.loggerLevel);
        EXPECT_EQ(logger->write(c.messageLevel, "m", nullptr, 0), c.accepted);
        EXPECT_EQ(logger->printf(c.messageLevel, "m%d", 1), c.accepted);
        logger->flush();
        EXPECT_EQ(std::filesystem::exists(mainLog()), c.written)
            << c.enable << c.outfile << c.display << c.loggerLevel << c.messageLevel;
    }
}

TEST_F(LoggerFixture, LongLineIsCutTo4095BytesEndingWithCrLf)
{
    // The text alone is longer than a line may be, so the cut falls inside it.
    const std::string text(5000, 'x');
    logger->write(1, text.c_str(), nullptr, 0);
    logger->flush();
    const std::string written = readWhole(mainLog());
    ASSERT_EQ(written.size(), 4095u);
    // The text is shortened to make room for the line end, so bytes 4093 and 4094 are still CR LF
    // and the next record starts on its own line.
    EXPECT_EQ(written.substr(4093), "\r\n");
    EXPECT_EQ(manager.getWriteBytes(), 4095u);
}

TEST_F(LoggerFixture, PrintfFormatsNarrowAndWideTextsAsUtf8)
{
    // Narrow text is taken as UTF-8 already and passes through byte for byte.
    logger->printf(2, "n=%d %s", 5, "caf\xC3\xA9");
    logger->printf(2, L"w=%d %ls", 6, L"caf\u00e9 \U0001F600");
    // In UTF-16 the last character is a pair of two units. They must be joined into one code point
    // to give the four bytes F0 9F 98 80.
    logger->write(2, u"utf16 caf\u00e9 \U0001F600", nullptr, 0);
    logger->flush();
    EXPECT_EQ(readWhole(mainLog()),
              "2024-10-17 09:48:03.512 INFO  n=5 caf\xC3\xA9 \r\n"
              "2024-10-17 09:48:03.512 INFO  w=6 caf\xC3\xA9 \xF0\x9F\x98\x80 \r\n"
              "2024-10-17 09:48:03.512 INFO  utf16 caf\xC3\xA9 \xF0\x9F\x98\x80 \r\n");
}

TEST_F(LoggerFixture, SettersStoreWhatTheyAreGiven)
{
    // Empty and null both fall back to "./log/". Otherwise a "/" is added unless the path already
    // ends in a slash of either kind, so "C:\logs" becomes "C:\logs/" and "a\" stays as it is.
    const std::pair<const char*, const char*> paths[] = {
        {"", "./log/"}, {nullptr, "./log/"}, {"C:\\logs", "C:\\logs/"}, {"/var/x/", "/var/x/"}, {"a\\", "a\\"},
    };
    for (const auto& [given, stored] : paths) {
        logger->setPath(given);
        EXPECT_EQ(logger->getPath(), stored);
    }
    // A limit of 0 is stored as -1, while a positive limit is kept as given.
    logger->setLimitSize(0);
    EXPECT_EQ(logger->getLimitSize(), -1);
    logger->setLimitSize(7);
    EXPECT_EQ(logger->getLimitSize(), 7);
    // Empty and null names are ignored, so the logger keeps the name it had.
    logger->setName("");
    logger->setName(nullptr);
    EXPECT_EQ(logger->getName(), "main");
}

TEST_F(LoggerFixture, FirstRecordAfterMidnightFinishesThePreviousDaysFile)
{
    now = oct17Late;
    logger->write(1, "evening", nullptr, 0);
    now = oct18Early;
    logger->write(1, "morning", nullptr, 0);
    logger->flush();
    // The stamp is 23:59 of the finished day, not the time of the record that caused the
    // roll-over. Numbering starts at 000.
    const std::string archive = "main_202410172359_" + pid() + "_000.log";
    EXPECT_EQ(filesIn(folder), (std::vector<std::string>{"main.log", archive}));
    EXPECT_EQ(readWhole(folder + archive), "2024-10-17 23:59:59.000 DEBUG evening \r\n");
    EXPECT_EQ(readWhole(mainLog()), "2024-10-18 00:00:01.000 DEBUG morning \r\n");
}

TEST_F(LoggerFixture, MonthFolderHoldsFinishedFilesWhenOn)
{
    logger->setMonthDir(true);
    now = oct17Late;
    logger->write(1, "a", nullptr, 0);
    now = oct18Early;
    logger->write(1, "b", nullptr, 0);
    // The month folder follows the stamp of the finished file. No flush is needed, because the
    // move happens during the second write.
    EXPECT_TRUE(std::filesystem::exists(folder + "2024_10/main_202410172359_" + pid() + "_000.log"));
}

TEST_F(LoggerFixture, RecordAfterTheOneCrossingTheSizeLimitStartsANewFile)
{
    logger->setLimitSize(1);
    const std::string text(4000, 'y');
    int records = 0;
    // Fill until the written bytes pass 1 MB; that record still goes to the same file.
    while (manager.getWriteBytes() <= 1048576u) {
        logger->write(1, text.c_str(), nullptr, 0);
        ++records;
    }
    logger->flush();
    // Crossing the limit does not finish the file by itself; the size is acted on when the next
    // record comes.
    EXPECT_EQ(filesIn(folder), (std::vector<std::string>{"main.log"}));
    logger->write(1, "next", nullptr, 0);
    logger->flush();
    const std::string archive = "main_202410170948_" + pid() + "_000.log";
    EXPECT_EQ(filesIn(folder), (std::vector<std::string>{"main.log", archive}));
    EXPECT_EQ(readLines(folder + archive).size(), static_cast<size_t>(records));
    EXPECT_EQ(readLines(mainLog()).size(), 1u);
}

TEST_F(LoggerFixture, RollOversWithinOneMinuteNeverOverwriteAFinishedFile)
{
    logger->setLimitSize(1);
    const std::string text(4000, 'z');
    // At 260 records a file, 800 records fill three files and leave 20 in the current one.
    const int records = 800;   // a little over 3 MB: three roll-overs in the same minute
    for (int i = 0; i < records; ++i)
        logger->write(1, text.c_str(), nullptr, 0);
    logger->flush();
    const std::string stem = "main_202410170948_" + pid();
    // All three share one minute and one process id, so only the number at the end keeps them
    // apart.
    EXPECT_EQ(filesIn(folder),
              (std::vector<std::string>{"main.log", stem + "_000.log", stem + "_001.log", stem + "_002.log"}));
    size_t lines = 0;
    for (const auto& name : filesIn(folder))
        lines += readLines(folder + name).size();
    // Adding up the lines of all files shows that no record was lost in a roll-over.
    EXPECT_EQ(lines, static_cast<size_t>(records));
}

TEST_F(LoggerFixture, RestartOnTheSameDayAppendsAndNamesTheArchiveAfterTheFileTime)
{
    {
        std::ofstream earlier(mainLog(), std::ios::binary);
        earlier << "old line\r\n";
    }
    // The existing file was last written at 08:15 the same day.
    const auto fileTime = std::filesystem::file_time_type::clock::from_sys(
        std::chrono::sys_seconds(std::chrono::seconds(1729152900)));   // 2024-10-17 08:15:00 UTC
    // Set after the stream has closed, since writing to the file would change its time again.
    std::filesystem::last_write_time(mainLog(), fileTime);
    logger->write(1, "appended", nullptr, 0);
    logger->flush();
    // The existing file is from the same day, so it is continued and not replaced.
    EXPECT_EQ(readWhole(mainLog()), "old line\r\n2024-10-17 09:48:03.512 DEBUG appended \r\n");
    now = oct18Early;
    logger->write(1, "next day", nullptr, 0);
    // The stamp is 08:15, the file's time when the logger took it over, and not 09:48, when a
    // record was appended.
    EXPECT_TRUE(std::filesystem::exists(folder + "main_202410170815_" + pid() + "_000.log"));
}

TEST_F(LoggerFixture, StartOnALaterDayAppendsOnceThenRollsOver)
{
    {
        std::ofstream earlier(mainLog(), std::ios::binary);
        earlier << "yesterday\r\n";
    }
    const auto fileTime = std::filesystem::file_time_type::clock::from_sys(
        std::chrono::sys_seconds(std::chrono::seconds(1729066500)));   // 2024-10-16 08:15:00 UTC
    std::filesystem::last_write_time(mainLog(), fileTime);
    // The first record after a start goes into the existing file even though that file is from the
    // day before.
    logger->write(1, "first", nullptr, 0);
    logger->flush();
    EXPECT_EQ(filesIn(folder), (std::vector<std::string>{"main.log"}));
    // The day change takes effect with the second record: the old file is finished under its own
    // date, with the first record inside, and a new one begins.
    logger->write(1, "second", nullptr, 0);
    logger->flush();
    const std::string archive = "main_202410160815_" + pid() + "_000.log";
    EXPECT_EQ(readWhole(folder + archive), "yesterday\r\n2024-10-17 09:48:03.512 DEBUG first \r\n");
    EXPECT_EQ(readWhole(mainLog()), "2024-10-17 09:48:03.512 DEBUG second \r\n");
}

TEST_F(LoggerFixture, NewNameStartsTheFileOfThatNameAndLeavesTheOldOne)
{
    logger->write(1, "before", nullptr, 0);
    // The next record opens "other.log". The old file is not renamed as a finished one and keeps
    // its plain name.
    logger->setName("other");
    logger->write(1, "after", nullptr, 0);
    logger->flush();
    EXPECT_EQ(filesIn(folder), (std::vector<std::string>{"main.log", "other.log"}));
    EXPECT_EQ(readLines(mainLog()).size(), 1u);
    EXPECT_EQ(readLines(folder + "other.log").size(), 1u);
}

TEST_F(LoggerFixture, FolderThatCannotBeMadeDropsRecordsAndSwitchesOutfileOff)
{
    {
        // An ordinary file stands where a folder would be needed, so creating "blocker/sub" must
        // fail.
        std::ofstream blocker(folder + "blocker");
    }
    logger->setPath((folder + "blocker/sub").c_str());
    // Acceptance is decided before the folder is tried, so this record still answers true although
    // it is lost. The failure then switches file output off, and with no output left the next
    // record is refused.
    EXPECT_TRUE(logger->write(4, "lost", nullptr, 0));
    EXPECT_FALSE(logger->isOutFile());
    EXPECT_FALSE(logger->write(4, "dropped", nullptr, 0));
    EXPECT_EQ(manager.getWriteCount(), 0u);
}

TEST_F(LoggerFixture, FullDiskNeitherBlocksNorStopsTheCaller)
{
    // Writing to /dev/full fails as on a full disk. The link has the name of the log file, so the
    // logger opens it as its own.
    std::filesystem::create_symlink("/dev/full", mainLog());
    const std::string text(3000, 'f');
    for (int i = 0; i < 50; ++i)
        EXPECT_TRUE(logger->write(1, text.c_str(), nullptr, 0));
    EXPECT_TRUE(logger->flush());
    // Records are counted as handled even though the device stored none of them.
    EXPECT_EQ(manager.getWriteCount(), 50u);
}

TEST_F(LoggerFixture, MissingFolderIsCreated)
{
    // Several levels are missing at once, and the path has no slash at its end, so setPath() has
    // to add one.
    const std::string deep = folder + "a/b/c";
    logger->setPath(deep.c_str());
    logger->write(1, "x", nullptr, 0);
    logger->flush();
    EXPECT_TRUE(std::filesystem::exists(deep + "/main.log"));
}

} // namespace
