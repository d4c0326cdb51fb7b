/*
 * Exercises a LoggerManager through its public calls: looking loggers up by name, turning config
 * text or files into logger settings, and handing records to the background writer. Almost every
 * test makes its own manager, so loggers and counters start fresh; the last one uses the
 * process-wide instance and destroys it before and after. Records are queued first, so a test must
 * stop the writer or destroy the instance before it reads a log file. Config problems are printed
 * rather than thrown, which is why tests capture standard output around the calls.
 */
#include "LogTestSupport.h"

#include "Log.h"
#include "Logger.h"
#include "LoggerManager.h"

#include <map>
#include <regex>
#include <set>
#include <thread>

namespace {

// Lookup strips spaces, tabs, line ends and a leading UTF-8 byte order mark before it compares, so
// every spelling must give the same pointer and not a second logger.
TEST(LoggerManagerLookup, TrimmedNamesAnswerTheSameLogger)
{
    LoggerManager manager;
    ILogger* main = manager.getLogger("main");
    ASSERT_NE(main, nullptr);
    const char* spellings[] = {" main ", "\tmain\r\n", "\xEF\xBB\xBFmain", "main"};
    for (const char* name : spellings)
        EXPECT_EQ(manager.getLogger(name), main) << name;
    // A null name answers null and registers nothing, so the count below is still 1.
    EXPECT_EQ(manager.getLogger(nullptr), nullptr);
    EXPECT_EQ(manager.getLoggerCount(), 1);
    EXPECT_EQ(main->getName(), "main");
    EXPECT_TRUE(main->isEnable());
    // A logger made by lookup, with no config loaded, starts enabled at level 1 (debug) and writes
    // under "./log/".
    EXPECT_EQ(main->getLevel(), 1);
    EXPECT_EQ(main->getPath(), "./log/");
    EXPECT_EQ(manager.findLogger(" main"), nullptr);   // findLogger takes the name exactly
}

TEST(LoggerManagerConfig, ParsesSectionsKeysAndValues)
{
    // Captured to show that the comment, the unknown key, the blank line and the line with an
    // empty key are passed over without a report.
    testing::internal::CaptureStdout();
    const auto table = LoggerManager::parseConfigText(
        "# a comment\n"
        "[ net ]\n"
        "path=/var/log/x\n"
        "name = network\n"
        "level = Warning\n"
        "display=no\n"
        "outfile=FALSE\n"
        "monthdir=1\n"
        "fileline=0\n"
        "limitsize=25MB\n"
        "unknown=thing\n"
        "  \n"
        "=orphan value\n"
        "[MAIN]\n"
        "level=error\n"
        "enable=false\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    ASSERT_EQ(table.size(), 2u);
    // The table key is the trimmed section name, "net" from "[ net ]". The name key is a separate
    // setting and does not rename the entry.
    const LoggerConfig& net = table.at("net");
    EXPECT_EQ(net.key, "net");
    EXPECT_EQ(net.name, "network");
    EXPECT_EQ(net.path, "/var/log/x");
    EXPECT_EQ(net.level, 3);
    // "no" is not a word that switches off, so display stays on, while "FALSE" and "0" below do
    // switch off.
    EXPECT_TRUE(net.display);
    EXPECT_FALSE(net.outfile);
    EXPECT_TRUE(net.monthdir);
    EXPECT_FALSE(net.fileline);
    // The leading digits are read and the unit after them is ignored: "25MB" gives 25.
    EXPECT_EQ(net.limitSizeMB, 25);
    EXPECT_TRUE(net.enable);
    // The main section is stored as "Main" whatever its case in the text, here "[MAIN]". Other
    // section names keep their case.
    const LoggerConfig& main = table.at("Main");
    EXPECT_EQ(main.level, 4);
    EXPECT_FALSE(main.enable);
    // A key the section does not set keeps its default.
    EXPECT_EQ(main.path, "./log/");
}

TEST(LoggerManagerConfig, LevelAndSwitchWords)
{
    // Level words are matched without regard to case, and several words may share a number, such
    // as "warn" and "warning" for 3.
    const std::pair<const char*, int> levels[] = {
        {"trace", 0}, {"ALL", 0}, {"debug", 1}, {"Info", 2}, {"warn", 3}, {"warning", 3},
        {"error", 4}, {"fatal", 5}, {"verbose", 2}, {"", 2},
    };
    for (const auto& [word, level] : levels) {
        // The first level line sets 2, so the second must replace it: "trace" ends at 0. An
        // unknown or empty word ends at 2.
        const auto table = LoggerManager::parseConfigText(std::string("[a]\nlevel=info\nlevel=") + word);
        EXPECT_EQ(table.at("a").level, level) << word;
    }
    // Of these words only "false", in either case, and "0" switch off. Everything else, the empty
    // value included, leaves the switch on.
    const std::pair<const char*, bool> switches[] = {
        {"FALSE", false}, {"false", false}, {"0", false}, {"no", true}, {"off", true}, {"true", true}, {"", true},
    };
    for (const auto& [word, on] : switches) {
        const auto table = LoggerManager::parseConfigText(std::string("[a]\ndisplay=") + word);
        EXPECT_EQ(table.at("a").display, on) << word;
    }
    // Reading stops at the first character that is not a digit, so "12abc" gives 12, and a value
    // with no leading digits gives 0.
    const std::pair<const char*, int> limits[] = {{"7", 7}, {"12abc", 12}, {"x", 0}, {"", 0}};
    for (const auto& [text, limit] : limits) {
        const auto table = LoggerManager::parseConfigText(std::string("[a]\nlimitsize=") + text);
        EXPECT_EQ(table.at("a").limitSizeMB, limit) << text;
    }
}

TEST(LoggerManagerConfig, ProblemsAreReportedOnStandardOutputWithTheirLine)
{
    // The parser goes on after a problem, so each case checks both the exact report and how many
    // sections still came out.
    struct Case {
        const char* text;
        size_t sections;
        const char* report;
    };
    const Case cases[] = {
        {"level=debug", 0, "configure warning: not found current logger name:[] at line:1, key=level, value=debug\n"},
        {"[A]\n\n[a]", 2, ""},
        {"[A]\nlevel=info\n[A]", 1, "configure warning: duplicate logger key:[A] at line:3\n"},
        {"[A]\r\n[A]", 1, "configure warning: duplicate logger key:[A] at line:3\n"},
        {"[main]\n[Main]", 1, "configure warning: duplicate logger key:[Main] at line:2\n"},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStdout();
        const auto table = LoggerManager::parseConfigText(c.text);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.report) << c.text;
        EXPECT_EQ(table.size(), c.sections) << c.text;
    }
}

TEST(LoggerManagerConfig, MainSectionConfiguresTheLoggerMainWithCapitalM)
{
    // Lookup is case-sensitive while the section key becomes "Main", so loading "[main]" makes a
    // second logger. The one already fetched as "main" keeps level 1, and the count is 2.
    LoggerManager manager;
    ILogger* main = manager.getLogger("main");
    EXPECT_TRUE(manager.loadConfigText("[main]\nlevel=error\n"));
    ILogger* capital = manager.findLogger("Main");
    ASSERT_NE(capital, nullptr);
    EXPECT_NE(capital, main);
    EXPECT_EQ(capital->getLevel(), 4);
    EXPECT_EQ(main->getLevel(), 1);
    EXPECT_EQ(manager.getLoggerCount(), 2);
}

TEST(LoggerManagerConfig, SameOrEmptyTextChangesNothing)
{
    LoggerManager manager;
    const char* text = "[net]\nlevel=error\n";
    EXPECT_TRUE(manager.loadConfigText(text));
    ILogger* net = manager.findLogger("net");
    ASSERT_NE(net, nullptr);
    // A level set by hand serves as a marker: if the same text were applied again, it would go
    // back to 4.
    net->setLevel(0);
    EXPECT_TRUE(manager.loadConfigText(text));
    EXPECT_EQ(net->getLevel(), 0);
    // Empty and null texts succeed but leave the settings in force, so the marker is still 0
    // afterwards.
    EXPECT_TRUE(manager.loadConfigText(""));
    EXPECT_TRUE(manager.loadConfigText(nullptr));
    EXPECT_EQ(net->getLevel(), 0);
    // A different text is applied and overrides the level set by hand.
    EXPECT_TRUE(manager.loadConfigText("[net]\nlevel=fatal\n"));
    EXPECT_EQ(net->getLevel(), 5);
}

TEST(LoggerManagerConfig, ReloadAppliesAChangedTextWhateverItsByteSum)
{
    // Each pair holds two texts of equal byte sum that configure differently.
    const struct {
        const char* first;
        const char* second;
        int netLevel;
        int dbLevel;
    } cases[] = {
        {"[net]\nlevel=error\n[db]\nlevel=debug\n", "[net]\nlevel=debug\n[db]\nlevel=error\n", 1, 4},
        {"[net]\nlevel=info\n[db]\nlevel=warn\n", "[db]\nlevel=info\n[net]\nlevel=warn\n", 3, 2},
    };
    // The first pair swaps the level words and the second swaps the section names. A check by byte
    // sum would take both texts for the same one and skip the reload: in the first pair "net"
    // would stay at 4 instead of going to 1.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.second);
        const std::string path = uniqueTestFolder() + "log.cfg";
        // The temporary stream closes at the end of the statement, so the text is on disk before
        // the manager reads it.
        std::ofstream(path, std::ios::binary) << c.first;
        LoggerManager manager;
        ASSERT_TRUE(manager.loadConfigFile(path.c_str()));
        std::ofstream(path, std::ios::binary) << c.second;
        EXPECT_TRUE(manager.reloadConfig());
        EXPECT_EQ(manager.findLogger("net")->getLevel(), c.netLevel);
        EXPECT_EQ(manager.findLogger("db")->getLevel(), c.dbLevel);
    }
}

