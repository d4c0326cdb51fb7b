/*
 * Turns arrays of JSON records into App, MarketApp and Plugin objects. The list methods walk the
 * array, skip elements that are not JSON objects, and copy the shared keys through fill. Results
 * are appended to the caller's vector, so entries already in it stay, and the parser keeps no
 * state between calls.
 */
#pragma once

// A stand-in for the app catalogue's parser of the service's app lists.
#include "App.h"
#include "AppListParser.h"
#include "MarketApp.h"
#include "Plugin.h"
#include "ServiceAnswer.h"
#include "UJsonDocument.h"

#include <algorithm>
#include <vector>

namespace service_test {

inline UString text(UJsonObject* record, const char* name)
{
    return ServiceAnswer::textOf(record, name);
}

inline void fill(App& app, UJsonObject* record)
{
    app.setId(text(record, "id"));
    app.setLocalizedName(text(record, "name"));
    app.setAddress(text(record, "address"));
    app.setOriginAddress(text(record, "originalAddress"));
    app.setCodebase(text(record, "codebase"));
    app.setIcon(text(record, "imgAddress"));
    app.setEnterprise(text(record, "enterprise"));
    app.setProductVersion(text(record, "productVersion"));
}

// The catalogue's part as small as these tests need it: every record becomes
// an App, a MarketApp or a Plugin with a few of its keys.
class TestParser : public AppListParser {
public:
    // Answers true even when elements were skipped or the array was empty. Repeated ids are kept
    // here, unlike in the market list.
    bool parseAppList(UJsonArray* records, std::vector<uptr<App>>& apps) override
    {
        for (const UValue& element : *records) {
            if (UJsonObject* record = UJsonItem::asObject(element)) {
                auto app = std::make_unique<App>();
                fill(*app, record);
                apps.push_back(std::move(app));
            }
        }
        return true;
    }
    bool parseMarketAppList(UJsonArray* records, std::vector<uptr<App>>& apps) override
    {
        for (const UValue& element : *records) {
            UJsonObject* record = UJsonItem::asObject(element);
            if (!record)
                continue;
            const UString id = text(record, "id");
            // The first record of an id wins, and apps that were in the vector before the call
            // count too. Ids 5, 5, 7 added to a vector that already holds 7 append a single app,
            // 5.
            if (std::none_of(apps.begin(), apps.end(), [&](const uptr<App>& app) { return app->getId() == id; }))
                apps.push_back(createMarketApp(record));
        }
        return true;
    }
    bool parsePluginList(UJsonArray* records, std::vector<uptr<Plugin>>& plugins) override
    {
        for (const UValue& element : *records) {
            if (UJsonObject* record = UJsonItem::asObject(element)) {
                auto plugin = std::make_unique<Plugin>();
                fill(*plugin, record);
                plugins.push_back(std::move(plugin));
            }
        }
        return true;
    }
    // Makes no check for duplicates: parseMarketAppList does that before it calls this. The caller
    // owns the result.
    uptr<App> createMarketApp(UJsonObject* record) override
    {
        auto app = std::make_unique<MarketApp>();
        fill(*app, record);
        app->setSlogan(text(record, "slogan"));
        return app;
    }
};

} // namespace service_test
