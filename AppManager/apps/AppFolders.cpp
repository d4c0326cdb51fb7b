// The app's folders, its names and descriptions in the UI language, its generated id,
// the category classes, and the texts the views show.
#include "App.h"

#include "AppContext.h"
#include "AppManager.h"
#include "ULocalization.h"
#include "UUrl.h"
#include "Util.h"

#include <map>
#include <mutex>

namespace {

// Empty while there is no context or no localization; currentSlot() then selects the Hans slot.
UString currentLanguage()
{
    AppContext* context = AppContext::getInstance(false);
    ULocalization* localization = context ? context->getLocalization() : nullptr;
    return localization ? localization->getLanguage() : UString();
}

// Falls back to the key itself, so a text built before the localization exists shows raw keys
// instead of blanks.
UString translate(const UString& key)
{
    AppContext* context = AppContext::getInstance(false);
    ULocalization* localization = context ? context->getLocalization() : nullptr;
    return localization ? localization->translate(key) : key;
}

// Which of the three language slots the UI language selects.
enum class LanguageSlot { Hans, Eng, Hant };

// Compares without regard to case. An empty language counts as Hans, and a language that is
// neither Hans nor English, say "French", lands in the Hant slot.
LanguageSlot currentSlot()
{
    const UString language = currentLanguage();
    const UString upper = language.toUpper();
    if (language.isEmpty() || upper == "ZH-HANS")
        return LanguageSlot::Hans;
    if (upper == "ENGLISH")
        return LanguageSlot::Eng;
    return LanguageSlot::Hant;
}

// Case-sensitive search: callers upper-case the text and must pass the part in capitals.
bool containsText(const UString& text, const char* part)
{
    return text.str().find(part) != std::string::npos;
}

// The folder part of a path ending in ".esc": before the last '/', else before the last
// '\', else nothing.
UString escFolder(const UString& path)
{
    if (!path.endsWith(".esc"))
        return path;
    const std::string& bytes = path.str();
    size_t cut = bytes.rfind('/');
    if (cut == std::string::npos)
        cut = bytes.rfind('\\');
    return cut == std::string::npos ? UString() : UString(bytes.substr(0, cut));
}

// Compares in lower case, first the whole texts, then host, path, scheme and port. Two empty
// addresses therefore match.
bool addressesMatch(const UString& own, const UString& address)
{
    const UString left = own.toLower();
    const UString right = address.toLower();
    if (left == right)
        return true;
    const UUrl a(left);
    const UUrl b(right);
    if (a.host != b.host)
        return false;
    // Paths may differ in the descriptor's file name: "/shop/app.esc" matches "/shop/main.esc" and
    // also plain "/shop", because a path without ".esc" stands for the folder itself.
    if (a.path != b.path && escFolder(a.path) != escFolder(b.path))
        return false;
    if (a.scheme != b.scheme)
        return false;
    if (a.port == b.port)
        return true;
    auto portOf = [](const UUrl& url) {
        if (!url.port.isEmpty())
            return url.port;
        return UString(url.scheme == "http" ? "80" : "443");
    };
    return portOf(a) == portOf(b);
}

// The event texts shown so far, by event number; shared by all apps.
struct EventTexts {
    std::mutex lock;    // guards both members
    // Keyed by the number's text as it arrived, so "7" and "07" are separate entries and the map's
    // own order is not numeric.
    std::map<UString, UString> texts;
    int32_t highestEventNumber = 0;
};

EventTexts& eventTexts()
{
    static EventTexts cache;
    return cache;
}

} // namespace

// Changes a leading ASCII capital only, "Name" to "name"; a text starting with a digit or a
// multi-byte character comes back unchanged.
UString lowerFirst(const UString& text)
{
    const std::string& bytes = text.str();
    if (bytes.empty() || bytes[0] < 'A' || bytes[0] > 'Z')
        return text;
    std::string lowered = bytes;
    lowered[0] = static_cast<char>(lowered[0] - 'A' + 'a');
    return UString(lowered);
}