TEST(LoggerManagerConfig, FileIsLoadedOnceAndReloadTouchesOnlyExistingLoggers)
{
    const std::string folder = uniqueTestFolder();
    const std::string path = folder + "log.cfg";
    {
        // The inner block closes the stream, and so flushes it, before the file is loaded.
        std::ofstream out(path, std::ios::binary);
        out << "[net]\nlevel=warn\n";
    }
    LoggerManager manager;
    EXPECT_FALSE(manager.reloadConfig());   // no file stored yet
    EXPECT_TRUE(manager.loadConfigFile(path.c_str()));
    ASSERT_NE(manager.findLogger("net"), nullptr);
    EXPECT_EQ(manager.findLogger("net")->getLevel(), 3);

    testing::internal::CaptureStdout();
    // A manager takes one config file. A second call is refused with both paths in the report, and
    // the first path stays in use for reloadConfig().
    EXPECT_FALSE(manager.loadConfigFile("/other.cfg"));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              " !!! !!! configure error: too many calls to Config. the old config file=" + path
                  + ", the new config file=/other.cfg !!! !!! \n");

    {
        std::ofstream out(path, std::ios::binary);
        out << "[net]\nlevel=fatal\n[db]\nlevel=info\n";
    }
    // Reload applies the new level to "net" but does not create "db", although the file now has a
    // section for it.
    EXPECT_TRUE(manager.reloadConfig());
    EXPECT_EQ(manager.findLogger("net")->getLevel(), 5);
    EXPECT_EQ(manager.findLogger("db"), nullptr);

    // With the file gone, reload fails and reports the path.
    std::filesystem::remove(path);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(manager.reloadConfig());
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              " !!! !!! load config file error. filename=" + path + " !!! !!! \n");
}

