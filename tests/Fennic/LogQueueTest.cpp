/*
 * Checks the queue between logging threads and the writer, first alone and then inside the logger
 * manager. Records are pushed, taken out in batches and compared for content and order. Much
 * depends on whether a writer is attached: with one, a full queue makes the caller wait; without
 * one, it refuses the record and the manager's caller writes the queue out itself. The manager
 * tests read the log file only after stopWriter, which empties the queue first.
 */
#include "LogTestSupport.h"

#include "ILogger.h"
#include "LogQueue.h"
#include "LoggerManager.h"

#include "Eventually.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <regex>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

// The record only points to the text, so the string must live until push returns.
LogRecord recordOf(const std::string& text, int level = 1)
{
    LogRecord record;
    record.level = level;
    record.text = text.data();
    record.length = static_cast<int>(text.size());
    return record;
}

// Copies the texts out, so they stay usable after the batch is filled again.
std::vector<std::string> textsOf(const LogQueue::Batch& batch)
{
    std::vector<std::string> texts;
    batch.forEach([&texts](const LogRecord& record) { texts.emplace_back(record.text, size_t(record.length)); });
    return texts;
}

} // namespace

TEST(LogQueue, RecordsComeOutWholeAndInOrder)
{
    LogQueue queue(64 * 1024);
    queue.attachWriter();
    // The empty text and the one of 4095 bytes, the longest a log line can be, cover both ends of
    // the range.
    const std::string texts[] = {"", "a", "two words", std::string(4095, 'z'), "last"};
    for (const auto& text : texts)
        ASSERT_TRUE(queue.push(recordOf(text, 3), true));
    EXPECT_EQ(queue.queuedCount(), std::size(texts));
    LogQueue::Batch batch;
    ASSERT_TRUE(queue.take(batch));
    EXPECT_EQ(queue.queuedCount(), 0u);
    EXPECT_EQ(textsOf(batch), std::vector<std::string>(std::begin(texts), std::end(texts)));
    batch.forEach([](const LogRecord& record) { EXPECT_EQ(record.level, 3); });
    // Taking from an empty queue gives false and also clears the batch, so the earlier records are
    // not seen twice.
    EXPECT_FALSE(queue.take(batch));
    EXPECT_TRUE(batch.empty());
}

TEST(LogQueue, AFullQueueMakesTheCallerWaitUntilTheWriterTakesItAndDropsNothing)
{
    // Records of 32 + 40 bytes: 56 fit in 4096 bytes, and the logging thread has to
    // wait for room several times.
    LogQueue queue(4096);
    queue.attachWriter();
    constexpr int total = 400;
    // Whole records only: 4096 / 72 is 56, and the 64 bytes left over are too few for another one.
    constexpr uint64_t fit = 4096 / 72;
    const auto textOf = [](int i) {
        char text[41];
        // The number is padded to three digits, so every text below 1000 has the same length and
        // the count of 56 holds for each filling.
        std::snprintf(text, sizeof text, "line %03d of forty characters, no less..", i);
        return std::string(text);
    };
    std::atomic<int> pushed{0};
    std::thread logging([&] {
        for (int i = 0; i < total; ++i) {
            ASSERT_TRUE(queue.push(recordOf(textOf(i)), true));
            // Counted only after push has returned, so the number stays at 56 while the next push
            // is waiting.
            ++pushed;
        }
    });
    ASSERT_TRUE(eventually([&] { return pushed.load() == int(fit); }));
    // Nothing more goes in before the writer takes what is there.
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(pushed.load(), int(fit));
    EXPECT_EQ(queue.queuedCount(), fit);

    std::vector<std::string> received;
    LogQueue::Batch batch;
    // This never turns false, so the wait below ends through new work or its 10 ms limit, not
    // through a shutdown.
    const std::atomic<bool> running{true};
    while (received.size() < size_t(total)) {
        if (queue.take(batch)) {
            EXPECT_LE(batch.count(), fit);
            for (auto& text : textsOf(batch))
                received.push_back(std::move(text));
        } else {
            queue.waitForWork(10ms, running);
        }
    }
    logging.join();
    for (int i = 0; i < total; ++i)
        ASSERT_EQ(received[size_t(i)], textOf(i));
}

