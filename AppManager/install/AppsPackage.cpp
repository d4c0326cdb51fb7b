// Apps packages: their manifest written and read, their layout checked and unpacked.
#include "AppsPackage.h"

#include "App.h"
#include "AppContext.h"
#include "JavaApp.h"
#include "LaunchCommand.h"
#include "MPUtil.h"
#include "OSInfoImpl.h"
#include "UXmlDocument.h"
#include "UXmlNode.h"
#include "UZipFile.h"
#include "Util.h"
#include "UtilText.h"

#include <algorithm>
#include <cctype>
#include <map>

namespace {

UString childText(UXmlNode* node, const char* name)
{
    return node->getChildText(UString(name), UValue()).toString();
}

bool containsNoCase(const std::string& text, const char* part)
{
    std::string lower = text;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    return lower.find(part) != std::string::npos;
}

// Whether the app runs as a 64-bit program: a Java app by its runtime, another by the
// program path of its launch command, else by this system.
bool is64BitApp(App* app)
{
    const bool system = osInfo && osInfo->is64Bit();
    if (auto* java = dynamic_cast<JavaApp*>(app))
        return MPUtil::getJreArch(java->getJavaHome(nullptr, true)) == 1;
    uptr<LaunchCommand> command = app->buildLaunchCommand(4, UString(), UString(), -1);
    if (!command)
        return system;
    const std::string& program = command->program.str();
    // "x86_64" names a 64-bit build here, though it holds "x86".
    if (containsNoCase(program, "win64") || program.find("x64") != std::string::npos
        || program.find("amd64") != std::string::npos || containsNoCase(program, "x86_64")
        || containsNoCase(program, "x86-64"))
        return true;
    if (containsNoCase(program, "i386") || containsNoCase(program, "x86"))
        return false;
    return system;
}

// The part of a path after its last '/', else after its last '\'.
UString lastSegment(const UString& path)
{
    const std::string& bytes = path.str();
    size_t cut = bytes.rfind('/');
    if (cut == std::string::npos)
        cut = bytes.rfind('\\');
    return cut == std::string::npos ? path : UString(bytes.substr(cut + 1));
}

bool isFile(const UString& path)
{
    return Util::getPathType(path) == Util::PATH_FILE;
}

// Removes the entries not marked good, keeping the others in their order.
void keepGood(std::vector<ManifestAppInfo>& apps, const std::vector<bool>& good)
{
    size_t next = 0;
    for (size_t i = 0; i < apps.size(); ++i)
        if (good[i])
            apps[next++] = std::move(apps[i]);
    apps.resize(next);
}

// A package folder's manifest, with the entries whose descriptor is missing removed.
UString readPackageFolder(const UString& folder, std::vector<ManifestAppInfo>& apps)
{
    parseManifest(Util::readFile(Util::resolvePath(folder, UString("MANIFEST.xml"))), apps);
    std::vector<bool> good;
    for (const ManifestAppInfo& info : apps) {
        const UString appFolder = folder + "/apps/" + info.id;
        good.push_back(isFile(appFolder + "/app.esc") || isFile(appFolder + "/client.esc"));
    }
    keepGood(apps, good);
    return apps.empty() ? UString() : folder;
}

std::mutex g_folderTurnsLock;    // guards g_folderTurns
std::map<std::string, std::weak_ptr<std::mutex>> g_folderTurns;

} // namespace

UString formatManifestEntry(App* app)
{
    if (!app)
        return UString();
    const auto text = [](const UString& value) { return Util::escapeXmlText(value); };
    return "<app><id>" + text(app->getId()) + "</id><name>" + text(app->getLocalizedName()) + "</name><version>"
        + text(app->getVersion()) + "</version><logo>" + text(lastSegment(app->getIconPath(false))) + "</logo><desc>"
        + text(app->getLocalizedDescription()) + "</desc><platform>" + (is64BitApp(app) ? "windows64" : "windows")
        + "</platform><category>" + text(app->getCategory()) + "</category></app>";
}

bool parseManifest(const UString& text, std::vector<ManifestAppInfo>& apps)
{
    uptr<UXmlDocument> document = UXmlDocument::create();
    if (text.isEmpty() || !document->parse(text))
        return false;
    UXmlNode* root = document->getRoot(false);
    uptr<std::vector<UXmlNode*>> entries = root ? root->getChildren(UString("app")) : nullptr;
    if (!entries)
        return true;
    for (UXmlNode* entry : *entries) {
        ManifestAppInfo info;
        // Ids and logos become paths below the package's folders: one plain name each.
        info.id = childText(entry, "id").trim();
        if (info.id.isEmpty() || !App::isSafeFolderName(info.id))
            continue;
        info.version = childText(entry, "version");
        info.name = childText(entry, "name");
        if (info.name.isEmpty())
            info.name = info.id;
        info.logo = childText(entry, "logo").trim();
        if (!info.logo.isEmpty() && !Util::isPlainFileName(info.logo))
            info.logo = UString();
        info.platform = childText(entry, "platform");
        info.desc = childText(entry, "desc");
        info.category = childText(entry, "category");
        apps.push_back(std::move(info));
    }
    return true;
}

