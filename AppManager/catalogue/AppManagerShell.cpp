// The program's place in the desktop: the "orvex" scheme and the descriptor files, the
// browser engine's settings, auto-start, and desktop shortcuts of apps.
#include "AppManager.h"

#include "App.h"
#include "AppContext.h"
#include "FilePlatform.h"
#include "Installer.h"
#include "Log.h"
#include "MPTool.h"
#include "MPUtil.h"
#include "ServerInvoker.h"
#include "ThreadPool.h"
#include "UResourceStore.h"
#include "Util.h"

#include <memory>
#include <mutex>
#include <string>

namespace {

// The launcher program a shortcut starts, as the resource archive and the app's folder
// name it.
const char kLauncherResource[] = "misc/orvex-launcher";
const char kLauncherFile[] = "orvex-launcher";
// A shortcut's name holds at most this many characters.
constexpr size_t kNameLimit = 511;

// Two requests for apps of one name would otherwise choose the same free name: the
// search for a name and the save are one step under this lock.
std::mutex g_shortcutLock;

// The app's name as a shortcut's: control characters and '"', '*', '/', ':', '<', '>'
// and '?' become blanks; cut to the limit of UTF-16 units, never inside a pair.
UString shortcutName(const UString& name)
{
    std::u16string text(name.toWide());
    for (char16_t& c : text)
        if ((c >= 1 && c <= 31) || c == u'"' || c == u'*' || c == u'/' || c == u':' || c == u'<' || c == u'>'
            || c == u'?')
            c = u' ';
    if (text.size() > kNameLimit) {
        size_t cut = kNameLimit;
        if (text[cut] >= 0xDC00 && text[cut] <= 0xDFFF)
            --cut;
        text.resize(cut);
    }
    return UString(text.c_str());
}

// Places the launcher program in the app's folder unless a file is there: written beside
// it and renamed, so that a shortcut never starts a half-written program.
void placeLauncher(const UString& path, const char* bytes, int size)
{
    if (Util::getPathType(path) != Util::PATH_NONE)
        return;
    Util::createDirectory(path.substring(0, path.lastIndexOf('/')));
    if (!FilePlatform::replaceFile(path.str(), bytes, static_cast<size_t>(size), 0755)
        || !FilePlatform::setMode(path.str(), 0755))
        ULOG_ERROR("launcher program %s could not be written", path.c_str());
}

} // namespace

void AppManager::registerShellIntegration()
{
    const UString program = MPTool::instance()->getProgramPath();
    if (program != MPUtil::getUrlProtocolCommand(UString("orvex"))) {
        // The program moved (or was never registered): the scheme and the files point
        // to it again.
        addAppUsageRecord(1, UString(), 0, 0);
        MPUtil::registerUrlProtocol(UString("orvex"));
        MPUtil::registerFileAssociation(UString(".esc"));
        MPUtil::registerFileAssociation(UString(".escr"));
    }
    MPUtil::setBrowserEmulation(UString("SkiffIE.exe"), 1);
}

bool AppManager::setAutoStart(bool on)
{
    return MPUtil::isAutoStart() == on || MPUtil::setAutoStart(on);
}

void AppManager::addCompatibleSite(const UString& url)
{
    ULOG_DEBUG("Add compatible Site url = %s", url.c_str());
    MPUtil::addCompatibilityViewSite(url);
}

void AppManager::removeCompatibleSite(const UString& url)
{
    ULOG_DEBUG("Remove compatible Site url = %s", url.c_str());
    MPUtil::removeCompatibilityViewSite(url);
}

UString AppManager::getClientVersion()
{
    return MPTool::instance()->getProductVersion();
}

int AppManager::createAppShortcut(const UString& appId)
{
    App* app = appId.isEmpty() ? nullptr : findApp(appId);
    if (!app) {
        ULOG_DEBUG("no shortcut for app %s: no such app", appId.c_str());
        return -4;
    }
    UString arguments = app->getId();
    if ((app->isTallisCloud() && app->getSso()) || ServerInvoker::getInstance()->isLoggedIn())
        arguments += " /login";
    UString name = shortcutName(app->getLocalizedName());
    if (name.trim().isEmpty())
        name = app->getId();
    const UString folder = app->getPath();

    std::lock_guard lock(g_shortcutLock);
    const UString base = UString("{DESKTOPDIRECTORY}/") + name;
    UString path = base;
    for (int counter = 1; MPUtil::shortcutExists(path); ++counter) {
        if (MPUtil::shortcutHasArguments(path, arguments) && MPUtil::shortcutHasWorkDir(path, folder))
            return -1;
        path = base + UString::format("(%d)", counter);
    }

    std::unique_ptr<char[]> launcher;
    UResourceStore* store = AppContext::getInstance(true)->getResourceStore();
    const int size = store ? store->read(UString(kLauncherResource), launcher) : 0;
    if (size <= 0) {
        ULOG_ERROR("no shortcut for app %s: the launcher program is missing", appId.c_str());
        return -2;
    }
    if (folder.isEmpty()) {
        ULOG_ERROR("no shortcut for app %s: it has no folder", appId.c_str());
        return -3;
    }
    const UString target = folder + "/" + kLauncherFile;
    placeLauncher(target, launcher.get(), size);
    if (!MPUtil::createShortcut(target, arguments, path, app->getIconPath(false), folder)) {
        ULOG_ERROR("shortcut of app %s could not be saved", appId.c_str());
        return -3;
    }
    return 1;
}

void AppManager::asyncCreateAppShortcut(const UString& appId, std::function<void(int)> callback)
{
    if (ThreadPool* pool = AppContext::getInstance(true)->getThreadPool())
        pool->post([this, appId, callback = std::move(callback)] {
            const int result = createAppShortcut(appId);
            if (callback)
                callback(result);
        });
}

void AppManager::asyncResetupApp(const UString& appId, AppEventCallback callback)
{
    if (ThreadPool* pool = AppContext::getInstance(true)->getThreadPool())
        pool->post([this, appId, relay = makeRelay(std::move(callback))] { doResetupApp(appId, relay); });
}

void AppManager::doResetupApp(const UString& appId, const AppEventCallback& callback)
{
    App* app = findApp(appId);
    if (!app) {
        ULOG_DEBUG("browser runtime of app %s not set up: no such app", appId.c_str());
        return;
    }
    runInstaller(InstallerKind::BrowserRuntime, app, callback, false);
}
