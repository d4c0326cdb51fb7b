// The descriptor-pattern tables: which app class reads a descriptor text.
#include "AppManager.h"

#include "App.h"
#include "Log.h"
#include "UXmlDocument.h"
#include "UXmlNode.h"

#include <algorithm>

namespace {

// A descriptor's line breaks never decide its class: "." does not cross them, so the
// text is searched as one line.
UString flatten(const UString& text)
{
    std::string flat = text.str();
    for (char& c : flat)
        if (c == '\n')
            c = ' ';
    // Carriage returns are dropped after the newlines became spaces, so "a\r\nb" ends as "a b"
    // with one space, while a lone "\r" joins its neighbours.
    if (flat.find('\r') != std::string::npos)
        std::erase(flat, '\r');
    return UString(std::move(flat));
}

// The first record that matches wins, so the order of the table decides between patterns that fit
// the same text. The result points into the table, which keeps ownership.
DescriptorPattern* firstMatch(const std::vector<uptr<DescriptorPattern>>& table, const UString& text)
{
    const UString flat = flatten(text);
    for (const uptr<DescriptorPattern>& record : table)
        if (record->compiled && record->compiled->search(flat))
            return record.get();
    return nullptr;
}

uptr<DescriptorPattern> makeRecord(UClass* cls, const UString& pattern)
{
    auto record = std::make_unique<DescriptorPattern>();
    record->className = cls->getName();
    record->pattern = pattern;
    record->cls = cls;
    record->compiled = std::make_unique<URegex>(pattern);
    // A pattern that does not compile is only logged; its record is still returned and enters the
    // table.
    if (!record->compiled->isValid())
        ULOG_ERROR("descriptor pattern of %s does not compile: %s", cls->getName().c_str(), pattern.c_str());
    return record;
}

bool contains(const UString& text, const char* part)
{
    return text.str().find(part) != std::string::npos;
}

} // namespace

void AppManager::registerPatterns()
{
    // Each app registration goes to the front, so the table is tried from the most
    // particular kind (a Kirra client) to the plain app. A kind that is not part of
    // this program has no class record and no row.
    const std::pair<const char*, const char*> appRows[] = {
        {"App", "<app.*(<name>|<id>)"},
        {"ExeApp", "<app.*(<name>|<id>).*<exe"},
        {"LightApp", "<app.*(<name>|<id>).*<url"},
        {"JavaApp", "<app.*(<name>|<id>).*<java"},
        {"KirraApp", "<app.*(<name>|<id>).*<java.*kirra client home"},
    };
    // A later row is tried earlier, so a descriptor with both "<exe" and "<url" after its name
    // becomes a LightApp, not an ExeApp. The marker must follow a "<name>" or "<id>" to count.
    for (const auto& [name, pattern] : appRows)
        if (UClass* cls = UClass::forName(UString(name)))
            registerDescriptorPattern(cls, UString(pattern));
    if (UClass* cls = UClass::forName(UString("Plugin")))
        registerPluginPattern(cls, UString("<ext.*(<name>|<id>).*<Orvex"));
}

bool AppManager::registerDescriptorPattern(UClass* cls, const UString& pattern)
{
    // A null class is no error: the table stays as it is and the answer is still true.
    if (!cls)
        return true;
    std::vector<uptr<DescriptorPattern>>& table = getInstance()->appPatterns;
    // One record per class name: registering a class again destroys its old record and puts the
    // new one at the front, so a pointer obtained from an earlier match must not be kept across
    // this call.
    std::erase_if(table, [cls](const uptr<DescriptorPattern>& record) { return record->className == cls->getName(); });
    table.insert(table.begin(), makeRecord(cls, pattern));
    return true;
}

bool AppManager::registerPluginPattern(UClass* cls, const UString& pattern)
{
    if (!cls)
        return true;
    std::vector<uptr<DescriptorPattern>>& table = getInstance()->pluginPatterns;
    // Unlike the app table, the first registration of a class stays and a later pattern for it is
    // ignored.
    for (const uptr<DescriptorPattern>& record : table)
        if (record->className == cls->getName())
            return true;
    table.insert(table.begin(), makeRecord(cls, pattern));
    return true;
}

DescriptorPattern* AppManager::matchDescriptorClass(const UString& text)
{
    return firstMatch(appPatterns, text);
}

DescriptorPattern* AppManager::matchPluginDescriptorClass(const UString& text)
{
    if (DescriptorPattern* record = firstMatch(pluginPatterns, text))
        return record;
    // Text that fits no plug-in pattern still gets the front record, the class registered last;
    // null comes back only when the table is empty. App descriptors have no such fallback.
    return pluginPatterns.empty() ? nullptr : pluginPatterns.front().get();
}

bool AppManager::isAppDescriptor(const UString& text)
{
    // A plain substring check without parsing: "<name" may carry attributes, but "<id>" must stand
    // exactly so.
    return !text.isEmpty() && contains(text, "<app") && (contains(text, "<name") || contains(text, "<id>"));
}

bool AppManager::isPluginDescriptor(const UString& text)
{
    return !text.isEmpty() && contains(text, "<exttype") && (contains(text, "<name") || contains(text, "<id>"));
}

uptr<App> AppManager::createAppFromXml(const UString& text, UString* problem)
{
    // Lets each failure below store its reason and return null in one statement; callers that want
    // no reason pass null.
    const auto refuse = [problem](const UString& reason) {
        if (problem)
            *problem = reason;
        return nullptr;
    };
    uptr<UXmlDocument> document = UXmlDocument::create();
    if (!document->parse(text))
        return refuse("it is no well-formed XML: " + document->getErrorText());
    // The class is chosen from the raw text, not from the parsed tree, which is used only to load
    // the app.
    DescriptorPattern* record = matchDescriptorClass(text);
    if (!record || !record->cls || !record->cls->getFactory())
        return refuse(UString("no app kind reads it"));
    // The object stays owned as a UObject until the cast proves it is an App, so a factory of
    // another kind leaks nothing. Only then does release hand the same pointer to the second
    // owner.
    uptr<UObject> object(record->cls->getFactory()());
    auto* created = dynamic_cast<App*>(object.get());
    if (!created)
        return refuse(UString("no app kind reads it"));
    object.release();
    uptr<App> app(created);
    // The manager is set before load, so it is already in place while the descriptor is read. If
    // load fails, the app is destroyed on return.
    app->setAppManager(this);
    // An app whose descriptor names a folder it could not safely have is not used.
    if (!app->load(document->getRoot(false)))
        return refuse(UString("its id names no folder an app may have"));
    return app;
}