TEST(LoggerManagerConfig, WriterRereadsTheFileAtTheReloadInterval)
{
    const std::string path = uniqueTestFolder() + "log.cfg";
    {
        std::ofstream out(path, std::ios::binary);
        out << "[net]\nlevel=warn\n";
    }
    LoggerManager manager;
    ASSERT_TRUE(manager.loadConfigFile(path.c_str()));
    ILogger* net = manager.findLogger("net");
    ASSERT_NE(net, nullptr);
    // From here the test makes no load or reload call, so only the writer thread can bring in the
    // new text.
    EXPECT_TRUE(manager.setReloadInterval(1));
    {
        std::ofstream out(path, std::ios::binary);
        out << "[net]\nlevel=fatal\n";
    }
    // The reload happens on another thread, so the test polls. It ends as soon as level 5 shows
    // and waits up to 30 seconds on a slow machine; the steady clock keeps that limit independent
    // of changes to the system time.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (net->getLevel() != 5 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(net->getLevel(), 5);
}

TEST(LoggerManagerConfig, UnreadableFileIsReportedAndItsPathKept)
{
    LoggerManager manager;
    testing::internal::CaptureStdout();
    // The load fails, yet the path is stored, so the next call is refused as a second config file.
    // This report has two spaces before "load", where the one from reloadConfig() has one.
    EXPECT_FALSE(manager.loadConfigFile("/no/such/log.cfg"));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              " !!! !!!  load config file error. filename=/no/such/log.cfg !!! !!! \n");
    testing::internal::CaptureStdout();
    EXPECT_FALSE(manager.loadConfigFile("/second.cfg"));
    EXPECT_NE(testing::internal::GetCapturedStdout().find("old config file=/no/such/log.cfg"), std::string::npos);
}

