// Importing: a new app or plug-in from a local descriptor, a descriptor address, a
// descriptor generated from what an address offers, or a record of the service's
// lists. Nothing here lists the new object; the caller owns it.
#include "AppManager.h"

#include "App.h"
#include "AppContext.h"
#include "FilePlatform.h"
#include "Log.h"
#include "Plugin.h"
#include "UFile.h"
#include "UXmlDocument.h"
#include "UXmlNode.h"
#include "Util.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

namespace {

// How many apps built on another ("onbuild") an import follows before it gives up: a
// server whose descriptors keep pointing at new addresses cannot hold it forever.
constexpr int kMaxBuildHops = 8;

// The first bytes of a local file are enough to tell a descriptor from anything else.
constexpr int32_t kDescriptorHead = 512;
// What one read of a local descriptor takes: more than any descriptor holds.
constexpr uint64_t kDescriptorFirstRead = 256 * 1024;

// The location with the descriptor's file name: "name" after a final '/', else "/name".
UString withDescriptorName(const UString& location, const char* name)
{
    if (location.endsWith(name))
        return location;
    return location + (location.endsWith("/") ? name : "/" + UString(name));
}

// The text before the last '/' (else before the last '\'); empty when it has neither.
UString folderPart(const UString& location)
{
    const std::string& bytes = location.str();
    size_t cut = bytes.rfind('/');
    if (cut == std::string::npos)
        cut = bytes.rfind('\\');
    return cut == std::string::npos ? UString() : UString(bytes.substr(0, cut));
}

// A descriptor address with the server's own base address in "requrl": the part before
// the first "/app.esc", or the whole text when it holds none.
UString withRequestUrl(const UString& address)
{
    const std::string& bytes = address.str();
    const size_t cut = bytes.find("/app.esc");
    const UString base = cut == std::string::npos ? address : UString(bytes.substr(0, cut));
    return address + "?requrl=" + Util::urlEncode(base);
}

// Whether a folder lies inside the work directory, after its "." and ".." are resolved.
bool insideWorkPath(const UString& folder)
{
    const std::filesystem::path work =
        std::filesystem::path(AppContext::getInstance(true)->getWorkPath().str()).lexically_normal();
    const std::filesystem::path target = std::filesystem::path(folder.str()).lexically_normal();
    auto w = work.begin();
    auto t = target.begin();
    for (; w != work.end() && !w->empty(); ++w, ++t)
        if (t == target.end() || *w != *t)
            return false;
    return true;
}

bool isPluginCategory(App* app)
{
    return app->getCategory().toUpper() == "PLUGIN";
}

// The downloaded descriptor is kept in the app's download folder under `name`, dated
// as the server dates it, and the app learns its folder and address. False when the
// folder would lie outside the work directory: such an app is not imported.
bool keepDownloadedDescriptor(App* app, const UString& text, const UString& address, const char* name,
                              bool logged)
{
    const UString folder = app->getDownloadDir();
    if (!insideWorkPath(folder)) {
        ULOG_ERROR("descriptor of %s refused: its folder %s lies outside the work directory", Util::addressForLog(address).c_str(),
                   folder.c_str());
        return false;
    }
    if (Util::getPathType(folder) != Util::PATH_DIRECTORY)
        Util::createDirectory(folder);
    const UString path = folder + name;
    if (logged)
        ULOG_DEBUG("save app.esc to temp dir. %s", path.c_str());
    const bool written = Util::writeFile(text, path);
    if (logged) {
        if (written)
            ULOG_DEBUG("save app.esc success! [%s]", path.c_str());
        else
            ULOG_DEBUG("save app.esc failed! [%s]", text.c_str());
    }
    if (written) {
        const int64_t modified = Util::getUrlLastModified(address);
        if (modified != 0)
            FilePlatform::setModifyTime(path.str(), static_cast<uint64_t>(modified));
    }
    app->setPath(folder);
    app->setAddress(address);
    app->getIconPath(true);
    if (app->getLocalizedName().isEmpty())
        app->setLocalizedName(address);
    return true;
}

// A local descriptor's text when its head passes the test; empty otherwise. The text
// is what Util::readFile gives (a leading byte-order mark dropped, cut at the first NUL).
// Descriptors are small: the first read holds the whole file and the head is tested in
// it, so thousands are loaded with one opening each; a longer file is read whole only
// once its head passed.
UString readLocalDescriptor(const UString& path, bool (*accepts)(const UString&))
{
    UFile file(path.replace(UString("\\"), UString("/")), "rb");
    std::unique_ptr<char[]> bytes;
    const uint64_t count = file.readAll(bytes, kDescriptorFirstRead);
    if (count == 0)
        return UString();
    auto textOf = [&bytes](uint64_t length) {
        const char* start = bytes.get();
        if (length >= 3 && std::memcmp(start, "\xEF\xBB\xBF", 3) == 0) {
            start += 3;
            length -= 3;
        }
        return UString(start, static_cast<size_t>(length));
    };
    if (!accepts(textOf(std::min<uint64_t>(count, kDescriptorHead))))
        return UString();
    return count < kDescriptorFirstRead ? textOf(count) : Util::readFile(path);
}

// The descriptor text of a location that passes the test, or empty. A web location is
// read at `built` first, then as it is; `address` becomes the address that was read
// last. A local file is read whole only when its head passes.
UString readDescriptor(const UString& location, const UString& built, bool (*accepts)(const UString&),
                       UString& address)
{
    address = location;
    if (!Util::isUrl(location))
        return readLocalDescriptor(location, accepts);
    address = built;
    UString text = Util::readFile(address);
    if (!accepts(text)) {
        address = location;
        text = Util::readFile(address);
    }
    return accepts(text) ? text : UString();
}

// A downloaded descriptor is kept in the app's download folder; a local one names the
// app's folder and file. False when the app may not be imported.
bool placeImported(App* app, const UString& text, const UString& location, const UString& address,
                   const char* name, bool logged)
{
    if (Util::isUrl(location))
        return keepDownloadedDescriptor(app, text, address, name, logged);
    app->setPath(folderPart(location));
    app->setFile(location);
    return true;
}

} // namespace

