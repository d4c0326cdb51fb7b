// The browser program's proxy, the move of the work folder and the collection of an
// app's logs for support.
#include "AppManager.h"

#include "AppContext.h"
#include "AppProcess.h"
#include "BaseUI.h"
#include "FilePlatform.h"
#include "IPCConnectInterface.h"
#include "IPCConnectMgr.h"
#include "JsonText.h"
#include "Log.h"
#include "ThreadPool.h"
#include "USQLite.h"
#include "UZipFile.h"
#include "Util.h"

#include <filesystem>
#include <map>
#include <random>

namespace fs = std::filesystem;

namespace {

const char* const kDatabaseName = "Orvex.db";
// Written into the target of a move before anything is copied, naming the work folder
// it copies; removed once the move is recorded. A target that holds it, and nothing but
// what that work folder gives, is an earlier move of it cut short, which a new move of
// the same folder takes up.
const char* const kMoveMark = ".orvex-move";

UValue errorValue(int code, const char* key)
{
    UValue value;
    value.setError(code, UString(key));
    return value;
}

// The path with links and "." / ".." resolved as far as it exists.
fs::path realPath(const UString& path)
{
    std::error_code error;
    fs::path real = fs::weakly_canonical(path.str(), error);
    return error ? fs::path(path.str()).lexically_normal() : real;
}

bool isBelow(const fs::path& inner, const fs::path& outer)
{
    const std::string in = inner.string();
    const std::string out = outer.string() == "/" ? "/" : outer.string() + "/";
    return in.compare(0, out.size(), out) == 0;
}

// What the move leaves behind, by the file's path inside the work folder: whole folders
// that belong to this installation's running state, its own settings file, and the
// database, which is copied apart.
bool isDatabaseFile(const std::string& relative)
{
    return relative == kDatabaseName || relative == std::string(kDatabaseName) + "-journal"
           || relative == std::string(kDatabaseName) + "-wal" || relative == std::string(kDatabaseName) + "-shm";
}

bool staysBehind(const std::string& relative)
{
    const std::string first = relative.substr(0, relative.find('/'));
    if (first == "downloads" || first == "temp" || first == "log")
        return first != relative;
    // The settings file stays with the files its writers keep beside it (its lock,
    // temporary files of a write under way or cut short).
    return relative == "setting.cfg" || relative.rfind("setting.cfg.", 0) == 0 || relative == kMoveMark
           || isDatabaseFile(relative);
}

// Whether the target holds what a move of the work folder `from` cut short left: its
// mark naming that folder, and otherwise only files and folders the move copies there
// (the database and what SQLite keeps beside it included).
bool isUnfinishedMoveOf(const fs::path& target, const fs::path& from)
{
    std::error_code error;
    std::string named;
    const FilePlatform::ReadResult read = FilePlatform::readWhole((target / kMoveMark).string(), named);
    if (read == FilePlatform::ReadResult::Missing) {
        // Cut short while its mark was written: nothing but the mark's temporary file.
        const std::string temporary = std::string(kMoveMark) + ".tmp-";
        fs::directory_iterator entry(target, error), last;
        for (; !error && entry != last; entry.increment(error))
            if (entry->path().filename().string().rfind(temporary, 0) != 0)
                return false;
        return !error;
    }
    if (read != FilePlatform::ReadResult::Read || named != from.string())
        return false;
    const bool database = fs::is_regular_file(from / kDatabaseName, error);
    fs::recursive_directory_iterator it(target, fs::directory_options::none, error), end;
    for (; !error && it != end; it.increment(error)) {
        const std::string relative = it->path().lexically_relative(target).string();
        if (relative == kMoveMark || (database && isDatabaseFile(relative)))
            continue;
        if (staysBehind(relative))
            return false;
        const fs::file_status copied = it->symlink_status(error);
        const fs::file_status source = fs::symlink_status(from / relative, error);
        if (error || copied.type() != source.type()
            || (copied.type() != fs::file_type::regular && copied.type() != fs::file_type::directory))
            return false;
    }
    return !error;
}

// A new folder of its own below `parent`, named after `name` with a random ending;
// empty when none could be made.
UString makeUniqueFolder(const UString& parent, const UString& name)
{
    if (!Util::createDirectory(parent))
        return UString();
    std::random_device seed;
    std::mt19937 random(seed());
    for (int attempt = 0; attempt < 100; ++attempt) {
        const UString folder = parent + "/" + name + UString::format("-%06x", static_cast<unsigned>(random() & 0xFFFFFF));
        std::error_code error;
        if (fs::create_directory(folder.str(), error) && !error)
            return folder;
    }
    return UString();
}

// The settings file without the remembered login.
bool copySettingsWithoutLogin(const UString& source, const UString& target)
{
    if (Util::getPathType(source) != Util::PATH_FILE)
        return false;
    UString kept;
    for (const UString& line : Util::readFile(source).split('\n')) {
        const int equals = line.indexOf(UString("="));
        const UString key = (equals < 0 ? line : line.substring(0, equals)).trim();
        if (key == "LoginString" || key == "LoginShaString")
            continue;
        kept += line + "\n";
    }
    return Util::writeFile(kept, target);
}

} // namespace

