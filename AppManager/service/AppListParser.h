#pragma once

#include "uptr.h"

#include <memory>
#include <vector>

class App;
class Plugin;
class UJsonArray;
class UJsonObject;

// How the service's app and package records become app objects. That is the
// app catalogue's knowledge (which class a record selects, which of its keys
// become which values); the catalogue installs its parser at start-up. Until
// one is installed, the service calls append nothing to their lists and make
// no market app.
class AppListParser {
public:
    virtual ~AppListParser() = default;

    // One app per record, of the class the record selects, appended. True.
    virtual bool parseAppList(UJsonArray* records, std::vector<uptr<App>>& apps) = 0;
    // One market app per object, appended unless an app of its "Id" is listed. True.
    virtual bool parseMarketAppList(UJsonArray* records, std::vector<uptr<App>>& apps) = 0;
    // One plug-in per record, appended. True.
    virtual bool parsePluginList(UJsonArray* records, std::vector<uptr<Plugin>>& plugins) = 0;
    // The market app of one record.
    virtual uptr<App> createMarketApp(UJsonObject* record) = 0;

    // Replaces the parser (null removes it).
    static void install(std::shared_ptr<AppListParser> parser);
    // The parser in place, or null; a caller keeps it alive while it parses.
    static std::shared_ptr<AppListParser> installed();
};
