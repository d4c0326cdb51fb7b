/*
 * Keeps the program's loggers by name, gives them the settings of a configuration text and writes
 * their queued records on a thread of its own. A record enters through enqueue, waits in m_queue
 * until writerLoop calls writeQueued, and goes from there to writeRecord of its logger.
 * Configuration runs from a file or a text through applyConfig and parseConfigText to the setters
 * of the loggers, and writerLoop can repeat the file part at an interval. m_registryLock covers
 * the registry and the configuration, m_writeQueuedLock the writing, and m_running tells the
 * writer thread when to stop.
 */
#include "LoggerManager.h"

#include "LogPlatform.h"
#include "LogRecord.h"
#include "Logger.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// Trims a name, a key or a value: a leading UTF-8 byte-order mark, then CR, LF, tab
// and blank at both ends.
std::string trimName(std::string text)
{
    // compare uses at most the bytes present, so a text shorter than three bytes needs no extra
    // check. The mark has to go first, as it would hide the blanks behind it: mark, blank, "a b",
    // tab becomes "a b".
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0)
        text.erase(0, 3);
    const char* blanks = "\r\n\t ";
    const size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos)
        return {};
    const size_t last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

std::string lowerAscii(std::string text)
{
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

// Everything but "false" and "0" counts as on, an empty value and "off" included.
bool readSwitch(const std::string& value)
{
    const std::string lower = lowerAscii(value);
    return !(lower == "false" || lower == "0");
}

// A word that is not listed, and also a number such as "3", leaves the current level as it is.
int readLevel(const std::string& value, int current)
{
    const std::string lower = lowerAscii(value);
    if (lower == "trace" || lower == "all")
        return 0;
    if (lower == "debug")
        return 1;
    if (lower == "info")
        return 2;
    if (lower == "warn" || lower == "warning")
        return 3;
    if (lower == "error")
        return 4;
    if (lower == "fatal")
        return 5;
    return current;
}

// Read without a lock on the fast path of instance, but changed under instanceLock.
std::atomic<LoggerManager*> s_instance{nullptr};

// The manager whose writer thread is the calling thread, if any.
thread_local const LoggerManager* t_writerOf = nullptr;

// Never destroyed: it serves static destructors of any source, in any order.
std::recursive_mutex& instanceLock()
{
    static auto* lock = new std::recursive_mutex;
    return *lock;
}

// Records still queued when the process ends reach their files: the writer is stopped
// (it drains the queue first) and later records are written on the logging thread.
struct ExitFlush {
    ~ExitFlush() { LoggerManager::finishForExit(); }
} s_exitFlush;

} // namespace

LoggerManager::LoggerManager()
    : m_processIdText(currentProcessIdText())
{
    // Started in the body, when all members are constructed, because the new thread uses the queue
    // and the locks at once.
    startWriter();
}

LoggerManager::~LoggerManager()
{
    // m_running can be false with the thread still joinable: stopWriter skips the join when the
    // writer thread itself calls it. Destroying a joinable std::thread would end the program.
    if (m_running)
        stopWriter();
    else if (m_writer.joinable())
        m_writer.join();
    // Records still queued go with the queue, unwritten.
    std::lock_guard lock(m_registryLock);
    // The loggers hold a pointer to this manager. Left to the implicit order they would go after
    // the queue, the counters and the lock, which are declared behind them; cleared here, they go
    // while all of these still exist.
    m_loggers.clear();
}

LoggerManager* LoggerManager::instance()
{
    // The acquire load pairs with the release store below: a thread that sees the pointer also
    // sees the finished manager. The second test, under the lock, keeps two first callers from
    // creating two managers.
    if (LoggerManager* manager = s_instance.load(std::memory_order_acquire))
        return manager;
    std::lock_guard lock(instanceLock());
    if (!s_instance.load())
        s_instance.store(new LoggerManager, std::memory_order_release);
    return s_instance.load();
}

void LoggerManager::finishForExit()
{
    std::lock_guard lock(instanceLock());
    if (LoggerManager* manager = s_instance.load()) {
        manager->stopWriter();
        manager->setFlag(true);
    }
}