TEST(LoggerManagerWriter, StopWritesEveryQueuedRecord)
{
    const std::string folder = uniqueTestFolder();
    LoggerManager manager;
    ILogger* logger = manager.getLogger("queued");
    // Set before the first record, so that nothing goes to the default "./log/".
    logger->setPath(folder.c_str());
    for (int i = 0; i < 1000; ++i)
        EXPECT_TRUE(logger->printf(1, "record %d", i));
    // Stopping empties the queue to disk before it returns. The second call answers false because
    // no writer is running any more.
    EXPECT_TRUE(manager.stopWriter());
    EXPECT_FALSE(manager.stopWriter());
    EXPECT_EQ(manager.getQueuedCount(), 0u);
    EXPECT_EQ(manager.getWriteCount(), 1000u);
    const auto lines = readLines(folder + "queued.log");
    ASSERT_EQ(lines.size(), 1000u);
    // readLines() drops only the "\n", so the "\r" of each line end is still there.
    EXPECT_TRUE(lines.back().ends_with(" DEBUG record 999 \r"));
    // The byte counter covers whole lines with their line ends, so it equals the file size.
    EXPECT_EQ(manager.getWriteBytes(), std::filesystem::file_size(folder + "queued.log"));
    // A stopped writer can be started again, but starting a running one answers false.
    EXPECT_TRUE(manager.startWriter());
    EXPECT_FALSE(manager.startWriter());
}

TEST(LoggerManagerWriter, ManyThreadsLoseNoLineAndInterleaveNone)
{
    const std::string folder = uniqueTestFolder();
    LoggerManager manager;
    ILogger* logger = manager.getLogger("threads");
    logger->setPath(folder.c_str());
    constexpr int threads = 8;
    constexpr int perThread = 2000;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        // The thread number is captured by value, because the loop changes t while earlier workers
        // are still running. It is also passed as the source line number, for the check below.
        workers.emplace_back([logger, t] {
            for (int i = 0; i < perThread; ++i)
                logger->write(2, ("thread " + std::to_string(t) + " line " + std::to_string(i)).c_str(), "w.cpp", t);
        });
    }
    // All workers are joined before the writer is stopped, so no record can arrive after the queue
    // has been emptied.
    for (auto& worker : workers)
        worker.join();
    manager.stopWriter();

    // The whole line must match, so two records mixed into one line fail here. INFO is padded to
    // five characters, hence its two spaces.
    const std::regex layout(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} INFO  \d{6} [0-9a-f]+ thread (\d) line (\d+) \(w\.cpp\):(\d) \r)");
    std::map<int, int> nextLine;   // each thread's lines arrive whole and in order
    size_t count = 0;
    for (const auto& line : readLines(folder + "threads.log")) {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(line, match, layout)) << line;
        const int thread = std::stoi(match[1]);
        // A missing map entry starts at 0, so each thread must show 0, 1, 2 and so on; a lost,
        // repeated or reordered line breaks the run.
        EXPECT_EQ(std::stoi(match[2]), nextLine[thread]++);
        // Text and source line both carry the thread number, so they differ if parts of two
        // records are joined.
        EXPECT_EQ(match[3], match[1]);
        ++count;
    }
    EXPECT_EQ(count, static_cast<size_t>(threads * perThread));
}

TEST(LoggerManagerInstance, LogMacrosWriteThroughTheMainLogger)
{
    const std::string folder = uniqueTestFolder();
    // Drops an instance left by earlier code in this process, so that "main" starts with default
    // settings.
    LoggerManager::destroyInstance();
    ILogger* main = LoggerManager::instance()->getLogger("main");
    main->setPath(folder.c_str());
    // Trace is level 0, below the default level 1, so only the two later records reach the file.
    ULOG_TRACE("dropped %d", 0);
    ULOG_DEBUG("value %d of %s", 42, "answer");
    ULOG_ERROR("failed");
    // Destroying the instance writes out what is still queued, so the file is complete when it is
    // read.
    LoggerManager::destroyInstance();
    const auto lines = readLines(folder + "main.log");
    ASSERT_EQ(lines.size(), 2u);
    // The macro adds the source file and line by itself. The line number is matched loosely
    // because it moves with every edit of this file.
    EXPECT_TRUE(std::regex_match(lines[0], std::regex(R"(.* DEBUG \d{6} [0-9a-f]+ value 42 of answer \(LoggerManagerTest\.cpp\):\d+ \r)")))
        << lines[0];
    EXPECT_TRUE(lines[1].find(" ERROR ") != std::string::npos);
    // A new manager is made on the next request.
    EXPECT_NE(LoggerManager::instance(), nullptr);
    LoggerManager::destroyInstance();
}

} // namespace
