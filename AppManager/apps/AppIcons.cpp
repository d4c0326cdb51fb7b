// The app's icon (its local image file, downloaded when allowed, or a built-in icon of
// the theme chosen by category), the install check, the client descriptor written
// beside an installed app, and the refresh from a newly installed descriptor.
#include "App.h"

#include "AppManager.h"
#include "BaseUI.h"
#include "FilePlatform.h"
#include "IconTasks.h"
#include "Log.h"
#include "MPTool.h"
#include "UHttpClient.h"
#include "UXmlDocument.h"
#include "UXmlNode.h"
#include "Util.h"

#include <thread>

namespace {

// What a download thread is handed; the thread owns it.
struct IconDownloadTask {
    UString url;
    UString path;
    App::IconCallback callback;
};

bool isWebAddress(const UString& text)
{
    return Util::isUrl(text);
}

// The folder part of a local path: before the last '/', else before the last '\'.
UString folderOf(const UString& path)
{
    const std::string& bytes = path.str();
    size_t cut = bytes.rfind('/');
    if (cut == std::string::npos)
        cut = bytes.rfind('\\');
    return cut == std::string::npos ? UString() : UString(bytes.substr(0, cut));
}

// Fetches the address into a temporary file beside the target and moves it into place
// only when the whole answer came: a failed transfer leaves no broken icon file that
// would be taken for the icon from then on.
int downloadInto(const UString& url, const UString& path)
{
    const UString partial = path + ".part";
    uptr<UHttpClient> client = UHttpClient::create();
    client->setUrl(url);
    const int result = client->download(partial, nullptr);
    if (result != 0 || !Util::copyFile(partial, path)) {
        Util::deletePath(partial);
        return result != 0 ? result : -1;
    }
    Util::deletePath(partial);
    return 0;
}

bool versionBegins(const UString& version, const char* prefix)
{
    return version.str().compare(0, std::char_traits<char>::length(prefix), prefix) == 0;
}

} // namespace

// The local file of an icon reference: in "Path", else the download folder. Empty when
// the reference ends in no usable file name.
static UString localIconFile(App* app, const UString& reference)
{
    const UString name = Util::getFileName(reference, true);
    if (name.isEmpty() || name == "." || name == "..")
        return UString();
    const UString path = app->getPath();
    return (path.isEmpty() ? app->getDownloadDir() : path) + "/" + name;
}

static UString resolveIconFile(App* app, const UString& givenReference, bool downloadAllowed, bool asynchronous,
                               App::IconCallback callback)
{
    UString reference = givenReference;
    if (reference.startsWith("//"))
        reference = "http:" + reference;
    // A built-in icon name.
    if (reference.indexOf('.') < 0)
        return reference;
    if (Util::getPathType(reference) == Util::PATH_FILE)
        return reference;
    const UString local = localIconFile(app, reference);
    if (local.isEmpty())
        return UString();
    // Without leave to download the local file is the answer whether it exists or not.
    if (!downloadAllowed || Util::getPathType(local) != Util::PATH_NONE)
        return local;

    const UString address = isWebAddress(reference) ? reference : Util::resolvePath(app->getCodebase(), reference);
    Util::createDirectory(folderOf(local));
    if (asynchronous) {
        auto* task = new IconDownloadTask {address, local, std::move(callback)};
        std::thread([task] {
            const uptr<IconDownloadTask> owned(task);
            if (owned->callback && isWebAddress(owned->url) && downloadInto(owned->url, owned->path) == 0)
                owned->callback(owned->path);
        }).detach();
        return UString();
    }
    if (isWebAddress(address))
        downloadInto(address, local);
    return local;
}

UString App::getIconPath(bool downloadAllowed)
{
    const UString path = resolveIconFile(this, getIcon(), downloadAllowed, false, nullptr);
    // The image cache would fetch a web address itself: without leave to download, an
    // address is no image here.
    if (!downloadAllowed && isWebAddress(path))
        return getIconName();
    if (!path.isEmpty() && MPTool::instance()->isImageAvailable(path))
        return path;
    return getIconName();
}

UString App::getIconPathAsync(bool downloadAllowed, IconCallback callback)
{
    const UString path = resolveIconFile(this, getIcon(), downloadAllowed, true, std::move(callback));
    if (!downloadAllowed && isWebAddress(path))
        return getIconName();
    if (!path.isEmpty() && MPTool::instance()->isImageAvailable(path))
        return path;
    return getIconName();
}

UString App::resolveIcon(const UString& reference, bool downloadAllowed)
{
    return resolveIconFile(this, reference, downloadAllowed, false, nullptr);
}