uptr<App> AppManager::loadAppFromDescriptor(const UString& location, bool generate, UString* problem)
{
    const auto refuse = [problem](const char* reason) {
        if (problem)
            *problem = UString(reason);
        return nullptr;
    };
    const UString trimmed = location.trim();
    const bool web = Util::isUrl(trimmed);
    if (web && trimmed.endsWith("ext.esc"))
        return uptr<App>(loadPluginDescriptor(trimmed).release());
    UString address;
    UString text = readDescriptor(trimmed, withRequestUrl(withDescriptorName(trimmed, "app.esc")),
                                  &AppManager::isAppDescriptor, address);
    if (text.isEmpty()) {
        // A descriptor address that gives none is a failure, not a page to build from.
        if (!web || !generate || trimmed.endsWith(".esc"))
            return refuse("it cannot be read, or names no app");
        if (!generateDescriptor(trimmed, text))
            return refuse("the address offers no descriptor and none can be made from it");
        text = text.replace(UString("<app "), UString("<app autogen=\"true\" "));
    }

    uptr<App> app = createAppFromXml(text, problem);
    if (!app)
        return nullptr;
    if (!app->getProfile())
        return refuse("it has no start profile for this system");
    if (!placeImported(app.get(), text, trimmed, address, "/app.esc", true))
        return refuse("its folder would lie outside the work directory");
    app->ensureId();
    return app;
}

uptr<App> AppManager::loadPluginAppFromDescriptor(const UString& location)
{
    const UString trimmed = location.trim();
    UString address;
    const UString text =
        readDescriptor(trimmed, withDescriptorName(trimmed, "ext.esc"), &AppManager::isAppDescriptor, address);
    if (text.isEmpty())
        return nullptr;
    uptr<App> app = createAppFromXml(text);
    if (!app)
        return nullptr;
    if (!app->getProfile() && !isPluginCategory(app.get()))
        return nullptr;
    if (!placeImported(app.get(), text, trimmed, address, "/app.esc", true))
        return nullptr;
    app->ensureId();
    return app;
}