UString getImportFolder(const UString& packagePath)
{
    if (Util::getPathType(packagePath) == Util::PATH_DIRECTORY)
        return packagePath;
    const UString name = Util::getFileName(packagePath, false);
    // The folder is emptied before a package is unpacked into it: a name such as ".."
    // would make that the import folder itself or the temp folder above it.
    if (name.isEmpty() || !App::isSafeFolderName(name))
        return UString();
    return AppContext::getInstance(true)->getTempPath() + "/import/" + name;
}

UString unpackAppsPackage(const UString& packagePath, std::vector<ManifestAppInfo>& apps, int* problem)
{
    int failure = -1;
    const auto fail = [&]() {
        apps.clear();
        if (problem)
            *problem = failure;
        return UString();
    };
    if (Util::getPathType(packagePath) == Util::PATH_DIRECTORY) {
        const UString folder = readPackageFolder(packagePath, apps);
        return folder.isEmpty() ? fail() : folder;
    }
    std::unique_ptr<UZipFile> archive = UZipFile::create();
    if (!archive->openFile(packagePath)) {
        failure = isFile(packagePath) ? -20 : -1;
        return fail();
    }
    const UString folder = getImportFolder(packagePath);
    if (folder.isEmpty())
        return fail();
    // What an earlier package of the same name left would mix with this one's files.
    Util::removeDirectory(folder);
    const UString manifest = folder + "/MANIFEST.xml";
    if (archive->findEntry(UString("MANIFEST.xml")) < 0 || !archive->extractEntryByName(UString("MANIFEST.xml"), manifest))
        return fail();
    parseManifest(Util::readFile(manifest), apps);
    std::vector<bool> good;
    for (const ManifestAppInfo& info : apps) {
        const UString appFolder = folder + "/apps/" + info.id;
        Util::createDirectory(appFolder);
        const auto extracted = [&](const char* name) {
            const UString target = appFolder + "/" + name;
            return isFile(target) || archive->extractEntryByName("apps/" + info.id + "/" + name, target);
        };
        const bool found = extracted("app.esc") || extracted("client.esc");
        if (found && !info.logo.isEmpty() && !isFile(appFolder + "/" + info.logo))
            archive->extractEntryByName("apps/" + info.id + "/" + info.logo, appFolder + "/" + info.logo);
        good.push_back(found);
    }
    keepGood(apps, good);
    archive->close();
    return apps.empty() ? fail() : folder;
}

UString readPackageManifest(const UString& packagePath, std::vector<ManifestAppInfo>& apps)
{
    if (Util::getPathType(packagePath) == Util::PATH_DIRECTORY)
        return readPackageFolder(packagePath, apps);
    const UString folder = getImportFolder(packagePath);
    std::unique_ptr<UZipFile> archive = UZipFile::create();
    if (folder.isEmpty() || !archive->openFile(packagePath))
        return UString();
    std::unique_ptr<char[]> bytes;
    const int size = archive->readEntryByName(UString("MANIFEST.xml"), bytes);
    archive->close();
    if (size <= 0)
        return UString();
    // Read as a file of it would be: cut at the first NUL, a byte-order mark dropped.
    std::string text(bytes.get(), static_cast<size_t>(size));
    text = text.substr(0, text.find('\0'));
    if (text.rfind("\xEF\xBB\xBF", 0) == 0)
        text.erase(0, 3);
    parseManifest(UString(std::move(text)), apps);
    return apps.empty() ? UString() : folder;
}

FolderTurn::FolderTurn(const UString& folder)
    : m_folder(folder.str())
{
    if (m_folder.empty())
        return;
    {
        std::lock_guard lock(g_folderTurnsLock);
        std::weak_ptr<std::mutex>& slot = g_folderTurns[m_folder];
        m_mutex = slot.lock();
        if (!m_mutex) {
            m_mutex = std::make_shared<std::mutex>();
            slot = m_mutex;
        }
    }
    m_mutex->lock();
}

FolderTurn::~FolderTurn()
{
    if (!m_mutex)
        return;
    m_mutex->unlock();
    m_mutex.reset();
    std::lock_guard lock(g_folderTurnsLock);
    const auto slot = g_folderTurns.find(m_folder);
    if (slot != g_folderTurns.end() && slot->second.expired())
        g_folderTurns.erase(slot);
}

namespace {

// The import folder of a ZIP package; nothing for a package folder.
UString importFolderToHold(const UString& packagePath)
{
    if (Util::getPathType(packagePath) == Util::PATH_DIRECTORY)
        return UString();
    return getImportFolder(packagePath);
}

} // namespace

PackageImportLock::PackageImportLock(const UString& packagePath)
    : FolderTurn(importFolderToHold(packagePath))
{
}
