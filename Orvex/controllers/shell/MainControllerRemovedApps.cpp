// The apps the user removed: one list per user in the work folder, an address
// per line, the most recently removed first. The enterprise's default apps are
// not installed again for a user who removed them.
#include "MainController.h"

#include "AppContext.h"
#include "FileLock.h"
#include "FilePlatform.h"
#include "Log.h"
#include "ServerInvoker.h"
#include "UUrl.h"
#include "UtilText.h"

#include <string>
#include <vector>

namespace {

// The lines of the list; an empty text has none, empty lines stay. Read byte for byte:
// a NUL in a line (a damaged file) must not cost the lines after it, which an
// addition would otherwise drop and whose apps the next setup would install again.
std::vector<std::string> readLines(const UString& path)
{
    std::vector<std::string> lines;
    std::string text;
    if (FilePlatform::readWhole(path.str(), text) != FilePlatform::ReadResult::Read || text.empty())
        return lines;
    size_t start = 0;
    while (true) {
        const size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// A descriptor's address names the app by its folder.
UString folderPath(const UString& path)
{
    UString folder = path;
    if (folder.toLower().endsWith(".esc")) {
        int cut = folder.lastIndexOf('/');
        if (cut < 0)
            cut = folder.lastIndexOf('\\');
        if (cut >= 0)
            folder = folder.substring(0, cut);
    }
    while (folder.endsWith("/"))
        folder = folder.substring(0, folder.length() - 1);
    return folder;
}

UString portOf(const UUrl& url)
{
    if (!url.port.isEmpty())
        return url.port;
    return UString(url.scheme.toLower() == "http" ? "80" : "443");
}

// The same app under another form of its address: the same web origin (the
// host without regard to case, an absent port read as the scheme's) and the
// same folder, the descriptor's file name left out.
bool sameApp(const UString& stored, const UString& asked)
{
    const UUrl a(stored);
    const UUrl b(asked);
    if (a.scheme.isEmpty() || b.scheme.isEmpty() || a.host.isEmpty())
        return false;
    return a.scheme.toLower() == b.scheme.toLower() && a.host.toLower() == b.host.toLower()
        && portOf(a) == portOf(b) && folderPath(a.path) == folderPath(b.path) && a.query == b.query;
}

} // namespace

UString removedAppsPath()
{
    ServerInvoker* invoker = ServerInvoker::getInstance();
    const UString identity = invoker->isLoggedIn() ? invoker->getUserId() : UString();
    const UString name = identity.isEmpty() ? UString("app_rm") : UString("app_rm_") + Util::nameHashText(identity);
    return AppContext::getInstance(true)->getWorkPath() + "/" + name;
}

void addToRemovedApps(const UString& address)
{
    addToRemovedAppsIn(removedAppsPath(), address);
}

void addToRemovedAppsIn(const UString& path, const UString& address)
{
    if (address.isEmpty())
        return;
    const std::string added = address.str();
    // Two programs of the user may share the work folder (signed in on a local and a
    // remote desktop): the read-change-write holds the lock its settings use, so that
    // neither loses the other's addition.
    const FileLock lock(path.str() + ".lock");
    if (!lock.isLocked()) {
        ULOG_WARN("the list of removed apps could not be locked: %s", path.c_str());
        return;
    }
    std::string text = added;
    for (const std::string& line : readLines(path)) {
        if (line != added)
            text += "\n" + line;
    }
    // Written whole: a list cut short by a crash would install removed apps again.
    if (!FilePlatform::replaceFile(path.str(), text.data(), text.size()))
        ULOG_WARN("the list of removed apps could not be written: %s", path.c_str());
}

bool MainController::isRemovedApp(const UString& address)
{
    if (address.isEmpty())
        return false;
    const std::vector<std::string> lines = readLines(removedAppsPath());
    for (const std::string& line : lines) {
        if (line == address.str())
            return true;
    }
    for (const std::string& line : lines) {
        if (!line.empty() && line.find('\0') == std::string::npos && sameApp(UString(line), address))
            return true;
    }
    return false;
}
