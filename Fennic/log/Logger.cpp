/*
 * Turns a log call into a finished line and writes such lines to a file that is rolled over by
 * day, by size or after changed settings. The write methods test accepts and pass their message to
 * deliver, which builds the line on the stack and either writes it at once or queues it with the
 * owner. writeRecord is the file side: it decides whether the open file is finished, calls
 * rollOver and openFile as needed and writes. m_writeLock guards the file, m_nameLock the name,
 * path and change flag; where both are held, m_writeLock is taken first.
 */
#include "Logger.h"

#include "LogLine.h"
#include "LogPlatform.h"
#include "LogRecord.h"
#include "LoggerManager.h"

#include <chrono>
#include <cstdarg>
#include <cstring>
#include <cwchar>
#include <memory>

namespace {

// Each word fills five characters, because deliver prints exactly five bytes of it.
const char* const levelWords[] = {"TRACE", "DEBUG", "INFO ", "WARN ", "ERROR", "FATAL"};

const char* levelWord(int level)
{
    if (level < 0)
        level = 0;
    if (level > 5)
        level = 5;
    return levelWords[level];
}

// How many finished files of one name and minute are tried before giving up on the rename.
constexpr int maxArchiveIndexProbes = 10000;

// UTF-16 and wide (UTF-32 here) texts to UTF-8; surrogate pairs are joined.
template<typename Char>
std::string wideToUtf8(const Char* text)
{
    std::string out;
    for (const Char* p = text; *p; ++p) {
        uint32_t c = static_cast<uint32_t>(*p);
        // p[1] can be read, since *p is not the closing zero. The pair D83D DE00 gives 0x10000 +
        // 0xF400 + 0x200, which is 0x1F600.
        if (c >= 0xD800 && c <= 0xDBFF && p[1] >= 0xDC00 && p[1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<uint32_t>(p[1]) - 0xDC00);
            ++p;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;   // a lone surrogate
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x110000) {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += "\xEF\xBF\xBD";
        }
    }
    return out;
}

// Creates every missing folder along the path; stops at the first that cannot be made.
bool createFolders(std::string path)
{
    for (char& c : path) {
        if (c == '\\')
            c = '/';
    }
    // The closing slash makes the loop reach the last folder too: "./log" is tried as "." and then
    // as "./log". The empty part before a leading slash is skipped.
    if (path.empty() || path.back() != '/')
        path += '/';
    for (size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        const std::string part = path.substr(0, slash);
        if (part.empty() || LogPlatform::isFolder(part))
            continue;
        if (!LogPlatform::makeFolder(part))
            return false;
    }
    return true;
}

const char* sourceBaseName(const char* path)
{
    const char* base = path;
    for (const char* p = path; *p; ++p) {
        if (*p == '/' || *p == '\\')
            base = p + 1;
    }
    return base;
}

int64_t systemMilliseconds()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

} // namespace

// The path is kept as given. Only setPath adds a closing slash, and file names are formed by
// joining path and name directly, so config.path must bring its own.
Logger::Logger(const LoggerConfig& config, LoggerManager* owner)
    : m_name(config.name)
    , m_path(config.path)
    , m_level(config.level)
    , m_display(config.display)
    , m_outfile(config.outfile)
    , m_monthdir(config.monthdir)
    , m_limitSizeMB(config.limitSizeMB)
    , m_enable(config.enable)
    , m_fileline(config.fileline)
    , m_owner(owner)
{
}

Logger::~Logger()
{
    std::lock_guard lock(m_writeLock);
    if (m_file)
        std::fclose(m_file);
    m_file = nullptr;
}

// Looks at the level alone: a logger that is disabled or has no output can answer true here and
// still refuse the line in accepts.
bool Logger::isLevelEnabled(int level)
{
    return level >= getLevel();
}

bool Logger::accepts(int level) const
{
    return m_enable && (m_outfile || m_display) && level >= m_level;
}