UString App::getInstallDir()
{
    // When the manager lists another object under this id, that object's folder is the answer, so
    // a second App object for the same app doesn't compute its own. The comparison with this ends
    // the delegation at the listed object.
    App* listed = AppManager::getInstance()->findApp(getId(), UString());
    if (listed && listed != this)
        return listed->getInstallDir();
    const UString appsPath = AppManager::getAppsPath();
    const UString folder = getPath();
    // Only a folder below the apps folder: a "Path" that is the apps folder, climbs out
    // of it or merely holds its text would make the app's files (and its removal)
    // reach the other apps or elsewhere.
    if (Util::isBelowFolder(folder, appsPath))
        return folder;
    return appsPath + "/" + getId();
}

// Delegates to the listed app as getInstallDir() does, but ignores the path and always builds the
// folder from the id.
UString App::getUserInstallDir()
{
    App* listed = AppManager::getInstance()->findApp(getId(), UString());
    if (listed && listed != this)
        return listed->getUserInstallDir();
    return AppManager::getAppsPath() + "/" + getId();
}

UString App::getUserDataDir()
{
    return AppManager::getUserAppsPath() + "/" + getId();
}

UString App::getDownloadDir()
{
    const UString downloads = AppManager::getDownloadsPath();
    // The same path value serves getInstallDir() and this method; each accepts it only below its
    // own root folder and otherwise builds a name, here from the server id before the app id.
    const UString folder = getPath();
    if (Util::isBelowFolder(folder, downloads))
        return folder;
    const UString serverId = getServerId();
    return downloads + "/" + (serverId.isEmpty() ? getId() : serverId);
}

UString App::getShareDir()
{
    return Util::resolvePath(AppManager::getDownloadsPath(), UString("share"));
}

UString App::getBaseAddress()
{
    // Trimmed before the test, so a codebase of blanks alone gives way to the origin address and
    // then to the address.
    UString address = getCodebase().trim();
    if (address.isEmpty())
        address = getOriginAddress().trim();
    if (address.isEmpty())
        address = getAddress().trim();
    const std::string& bytes = address.str();
    const size_t slash = bytes.rfind('/');
    if (address.endsWith(".esc") && slash != std::string::npos)
        return UString(bytes.substr(0, slash));
    return address;
}

// Writes the current language's slot only; names stored for the other languages stay as they are.
bool App::setLocalizedName(const UString& text)
{
    switch (currentSlot()) {
    case LanguageSlot::Hans:
        return setNameHans(text);
    case LanguageSlot::Eng:
        return setNameEng(text);
    case LanguageSlot::Hant:
        break;
    }
    return setNameHant(text);
}

bool App::setLocalizedDescription(const UString& text)
{
    switch (currentSlot()) {
    case LanguageSlot::Hans:
        return setDescriptionHans(text);
    case LanguageSlot::Eng:
        return setDescriptionEng(text);
    case LanguageSlot::Hant:
        break;
    }
    return setDescriptionHant(text);
}

UString App::getLocalizedName()
{
    UString name;
    switch (currentSlot()) {
    // Leaves the name empty on purpose: the return below reads the Hans name for this slot and
    // also for a missing translation in the others.
    case LanguageSlot::Hans:
        break;
    case LanguageSlot::Eng:
        name = getNameEng();
        break;
    case LanguageSlot::Hant:
        name = getNameHant();
        break;
    }
    return name.isEmpty() ? getNameHans() : name;
}

UString App::getLocalizedDescription()
{
    UString description;
    switch (currentSlot()) {
    case LanguageSlot::Hans:
        break;
    case LanguageSlot::Eng:
        description = getDescriptionEng();
        break;
    case LanguageSlot::Hant:
        description = getDescriptionHant();
        break;
    }
    return description.isEmpty() ? getDescriptionHans() : description;
}

// An existing id is never replaced. The new one hashes the localized name and the first non-empty
// address, so name and address must be set before this call, and the UI language at that moment
// can influence the result.
void App::ensureId()
{
    if (!getId().isEmpty())
        return;
    UString address = getCodebase();
    if (address.isEmpty())
        address = getOriginAddress();
    if (address.isEmpty())
        address = getAddress();
    setId(UString::format("%x-%x", Util::nameHash(getLocalizedName()), Util::nameHash(address)));
}

UString App::makeGeneratedId(const UString& address, const UString& kind)
{
    return UString::format("UG_%s_%x", kind.c_str(), Util::nameHash(address.trim(" /")));
}

