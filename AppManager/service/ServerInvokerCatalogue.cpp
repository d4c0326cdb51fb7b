// The app catalogue and market calls: app types and categories, app lists by
// type and by search, market categories and details, the enterprise's default
// apps, and the reports of edited and removed apps.
#include "ServerInvoker.h"

#include "App.h"
#include "AppContext.h"
#include "AppListParser.h"
#include "ServiceLog.h"
#include "UJsonDocument.h"
#include "UtilFile.h"
#include "UtilSystem.h"
#include "UtilText.h"

namespace {

// What the store pages read for a category without apps, byte for byte.
constexpr const char* kEmptyCategoryAnswer = "{\n\t\"flag\": true, \n\t \"errCode\": 0, \n\t \"extinfo\": [] \n}";

// An app the service lists without any address of its own is found under the
// service's app folder.
void completeAddresses(std::vector<uptr<App>>& apps, const UString& cloudUrl)
{
    // An app "a1" with none of the three addresses gets cloudUrl + "/userdata/apps/a1". One that
    // has any of them is left as it is, and null entries are skipped.
    for (const uptr<App>& app : apps) {
        if (app && app->getAddress().empty() && app->getOriginAddress().empty() && app->getCodebase().empty())
            app->setAddress(cloudUrl + "/userdata/apps/" + app->getId());
    }
}

} // namespace

// There is no slash after "category", so the hashed id completes the file name. Whoever writes or
// reads a category's cache has to build the path here to meet at the same file.
UString ServerInvoker::getCategoryCachePath(const UString& categoryId)
{
    return AppContext::getInstance(true)->getWorkPath() + "/temp/store/category" + Util::nameHashText(categoryId)
           + ".json";
}

int ServerInvoker::writeEmptyCategoryCache()
{
    Util::writeFile(kEmptyCategoryAnswer, getCategoryCachePath("ALL"));
    return 0;
}

// A failed request or a refusal returns before types is cleared, so the caller keeps the old list.
// An accepted answer without a list empties it and still gives 0.
int ServerInvoker::getAppTypeExt(std::vector<uptr<CategoryInfo>>& types)
{
    ServiceAnswer answer;
    const int result = readCoded(requestGet(apiUrl("app/apptypeext.rest"), answer), answer);
    if (result != 0)
        return result;
    types.clear();
    if (UJsonArray* list = answer.extinfoArray()) {
        for (const UValue& element : *list) {
            // An element that is not an object is left out, so types can end up shorter than the
            // service's list.
            UJsonObject* object = UJsonItem::asObject(element);
            if (!object)
                continue;
            auto type = std::make_unique<CategoryInfo>();
            type->id = ServiceAnswer::textOf(object, "id");
            type->name = ServiceAnswer::textOf(object, "name");
            types.push_back(std::move(type));
        }
    }
    return 0;
}

// The caller gets a share in the installed parser, which therefore lives at least as long as the
// call that uses it. Null has to be checked for: the list methods turn it into NoCatalogue,
// getMarketAppDetail into a null app.
std::shared_ptr<AppListParser> ServerInvoker::listParser()
{
    std::shared_ptr<AppListParser> parser = AppListParser::installed();
    if (!parser)
        SERVICE_LOG("app list not read: no app catalogue is in place to make its apps");
    return parser;
}

// For "ALL" no request is sent and apps stays untouched. For another type apps is replaced, but
// not before the answer is accepted and a parser is found.
int ServerInvoker::listAppByType(const UString& appType, int32_t, int32_t, std::vector<uptr<App>>& apps)
{
    // "ALL" is the store's own page: it lists the apps of every type itself.
    if (appType == "ALL")
        return writeEmptyCategoryCache();
    ServiceAnswer answer;
    const Fields fields {{"apptype", appType}, {"sessionid", getSessionId()}};
    const int result = readCoded(requestPost(apiUrl("app/listappbytype.rest"), fields, answer), answer);
    if (result != 0)
        return result;
    std::shared_ptr<AppListParser> parser = listParser();
    if (!parser)
        return NoCatalogue;
    apps.clear();
    if (UJsonArray* list = answer.extinfoArray())
        parser->parseAppList(list, apps);
    // Has to follow the parsing, since it tests the addresses of the apps the parser has just
    // made.
    completeAddresses(apps, getCloudUrl());
    return 0;
}

int ServerInvoker::searchApps(const UString& key, std::vector<uptr<App>>& apps)
{
    ServiceAnswer answer;
    const Fields fields {{"key", key}, {"sessionid", getSessionId()}};
    const int result = readCoded(requestPost(apiUrl("app/searchkey.rest"), fields, answer), answer);
    if (result != 0)
        return result;
    std::shared_ptr<AppListParser> parser = listParser();
    if (!parser)
        return NoCatalogue;
    if (UJsonArray* list = answer.extinfoArray())
        parser->parseMarketAppList(list, apps);
    completeAddresses(apps, getCloudUrl());
    return 0;
}