void AppManager::sendProxySettings(const UString& mode, const UString& proxy)
{
    AppProcessPtr browser = getSharedBrowser(0);
    if (!browser)
        return;
    std::map<UString, UString> message {{UString("identifier"), UString("setproxy")}, {UString("mode"), mode}};
    if (!proxy.isEmpty())
        message[UString("proxy")] = proxy;
    // Escaped: a quote or a line break in an address stays inside its string.
    const std::string text = mapToJsonString(message).str();
    const UString name = browser->ipcName;
    std::shared_ptr<IPCConnectMgr> connections = IPCConnectMgr::getInstance();
    if (!connections || !connections->hasTable() || name.isEmpty())
        return;
    if (name == "ALL") {
        connections->sendToAll(text);
        return;
    }
    if (IPCConnectMgr::ConnectPtr connect = connections->getConnect(name.str()))
        connect->send(text);
}

void AppManager::asyncChangeWorkDir(const UString& newPath, std::function<void(const UValue&)> callback)
{
    const UString target = newPath.trim();
    const UString current = AppContext::getInstance(true)->getWorkPath();
    const auto refuse = [&](int code, const char* key, const char* reason) {
        ULOG_ERROR("Work folder not moved to \"%s\": %s", target.c_str(), reason);
        callback(errorValue(code, key));
    };
    if (target.isEmpty() || !target.startsWith("/"))
        return refuse(-1, "InvalidWorkingDirecotySetting", "no absolute path");
    const fs::path to = realPath(target);
    const fs::path from = realPath(current);
    if (target == current || to == from)
        return refuse(0, "WdNotChangeToMig", "it is the work folder");
    // A folder inside the work folder would be copied into itself.
    if (isBelow(to, from))
        return refuse(-1, "InvalidWorkingDirecotySetting", "it lies inside the work folder");
    std::error_code error;
    if (fs::exists(to, error)
        && (!fs::is_directory(to, error) || (!fs::is_empty(to, error) && !isUnfinishedMoveOf(to, from))))
        return refuse(-1, "InvalidWorkingDirecotySetting", "it is a file, or a folder that is not empty");

    ThreadPool* pool = AppContext::getInstance(true)->getThreadPool();
    if (pool)
        pool->post([this, current, target, callback = std::move(callback)] { doChangeWorkDir(current, target, callback); });
}

