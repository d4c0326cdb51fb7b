// The service's app, plug-in and market records as app objects. This file is the one
// place that knows which record key becomes which property.
#include "AppManager.h"

#include "App.h"
#include "AppListParser.h"
#include "MarketApp.h"
#include "Plugin.h"
#include "UJsonDocument.h"

#include <string>
#include <unordered_set>

namespace {

// Whether the record has the member, whatever it holds (JSON null included).
bool hasMember(UJsonObject* record, const char* key)
{
    for (const UString& name : record->getMemberNames())
        if (name.compare(UString(key), false) == 0)
            return true;
    return false;
}

UValue valueOf(UJsonObject* record, const char* key)
{
    return record->get(UString(key), UValue());
}

// A's value when the record has A, else B's.
UValue valueOf(UJsonObject* record, const char* key, const char* otherwise)
{
    return valueOf(record, hasMember(record, key) ? key : otherwise);
}

// Strings as they are, numbers in decimal, booleans "true" or "false"; null, objects
// and arrays give the empty text.
UString textOf(const UValue& value)
{
    if (value.kind() == UValue::Null || value.kind() == UValue::Pointer)
        return UString();
    return value.toString();
}

UString text(UJsonObject* record, const char* key)
{
    return textOf(valueOf(record, key));
}

bool flag(UJsonObject* record, const char* key)
{
    return valueOf(record, key).toBool();
}

// The non-empty texts of an array member; nothing when the member is no array.
std::vector<UString> texts(UJsonObject* record, const char* key)
{
    std::vector<UString> list;
    if (UJsonArray* array = UJsonItem::asArray(valueOf(record, key))) {
        for (const UValue& element : *array) {
            UString entry = textOf(element);
            if (!entry.isEmpty())
                list.push_back(std::move(entry));
        }
    }
    return list;
}

// Calls the function with each JSON object of the records, in order; other elements
// are no records.
template <class Function>
void forEachRecord(UJsonArray* records, Function function)
{
    if (!records)
        return;
    for (const UValue& element : *records)
        if (UJsonObject* record = UJsonItem::asObject(element))
            function(record);
}

// The rows that app and market records share, "name" to "internal", in their order.
void readCommonRows(App& app, UJsonObject* record)
{
    app.setLocalizedName(text(record, "name"));
    app.setId(text(record, "id"));
    app.setOriginAddress(textOf(valueOf(record, "originAddress", "originalAddress")));
    app.setAddress(text(record, "address"));
    app.setCategory(textOf(valueOf(record, "category", "type")));
    app.setLocalizedDescription(text(record, "description"));
    app.setProductVersion(text(record, "productVersion"));
    app.setVersion(text(record, "version"));
    app.setAppid(text(record, "appid"));
    app.setIcon(textOf(valueOf(record, "icon", "imgAddress")));
    app.setNetenv(text(record, "netenv"));
    app.setEnterprise(text(record, "enterprise"));
    app.setKvorand(flag(record, "isKVO"));
    app.setInternal(flag(record, "internal"));
}

// The catalogue's side of the service client's list calls.
class CatalogueListParser : public AppListParser {
public:
    bool parseAppList(UJsonArray* records, std::vector<uptr<App>>& apps) override
    {
        return AppManager::getInstance()->parseAppList(records, apps);
    }
    bool parseMarketAppList(UJsonArray* records, std::vector<uptr<App>>& apps) override
    {
        return AppManager::getInstance()->parseMarketAppList(records, apps);
    }
    bool parsePluginList(UJsonArray* records, std::vector<uptr<Plugin>>& plugins) override
    {
        return AppManager::getInstance()->parsePluginList(records, plugins);
    }
    uptr<App> createMarketApp(UJsonObject* record) override { return AppManager::createMarketApp(record); }
};

// The service client reads lists from the start of the program: before anything made the
// catalogue, a list call would otherwise answer an empty list as a success. The parser
// makes the catalogue when it first needs it.
const bool g_parserInstalled = [] {
    AppListParser::install(std::make_shared<CatalogueListParser>());
    return true;
}();

} // namespace

void AppManager::installListParser()
{
    // A parser already in place (a test's own) is kept.
    if (!AppListParser::installed())
        AppListParser::install(std::make_shared<CatalogueListParser>());
}

bool AppManager::parseAppList(UJsonArray* records, std::vector<uptr<App>>& apps)
{
    forEachRecord(records, [this, &apps](UJsonObject* record) {
        auto app = std::make_unique<App>();
        app->setAppManager(this);
        readCommonRows(*app, record);
        const UValue sso = valueOf(record, "sso");
        if (sso.kind() != UValue::Null)
            app->setSso(sso.toBool());
        else if (app->getKvorand() || app->isTallisCloud())
            app->setSso(true);
        // Set in every case: a record without "ipv6" means false.
        app->setIpv6(valueOf(record, "ipv6").toBool());
        // A web icon may go on downloading after the list is made.
        app->loadIcon();
        app->setOnbuild(true);
        app->ensureId();
        apps.push_back(std::move(app));
    });
    return true;
}

bool AppManager::parsePluginList(UJsonArray* records, std::vector<uptr<Plugin>>& plugins)
{
    forEachRecord(records, [this, &plugins](UJsonObject* record) {
        auto plugin = std::make_unique<Plugin>();
        plugin->setAppManager(this);
        plugin->setLocalizedName(text(record, "name"));
        plugin->setId(text(record, "id"));
        const UString category = textOf(valueOf(record, "category", "type"));
        plugin->setCategory(category.isEmpty() ? UString("Plugin") : category);
        plugin->setLocalizedDescription(text(record, "description"));
        plugin->setProductVersion(text(record, "productVersion"));
        plugin->setVersion(text(record, "version"));
        plugin->setAppid(text(record, "appid"));
        plugin->setIcon(textOf(valueOf(record, "icon", "imgAddress")));
        plugin->setAddress(text(record, "address"));
        plugin->setOnbuild(true);
        plugin->setInternal(true);
        plugin->loadIcon();
        plugins.push_back(std::move(plugin));
    });
    return true;
}

uptr<MarketApp> AppManager::createMarketApp(UJsonObject* record)
{
    auto app = std::make_unique<MarketApp>();
    if (!record)
        return app;
    readCommonRows(*app, record);
    app->setMarketApp(flag(record, "isMarketApp"));
    app->setAppURL(text(record, "appURL"));
    app->setDetail(text(record, "detail"));
    app->setVendor(text(record, "vendor"));
    app->setSlogan(text(record, "slogan"));
    app->setCanTry(flag(record, "canTry"));
    app->setCanDirectTry(flag(record, "canDirectTry"));
    const UString descriptor = text(record, "appesc");
    app->setAppEsc(descriptor);
    app->setCodebase(descriptor);
    app->setRecommend(valueOf(record, "recommend").toInt());
    app->setRecommendCode(text(record, "recommendCode"));
    app->caseScreenshots = texts(record, "caseScreenshotList");
    app->productImages = texts(record, "productImgList");
    app->setOnbuild(true);
    return app;
}

bool AppManager::parseMarketAppList(UJsonArray* records, std::vector<uptr<App>>& apps)
{
    // The ids listed so far, the list's own included: a category of hundreds
    // is not searched again for every record.
    std::unordered_set<std::string> listed;
    for (const uptr<App>& other : apps)
        listed.insert(other->getId().str());
    forEachRecord(records, [&apps, &listed](UJsonObject* record) {
        uptr<MarketApp> app = createMarketApp(record);
        // The first record of an id wins.
        if (listed.insert(app->getId().str()).second)
            apps.push_back(std::move(app));
    });
    return true;
}
