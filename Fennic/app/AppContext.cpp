#include "AppContext.h"

#include "FileLock.h"
#include "FilePlatform.h"
#include "Log.h"
#include "LoggerManager.h"
#include "ThreadPool.h"
#include "ULocalization.h"
#include "UResourceStore.h"
#include "UtilFile.h"


#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <system_error>

namespace {

// Guards the one instance; recursive because the constructor registers the
// instance while getInstance may be creating it.
std::recursive_mutex& instanceMutex()
{
    static std::recursive_mutex mutex;
    return mutex;
}

AppContext* g_instance = nullptr;

constexpr size_t kConsoleBuffer = 1024;
// What the capture still reads once it is to stop: a pipe's buffer.
constexpr size_t kConsoleDrainLimit = 65536;

constexpr const char* kByteOrderMark = "\xEF\xBB\xBF";

std::string trimmedSetting(const std::string& text)
{
    const char* blanks = " \t\r\n";
    const size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos)
        return std::string();
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// Settings lines: key before the first '=', value after it up to the first
// '#'; both trimmed; the first line of a key wins. std::map orders the keys
// by their bytes, which is the order the file is written in. The content is
// taken byte for byte: a NUL is an ordinary byte, so it hides nothing behind it.
std::map<std::string, std::string> parseSettings(const std::string& content)
{
    std::map<std::string, std::string> entries;
    size_t start = content.compare(0, 3, kByteOrderMark) == 0 ? 3 : 0;
    while (start <= content.size()) {
        size_t end = content.find('\n', start);
        if (end == std::string::npos)
            end = content.size();
        std::string line = content.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const size_t equals = line.find('=');
        if (equals == std::string::npos)
            continue;
        std::string value = line.substr(equals + 1);
        const size_t hash = value.find('#');
        if (hash != std::string::npos)
            value.erase(hash);
        entries.emplace(trimmedSetting(line.substr(0, equals)), trimmedSetting(value));
    }
    return entries;
}

// Why the line format cannot carry the key, or null when it can. A key must
// read back as itself and never as another key.
const char* keyProblem(const std::string& key)
{
    if (key.empty())
        return "an empty key";
    if (key.find_first_of("=\r\n") != std::string::npos)
        return "'=' or a line break in the key";
    if (trimmedSetting(key) != key)
        return "blanks around the key";
    if (key.compare(0, 3, kByteOrderMark) == 0)
        return "a key starting with a byte-order mark";
    return nullptr;
}

// Why the line format cannot carry the value, or null when it can.
const char* valueProblem(const std::string& value)
{
    if (value.find_first_of("#\r\n") != std::string::npos)
        return "'#' or a line break in the value";
    if (trimmedSetting(value) != value)
        return "blanks around the value";
    return nullptr;
}

// The file functions read a backslash in a path as '/'; the settings files are reached the same way.
std::string settingsDiskPath(const UString& file)
{
    std::string path = file.str();
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

std::string formatSettings(const std::map<std::string, std::string>& entries)
{
    std::string content;
    for (const auto& [key, value] : entries)
        content += key + "=" + value + "\r\n";
    return content;
}

std::string programName()
{
    std::string path = FilePlatform::programPath();
    const size_t slash = path.rfind('/');
    if (slash != std::string::npos)
        path.erase(0, slash + 1);
    const size_t dot = path.rfind('.');
    if (dot != std::string::npos && dot > 0)
        path.erase(dot);
    return path;
}

std::string environment(const char* name)
{
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

} // namespace

AppContext* AppContext::getInstance(bool create)
{
    std::lock_guard<std::recursive_mutex> guard(instanceMutex());
    if (!g_instance && create)
        new AppContext(UString(), UString());
    return g_instance;
}

UString AppContext::getDefaultDataPath()
{
    const std::string program = FilePlatform::programPath();
    const size_t slash = program.rfind('/');
    if (slash != std::string::npos) {
        const std::string folder = program.substr(0, slash);
        if (Util::getPathType(UString(folder + "/setting.cfg")) == Util::PATH_FILE)
            return UString(folder);
    }
    std::string dataHome = environment("XDG_DATA_HOME");
    if (dataHome.empty()) {
        std::string home = environment("HOME");
        // Never fall back to "/": without HOME the user database knows the home.
        if (home.empty())
            home = FilePlatform::userHome();
        if (home.empty())
            return UString();
        dataHome = home + "/.local/share";
    }
    std::replace(dataHome.begin(), dataHome.end(), '\\', '/');
    return UString(dataHome + "/Orvex");
}

AppContext::AppContext(const UString& dataPathArgument, const UString& appNameArgument)
{
    {
        std::lock_guard<std::recursive_mutex> guard(instanceMutex());
        if (!g_instance)
            g_instance = this;
    }
    m_localization = std::make_unique<ULocalization>();
    dataPath = dataPathArgument.isEmpty() ? getDefaultDataPath() : dataPathArgument;
    appName = appNameArgument.isEmpty() ? UString(programName()) : appNameArgument;

    UString work = getSetting(UString("WorkPath")).toString();
    if (work.isEmpty())
        work = dataPath;
    setWorkPath(work);
}

AppContext::~AppContext()
{
    stopConsoleCapture();
    m_threadPool.reset();
    {
        std::lock_guard<std::mutex> guard(m_consoleMutex);
        m_consoleCallback = nullptr;
    }
    m_resourceStore.reset();
    m_localization.reset();
    std::lock_guard<std::recursive_mutex> guard(instanceMutex());
    if (g_instance == this)
        g_instance = nullptr;
}

const UString& AppContext::getWorkPath()
{
    // Paths on this system have no short form: the path is its own.
    return workPath;
}

void AppContext::setWorkPath(const UString& path)
{
    workPath = path.replace(UString("\\"), UString("/"));
    if (Util::getPathType(workPath) == Util::PATH_NONE)
        Util::createDirectory(workPath);
    Util::setCurrentDirectory(workPath);
    // The temporary folder lies in the work folder: it moves with it.
    std::lock_guard<std::recursive_mutex> guard(m_settingsMutex);
    tempPath = UString();
}

const UString& AppContext::getTempPath()
{
    std::lock_guard<std::recursive_mutex> guard(m_settingsMutex);
    if (tempPath.isEmpty()) {
        tempPath = workPath + UString("/temp");
        if (Util::getPathType(tempPath) == Util::PATH_NONE)
            Util::createDirectory(tempPath);
    }
    return tempPath;
}

UString AppContext::getUserPath(const UString& userKey) const
{
    return workPath + UString("/users/") + userKey;
}

UString AppContext::getUserDataPath(const UString& userKey) const
{
    return dataPath + UString("/users/") + userKey;
}

UString AppContext::getUserTempPath(const UString& userKey) const
{
    const UString path = getUserPath(userKey) + UString("/temp");
    if (Util::getPathType(path) == Util::PATH_NONE)
        Util::createDirectory(path);
    return path;
}

UValue AppContext::getSetting(const UString& key)
{
    return readSetting(dataPath + UString("/setting.cfg"), key);
}

bool AppContext::setSetting(const UString& key, const UValue& value)
{
    return writeSetting(dataPath + UString("/setting.cfg"), key, value);
}

UValue AppContext::getUserSetting(const UString& key, const UString& userKey)
{
    return readSetting(getUserDataPath(userKey) + UString("/setting.cfg"), key);
}

bool AppContext::setUserSetting(const UString& key, const UValue& value, const UString& userKey)
{
    return writeSetting(getUserDataPath(userKey) + UString("/setting.cfg"), key, value);
}

UValue AppContext::readSetting(const UString& file, const UString& key)
{
    std::lock_guard<std::recursive_mutex> guard(m_settingsMutex);
    // A missing or unreadable file reads as an empty one.
    std::string content;
    if (FilePlatform::readWhole(settingsDiskPath(file), content) != FilePlatform::ReadResult::Read)
        content.clear();
    const auto entries = parseSettings(content);
    const auto found = entries.find(key.str());
    if (found == entries.end())
        return UValue();
    return UValue(UString(found->second));
}

bool AppContext::writeSetting(const UString& file, const UString& key, const UValue& value)
{
    const UString text = value.toString();
    const bool erase = value.kind() == UValue::Null || text.isEmpty();
    // The file has one "key=value" line per entry and no escaping: what the line
    // cannot carry would read back changed, or change another key.
    const char* problem = keyProblem(key.str());
    if (!problem && !erase)
        problem = valueProblem(text.str());
    if (problem) {
        ULOG_ERROR("setting %s refused: %s", key.c_str(), problem);
        return false;
    }

    std::lock_guard<std::recursive_mutex> guard(m_settingsMutex);
    const std::string path = settingsDiskPath(file);
    const size_t slash = path.rfind('/');
    if (slash != std::string::npos && slash > 0) {
        const UString folder(path.substr(0, slash));
        if (Util::getPathType(folder) == Util::PATH_NONE && !Util::createDirectory(folder))
            return false;
    }
    // Other processes of the program write the same files: the whole
    // read-change-write holds the file lock, so no writer loses another's change.
    const FileLock lock(path + ".lock");
    if (!lock.isLocked()) {
        ULOG_ERROR("setting %s not written: %s cannot be locked", key.c_str(), file.c_str());
        return false;
    }
    std::string content;
    if (FilePlatform::readWhole(path, content) == FilePlatform::ReadResult::Failed) {
        // Writing now would replace every key the file holds by this one.
        ULOG_ERROR("setting %s not written: %s cannot be read", key.c_str(), file.c_str());
        return false;
    }
    auto entries = parseSettings(content);
    if (erase)
        entries.erase(key.str());
    else
        entries[key.str()] = text.str();
    const std::string formatted = formatSettings(entries);
    return FilePlatform::replaceFile(path, formatted.data(), formatted.size());
}

bool AppContext::isShowFloatBar()
{
    const UValue value = getSetting(UString("ShowFloatBar"));
    if (value.kind() == UValue::Null)
        return true;
    return value.toBool();
}

ILogger* AppContext::getLogger()
{
    std::lock_guard<std::recursive_mutex> guard(m_settingsMutex);
    if (!m_logger)
        m_logger = LoggerManager::instance()->getLogger("main");
    return m_logger;
}

ThreadPool* AppContext::getThreadPool()
{
    std::lock_guard<std::recursive_mutex> guard(m_settingsMutex);
    if (!m_threadPool && !m_threadPoolStopped)
        m_threadPool = std::make_unique<ThreadPool>();
    return m_threadPool.get();
}

std::unique_ptr<ThreadPool> AppContext::takeThreadPool()
{
    std::lock_guard<std::recursive_mutex> guard(m_settingsMutex);
    m_threadPoolStopped = false;
    return std::move(m_threadPool);
}

void AppContext::stopThreadPool()
{
    ThreadPool* pool = nullptr;
    {
        std::lock_guard<std::recursive_mutex> guard(m_settingsMutex);
        if (m_threadPoolStopped)
            return;
        m_threadPoolStopped = true;
        pool = m_threadPool.get();
    }
    // Outside the lock: the tasks that still run may ask the context for settings.
    if (pool)
        pool->stop();
}

void AppContext::setLocalization(std::unique_ptr<ULocalization> localization)
{
    m_localization = std::move(localization);
}

void AppContext::setResourceStore(std::unique_ptr<UResourceStore> store)
{
    // The localization reads through the installed store; it must never keep
    // pointing at the one deleted here.
    if (m_localization)
        m_localization->setStore(store.get());
    m_resourceStore = std::move(store);
}

void AppContext::setConsoleCallback(std::function<void(const UString&)> callback)
{
    std::lock_guard<std::mutex> guard(m_consoleMutex);
    m_consoleCallback = std::move(callback);
}

bool AppContext::startConsoleCapture()
{
    std::lock_guard<std::mutex> guard(m_consoleMutex);
    if (m_consoleReadFd >= 0)
        return true;
    int readFd = -1;
    int savedFd = -1;
    if (!FilePlatform::redirectStdout(readFd, savedFd))
        return false;
    m_consoleReadFd = readFd;
    m_savedStdoutFd = savedFd;
    m_stopCapture = false;
    try {
        m_consoleThread = std::thread(&AppContext::captureConsole, this);
    } catch (const std::system_error&) {
        FilePlatform::restoreStdout(m_savedStdoutFd);
        FilePlatform::closeFd(m_consoleReadFd);
        m_consoleReadFd = -1;
        m_savedStdoutFd = -1;
        return false;
    }
    return true;
}

void AppContext::stopConsoleCapture()
{
    std::thread thread;
    int readFd = -1;
    {
        std::lock_guard<std::mutex> guard(m_consoleMutex);
        if (m_consoleReadFd < 0)
            return;
        std::fflush(stdout);
        // Giving standard output back closes the pipe's write end, so the
        // capture reads what is left and then sees the end.
        FilePlatform::restoreStdout(m_savedStdoutFd);
        m_savedStdoutFd = -1;
        m_stopCapture = true;
        thread = std::move(m_consoleThread);
        readFd = m_consoleReadFd;
        m_consoleReadFd = -1;
    }
    if (thread.joinable())
        thread.join();
    FilePlatform::closeFd(readFd);
}

int AppContext::duplicateProgramOutput()
{
    std::lock_guard<std::mutex> guard(m_consoleMutex);
    return m_consoleReadFd >= 0 ? FilePlatform::duplicateFd(m_savedStdoutFd) : -1;
}

void AppContext::captureConsole()
{
    int fd;
    {
        std::lock_guard<std::mutex> guard(m_consoleMutex);
        fd = m_consoleReadFd;
    }
    std::fflush(stdout);
    std::setvbuf(stdout, nullptr, _IONBF, 0);

    char buffer[kConsoleBuffer];
    size_t held = 0;
    auto deliver = [this](const char* text, size_t length) {
        std::function<void(const UString&)> callback;
        {
            std::lock_guard<std::mutex> guard(m_consoleMutex);
            callback = m_consoleCallback;
        }
        if (callback)
            callback(UString(text, length));
    };

    // Once the capture is to stop, only what is in the pipe already is read,
    // and at most a pipe's worth of it: a program that inherited the write end
    // may go on writing, and the capture must end all the same.
    size_t drained = 0;
    for (;;) {
        const bool stopping = m_stopCapture;
        const long got = FilePlatform::readFd(fd, buffer + held, kConsoleBuffer - 1 - held, stopping ? 0 : 200);
        if (got == -2) {
            if (stopping)
                break;
            continue;
        }
        if (got <= 0)
            break;
        const size_t end = held + static_cast<size_t>(got);
        size_t lineStart = 0;
        for (size_t i = held; i < end; ++i) {
            if (buffer[i] != '\n')
                continue;
            size_t lineEnd = i;
            if (lineEnd > lineStart && buffer[lineEnd - 1] == '\r')
                --lineEnd;
            deliver(buffer + lineStart, lineEnd - lineStart);
            lineStart = i + 1;
        }
        held = end - lineStart;
        std::memmove(buffer, buffer + lineStart, held);
        if (held == kConsoleBuffer - 1) {
            deliver(buffer, held);
            held = 0;
        }
        if (stopping) {
            drained += static_cast<size_t>(got);
            if (drained >= kConsoleDrainLimit)
                break;
        }
    }
}
