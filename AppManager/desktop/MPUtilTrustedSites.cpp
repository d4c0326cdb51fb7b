// Trusted sites: the trusted zone (2) of the browser engine's zone map, kept in the store.
// Domain sites live below the Domains key as D\S with a value "http" or "https", or as D
// with "*"; sites of IP hosts live below the Ranges key as "Range<n>" with ":Range".
#include "MPUtil.h"

#include "MPTool.h"
#include "MPUtilShared.h"
#include "UUrl.h"
#include "Util.h"

#include <mutex>

using namespace MPUtil::detail;

namespace {

const char kDomainsKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\ZoneMap\\Domains";
const char kRangesKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\ZoneMap\\Ranges";
constexpr int32_t kTrustedZone = 2;

// Adding and removing read the list, change it and write it back: one at a time, so that
// neither loses the other's change.
std::mutex g_listLock;

// The zone a value names: its number for a DWORD, -1 for a value of another type (no zone),
// nothing when the value is absent.
std::optional<int64_t> zoneValue(const std::string& key, const char* name)
{
    RegistryValue value;
    if (!Registry::instance().readValue(HKEY_CURRENT_USER, key, name, value))
        return std::nullopt;
    if (value.type != RegistryType::DWord) {
        logOnce(UString::format("the zone value %s of %s is no number", name, key.c_str()));
        return -1;
    }
    return static_cast<int64_t>(value.number);
}

bool isTrusted(const std::string& key, const char* name)
{
    return zoneValue(key, name) == kTrustedZone;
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

// Makes the key when missing, then empties it; false when it cannot be had.
bool clearKey(const char* key)
{
    Registry& registry = Registry::instance();
    if (!registry.createKey(HKEY_CURRENT_USER, key))
        return false;
    for (const UString& name : MPUtil::getRegistrySubkeys(UString(key)))
        MPUtil::deleteRegistryTree(HKEY_CURRENT_USER, UString(key) + "\\" + name);
    return true;
}

void writeZone(const UString& key, const char* name)
{
    writeRegistryValue(HKEY_CURRENT_USER, key, UString(name), UValue(kTrustedZone));
}

// A domain entry: "http://" or "https://" with S and D around the first dot of the host,
// or a bare domain, with or without "*." before it.
void writeDomainEntry(const UString& entry)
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
        writeZone(UString(kDomainsKey) + "\\" + domain + "\\" + site, http ? "http" : "https");
        return;
    }
    const UString domain = (entry.startsWith("*.") ? entry.substring(2) : entry).trim();
    if (!isKeyName(domain)) {
        logOnce("a trusted site that names no key is left out: " + entry);
        return;
    }
    writeZone(UString(kDomainsKey) + "\\" + domain, "*");
}

void writeRangeEntry(const UString& entry, size_t position)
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
    const UString key = UString(kRangesKey) + "\\" + UString::format("Range%zu", position);
    writeRegistryValue(HKEY_CURRENT_USER, key, UString(":Range"), UValue(address));
    writeZone(key, scheme);
}

void setTrustedSitesLocked(const UString& list)
{
    const std::vector<UString> entries = splitList(list);
    if (clearKey(kDomainsKey)) {
        for (const UString& entry : entries)
            if (!entry.trim().isEmpty() && !MPUtil::isIpHost(entry))
                writeDomainEntry(entry);
    }
    if (clearKey(kRangesKey)) {
        for (size_t i = 0; i < entries.size(); ++i)
            if (!entries[i].trim().isEmpty() && MPUtil::isIpHost(entries[i]))
                writeRangeEntry(entries[i], i + 1);
    }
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
    Registry& registry = Registry::instance();
    UString list;
    for (const std::string& domain : registry.subKeys(HKEY_CURRENT_USER, kDomainsKey)) {
        const std::string domainKey = std::string(kDomainsKey) + "\\" + domain;
        const std::vector<std::string> sites = registry.subKeys(HKEY_CURRENT_USER, domainKey);
        if (!sites.empty()) {
            // The domain's own values are not read when it has sites below it.
            for (const std::string& site : sites) {
                const std::string siteKey = domainKey + "\\" + site;
                if (isTrusted(siteKey, "http"))
                    append(list, UString("http://" + site + "." + domain));
                else if (isTrusted(siteKey, "https"))
                    append(list, UString("https://" + site + "." + domain));
            }
            continue;
        }
        const std::optional<int64_t> any = zoneValue(domainKey, "*");
        if (any == kTrustedZone)
            append(list, UString("*." + domain));
        else if (!any || *any == 0) {
            if (isTrusted(domainKey, "http"))
                append(list, UString("http://*." + domain));
            else if (isTrusted(domainKey, "https"))
                append(list, UString("https://*." + domain));
        }
    }
    for (const UString& range : getRegistrySubkeys(UString(kRangesKey))) {
        const std::string rangeKey = std::string(kRangesKey) + "\\" + range.str();
        RegistryValue address;
        if (!registry.readValue(HKEY_CURRENT_USER, rangeKey, ":Range", address))
            continue;
        if (address.type != RegistryType::String) {
            logOnce(UString("the address of the trusted range " + range.str() + " is no text"));
            continue;
        }
        const UString text(address.text);
        if (isTrusted(rangeKey, "http"))
            append(list, "http://" + text);
        else if (isTrusted(rangeKey, "https"))
            append(list, "https://" + text);
        else if (isTrusted(rangeKey, "*"))
            append(list, text);
    }
    return list;
}

void setTrustedSites(const UString& list)
{
    std::lock_guard<std::mutex> hold(g_listLock);
    setTrustedSitesLocked(list);
}

void addTrustedUrl(const UString& url)
{
    addSiteToList(url, g_listLock, getTrustedSites, setTrustedSitesLocked);
}

void addTrustedSites(const std::vector<UString>& urls)
{
    for (const UString& url : urls)
        addTrustedUrl(url);
}

void removeTrustedUrl(const UString& url)
{
    UString site;
    if (!siteOfUrl(url, site))
        return;
    std::lock_guard<std::mutex> hold(g_listLock);
    const UString list = getTrustedSites();
    if (list.isEmpty())
        return;
    std::vector<UString> kept;
    bool dropped = false;
    for (const UString& entry : splitList(list)) {
        if (entry == site)
            dropped = true;
        else
            kept.push_back(entry);
    }
    if (dropped)
        setTrustedSitesLocked(joinList(kept));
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
