// Trusted sites: the trusted zone (2) of the browser engine's zone map, kept in the store.
// Domain sites live below the Domains key as D\S with a value "http" or "https", or as D
// with "*"; sites of IP hosts live below the Ranges key as "Range<n>" with ":Range".
#include "MPUtil.h"

#include "MPTool.h"
#include "MPUtilShared.h"
#include "UUrl.h"
#include "Util.h"

#include <algorithm>
#include <functional>
#include <mutex>
#include <optional>

using namespace MPUtil::detail;

namespace {

// Both keys of the list lie below the zone map, so that one read gives the whole list and
// one change of the zone map writes it.
const char kZoneMapKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\ZoneMap";
const char kDomains[] = "Domains";
const char kRanges[] = "Ranges";
constexpr uint32_t kTrustedZone = 2;

// Changes of the list read it, change it and write it back: one at a time in this
// process, so that none loses another's change. The store's own lock keeps changes of
// other processes apart, since every change is one write of the store.
std::mutex g_listLock;

// The zone a value names: its number for a DWORD, -1 for a value of another type (no zone),
// nothing when the value is absent.
std::optional<int64_t> zoneValue(const RegistryNode& key, const char* name, const std::string& where)
{
    const RegistryValue* value = key.value(name);
    if (!value)
        return std::nullopt;
    if (value->type != RegistryType::DWord) {
        logOnce(UString::format("the zone value %s of %s is no number", name, where.c_str()));
        return -1;
    }
    return static_cast<int64_t>(value->number);
}

bool isTrusted(const RegistryNode& key, const char* name, const std::string& where)
{
    return zoneValue(key, name, where) == kTrustedZone;
}

// A name that is one key: not empty and no path.
bool isKeyName(const UString& name)
{
    return !name.isEmpty() && name.indexOf(UString("\\")) < 0;
}

void append(UString& list, const UString& entry)
{
    if (entry.isEmpty())
        return;
    if (!list.isEmpty())
        list += "\n";
    list += entry;
}

// The list that a zone map read from the store holds: domains first, then ranges, each in
// the store's order of its keys.
UString listOf(const RegistryNode& zoneMap)
{
    UString list;
    if (const RegistryNode* domains = zoneMap.find(kDomains)) {
        for (const auto& [folded, domainKey] : domains->keys) {
            const std::string& domain = domainKey.name;
            const std::string where = std::string(kDomains) + "\\" + domain;
            if (!domainKey.keys.empty()) {
                // The domain's own values are not read when it has sites below it.
                for (const auto& [siteFolded, siteKey] : domainKey.keys) {
                    const std::string& site = siteKey.name;
                    const std::string siteWhere = where + "\\" + site;
                    if (isTrusted(siteKey, "http", siteWhere))
                        append(list, UString("http://" + site + "." + domain));
                    else if (isTrusted(siteKey, "https", siteWhere))
                        append(list, UString("https://" + site + "." + domain));
                }
                continue;
            }
            const std::optional<int64_t> any = zoneValue(domainKey, "*", where);
            if (any == kTrustedZone)
                append(list, UString("*." + domain));
            else if (!any || *any == 0) {
                if (isTrusted(domainKey, "http", where))
                    append(list, UString("http://*." + domain));
                else if (isTrusted(domainKey, "https", where))
                    append(list, UString("https://*." + domain));
            }
        }
    }
    if (const RegistryNode* ranges = zoneMap.find(kRanges)) {
        for (const auto& [folded, rangeKey] : ranges->keys) {
            const std::string where = std::string(kRanges) + "\\" + rangeKey.name;
            const RegistryValue* address = rangeKey.value(":Range");
            if (!address)
                continue;
            if (address->type != RegistryType::String) {
                logOnce(UString("the address of the trusted range " + rangeKey.name + " is no text"));
                continue;
            }
            const UString text(address->text);
            if (isTrusted(rangeKey, "http", where))
                append(list, "http://" + text);
            else if (isTrusted(rangeKey, "https", where))
                append(list, "https://" + text);
            else if (isTrusted(rangeKey, "*", where))
                append(list, text);
        }
    }
    return list;
}

// A domain entry: "http://" or "https://" with S and D around the first dot of the host,
// or a bare domain, with or without "*." before it.
void writeDomainEntry(RegistryNode& domains, const UString& entry)
{
    const bool http = entry.startsWith("http://");
    if (http || entry.startsWith("https://")) {
        const std::string& text = entry.str();
        const size_t dot = text.find('.', 7);
        if (dot == std::string::npos)
            return;
        const UString site = UString(text.substr(7, dot - 7)).trim(" /");
        const size_t end = text.find('/', dot + 1);
        const UString domain(text.substr(dot + 1, end == std::string::npos ? std::string::npos : end - dot - 1));
        if (!isKeyName(site) || !isKeyName(domain)) {
            logOnce("a trusted site that names no key is left out: " + entry);
            return;
        }
        domains.make(domain.str()).make(site.str()).setValue(http ? "http" : "https", RegistryValue::dword(kTrustedZone));
        return;
    }
    const UString domain = (entry.startsWith("*.") ? entry.substring(2) : entry).trim();
    if (!isKeyName(domain)) {
        logOnce("a trusted site that names no key is left out: " + entry);
        return;
    }
    domains.make(domain.str()).setValue("*", RegistryValue::dword(kTrustedZone));
}

void writeRangeEntry(RegistryNode& ranges, const UString& entry, size_t position)
{
    const char* scheme = "*";
    UString address = entry;
    if (entry.startsWith("http://")) {
        scheme = "http";
        address = entry.substring(7);
    } else if (entry.startsWith("https://")) {
        scheme = "https";
        address = entry.substring(8);
    }
    address = address.trim();
    // An empty range would put every address into the zone.
    if (address.isEmpty())
        return;
    RegistryNode& range = ranges.make(UString::format("Range%zu", position).str());
    range.setValue(":Range", RegistryValue::string(address.str()));
    range.setValue(scheme, RegistryValue::dword(kTrustedZone));
}

// Both keys emptied and written anew from the list, in the zone map as the change hands
// it over.
void writeList(RegistryNode& zoneMap, const UString& list)
{
    const std::vector<UString> entries = splitList(list);
    zoneMap.remove(kDomains);
    zoneMap.remove(kRanges);
    RegistryNode& domains = zoneMap.make(kDomains);
    RegistryNode& ranges = zoneMap.make(kRanges);
    for (size_t i = 0; i < entries.size(); ++i) {
        const UString& entry = entries[i];
        if (entry.trim().isEmpty())
            continue;
        if (MPUtil::isIpHost(entry))
            writeRangeEntry(ranges, entry, i + 1);
        else
            writeDomainEntry(domains, entry);
    }
}

UString readList()
{
    RegistryNode zoneMap;
    if (!Registry::instance().readTree(HKEY_CURRENT_USER, kZoneMapKey, zoneMap))
        return UString();
    return listOf(zoneMap);
}

// One change of the list: `edit` gets the list as stored and answers whether it changed
// it; a changed list is written in the same store change, so that nothing another process
// wrote in between is lost and a reader sees the old list or the new one whole.
void changeList(const std::function<bool(UString& list)>& edit)
{
    std::lock_guard<std::mutex> hold(g_listLock);
    Registry::instance().changeTree(HKEY_CURRENT_USER, kZoneMapKey, [&](RegistryNode& zoneMap) {
        UString list = listOf(zoneMap);
        if (!edit(list))
            return false;
        writeList(zoneMap, list);
        return true;
    });
}

// The list with the sites of the URLs added that it does not hold yet; false when it
// held them all.
bool addSites(UString& list, const std::vector<UString>& urls)
{
    std::vector<UString> entries = list.isEmpty() ? std::vector<UString>() : splitList(list);
    bool added = false;
    for (const UString& url : urls) {
        UString site;
        if (!siteOfUrl(url, site) || std::find(entries.begin(), entries.end(), site) != entries.end())
            continue;
        entries.push_back(site);
        added = true;
    }
    if (added)
        list = joinList(entries);
    return added;
}

} // namespace

