#pragma once

#include "ILogger.h"
#include "LoggerConfig.h"

#include <atomic>
#include <climits>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>

class LoggerManager;
struct LogRecord;

// A logger that appends one line per accepted message to "<path><name>.log" and
// moves that file aside as "<name>_<start minute>_<pid>_<index>.log" when the day
// changes or the file grows past its size limit. Loggers are made by the manager.
class Logger : public ILogger {
public:
    // Milliseconds since 1970-01-01 UTC; replaceable so that day changes can be tested.
    using TimeSource = std::function<int64_t()>;

    Logger(const LoggerConfig& config, LoggerManager* owner);
    ~Logger() override;

    bool isLevelEnabled(int level) override;
    bool write(int level, const char16_t* text, const char* sourceFile, int line) override;
    bool write(int level, const wchar_t* text, const char* sourceFile, int line) override;
    bool write(int level, const char* text, const char* sourceFile, int line) override;
    bool printf(int level, const wchar_t* format, ...) override;
    bool printf(int level, const char* format, ...) override __attribute__((format(printf, 3, 4)));

    bool setName(const char* name) override;
    std::string getName() override;
    bool setEnable(bool enable) override;
    bool isEnable() override;
    bool setPath(const char* path) override;
    std::string getPath() override;
    bool setLevel(int level) override;
    int getLevel() override;
    bool setFileLine(bool on) override;
    bool isFileLine() override;
    bool setDisplay(bool on) override;
    bool isDisplay() override;
    bool setOutFile(bool on) override;
    bool isOutFile() override;
    bool setLimitSize(int megabytes) override;
    int getLimitSize() override;
    bool setMonthDir(bool on) override;
    bool isMonthDir() override;
    bool flush() override;

    // Formats the message straight into the line (as the narrow printf, but with the
    // source file and line): the program's logging macros come this way.
    bool vwrite(int level, const char* sourceFile, int sourceLine, const char* format, va_list args)
        __attribute__((format(printf, 5, 0)));

    // Writes one record to the current file, rolling the file over first when it is
    // finished. Called on the logging thread (synchronous mode) or by the writer thread.
    bool writeRecord(const LogRecord& record);

    void setTimeSource(TimeSource source);

private:
    bool accepts(int level) const;
    // Builds the record of an accepted message (message(line) prints its text) and
    // writes it at once or queues it.
    template <class Message>
    void deliver(int level, const char* sourceFile, int sourceLine, const Message& message);
    bool writesFile(int level) const;
    void rollOver();
    bool openFile(int64_t recordTime);
    const std::string& processIdText() const;

    // The settings. Name and path go together under the name lock; the others are set
    // rarely and read by every logging thread, so each is atomic on its own.
    std::string m_name;
    std::string m_path;
    std::atomic<int> m_level;
    std::atomic<bool> m_display;
    std::atomic<bool> m_outfile;
    std::atomic<bool> m_monthdir;
    std::atomic<int> m_limitSizeMB;
    std::atomic<bool> m_enable;
    std::atomic<bool> m_fileline;
    int64_t m_fileStartTime = 0;
    int64_t m_fileDayOf = INT64_MIN;    // the start time whose local day is below
    int m_fileDayYear = 0;
    int m_fileDayOfYear = 0;
    int m_fileIndex = 0;
    uint32_t m_written = 0;     // bytes written by this logger since the file was opened
    FILE* m_file = nullptr;
    std::recursive_mutex m_writeLock;   // guards the file, its counters and the roll-over
    std::recursive_mutex m_nameLock;    // guards m_name, m_path, m_changed
    bool m_changed = false;
    LoggerManager* m_owner;
    TimeSource m_timeSource;
};