void LoggerManager::destroyInstance()
{
    std::lock_guard lock(instanceLock());
    // The pointer is cleared before the writer stops, so another thread that asks for the manager
    // meanwhile finds null, waits at the lock and then creates a new one.
    LoggerManager* manager = s_instance.exchange(nullptr);
    if (!manager)
        return;
    manager->stopWriter();
    delete manager;
}

const std::string& LoggerManager::currentProcessIdText()
{
    // Never destroyed, like the lock above.
    static const std::string* text = [] {
        char buffer[32];
        // Pads to at least six digits: 42 gives "000042", and a longer id is kept whole.
        std::snprintf(buffer, sizeof buffer, "%06d", LogPlatform::processId());
        return new std::string(buffer);
    }();
    return *text;
}

ILogger* LoggerManager::getLogger(const char* name)
{
    if (!name)
        return nullptr;
    const std::string key = trimName(name);
    std::lock_guard lock(m_registryLock);
    auto found = m_loggers.find(key);
    if (found != m_loggers.end())
        return found->second.get();
    // A fresh LoggerConfig is disabled and has no name, so both are set below. The map owns the
    // logger and nothing removes a single entry, so the returned pointer holds until the manager
    // is destroyed.
    LoggerConfig config;
    config.key = key;
    auto logger = std::make_unique<Logger>(config, this);
    logger->setEnable(true);
    logger->setName(key.c_str());
    ILogger* result = logger.get();
    m_loggers.emplace(key, std::move(logger));
    return result;
}

Logger* LoggerManager::mainLogger()
{
    if (Logger* logger = m_mainLogger.load(std::memory_order_acquire))
        return logger;
    // Every logger of the manager is a Logger.
    Logger* logger = static_cast<Logger*>(getLogger("main"));
    // Two threads may both reach this store, but getLogger gives both the same object, so the
    // second store changes nothing.
    m_mainLogger.store(logger, std::memory_order_release);
    return logger;
}

ILogger* LoggerManager::findLogger(const char* name)
{
    if (!name)
        return nullptr;
    std::lock_guard lock(m_registryLock);
    // Looks for the exact key, without the trimming of getLogger: "net " is not found here, while
    // getLogger would return "net" for it.
    auto found = m_loggers.find(name);
    return found == m_loggers.end() ? nullptr : found->second.get();
}

std::map<std::string, LoggerConfig> LoggerManager::parseConfigText(const std::string& text)
{
    std::map<std::string, LoggerConfig> table;
    std::string section;
    int lineNumber = 0;
    size_t start = 0;
    // A start equal to the size is still valid for substr and gives one last empty line, which is
    // skipped. CR and LF each end a line, so a CR LF pair also leaves an empty one between them.
    while (start <= text.size()) {
        size_t end = text.find_first_of("\r\n", start);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        ++lineNumber;

        // The first equals sign divides the line, so "path=a=b" gives the value "a=b". A line
        // without one is all key, as section headers are.
        const size_t equals = line.find('=');
        std::string key = equals == std::string::npos ? line : line.substr(0, equals);
        std::string value = equals == std::string::npos ? std::string() : line.substr(equals + 1);
        if (key.empty())
            continue;
        key = trimName(key);
        value = trimName(value);
        if (key.empty() || key[0] == '#')
            continue;

        if (key[0] == '[') {
            const size_t first = key.find_first_not_of("[] \t\r\n");
            const size_t last = key.find_last_not_of("[] \t\r\n");
            std::string name = first == std::string::npos ? std::string() : key.substr(first, last - first + 1);
            if (lowerAscii(name) == "main")
                name = "Main";
            section = name;
            // A repeated section keeps its first entry, and the lines that follow change that
            // entry further: "level=info" in the first and "level=error" in the second end as
            // level 4.
            if (table.count(name)) {
                std::printf("configure warning: duplicate logger key:[%s] at line:%d\n", name.c_str(), lineNumber);
            } else {
                LoggerConfig config;
                config.key = name;
                config.name = name;
                config.path = "./log/";
                // Differs from the default of LoggerConfig: a section without an "enable" line
                // turns its logger on.
                config.enable = true;
                table.emplace(name, config);
            }
            continue;
        }

        key = lowerAscii(key);
        // Before the first header the section name is empty and has no entry, so a setting placed
        // there is reported and skipped.
        auto entry = table.find(section);
        if (entry == table.end()) {
            std::printf("configure warning: not found current logger name:[%s] at line:%d, key=%s, value=%s\n",
                        section.c_str(), lineNumber, key.c_str(), value.c_str());
            continue;
        }
        // Unknown keys are passed over without a message. For "limitsize", atoi reads the leading
        // digits: "50MB" gives 50, and a word gives 0.
        LoggerConfig& config = entry->second;
        if (key == "path")
            config.path = value;
        else if (key == "name")
            config.name = value;
        else if (key == "level")
            config.level = readLevel(value, config.level);
        else if (key == "display")
            config.display = readSwitch(value);
        else if (key == "outfile")
            config.outfile = readSwitch(value);
        else if (key == "monthdir")
            config.monthdir = readSwitch(value);
        else if (key == "fileline")
            config.fileline = readSwitch(value);
        else if (key == "enable")
            config.enable = readSwitch(value);
        else if (key == "limitsize")
            config.limitSizeMB = std::atoi(value.c_str());
    }
    std::fflush(stdout);
    return table;
}