TEST(LogQueue, WithoutAWriterAFullQueueRefusesInsteadOfWaiting)
{
    LogQueue queue(1024);
    int accepted = 0;
    // Waiting is allowed here, but with no writer attached nobody would make room, so push returns
    // false once the queue is full. That refusal is what ends the loop.
    while (queue.push(recordOf(std::string(100, 'x')), true))
        ++accepted;
    EXPECT_GT(accepted, 0);
    EXPECT_EQ(queue.queuedCount(), uint64_t(accepted));
    // The writer itself never waits: its records go beyond the bound.
    EXPECT_TRUE(queue.push(recordOf(std::string(100, 'w')), false));
    LogQueue::Batch batch;
    ASSERT_TRUE(queue.take(batch));
    // The additional record is the one pushed with waiting not allowed; it was accepted although
    // the queue was already full, and it comes out last.
    EXPECT_EQ(batch.count(), size_t(accepted) + 1);
    EXPECT_EQ(textsOf(batch).back(), std::string(100, 'w'));
}

TEST(LoggerManagerQueue, AFloodFromManyThreadsReachesTheFileWholeAndInOrder)
{
    // Far more than the queue holds: the threads wait for the writer, and lose nothing.
    const std::string folder = uniqueTestFolder();
    LoggerManager manager;
    ILogger* logger = manager.getLogger("flood");
    logger->setPath(folder.c_str());
    constexpr int threads = 8;
    constexpr int perThread = 12000;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        // The thread number is captured by value, since the loop changes it while the threads run.
        workers.emplace_back([logger, t] {
            for (int i = 0; i < perThread; ++i)
                logger->printf(2, "thread %d line %d %s", t, i, "padding to make the line a little longer");
        });
    }
    for (auto& worker : workers)
        worker.join();
    // Stopping the writer has to write out what is still queued; the counts and the file are
    // compared right after it.
    manager.stopWriter();
    EXPECT_EQ(manager.getQueuedCount(), 0u);
    EXPECT_EQ(manager.getWriteCount(), uint64_t(threads) * perThread);
    // Holds the next line number expected from each thread. The threads may mix in any order, but
    // the lines of one thread must come as 0, 1, 2 without a gap.
    int next[threads] = {};
    size_t lines = 0;
    // The pattern ends in "\r" because the lines in the file end with CR LF and only the line feed
    // is gone here.
    const std::regex layout(R"(.* INFO  thread (\d) line (\d+) padding to make the line a little longer \r)");
    for (const auto& line : readLines(folder + "flood.log")) {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(line, match, layout)) << line;
        const int thread = std::stoi(match[1]);
        ASSERT_EQ(std::stoi(match[2]), next[thread]++);
        ++lines;
    }
    EXPECT_EQ(lines, size_t(threads) * perThread);
}

TEST(LoggerManagerQueue, WithTheWriterStoppedTheCallerWritesAFullQueueItself)
{
    const std::string folder = uniqueTestFolder();
    LoggerManager manager;
    ILogger* logger = manager.getLogger("stopped");
    logger->setPath(folder.c_str());
    // The writer is stopped before the first message, so every line below is logged with no thread
    // emptying the queue.
    ASSERT_TRUE(manager.stopWriter());
    // More than the queue holds: with nobody to wait for, logging must not block.
    constexpr int total = 30000;
    for (int i = 0; i < total; ++i)
        ASSERT_TRUE(logger->printf(1, "line %d of a writer that was stopped", i));
    // Some lines must have been written during the loop, by the logging thread itself, while those
    // after the last such write may still be queued.
    EXPECT_GT(manager.getWriteCount(), 0u);
    EXPECT_LT(manager.getQueuedCount(), uint64_t(total));
    // The rest is written once a writer runs again.
    ASSERT_TRUE(manager.startWriter());
    // This second stop writes the remaining lines. The file must then hold all 30000 in their
    // order, across those written by the caller and those written by the writer.
    ASSERT_TRUE(manager.stopWriter());
    const auto lines = readLines(folder + "stopped.log");
    ASSERT_EQ(lines.size(), size_t(total));
    for (int i = 0; i < total; ++i)
        ASSERT_TRUE(lines[size_t(i)].ends_with(" DEBUG line " + std::to_string(i) + " of a writer that was stopped \r"))
            << lines[size_t(i)];
}