bool App::isTallisCloud()
{
    const UString category = getCategory().toUpper();
    // "TALLIS" must begin the category while "CORBEL CLOUD" may stand anywhere; a "Corbel cloud"
    // app thus satisfies both this test and isCorbel().
    return category.startsWith("TALLIS") || containsText(category, "CORBEL CLOUD");
}

bool App::isKirraCloud()
{
    return containsText(getCategory().toUpper(), "KIRRA CLOUD");
}

bool App::hasKirraCloudCategory()
{
    // Reads the Category attribute directly, with null as its default, instead of asking
    // getCategory().
    return containsText(getAttribute(UString("Category"), UValue::null()).toString().toUpper(), "KIRRA CLOUD");
}

bool App::isCorbel()
{
    return containsText(getCategory().toUpper(), "CORBEL");
}

UString App::getTooltip()
{
    const UString className = getClass()->getName();
    UString text;
    if (className == "LightApp") {
        // An app without an address shows its name, never a bare "://".
        const UUrl url(getCodebase());
        if (!url.scheme.isEmpty() && !url.host.isEmpty()) {
            text = url.scheme + "://" + url.host;
            if (!url.port.isEmpty())
                text += ":" + url.port;
        }
    } else if (className == "ExeApp") {
        const UString language = currentLanguage();
        if (language == "zh-Hant")
            text = getDescriptionHant();
        else if (language == "English")
            text = getDescriptionEng();
        if (language == "zh-Hans" || text.isEmpty())
            text = getDescriptionHans();
    } else {
        if (!getVersion().isEmpty())
            text = " V" + getProductVersion();
        const UString codebase = getCodebase();
        const UString address = getAddress();
        const UString origin = getOriginAddress();
        if (!codebase.isEmpty())
            text = "   " + codebase;
        else if (!address.isEmpty())
            text = "   " + address;
        else if (!origin.isEmpty())
            text = "   " + origin;
    }
    return text.isEmpty() ? getLocalizedName() : text;
}

bool App::matchesCodebase(const UString& address)
{
    return addressesMatch(getCodebase(), address);
}

bool App::matchesAddress(const UString& address)
{
    return addressesMatch(getAddress(), address);
}

// Skips the first part, which is the event number, and translates the rest one by one:
// "3#SetupFailed#Retry" gives both translations, each followed by a space.
UString App::formatEventMessage(const UString& info)
{
    const std::vector<UString> parts = info.split('#');
    UString message;
    for (size_t i = 1; i < parts.size(); ++i)
        message += translate(parts[i]) + " ";
    return message;
}

// Tests the untranslated keys, and only for event number 0 or an empty one: "#SetupFailed" counts,
// "3#SetupFailed" doesn't.
bool App::isInstallOutcome(const UString& info)
{
    const std::vector<UString> parts = info.split('#');
    return parts.size() > 1 && (parts[0].isEmpty() || parts[0] == "0")
           && (parts[1] == "SetupSucceed" || parts[1] == "SetupFailed");
}

// Stores the message under its number, replacing an earlier one, and returns the texts of all
// listed events so far, one per line, not just the new one.
UString App::formatEventInfo(const UString& info)
{
    const std::vector<UString> parts = info.split('#');
    if (parts.empty())
        return UString();
    const UString key = parts[0].isEmpty() ? UString("0") : parts[0];
    const UString message = formatEventMessage(info);

    EventTexts& cache = eventTexts();
    // Held until the return, because the listed map below keeps pointers to texts inside the
    // shared cache.
    std::lock_guard lock(cache.lock);
    cache.highestEventNumber = std::max(cache.highestEventNumber, UValue(key).toInt());
    cache.texts[key] = message;
    // Every number from 0 to the highest, in order, whose plain decimal text is a key;
    // walked over the keys, so that a huge event number costs nothing.
    std::map<int32_t, const UString*> listed;
    for (const auto& [text, stored] : cache.texts) {
        const int32_t number = UValue(text).toInt();
        // Formatting the number back and comparing rejects keys such as "07" or "abc", which would
        // otherwise take another event's place. The integer keys put 2 before 10, where the text
        // keys would put "10" first.
        if (number >= 0 && number <= cache.highestEventNumber && UString::format("%d", number) == text)
            listed[number] = &stored;
    }
    UString result;
    for (const auto& entry : listed)
        result += *entry.second + "\n";
    return result;
}
