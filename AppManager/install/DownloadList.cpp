// The list of files an installer fetches for an app, from the resources of its
// descriptor.
#include "DownloadItem.h"

#include "App.h"
#include "AppManager.h"
#include "Log.h"
#include "Util.h"

#include <string>

namespace {

bool containsAny(const std::string& text, std::initializer_list<const char*> parts)
{
    for (const char* part : parts)
        if (text.find(part) != std::string::npos)
            return true;
    return false;
}

UString withoutZipExtension(const UString& name)
{
    const std::string& text = name.str();
    return name.endsWith(".zip") ? UString(text.substr(0, text.size() - 4)) : name;
}

} // namespace

DownloadItem& DownloadItem::operator=(const DownloadItem& other)
{
    if (this == &other)
        return *this;
    kind = other.kind;
    href = other.href;
    fileName = other.fileName;
    setupName = other.setupName;
    digest = other.digest;
    version = other.version;
    args = other.args;
    arch = other.arch;
    size = other.size.load();
    downloaded = other.downloaded.load();
    optional = other.optional;
    sharable = other.sharable;
    located = other.located;
    state = other.state;
    return *this;
}

int getArchKind(const UString& name)
{
    const std::string text = name.toLower().str();
    // "x86_64" holds "x86": the 64-bit spellings of that family go first.
    if (containsAny(text, {"x86_64", "x86-64"}))
        return 1;
    if (containsAny(text, {"x86", "i386", "i586"}))
        return 2;
    if (containsAny(text, {"amd64", "x64"}))
        return 1;
    return 0;
}

UString makeVersionedFileName(const UString& version, const UString& path)
{
    return Util::getFileName(path, false) + "-" + version + "." + Util::getFileExtension(path);
}

bool collectDownloadItems(App* app, std::vector<DownloadItem>& items)
{
    if (!app)
        return true;
    std::vector<DownloadItem> collected;
    for (const uptr<ResourceEntry>& entry : app->getResources()) {
        if (!entry->matchesSystem())
            continue;
        DownloadItem item;
        item.kind = entry->kind;
        item.href = entry->href;
        item.digest = entry->digest;
        item.optional = entry->optional;
        item.version = entry->version;
        item.args = entry->getTarget().args;
        item.sharable = entry->sharable;
        item.fileName = entry->localName();
        item.setupName = item.fileName;
        // The download keeps the extension the address serves, whatever the
        // descriptor calls the file.
        const UString served = Util::getFileName(entry->href, true);
        if (Util::getFileExtension(item.fileName) != Util::getFileExtension(served))
            item.fileName = served;

        if (item.kind == "chrome" || item.kind == "zip") {
            if (item.kind == "chrome") {
                // The runtime the service names now, whatever the descriptor says;
                // without an answer, the built-in one.
                UString version, address;
                AppManager::getChromeRuntimeInfo(version, address);
                item.fileName = makeVersionedFileName(version, address);
                item.href = address;
                item.version = version;
                entry->href = address;
                entry->version = version;
            }
            // An archive is set up in a folder of its own name.
            item.setupName = withoutZipExtension(item.setupName);
        } else if (item.kind == "j2se") {
            const int width = getArchKind(item.href);
            item.arch = width == 1 ? UString("x64") : width == 2 ? UString("x86") : UString();
            item.setupName = "java" + item.version + (item.arch.isEmpty() ? UString() : "-" + item.arch);
        }

        if (!Util::isPlainFileName(item.fileName) || !Util::isPlainFileName(item.setupName)) {
            // The names themselves are not logged: they may hold line breaks.
            ULOG_ERROR("resource %s of app %s refused: its file or setup name is no plain file name",
                       Util::addressForLog(entry->href).c_str(), app->getId().c_str());
            return false;
        }
        collected.push_back(std::move(item));
    }
    items.insert(items.end(), collected.begin(), collected.end());
    return true;
}