bool LoggerManager::applyConfig(const std::string& text, bool existingLoggersOnly)
{
    // Held over the whole change, so that two texts cannot mix their settings. The lock must be
    // recursive, because findLogger takes it again.
    std::lock_guard lock(m_registryLock);
    // An unchanged text (and an empty one, the initial state) changes nothing; any
    // other text is applied, even one whose bytes merely add up to the same sum.
    if (text == m_configText)
        return true;
    m_configText = text;
    const auto table = parseConfigText(text);
    for (const auto& [name, config] : table) {
        ILogger* logger = findLogger(name.c_str());
        if (!logger) {
            // A reload comes this way: it changes loggers that exist but does not create those
            // that are new in the text.
            if (existingLoggersOnly)
                continue;
            LoggerConfig copy = config;
            copy.key = name;
            auto created = std::make_unique<Logger>(copy, this);
            logger = created.get();
            m_loggers.emplace(name, std::move(created));
        }
        // All settings are set, not just those named in the text. If "level=error" is removed from
        // a section, the next different text puts that logger back to the default level 1.
        logger->setEnable(config.enable);
        logger->setName(config.name.c_str());
        logger->setPath(config.path.c_str());
        logger->setLevel(config.level);
        logger->setFileLine(config.fileline);
        logger->setDisplay(config.display);
        logger->setOutFile(config.outfile);
        logger->setLimitSize(config.limitSizeMB);
        logger->setMonthDir(config.monthdir);
    }
    return true;
}

bool LoggerManager::readAndApply(const std::string& path, bool existingLoggersOnly, const char* openError)
{
    // The "e" closes the descriptor on exec, so programs started meanwhile do not inherit it.
    FILE* file = std::fopen(path.c_str(), "rbe");
    if (!file) {
        std::printf("%s%s !!! !!! \n", openError, path.c_str());
        std::fflush(stdout);
        return false;
    }
    std::string bytes;
    char piece[512];
    size_t got;
    while ((got = std::fread(piece, 1, sizeof piece, file)) > 0)
        bytes.append(piece, got);
    std::fclose(file);
    // The text ends at the first zero byte, as it would for the C string that loadConfigText
    // takes.
    const size_t nul = bytes.find('\0');
    if (nul != std::string::npos)
        bytes.resize(nul);
    return applyConfig(bytes, existingLoggersOnly);
}

bool LoggerManager::loadConfigFile(const char* path)
{
    const std::string newPath = path ? path : "";
    {
        std::lock_guard lock(m_registryLock);
        if (!m_configPath.empty()) {
            std::printf(" !!! !!! configure error: too many calls to Config. the old config file=%s, the new config file=%s !!! !!! \n",
                        m_configPath.c_str(), newPath.c_str());
            std::fflush(stdout);
            return false;
        }
        // The path is kept before the file is read. If opening fails, a further call with another
        // path is still refused, but reloadConfig can try this one again.
        m_configPath = newPath;
    }
    return readAndApply(newPath, false, " !!! !!!  load config file error. filename=");
}

bool LoggerManager::loadConfigText(const char* text)
{
    // Null counts as an empty text, which has no sections and so leaves the loggers as they are.
    return applyConfig(text ? text : "", false);
}