// The answer is saved before the parser is looked for, so the cache is renewed even when
// NoCatalogue is returned. A refusal does not end the method: it leaves the cache file as it was,
// and the result can still be 0.
int ServerInvoker::listMarketAppType(const UString& typeId, const UString& cachePath, std::vector<uptr<App>>& apps)
{
    ServiceAnswer answer;
    const int code = requestPost(addQuery(apiUrl("app/listmarketapptype.rest"), "typeId", typeId),
                                 {{"sessionid", getSessionId()}}, answer);
    if (code != 0)
        return code;
    // The store pages show the cache file as it is: only an accepted answer
    // takes the place of the one it holds.
    if (answer.flag())
        answer.save(cachePath);
    std::shared_ptr<AppListParser> parser = listParser();
    if (!parser)
        return NoCatalogue;
    if (UJsonArray* list = answer.extinfoArray())
        parser->parseMarketAppList(list, apps);
    return 0;
}

int ServerInvoker::deleteApp(const UString& appId, const UString& macAddress)
{
    ServiceAnswer answer;
    const Fields fields {{"appid", appId}, {"sessionid", getSessionId()}, {"mac", macAddress}};
    return readCoded(requestPost(apiUrl("app/delete.rest"), fields, answer), answer);
}

int ServerInvoker::updateAppData(App& app)
{
    return sendAppData(readAppData(app));
}

ServerInvoker::AppDataRecord ServerInvoker::readAppData(App& app)
{
    // The braces fill the record by position, so this order must match the order of
    // AppDataRecord's fields. Two swapped values of the same type would still compile and reach
    // the service under the wrong names.
    return {app.getId(), app.getLocalizedName(), app.getIcon(), app.getEnterprise(), app.getProject(),
            app.getProductVersion()};
}

int ServerInvoker::sendAppData(const AppDataRecord& app)
{
    uptr<UJsonDocument> document = UJsonDocument::create();
    UJsonObject* root = document->getRootObject(true);
    root->setAttribute("sessionid", UValue(getSessionId()));
    root->setAttribute("mac", UValue(Util::getMacAddress()));
    UJsonObject* record = document->newObject();
    record->setAttribute("appid", UValue(app.id));
    record->setAttribute("appname", UValue(app.name));
    record->setAttribute("applogo", UValue(app.logo));
    record->setAttribute("enterprise", UValue(app.enterprise));
    record->setAttribute("project", UValue(app.project));
    record->setAttribute("productVersion", UValue(app.productVersion));
    // The value is made from a bare pointer to the record, which came from the document. The
    // document must therefore stay alive until toString() has built the body.
    root->setAttribute("orvexApp", UValue(static_cast<const void*>(record)));
    ServiceAnswer answer;
    return readCoded(requestPostRaw(apiUrl("app/updateappdata.rest"), root->toString(), answer), answer);
}

// Hands out addresses, not apps: the App objects live in a local vector and are gone on return. An
// accepted answer with no list or an empty one leaves addresses empty and gives 0.
int ServerInvoker::fetchDefaultEnterpriseApps(std::vector<UString>& addresses)
{
    ServiceAnswer answer;
    const Fields fields {{"userId", getUserId()}, {"sessionid", getSessionId()}, {"system", kClientSystem}};
    const int result = readCoded(requestPost(apiUrl("app/fetchdefaultenapps.rest"), fields, answer), answer);
    if (result != 0)
        return result;
    std::shared_ptr<AppListParser> parser = listParser();
    if (!parser)
        return NoCatalogue;
    addresses.clear();
    UJsonArray* list = answer.extinfoArray();
    if (!list || list->size() == 0)
        return 0;
    std::vector<uptr<App>> apps;
    parser->parseAppList(list, apps);
    for (const uptr<App>& app : apps) {
        // A null app is treated like one without an address: both give an empty text and are
        // logged and skipped. No address is derived from the app's id here.
        const UString address = app ? app->getAddress() : UString();
        if (address.empty()) {
            SERVICE_LOG("Fetch en default app error, url is empty!");
            continue;
        }
        SERVICE_LOG("Get App from Cloud url = %s ", Util::addressForLog(address).c_str());
        addresses.push_back(address);
    }
    return 0;
}

// Null stands for a failed request as well as for a missing parser, so the caller cannot tell the
// two apart. An app that is returned belongs to the caller.
uptr<App> ServerInvoker::getMarketAppDetail(const UString& key, const UString& cachePath)
{
    ServiceAnswer answer;
    if (requestPost(apiUrl("app/listmarketappdetail.rest"), {{"key", key}, {"sessionid", getSessionId()}}, answer)
        != 0)
        return nullptr;
    // The details are the answer's object itself; nothing else is kept.
    answer.save(cachePath);
    std::shared_ptr<AppListParser> parser = listParser();
    return parser ? parser->createMarketApp(answer.root()) : nullptr;
}
