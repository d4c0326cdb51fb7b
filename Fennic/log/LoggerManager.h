#pragma once

#include "ILogManager.h"
#include "LogQueue.h"
#include "LoggerConfig.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class ILogger;
class Logger;
struct LogRecord;

// The process's registry of loggers. It creates loggers by name, applies configuration
// texts to them and runs the writer thread that drains the queue of their records.
class LoggerManager : public ILogManager {
public:
    LoggerManager();
    ~LoggerManager() override;

    // The process-wide manager, created on first use; `destroyInstance` stops its writer,
    // deletes it and clears the pointer, so that a later request creates a new one.
    static LoggerManager* instance();
    static void destroyInstance();
    // The end of the program: the writer drains the queue into the files and stops,
    // and from then on each record is written by the thread that logs it. The
    // manager stays: threads that still run (process watchers, detached work) may
    // log at any moment, and one deleted under them would be written through freed.
    static void finishForExit();

    ILogger* getLogger(const char* name) override;
    bool loadConfigFile(const char* path) override;
    bool loadConfigText(const char* text) override;
    bool reloadConfig() override;
    bool setReloadInterval(int seconds) override;
    bool startWriter() override;
    bool stopWriter() override;
    uint64_t getWriteCount() override;
    uint64_t getWriteBytes() override;
    uint64_t getQueuedCount() override;
    int getLoggerCount() override;
    void writerLoop();
    ILogger* findLogger(const char* name);
    // The logger "main" that the whole program logs through, looked up once.
    Logger* mainLogger();

    // Parses a configuration text into its sections, by section name. Problems are
    // reported on standard output, one line each.
    static std::map<std::string, LoggerConfig> parseConfigText(const std::string& text);

    // What the loggers need of their manager. enqueue copies the record; it waits
    // while the queue is full.
    void enqueue(const LogRecord& record);
    const std::string& processIdText() const { return m_processIdText; }
    static const std::string& currentProcessIdText();
    void addWritten(uint64_t bytes);

private:
    bool applyConfig(const std::string& text, bool existingLoggersOnly);
    // Takes everything queued and writes it, then flushes the loggers written.
    void writeQueued();
    bool readAndApply(const std::string& path, bool existingLoggersOnly, const char* openError);

    std::atomic<bool> m_running{false};
    std::atomic<int> m_reloadInterval{0};
    // The last configuration text applied; a reload of the same text is skipped.
    std::string m_configText;
    std::string m_configPath;
    std::map<std::string, std::unique_ptr<ILogger>> m_loggers;
    std::recursive_mutex m_registryLock;    // guards m_loggers, the last text and the path
    // Queued records, at most this many bytes of them: a flood of lines makes the
    // logging threads wait for the writer instead of exhausting memory.
    static constexpr size_t kQueueCapacity = 2 * 1024 * 1024;
    LogQueue m_queue{kQueueCapacity};
    std::thread m_writer;
    std::mutex m_writeQueuedLock;           // one thread writes queued records at a time, in order
    LogQueue::Batch m_batch;                // guarded by m_writeQueuedLock
    std::string m_processIdText;
    std::atomic<uint64_t> m_writtenRecords{0};
    std::atomic<uint64_t> m_writtenBytes{0};
    std::atomic<Logger*> m_mainLogger{nullptr};
};