// Asked when the record is written, so output switched off in the meantime also stops lines still
// in the queue. Display does not count here.
bool Logger::writesFile(int level) const
{
    return m_enable && m_outfile && level >= m_level;
}

bool Logger::write(int level, const char16_t* text, const char* sourceFile, int line)
{
    if (!accepts(level))
        return false;
    // The temporary string lives until the end of the full expression, so its characters stay
    // valid during the inner write.
    return write(level, text ? wideToUtf8(text).c_str() : "", sourceFile, line);
}

bool Logger::write(int level, const wchar_t* text, const char* sourceFile, int line)
{
    if (!accepts(level))
        return false;
    return write(level, text ? wideToUtf8(text).c_str() : "", sourceFile, line);
}

bool Logger::write(int level, const char* text, const char* sourceFile, int sourceLine)
{
    if (!accepts(level))
        return false;
    if (!text)
        text = "";
    deliver(level, sourceFile, sourceLine, [text](LogLine& line) { line.put(text, std::strlen(text)); });
    return true;
}

bool Logger::vwrite(int level, const char* sourceFile, int sourceLine, const char* format, va_list args)
{
    if (!accepts(level) || !format)
        return false;
    deliver(level, sourceFile, sourceLine, [format, &args](LogLine& line) { line.putFormatted(format, args); });
    return true;
}

template <class Message>
void Logger::deliver(int level, const char* sourceFile, int sourceLine, const Message& message)
{
    // The line is printed once, straight into its buffer: time, level word, the
    // process and thread with a source, the message, the source's base name and line.
    char text[LogRecord::TextSize];
    LogRecord record;
    const int64_t now = m_timeSource ? m_timeSource() : systemMilliseconds();
    record.level = level;
    record.time = now / 1000;
    record.milliseconds = static_cast<int>(now % 1000);
    // Division rounds towards zero, so a time before 1970 can leave a negative rest: -1 becomes
    // second -1 with 999 milliseconds.
    if (record.milliseconds < 0) {
        record.milliseconds += 1000;
        record.time -= 1;
    }
    record.threadId = LogPlatform::threadId();

    LogLine line(text);
    line.putTime(record.time, record.milliseconds);
    line.put(' ');
    line.put(levelWord(level), 5);
    line.put(' ');
    const bool withSource = sourceFile && m_fileline;
    if (withSource) {
        const std::string& pid = processIdText();
        line.put(pid.data(), pid.size());
        line.put(' ');
        line.putHex(record.threadId);
        line.put(' ');
    }
    // A long message may use up the line; what follows is then dropped, and finish still sets the
    // line end.
    message(line);
    if (withSource) {
        const char* base = sourceBaseName(sourceFile);
        line.put(" (", 2);
        line.put(base, std::strlen(base));
        line.put("):", 2);
        line.putDecimal(sourceLine);
    }
    line.put(" \r\n", 3);
    record.length = line.finish();
    // This points into the stack buffer, so whoever keeps the record beyond this call must copy
    // the text, as LogQueue::push does.
    record.text = text;

    if (!m_owner || m_owner->getFlag()) {
        // writeRecord and flush lock m_writeLock again on this thread, so it has to be a recursive
        // mutex. Holding it here keeps the write and its flush together.
        std::lock_guard lock(m_writeLock);
        // Written through at once: no writer flushes these lines later.
        if (m_outfile && writeRecord(record))
            flush();
        return;
    }
    // The queued record carries a bare pointer, so the logger has to live until its last record is
    // written. m_writeLock is not taken on this path: writeRecord needs it to empty the queue,
    // while this thread may be waiting for room.
    record.logger = this;
    m_owner->enqueue(record);
}

bool Logger::printf(int level, const wchar_t* format, ...)
{
    if (!accepts(level) || !format)
        return false;
    wchar_t buffer[LogRecord::TextSize];
    va_list args;
    va_start(args, format);
    const int printed = std::vswprintf(buffer, LogRecord::TextSize, format, args);
    va_end(args);
    if (printed < 0)
        buffer[LogRecord::TextSize - 1] = L'\0';
    return write(level, buffer, nullptr, 0);
}

