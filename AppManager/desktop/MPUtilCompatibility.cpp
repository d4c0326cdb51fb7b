// The browser engine's compatibility settings, kept in the store: the document mode of an
// executable, the compatibility-view list (one binary value, "UserFilter") and the hosts
// allowed to open pop-up windows.
#include "MPUtil.h"

#include "MPTool.h"
#include "MPUtilShared.h"
#include "UUrl.h"
#include "Util.h"
#include "WideText.h"

#include <algorithm>
#include <cstring>
#include <mutex>

using namespace MPUtil::detail;

namespace {

// Spelled for HKEY_LOCAL_MACHINE, where the engine's version is read; the other keys here are used
// below HKEY_CURRENT_USER.
const char kEngineKey[] = "SOFTWARE\\Microsoft\\Internet Explorer";
const char kEmulationKey[] = "Software\\Microsoft\\Internet Explorer\\Main\\FeatureControl\\FEATURE_BROWSER_EMULATION";
const char kFilterKey[] = "Software\\Microsoft\\Internet Explorer\\BrowserEmulation\\ClearableListData";
const char kFilterValue[] = "UserFilter";
const char kNewWindowsKey[] = "SOFTWARE\\Microsoft\\Internet Explorer\\New Windows";
const char kAllowKey[] = "SOFTWARE\\Microsoft\\Internet Explorer\\New Windows\\Allow";

// Each list is read, changed and written back whole: one change at a time, so that none
// is lost to another.
std::mutex g_filterLock;
std::mutex g_popupLock;

const char* const kGenericSuffixes[] = {".com", ".edu", ".gov", ".int", ".mil", ".net", ".org", ".biz",
                                        ".info", ".pro", ".name", ".museum", ".coop", ".aero", ".xxx", ".idv",
                                        ".cc", ".top", ".tv", ".xyz", ".ren", ".club"};
const char* const kCountrySuffixes[] = {".cn", ".jp", ".hk", ".us", ".de", ".fr", ".kr", ".tw",
                                        ".th", ".sg", ".uk", ".au", ".mo", ".ru", ".vn"};

// Takes one label without its dot and compares it exactly, case included: "com" is known, "COM" is
// not.
bool isKnownSuffix(const std::string& label)
{
    const std::string dotted = "." + label;
    const auto same = [&](const char* suffix) { return dotted == suffix; };
    return std::any_of(std::begin(kGenericSuffixes), std::end(kGenericSuffixes), same)
           || std::any_of(std::begin(kCountrySuffixes), std::end(kCountrySuffixes), same);
}

// The version of the installed browser engine times 1000; 0 when there is none.
int installedEngineVersion()
{
    const UString version = readRegistryValue(HKEY_LOCAL_MACHINE, kEngineKey, "svcVersion").toString();
    const int dot = version.indexOf(UString("."));
    if (version.isEmpty() || dot < 0)
        return 0;
    int major = 0;
    const std::string digits = version.substring(0, dot).str();
    // Only the leading digits before the first dot count: "11.0.9600" gives 11 and so 11000, while
    // a part that starts with no digit gives 0.
    for (char c : digits) {
        if (c < '0' || c > '9')
            break;
        major = major * 10 + (c - '0');
    }
    return major * 1000;
}

// Stores the value low byte first over four bytes that must exist already; the vector is never
// grown here, so callers size it beforehand.
void putUint32(std::vector<uint8_t>& bytes, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// An unset list comes back as empty text, which splitList turns into one empty entry. Dropping it
// gives an empty vector, so that the site checks have nothing to match.
std::vector<UString> filterEntries()
{
    std::vector<UString> entries;
    for (const UString& entry : splitList(MPUtil::getCompatibilityViewList()))
        if (!entry.isEmpty())
            entries.push_back(entry);
    return entries;
}

// The caller must hold g_popupLock, because the key is deleted and refilled in separate steps.
// Without the "New Windows" key nothing is deleted or written.
void setPopupAllowListLocked(const UString& list)
{
    Registry& registry = Registry::instance();
    if (!registry.keyExists(HKEY_CURRENT_USER, kNewWindowsKey))
        return;
    // The loop below only adds values, so the old ones must go first; otherwise a host taken off
    // the list would stay in the store.
    MPUtil::deleteRegistryTree(HKEY_CURRENT_USER, UString(kAllowKey));
    for (const UString& entry : splitList(list)) {
        std::string name = entry.str();
        const bool web = entry.startsWith("http://") || entry.startsWith("https://");
        if (web && name.find('.', 7) != std::string::npos) {
            const size_t start = name.find("://") + 3;
            const size_t end = name.find('/', start);
            name = name.substr(start, end == std::string::npos ? std::string::npos : end - start);
        }
        registry.writeValue(HKEY_CURRENT_USER, kAllowKey, name, RegistryValue::binary({0x30}));
    }
}

} // namespace

namespace MPUtil {

bool setBrowserEmulation(const UString& executable, int mode)
{
    const int installed = installedEngineVersion();
    // Modes 1 and 2 are selectors: the installed version and a fixed 7000. Another number is taken
    // as the value itself, capped at the installed version: with 11000 installed, 9000 stays and
    // 11001 becomes 11000.
    const int value = mode == 1 ? installed : mode == 2 ? 7000 : std::min(mode, installed);
    // The engine makes the key when it is installed; without it nothing reads the value.
    if (!Registry::instance().keyExists(HKEY_CURRENT_USER, kEmulationKey))
        return false;
    writeRegistryValue(HKEY_CURRENT_USER, kEmulationKey, executable, UValue(static_cast<int32_t>(value)));
    return true;
}

UString getRegistrableDomain(const UString& host)
{
    // Known suffixes count only as whole labels at the end of the host: the trailing labels
    // that are all known suffixes. The first suffix of the tables, in their order, found
    // among them decides; the domain begins with the label before it.
    const std::vector<UString> labels = host.split('.');
    // Scans back from the last label and stops before the first, so that a label is left in front
    // of the suffix and the index *found - 1 below stays in range, even when every label is a
    // known suffix.
    size_t run = labels.size();
    while (run > 1 && isKnownSuffix(labels[run - 1].str()))
        --run;
    if (run == labels.size())
        return host;
    const auto decide = [&](const auto& table) -> std::optional<size_t> {
        for (const char* suffix : table)
            for (size_t i = run; i < labels.size(); ++i)
                if ("." + labels[i].str() == suffix)
                    return i;
        return std::nullopt;
    };
    std::optional<size_t> found = decide(kGenericSuffixes);
    if (!found)
        found = decide(kCountrySuffixes);
    if (found) {
        std::string domain = labels[*found - 1].str();
        for (size_t i = *found; i < labels.size(); ++i)
            domain += "." + labels[i].str();
        return UString(domain);
    }
    return host;
}

// The value is a 24-byte header followed by entries, each of 18 fixed bytes and a UTF-16 text
// stored low byte first. A missing value, another type or a bare header all give an empty list. It
// takes no lock, since adding and removing call it with g_filterLock held.
UString getCompatibilityViewList()
{
    RegistryValue value;
    if (!Registry::instance().readValue(HKEY_CURRENT_USER, kFilterKey, kFilterValue, value))
        return UString();
    if (value.type != RegistryType::Binary) {
        logOnce("the compatibility-view list is no binary value");
        return UString();
    }
    const std::vector<uint8_t>& bytes = value.bytes;
    if (bytes.size() < 25)
        return UString();
    std::vector<UString> entries;
    size_t at = 24;
    while (at + 18 <= bytes.size()) {
        // The length counts 16-bit units, not bytes: 0x2C 0x01 means 300 units, so 600 bytes of
        // text follow.
        const size_t length = static_cast<size_t>(bytes[at + 16]) | static_cast<size_t>(bytes[at + 17]) << 8;
        // Must come before the text is read, or a wrong length would lead past the end of the
        // vector. The entries read so far are kept.
        if (at + 18 + 2 * length > bytes.size()) {
            logOnce("the compatibility-view list ends inside an entry");
            break;
        }
        std::u16string domain(length, u'\0');
        for (size_t i = 0; i < length; ++i)
            domain[i] = static_cast<char16_t>(bytes[at + 18 + 2 * i] | bytes[at + 19 + 2 * i] << 8);
        // An empty entry would match every host.
        if (!domain.empty())
            entries.emplace_back(wideToUtf8(domain));
        at += 18 + 2 * length;
    }
    return joinList(entries);
}

// Rebuilds the whole value, so whatever the list leaves out is gone. An empty list still writes
// the 24-byte header with both counts 0, which reads back as empty.
void setCompatibilityViewList(const UString& list)
{
    std::vector<std::u16string> domains;
    for (const UString& entry : splitList(list)) {
        const std::u16string domain = utf8ToWide(entry.str());
        if (domain.empty())
            continue;
        // The length field of an entry has two bytes; a longer text would store a cut-off length
        // and make the reader look for the next entry in the wrong place.
        if (domain.size() > 0xFFFF) {
            logOnce("a compatibility-view entry too long for the list is left out");
            continue;
        }
        domains.push_back(domain);
    }
    std::vector<uint8_t> bytes(24, 0);
    putUint32(bytes, 0, 0x00001F41);
    putUint32(bytes, 4, 0xBAAD0853);
    putUint32(bytes, 8, static_cast<uint32_t>(domains.size()));
    putUint32(bytes, 16, 1);
    putUint32(bytes, 20, static_cast<uint32_t>(domains.size()));
    for (const std::u16string& domain : domains) {
        // An offset rather than a pointer, because resize may move the buffer.
        const size_t at = bytes.size();
        bytes.resize(at + 18 + 2 * domain.size(), 0);
        putUint32(bytes, at, 12);
        putUint32(bytes, at + 12, 1);
        bytes[at + 16] = static_cast<uint8_t>(domain.size());
        bytes[at + 17] = static_cast<uint8_t>(domain.size() >> 8);
        for (size_t i = 0; i < domain.size(); ++i) {
            bytes[at + 18 + 2 * i] = static_cast<uint8_t>(domain[i]);
            bytes[at + 19 + 2 * i] = static_cast<uint8_t>(domain[i] >> 8);
        }
    }
    // Filled in last, once the size is known: the bytes from offset 12 to the end. A single entry
    // "a.cn" takes 18 + 8 bytes, which makes 50 in all and 38 here.
    putUint32(bytes, 12, static_cast<uint32_t>(bytes.size() - 12));
    Registry::instance().writeValue(HKEY_CURRENT_USER, kFilterKey, kFilterValue, RegistryValue::binary(bytes));
}

void addCompatibilityViewSite(const UString& url)
{
    if (url.indexOf(UString("://")) < 0)
        return;
    UString domain = UUrl(url).host;
    if (!isIpHost(domain))
        domain = getRegistrableDomain(domain);
    if (domain.isEmpty())
        return;
    // Held from the read to the write. The functions called below must not take g_filterLock
    // themselves, as a std::mutex cannot be locked twice by one thread.
    std::lock_guard<std::mutex> hold(g_filterLock);
    std::vector<UString> entries = filterEntries();
    if (std::find(entries.begin(), entries.end(), domain) != entries.end())
        return;
    entries.push_back(domain);
    setCompatibilityViewList(joinList(entries));
}

void removeCompatibilityViewSite(const UString& url)
{
    if (url.indexOf(UString("://")) < 0)
        return;
    const UString host = UUrl(url).host;
    std::lock_guard<std::mutex> hold(g_filterLock);
    std::vector<UString> kept;
    bool dropped = false;
    for (const UString& entry : filterEntries()) {
        if (host.indexOf(entry) >= 0)
            dropped = true;
        else
            kept.push_back(entry);
    }
    // Without a match the stored value is not rewritten.
    if (dropped)
        setCompatibilityViewList(joinList(kept));
}

bool isCompatibilityViewSite(const UString& url)
{
    if (url.indexOf(UString("://")) < 0)
        return false;
    const UString host = UUrl(url).host;
    // The list is read from the store at each call, so there is no cached copy to refresh after a
    // change.
    for (const UString& entry : filterEntries())
        if (host.indexOf(entry) >= 0)
            return true;
    return false;
}

UString getPopupAllowList()
{
    std::vector<UString> names;
    // An empty list reaches the setter as one empty entry and is written as a value without a
    // name; skipping that name makes the list read back empty.
    for (const std::string& name : Registry::instance().valueNames(HKEY_CURRENT_USER, kAllowKey))
        if (!name.empty())
            names.emplace_back(name);
    return joinList(names);
}

void setPopupAllowList(const UString& list)
{
    std::lock_guard<std::mutex> hold(g_popupLock);
    setPopupAllowListLocked(list);
}

void addPopupAllowUrl(const UString& url)
{
    // addSiteToList takes g_popupLock itself, so it gets the writer that expects the lock to be
    // held; passing setPopupAllowList would lock the mutex twice.
    addSiteToList(url, g_popupLock, getPopupAllowList, setPopupAllowListLocked);
}

void addPopupAllowedSite(const std::vector<UString>& urls)
{
    // Each URL locks, reads and rewrites the list on its own, so another thread's change can fall
    // between two of them. A URL without "://" is skipped.
    for (const UString& url : urls)
        addPopupAllowUrl(url);
}

} // namespace MPUtil