UString App::getIconName()
{
    const UString category = getCategory();
    const std::pair<const char*, const char*> names[] = {
        {"INSTALL", "icon_install"}, {"GREEN", "icon_green"},     {"JAVA", "icon_java"},
        {"LIGHT", "icon_light"},     {"Tallis cloud", "icon_tallisc"}, {"Corbel cloud", "icon_corbel"},
    };
    for (const auto& [name, icon] : names)
        if (category == name)
            return UString(icon);
    if (category == "Plinth") {
        UString version = getProductVersion();
        if (version.isEmpty())
            version = getVersion();
        if (versionBegins(version, "6.5"))
            return UString("icon_kirra65");
        if (versionBegins(version, "6"))
            return UString("icon_kirra63");
        return UString("icon_kirra5");
    }
    return UString("icon_app");
}

void App::loadIcon()
{
    const UString icon = getIcon();
    if (icon.indexOf('.') < 0)
        return;
    const UString local = localIconFile(this, icon);
    if (local.isEmpty() || Util::getPathType(local) != Util::PATH_NONE)
        return;
    const UString address = isWebAddress(icon) ? icon : Util::resolvePath(getCodebase(), icon);
    Util::createDirectory(folderOf(local));
    App* app = this;
    IconTasks::add([app, address, local]() -> int {
        if (!isWebAddress(address))
            return 4;
        const UString temporary = AppManager::getTempDownloadsPath()
                                  + UString::format("/icon_%x.%s", Util::nameHash(local),
                                                    Util::getFileExtension(local).c_str());
        uptr<UHttpClient> client = UHttpClient::create();
        client->setUrl(address);
        if (client->download(temporary, nullptr) != 0) {
            Util::deletePath(temporary);
            return 4;
        }
        Util::copyFile(temporary, local);
        Util::deletePath(temporary);
        // The app may have gone while the icon came; only a live one is told, by a
        // change of its icon property that makes its views draw it again.
        if (BaseUI::isObjectAlive(app, BaseUI::KindApp)) {
            const UString value = app->getIcon();
            app->setIcon(UString());
            app->setIcon(value);
        }
        return 5;
    });
}

bool App::isInstalled()
{
    AppManager* manager = appManager ? appManager : AppManager::getInstance();
    App* installed = manager->findUserApp(getId(), UString());
    // An app without a codebase shares none with another app.
    if (!installed && !getCodebase().isEmpty())
        installed = manager->findUserAppByCodebase(getCodebase());
    return installed && installed->getCategory() == getCategory();
}

void App::clearInterruptedSaves(const UString& descriptorPath)
{
    FilePlatform::removeLeftTemporaries(descriptorPath.str());
}

bool App::saveClientDescriptor(const UString& givenPath)
{
    UString path = givenPath;
    if (path.isEmpty()) {
        // Without a folder the file would land in the file system's root.
        if (getPath().isEmpty())
            return false;
        path = getPath() + "/client.esc";
    }
    uptr<UXmlDocument> document = UXmlDocument::create();
    UXmlNode* root = document->getRoot(true, UString("app"));
    save(root);
    return document->save(path);
}

bool App::updateFrom(App* other)
{
    if (!other || other == this)
        return false;
    // Identity texts the installed app never had come from the new descriptor.
    for (const char* name : {"Id", "Name", "Description", "Enterprise", "Project", "ProjectVersion", "Category"}) {
        const UString key(name);
        const UValue theirs = other->getAttribute(key);
        if (theirs.kind() != UValue::Null && getAttribute(key).kind() == UValue::Null)
            setAttribute(key, theirs);
    }
    if (!other->getAddress().isEmpty())
        setAddress(other->getAddress());
    if (!other->getOriginAddress().isEmpty())
        setOriginAddress(other->getOriginAddress());
    if (!other->getProductVersion().isEmpty())
        setProductVersion(other->getProductVersion());
    if (!getIcon().isEmpty())
        setIcon(other->getIcon());
    if (!getSplash().isEmpty())
        setSplash(other->getSplash());

    setVersion(other->getVersion());
    setByversion(other->getByversion());
    setInternal(other->getInternal());
    setServerId(other->getServerId());
    setStartMode(other->getStartMode());
    setAppid(other->getAppid());
    setAutoStart(other->getAutoStart());
    setAutogen(other->getAutogen());
    setDiscriminator(other->getDiscriminator());
    setSso(other->getSso());
    setIpv6(other->getIpv6());

    profiles.clear();
    for (uptr<ProfileInfo>& theirs : other->profiles) {
        auto profile = std::make_unique<ProfileInfo>();
        profile->match = std::move(theirs->match);
        profile->executes = std::move(theirs->executes);
        profiles.push_back(std::move(profile));
    }
    resources.clear();
    for (const uptr<ResourceEntry>& theirs : other->resources)
        resources.push_back(std::make_unique<ResourceEntry>(*theirs));
    return true;
}