bool LoggerManager::reloadConfig()
{
    std::string path;
    {
        std::lock_guard lock(m_registryLock);
        path = m_configPath;
    }
    // Without a path from loadConfigFile there is nothing to read again; settings given as text
    // are not reloaded.
    if (path.empty())
        return false;
    return readAndApply(path, true, " !!! !!! load config file error. filename=");
}

bool LoggerManager::setReloadInterval(int seconds)
{
    // The writer thread reads this on each round, so a new value needs no restart. Zero or less
    // turns the reload off.
    m_reloadInterval = seconds;
    return true;
}

bool LoggerManager::startWriter()
{
    // The exchange lets just one of several callers start the thread; the others get false.
    if (m_running.exchange(true))
        return false;
    // A thread that has ended but was not joined must be joined first, since assigning to a
    // joinable std::thread ends the program.
    if (m_writer.joinable())
        m_writer.join();
    m_queue.attachWriter();
    m_writer = std::thread([this] { writerLoop(); });
    return true;
}

bool LoggerManager::stopWriter()
{
    if (!m_running.exchange(false))
        return false;
    // m_running is already false here, so the woken writer sees the stop instead of sleeping out
    // its pause.
    m_queue.wakeWriter();
    // The writer thread cannot join itself. Any other caller returns after the loop has ended.
    if (m_writer.joinable() && m_writer.get_id() != std::this_thread::get_id())
        m_writer.join();
    return true;
}

void LoggerManager::writeQueued()
{
    // Taken before the batch leaves the queue and held until it is written. Otherwise a second
    // thread could take a later batch and write it first.
    std::lock_guard lock(m_writeQueuedLock);
    if (!m_queue.take(m_batch))
        return;
    std::vector<Logger*> written;
    // The settings are tested again, as they may have changed since the record was queued: one of
    // level 1 is dropped if its logger now stands at 3. The search in the list comes after
    // writeRecord, so a logger already listed still gets its record written.
    m_batch.forEach([&written](const LogRecord& record) {
        Logger* logger = record.logger;
        if (logger && logger->isEnable() && record.level >= logger->getLevel() && logger->isOutFile()
            && logger->writeRecord(record) && std::find(written.begin(), written.end(), logger) == written.end())
            written.push_back(logger);
    });
    // Each logger is flushed once per batch rather than once per record.
    for (Logger* logger : written) {
        if (logger->isEnable())
            logger->flush();
    }
}

void LoggerManager::writerLoop()
{
    using Clock = std::chrono::steady_clock;
    t_writerOf = this;
    auto lastReload = Clock::now();
    for (;;) {
        writeQueued();
        // The pause ends early once enough is queued or someone waits for room.
        m_queue.waitForWork(std::chrono::milliseconds(200), m_running);
        // Ending takes both a stop request and the queue's consent to let its writer go. If it
        // refuses, the loop goes round again and writes what has come in.
        if (!m_running && m_queue.detachWriterIfEmpty())
            break;
        const int interval = m_reloadInterval;
        // Counted on the steady clock from the end of the last reload, so setting the system time
        // does not disturb it. The test follows the pause, so a reload may come somewhat later
        // than the interval.
        if (interval > 0 && Clock::now() - lastReload > std::chrono::seconds(interval)) {
            reloadConfig();
            lastReload = Clock::now();
        }
    }
    t_writerOf = nullptr;
}

// Each failed push is followed by a write of the queue on this thread and another try, so the call
// returns once the record is queued.
void LoggerManager::enqueue(const LogRecord& record)
{
    // A full queue without a writer is written by the caller; the writer thread
    // itself never waits for room, it would wait for itself.
    while (!m_queue.push(record, t_writerOf != this))
        writeQueued();
}

void LoggerManager::addWritten(uint64_t bytes)
{
    // The counters are atomic one by one: a reader in between can see the new record without its
    // bytes.
    ++m_writtenRecords;
    m_writtenBytes += bytes;
}

uint64_t LoggerManager::getWriteCount()
{
    return m_writtenRecords;
}

uint64_t LoggerManager::getWriteBytes()
{
    return m_writtenBytes;
}

uint64_t LoggerManager::getQueuedCount()
{
    return m_queue.queuedCount();
}

int LoggerManager::getLoggerCount()
{
    std::lock_guard lock(m_registryLock);
    return static_cast<int>(m_loggers.size());
}