void AppManager::doChangeWorkDir(const UString& workPath, const UString& newPath,
                                 const std::function<void(const UValue&)>& callback)
{
    if (Util::getPathType(newPath) == Util::PATH_NONE && !Util::createDirectory(newPath)) {
        ULOG_ERROR("Work folder not moved: %s cannot be made", newPath.c_str());
        callback(errorValue(-1, "CreateFileFail"));
        return;
    }
    // Written whole before the first copy: a move cut short from here on can be taken up.
    const UString mark = newPath + "/" + kMoveMark;
    if (!Util::writeFile(UString(realPath(workPath).string()), mark)) {
        ULOG_ERROR("Work folder not moved: %s cannot be written", newPath.c_str());
        callback(errorValue(-1, "CreateFileFail"));
        return;
    }
    const std::string prefix = workPath.str() + "/";
    const bool copied = Util::copyDirectory(workPath, newPath, [&prefix](const UString& file) {
        const std::string& path = file.str();
        return path.compare(0, prefix.size(), prefix) == 0 && staysBehind(path.substr(prefix.size()));
    });
    bool ok = copied;
    // The database may be written by this program meanwhile: a file copy could catch
    // it half-written, SQLite's backup cannot.
    const UString database = workPath + "/" + kDatabaseName;
    if (Util::getPathType(database) == Util::PATH_FILE) {
        uptr<USQLite> source = USQLite::create(database);
        UString error;
        if (!source->backupTo(newPath + "/" + kDatabaseName, error)) {
            ULOG_ERROR("Work folder move: the database could not be copied: %s", error.c_str());
            ok = false;
        }
    }
    if (!ok || !AppContext::getInstance(true)->setSetting(UString("WorkPath"), UValue(newPath))) {
        ULOG_ERROR("Work folder not moved to %s: copying failed", newPath.c_str());
        callback(errorValue(-1, "FileCopyFail"));
        return;
    }
    Util::deletePath(mark);
    callback(UValue());
}

void AppManager::asyncCollectLogs(const UString& archivePath, const UString& appId)
{
    ThreadPool* pool = AppContext::getInstance(true)->getThreadPool();
    if (pool)
        pool->post([this, archivePath, appId] { doCollectLogs(archivePath, appId); });
}

bool AppManager::doCollectLogs(const UString& archivePath, const UString& appId)
{
    BaseUI::post([] {
        if (BaseUI* service = BaseUI::current())
            service->showBox(UString("Collectinglog"), BaseUI::BoxWait, nullptr, nullptr);
    }, false);
    AppContext* context = AppContext::getInstance(true);
    const UString workPath = context->getWorkPath();
    // A folder of its own: two collections never share one, and nothing an earlier
    // run left is mixed in.
    const UString staging = makeUniqueFolder(context->getTempPath() + "/log", Util::getFileName(archivePath, false));

    bool ok = false;
    if (!staging.isEmpty()) {
        copySettingsWithoutLogin(context->getDataPath() + "/setting.cfg", staging + "/setting.cfg");
        Util::copyFile(workPath + "/log/main.log", staging + "/main.log");
        // The app's files only for an id that names one folder.
        if (Util::isPlainFileName(appId)) {
            const UString appFolder = workPath + "/apps/" + appId;
            const UString target = staging + "/" + appId;
            Util::createDirectory(target);
            Util::copyFile(appFolder + "/app.esc", target + "/app.esc");
            const UString user = getUserFolderName();
            const UString clientFolder = user == "anonymous" ? appFolder : workPath + "/users/" + user + "/apps/" + appId;
            Util::copyFile(clientFolder + "/client.esc", target + "/client.esc");
            Util::copyFile(appFolder + "/app.log", target + "/app.log");
        }
        uptr<UZipFile> zip = UZipFile::create();
        ok = zip->createFile(archivePath) && zip->addDirectory(staging, UString());
        zip->close();
    }
    if (!ok)
        ULOG_ERROR("Log collection for %s into %s failed", appId.c_str(), archivePath.c_str());
    BaseUI::post(ok ? &AppManager::onCollectLogsOk : &AppManager::onCollectLogsFailed, true);
    if (!staging.isEmpty())
        Util::removeDirectory(staging);
    return ok;
}

void AppManager::onCollectLogsOk()
{
    if (BaseUI* service = BaseUI::current()) {
        service->showBox(UString(), BaseUI::BoxWait, nullptr, nullptr);
        service->showBox(UString("CollectingOK"), BaseUI::BoxInformation, nullptr, nullptr);
    }
}

void AppManager::onCollectLogsFailed()
{
    if (BaseUI* service = BaseUI::current()) {
        service->showBox(UString(), BaseUI::BoxWait, nullptr, nullptr);
        service->showBox(UString("CollectingFailed"), BaseUI::BoxError, nullptr, nullptr);
    }
}