bool Logger::printf(int level, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const bool accepted = vwrite(level, nullptr, 0, format, args);
    va_end(args);
    return accepted;
}

// A null or empty name is ignored, though the answer is still true. A new name sets m_changed, and
// the next record written then finishes the open file.
bool Logger::setName(const char* name)
{
    if (!name || !*name)
        return true;
    std::lock_guard lock(m_nameLock);
    if (m_name != name) {
        m_name = name;
        m_changed = true;
    }
    return true;
}

std::string Logger::getName()
{
    std::lock_guard lock(m_nameLock);
    return m_name;
}

bool Logger::setEnable(bool enable)
{
    m_enable = enable;
    if (enable) {
        // Enabling counts as a change even when the logger was enabled before, so the next record
        // written finishes the open file.
        std::lock_guard lock(m_nameLock);
        m_changed = true;
    }
    return true;
}

bool Logger::isEnable()
{
    return m_enable;
}

bool Logger::setPath(const char* path)
{
    // Null or an empty text means "./log/", and "logs" becomes "logs/". The value is never empty,
    // so back() is valid.
    std::string value = path && *path ? path : "./log/";
    if (value.back() != '/' && value.back() != '\\')
        value += '/';
    std::lock_guard lock(m_nameLock);
    if (m_path != value) {
        m_path = value;
        m_changed = true;
    }
    return true;
}

std::string Logger::getPath()
{
    std::lock_guard lock(m_nameLock);
    return m_path;
}

bool Logger::setLevel(int level)
{
    m_level = level;
    return true;
}

int Logger::getLevel()
{
    return m_level;
}

bool Logger::setFileLine(bool on)
{
    m_fileline = on;
    return true;
}

bool Logger::isFileLine()
{
    return m_fileline;
}

bool Logger::setDisplay(bool on)
{
    m_display = on;
    return true;
}

bool Logger::isDisplay()
{
    return m_display;
}

bool Logger::setOutFile(bool on)
{
    m_outfile = on;
    return true;
}

bool Logger::isOutFile()
{
    return m_outfile;
}

bool Logger::setLimitSize(int megabytes)
{
    // Zero is stored as -1, the mark for no limit, and getLimitSize then answers -1.
    m_limitSizeMB = megabytes == 0 ? -1 : megabytes;
    return true;
}

int Logger::getLimitSize()
{
    return m_limitSizeMB;
}

bool Logger::setMonthDir(bool on)
{
    m_monthdir = on;
    return true;
}

bool Logger::isMonthDir()
{
    return m_monthdir;
}

bool Logger::flush()
{
    std::lock_guard lock(m_writeLock);
    // Hands the C library's buffer to the system; it does not force the data onto the disk.
    if (m_file)
        std::fflush(m_file);
    return true;
}

void Logger::setTimeSource(TimeSource source)
{
    // deliver takes the source's answer as milliseconds since 1970; an empty source brings back
    // the system clock.
    std::lock_guard lock(m_writeLock);
    m_timeSource = std::move(source);
}

const std::string& Logger::processIdText() const
{
    if (m_owner)
        return m_owner->processIdText();
    return LoggerManager::currentProcessIdText();
}

