#pragma once

#include "UString.h"
#include "UValue.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class ILogger;
class ThreadPool;
class ULocalization;
class UResourceStore;

// The process-wide context of the running program: where it keeps its data
// and work files, the global and per-user settings files ("setting.cfg"), the
// localization object, the resource store, the worker pool, the main logger,
// the network settings the HTTP client reads, and the capture of standard
// output for the scripting console.
//
// Settings files hold key=value lines; every read parses the whole file again
// and every write rewrites it whole with the keys in byte order, under a lock
// file ("setting.cfg.lock") shared with the program's other processes.
class AppContext {
public:
    // The one context. With `create` set and none there yet, one is made with
    // an empty data path and application name; two first callers never make two.
    static AppContext* getInstance(bool create = true);

    // The data path (empty: "$XDG_DATA_HOME/Orvex") and the application name
    // (empty: the program file's name). Makes the work folder current.
    AppContext(const UString& dataPath, const UString& appName);
    ~AppContext();

    AppContext(const AppContext&) = delete;
    AppContext& operator=(const AppContext&) = delete;

    // The program's own folder when "setting.cfg" lies beside the program,
    // else "$XDG_DATA_HOME/Orvex" ($HOME/.local/share, or the home folder of
    // the user database, when XDG_DATA_HOME is unset).
    static UString getDefaultDataPath();

    const UString& getDataPath() const { return dataPath; }
    const UString& getWorkPath();
    // The work path with '\' read as '/'; the folder is created and made current.
    void setWorkPath(const UString& path);
    // '<work path>/temp' of the current work path, created on the first call after a
    // change of the work path.
    const UString& getTempPath();
    // '<work path>/users/<user key>' (nothing created).
    UString getUserPath(const UString& userKey) const;
    // '<data path>/users/<user key>', the folder of the user's settings file.
    UString getUserDataPath(const UString& userKey) const;
    // '<work path>/users/<user key>/temp', created when missing.
    UString getUserTempPath(const UString& userKey) const;

    // A string value, or null when the key is absent or the file is missing
    // or unreadable.
    UValue getSetting(const UString& key);
    // A null value or an empty text removes the key. Answers false, and leaves
    // the file as it was, for what would not read back: a key that is empty,
    // has blanks around it, starts with a byte-order mark or holds '=' or a
    // line break; a value with blanks around it or holding '#' or a line break.
    // False too when the current file cannot be read, or the new one cannot be
    // written. Other processes writing the same file wait for each other, so no
    // change is lost between them.
    bool setSetting(const UString& key, const UValue& value);
    UValue getUserSetting(const UString& key, const UString& userKey);
    bool setUserSetting(const UString& key, const UValue& value, const UString& userKey);

    // True unless the global setting "ShowFloatBar" reads as false.
    bool isShowFloatBar();

    // The logger named "main" (null until a logger manager is present).
    ILogger* getLogger();
    // The worker pool, created on first use. Once stopThreadPool has run: the
    // stopped pool, which refuses every post, or null when there was none.
    ThreadPool* getThreadPool();
    // Hands the pool to the caller, so that pending work ends before the rest
    // of the context goes; the next getThreadPool makes a new one.
    std::unique_ptr<ThreadPool> takeThreadPool();
    // Stops the pool where it stands (ThreadPool::stop) and keeps it until the
    // context goes: a post made while the queued tasks finish, or later, is refused
    // rather than made to a new pool that would outlive what the task reaches.
    void stopThreadPool();

    ULocalization* getLocalization() const { return m_localization.get(); }
    // Replaces (and deletes) the localization object.
    void setLocalization(std::unique_ptr<ULocalization> localization);
    UResourceStore* getResourceStore() const { return m_resourceStore.get(); }
    // Installs the store, deleting the previous one.
    void setResourceStore(std::unique_ptr<UResourceStore> store);

    // Console capture for the scripting console: each line written to
    // standard output goes to the callback (lines are dropped while none is set).
    void setConsoleCallback(std::function<void(const UString&)> callback);
    // Sends standard output into a pipe read by the capture thread; true when
    // the capture runs (also when it already did).
    bool startConsoleCapture();
    // Gives standard output back and ends the capture thread.
    void stopConsoleCapture();
    // While the capture runs, a new descriptor (close-on-exec; the caller
    // closes it) of the standard output the program had before: programs it
    // starts write there, so their lines stay off the console. -1 otherwise.
    int duplicateProgramOutput();

    UString dataPath;
    UString workPath;
    UString tempPath;
    // Empty: the HTTP client's built-in user agent.
    UString userAgent;
    // "NetDirect", "NetByProxy" or anything else for the system default.
    UString networkAccessType;
    // The proxy used with "NetByProxy".
    UString networkProxy;
    UString appName;

private:
    UValue readSetting(const UString& file, const UString& key);
    bool writeSetting(const UString& file, const UString& key, const UValue& value);
    void captureConsole();

    std::unique_ptr<ULocalization> m_localization;
    std::unique_ptr<UResourceStore> m_resourceStore;
    // Guards both settings files and the lazy creation of the worker pool.
    std::recursive_mutex m_settingsMutex;
    ILogger* m_logger = nullptr;

    // Guards the console members below.
    std::mutex m_consoleMutex;
    int m_consoleReadFd = -1;
    int m_savedStdoutFd = -1;
    std::thread m_consoleThread;
    std::atomic<bool> m_stopCapture {false};
    std::function<void(const UString&)> m_consoleCallback;

    std::unique_ptr<ThreadPool> m_threadPool;    // guarded by m_settingsMutex
    bool m_threadPoolStopped = false;            // guarded by m_settingsMutex
};