uptr<Plugin> AppManager::loadPluginDescriptor(const UString& location)
{
    const UString trimmed = location.trim();
    UString address;
    const UString text =
        readDescriptor(trimmed, withDescriptorName(trimmed, "ext.esc"), &AppManager::isPluginDescriptor, address);
    if (text.isEmpty())
        return nullptr;

    uptr<UXmlDocument> document = UXmlDocument::create();
    if (!document->parse(text))
        return nullptr;
    DescriptorPattern* record = matchPluginDescriptorClass(text);
    if (!record || !record->cls || !record->cls->getFactory())
        return nullptr;
    uptr<UObject> object(record->cls->getFactory()());
    auto* created = dynamic_cast<Plugin*>(object.get());
    if (!created)
        return nullptr;
    object.release();
    uptr<Plugin> plugin(created);
    plugin->setAppManager(this);
    if (!plugin->load(document->getRoot(false)))
        return nullptr;
    document.reset();
    if (!placeImported(plugin.get(), text, trimmed, address, "/ext.esc", false))
        return nullptr;
    return plugin;
}

bool AppManager::generateDescriptor(const UString& address, UString& text)
{
    for (const uptr<DescriptorPattern>& record : appPatterns) {
        if (!record->cls || !record->cls->getFactory())
            continue;
        uptr<UObject> object(record->cls->getFactory()());
        auto* app = dynamic_cast<App*>(object.get());
        if (app && app->createFromAddress(address, text)) {
            ULOG_DEBUG("Auto generate appdesc from '%s' succeeded.", Util::addressForLog(address).c_str());
            return true;
        }
    }
    return false;
}

uptr<App> AppManager::createAppFromServerRecord(App* record)
{
    if (!record)
        return nullptr;
    const UString name = record->getLocalizedName();
    uptr<App> app;

    if (record->getAutogen()) {
        // A generated descriptor was saved with the record's app: it is read from there.
        if (isPluginCategory(record))
            app = loadPluginAppFromDescriptor(record->getPath() + "/ext.esc");
        else
            app = loadAppFromDescriptor(record->getPath() + "/app.esc", false);
        if (app) {
            app->setFile(UString());
        } else {
            uptr<UObject> copy = record->clone();
            if (auto* cloned = dynamic_cast<App*>(copy.get())) {
                copy.release();
                app.reset(cloned);
            }
            if (!app)
                return nullptr;
        }
    } else {
        App* current = record;
        std::vector<UString> tried;
        for (int hops = 0;; ++hops) {
            uptr<App> loaded;
            for (const UString& address :
                 {current->getOriginAddress().trim(), current->getAddress().trim(), current->getCodebase().trim()}) {
                if (address.isEmpty())
                    continue;
                if (std::find(tried.begin(), tried.end(), address) == tried.end()) {
                    loaded = isPluginCategory(current) ? loadPluginAppFromDescriptor(address)
                                                       : loadAppFromDescriptor(address, true);
                    tried.push_back(address);
                    if (loaded)
                        break;
                }
                ULOG_DEBUG("Fail to fetch appdesc from: %s", Util::addressForLog(address).c_str());
            }
            app = std::move(loaded);
            current = app.get();
            if (!app)
                return nullptr;
            if (!app->getOnbuild())
                break;
            if (hops + 1 >= kMaxBuildHops) {
                ULOG_ERROR("Import of %s stopped: more than %d apps built on one another", record->getId().c_str(),
                           kMaxBuildHops);
                return nullptr;
            }
        }
    }

    // The record's texts win over the descriptor's.
    if (!name.isEmpty()) {
        app->setLocalizedName(name);
    } else {
        const UValue recordName = record->getAttribute(UString("Name"));
        if (recordName.kind() != UValue::Null)
            app->setAttribute(UString("Name"), recordName);
    }
    for (const char* key : {"Category", "Description", "Enterprise", "Address", "OriginAddress", "Icon", "Kvorand"}) {
        const UValue value = record->getAttribute(UString(key));
        if (value.kind() != UValue::Null)
            app->setAttribute(UString(key), value);
    }
    if (record->getId().isEmpty()) {
        record->setId(app->getId());
    } else if (app->getId() != record->getId()) {
        app->setServerId(app->getId());
        app->setId(record->getId());
    }
    return app;
}