namespace MPUtil {

bool isIpHost(const UString& urlOrHost)
{
    UString host = UUrl(urlOrHost).host;
    const int separator = host.indexOf(UString("://"));
    if (separator >= 0)
        host = host.substring(separator + 3).trim();
    if (host.isEmpty())
        return true;
    for (const UString& label : host.split('.'))
        if (label != "*" && !Util::isNumber(label))
            return false;
    return true;
}

UString getTrustedSites()
{
    return readList();
}

void setTrustedSites(const UString& list)
{
    changeList([&list](UString& stored) {
        stored = list;
        return true;
    });
}

void addTrustedUrl(const UString& url)
{
    addTrustedSites({url});
}

void addTrustedSites(const std::vector<UString>& urls)
{
    changeList([&urls](UString& list) { return addSites(list, urls); });
}

void removeTrustedUrl(const UString& url)
{
    UString site;
    if (!siteOfUrl(url, site))
        return;
    changeList([&site](UString& list) {
        if (list.isEmpty())
            return false;
        std::vector<UString> kept;
        bool dropped = false;
        for (const UString& entry : splitList(list)) {
            if (entry == site)
                dropped = true;
            else
                kept.push_back(entry);
        }
        if (dropped)
            list = joinList(kept);
        return dropped;
    });
}

bool isTrustedUrl(const UString& url)
{
    UString site;
    if (!siteOfUrl(url, site))
        return false;
    for (const UString& entry : splitList(getTrustedSites()))
        if (entry == site)
            return true;
    return false;
}

} // namespace MPUtil