bool Logger::writeRecord(const LogRecord& record)
{
    std::lock_guard lock(m_writeLock);
    if (!writesFile(record.level))
        return false;

    std::tm recordDay{};
    LogPlatform::localTime(record.time, recordDay);
    // The file's day is converted once per start time, not again for every record.
    if (m_fileDayOf != m_fileStartTime) {
        std::tm fileDay{};
        LogPlatform::localTime(m_fileStartTime, fileDay);
        m_fileDayYear = fileDay.tm_year;
        m_fileDayOfYear = fileDay.tm_yday;
        m_fileDayOf = m_fileStartTime;
    }
    const bool sameDay = recordDay.tm_year == m_fileDayYear && recordDay.tm_yday == m_fileDayOfYear;

    bool changed;
    {
        std::lock_guard nameLock(m_nameLock);
        changed = m_changed;
    }
    // Computed in 32 bits: the -1 of "no limit" gives the bound 4,293,918,720.
    const uint32_t bound = static_cast<uint32_t>(m_limitSizeMB) * 1048576u;
    // The size is tested before the write, so a file ends with the line that passes the bound:
    // with a limit of 1, the first line after more than 1,048,576 counted bytes goes to the next
    // file.
    bool finished = false;
    if (!sameDay) {
        m_fileIndex = 0;
        finished = true;
    } else if (m_written > bound) {
        if (changed)
            m_fileIndex = 0;
        finished = true;
    } else if (changed) {
        m_fileIndex = 0;
        finished = true;
    }

    if (finished && m_file)
        rollOver();
    if (!m_file && !openFile(record.time))
        return false;

    const size_t done = std::fwrite(record.text, 1, static_cast<size_t>(record.length), m_file);
    // After a short write the file is closed, and the next record opens it again.
    if (done < static_cast<size_t>(record.length)) {
        std::fclose(m_file);
        m_file = nullptr;
    }
    m_written += static_cast<uint32_t>(record.length);
    if (m_owner)
        m_owner->addWritten(static_cast<uint64_t>(record.length));
    return true;
}

void Logger::rollOver()
{
    std::fclose(m_file);
    m_file = nullptr;
    m_written = 0;

    std::string name;
    std::string path;
    {
        // Name and path are copied and the flag is cleared under one lock, so that a change made
        // after this sets the flag anew.
        std::lock_guard lock(m_nameLock);
        name = m_name;
        path = m_path;
        m_changed = false;
    }
    std::tm start{};
    LogPlatform::localTime(m_fileStartTime, start);
    std::string folder = path;
    if (m_monthdir) {
        char month[32];
        std::snprintf(month, sizeof month, "%04d_%02d/", start.tm_year + 1900, start.tm_mon + 1);
        folder += month;
    }
    // Without the folder there is no rename, and the finished file keeps its name.
    if (!createFolders(folder))
        return;

    const std::string current = path + name + ".log";
    const std::string pid = processIdText();
    // Two roll-overs within one minute would give the same name, and a rename onto an
    // existing file replaces it: take the next index that names no finished file yet.
    for (int probe = 0, index = m_fileIndex; probe < maxArchiveIndexProbes; ++probe, ++index) {
        char archive[512];
        std::snprintf(archive, sizeof archive, "%s_%04d%02d%02d%02d%02d_%s_%03d.log", name.c_str(),
                      start.tm_year + 1900, start.tm_mon + 1, start.tm_mday, start.tm_hour,
                      start.tm_min, pid.c_str(), index);
        // Only a name already taken leads to another try; success and any other failure both end
        // the search.
        const auto result = LogPlatform::renameFile(current, folder + archive);
        if (result != LogPlatform::RenameResult::TargetExists)
            return;
    }
}

bool Logger::openFile(int64_t recordTime)
{
    std::string name;
    std::string path;
    {
        std::lock_guard lock(m_nameLock);
        name = m_name;
        path = m_path;
        m_changed = false;
    }
    createFolders(path);
    const std::string current = path + name + ".log";
    const int64_t existing = LogPlatform::fileWriteTime(current);
    // An existing file is continued and dated by its last write, a new one by the record that
    // opens it.
    m_fileStartTime = existing >= 0 ? existing : recordTime;
    // "e": the log file is not handed down to programs this process starts.
    m_file = std::fopen(current.c_str(), "abe");
    if (!m_file) {
        // Turns file output off, so that writesFile refuses later records instead of each one
        // trying to open the file; setOutFile can turn it on again.
        m_outfile = false;
        return false;
    }
    return true;
}
