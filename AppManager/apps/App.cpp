/*
 * Builds and tears down app objects, stores their named properties and guards the ids that become
 * folder names. The macros generate a setter and getter per property. Model-backed setters pass
 * through setAttribute, so setId meets the same checks as a direct call, while field-backed ones
 * use setField and getField under the object lock. Changes reaching onAttributeChanged also signal
 * the catalogue through two optional atomics. Teardown has a fixed order: stop processes, close
 * the exit gate, unregister, clear the records.
 */
#include "App.h"

#include "AppManager.h"
#include "BaseUI.h"
#include "Log.h"
#include "UtilFile.h"

// The factory named here is what clone() fetches from the class record to make its copy.
U_IMPLEMENT_CLASS_WITH(App, UModel, &App::create)

// Model-value properties: the value lives in the property table under the key.
#define APP_MODEL_TEXT(Name)                                   \
    bool App::set##Name(const UString& value)                   \
    {                                                           \
        return setAttribute(UString(#Name), UValue(value));     \
    }                                                           \
    UString App::get##Name() { return getText(#Name); }
#define APP_MODEL_FLAG(Name)                                    \
    bool App::set##Name(bool value)                             \
    {                                                           \
        return setAttribute(UString(#Name), UValue(value));     \
    }                                                           \
    bool App::get##Name() { return getFlag(#Name); }
#define APP_MODEL_INT(Name)                                     \
    bool App::set##Name(int value)                              \
    {                                                           \
        return setAttribute(UString(#Name), UValue(static_cast<int32_t>(value))); \
    }                                                           \
    int App::get##Name() { return getInt(#Name); }
// Field properties: the value lives in a field under the object lock.
#define APP_FIELD_TEXT(Name, field)                                             \
    bool App::set##Name(const UString& value) { return setField(field, value, #Name); } \
    UString App::get##Name() { return getField(field); }
#define APP_FIELD_INT(Name, field)                                              \
    bool App::set##Name(int value) { return setField(field, value, #Name); }    \
    int App::get##Name() { return getField(field); }

APP_MODEL_TEXT(Id)
APP_MODEL_TEXT(Appid)
APP_MODEL_TEXT(ServerId)
APP_MODEL_TEXT(NameHans)
APP_MODEL_TEXT(NameEng)
APP_MODEL_TEXT(NameHant)
APP_MODEL_TEXT(Version)
APP_MODEL_TEXT(Codebase)
APP_MODEL_TEXT(DescriptionHans)
APP_MODEL_TEXT(DescriptionEng)
APP_MODEL_TEXT(DescriptionHant)
APP_MODEL_TEXT(ProductVersion)
APP_MODEL_TEXT(Category)
APP_MODEL_TEXT(OpenMode)
APP_MODEL_TEXT(Icon)
APP_MODEL_TEXT(OriginAddress)
APP_MODEL_TEXT(Address)
APP_MODEL_TEXT(Enterprise)
APP_MODEL_TEXT(Project)
APP_MODEL_TEXT(ProjectVersion)
APP_MODEL_FLAG(Byversion)
APP_MODEL_FLAG(Onbuild)
APP_MODEL_FLAG(Autogen)
APP_MODEL_FLAG(Internal)
APP_MODEL_TEXT(Netenv)
APP_MODEL_TEXT(Discriminator)
APP_MODEL_INT(StartMode)
APP_MODEL_FLAG(AutoStart)
APP_MODEL_TEXT(Splash)
APP_FIELD_TEXT(Path, path)
APP_FIELD_TEXT(File, file)
APP_FIELD_TEXT(InstallError, installError)
APP_FIELD_TEXT(LatestVer, latestVer)
APP_FIELD_INT(InstallProgress, installProgress)
APP_FIELD_INT(Status, status)
APP_FIELD_TEXT(EventInfo, eventInfo)
APP_MODEL_FLAG(Kvorand)
APP_MODEL_FLAG(Sso)
APP_MODEL_FLAG(Ipv6)
APP_MODEL_FLAG(MarketApp)
APP_MODEL_FLAG(AutoUpdate)
APP_MODEL_FLAG(AutoClean)
APP_MODEL_TEXT(SignField)

UObject* App::create()
{
    return new App;
}

App::App()
{
    // This runs in the base constructor, so an object of a derived kind is registered before its
    // own constructor body starts.
    BaseUI::registerObject(this, BaseUI::KindApp);
    // Only the starting value: clone() and setAppManager replace it.
    appManager = AppManager::instance();
}

App::~App()
{
    // The processes close first, while the records still exist.
    App::terminate();
    // No exit callback reaches the app from here on; those running are waited for.
    {
        // The exclusive lock is granted only once every callback holding the shared lock has
        // finished. The inner scope releases it before the members are destroyed.
        std::unique_lock lock(exitGate->mutex);
        exitGate->open = false;
    }
    BaseUI::registerObject(this, BaseUI::KindNone);
    // Cleared by hand while exitGate and the mutexes still exist; exitGate is declared last, so
    // implicit destruction would drop it before these containers.
    profiles.clear();
    resources.clear();
    processWatchers.clear();
    tabProcesses.clear();
    processes.clear();
}

bool App::setAttribute(const UString& key, const UValue& value)
{
    // Only the exact key "Name" is checked here; "NameHans", "NameEng" and "NameHant" fall through
    // to the plain store. A refused name returns false and leaves the old value in place.
    if (key == "Name") {
        const UString name = value.toString().trim();
        if (!isValidName(name))
            return false;
        return UObjectMT::setAttribute(key, UValue(name));
    }
    // The value is tested as given, without trimming; load() trims the descriptor's id itself
    // before calling the setter.
    if ((key == "Id" || key == "ServerId") && !isSafeFolderName(value.toString())) {
        ULOG_ERROR("App %s refused: \"%s\" cannot name a folder", key.c_str(), value.toString().c_str());
        return false;
    }
    return UObjectMT::setAttribute(key, value);
}

void App::onAttributeChanged(const UString& name)
{
    // "*" stands for all properties at once, so the id may be among them. Both pointers are null
    // while no catalogue lists the app, hence the tests.
    if (name == "Id" || name == "*")
        if (std::atomic<bool>* flag = idChangeFlag.load())
            flag->store(true);
    // Raised for every name, not just "Id", and before the base class handles the change.
    if (std::atomic<uint64_t>* count = changeCount.load())
        count->fetch_add(1);
    UModel::onAttributeChanged(name);
}

bool App::isSafeFolderName(const UString& text)
{
    const std::string& bytes = text.str();
    // Empty means no id yet: load() accepts such a descriptor and generates an id afterwards.
    if (bytes.empty())
        return true;
    // Refused anywhere in the text, so "a..b" fails as well as "../x".
    if (bytes.find("..") != std::string::npos)
        return false;
    // Only a letter followed by a colon at the very start counts as a drive: "C:x" is refused
    // here, while "ab:c" goes on to the plain file name check. The size test keeps bytes[1] in
    // range.
    if (bytes.size() >= 2 && bytes[1] == ':'
        && ((bytes[0] >= 'A' && bytes[0] <= 'Z') || (bytes[0] >= 'a' && bytes[0] <= 'z')))
        return false;
    return Util::isPlainFileName(text);
}

bool App::isAlive() const
{
    return BaseUI::isObjectAlive(this, BaseUI::KindApp);
}

UString App::getLastCommand()
{
    std::lock_guard lock(lastCommandMutex);
    return lastCommand;
}

void App::setLastCommand(const UString& command)
{
    std::lock_guard lock(lastCommandMutex);
    lastCommand = command;
}

UString App::getEmbedMode()
{
    // load() falls back to this when the descriptor has no "openMode", so a kind that overrides it
    // changes its own default.
    return UString("embed");
}

bool App::clearCache()
{
    return true;
}

void App::applyBrowser()
{
}

// The getters read without leaving an entry for a property the app lacks: views read
// all of them for thousands of apps that set a few.
UString App::getText(const char* key)
{
    return findAttribute(UString(key)).toString();
}

bool App::getFlag(const char* key)
{
    return findAttribute(UString(key)).toBool();
}

int App::getInt(const char* key)
{
    return findAttribute(UString(key)).toInt();
}

bool App::setField(UString& field, const UString& value, const char* key)
{
    {
        std::lock_guard lock(m_lock);
        // Storing an equal value succeeds silently: setting "InstallProgress" from 40 to 40
        // returns true and announces nothing. True therefore means accepted, not changed.
        if (field == value)
            return true;
        field = value;
    }
    // Outside the lock scope, so listeners never run while this call holds the object lock.
    onPropertyEvent(UString(key));
    return true;
}

bool App::setField(int32_t& field, int32_t value, const char* key)
{
    {
        std::lock_guard lock(m_lock);
        if (field == value)
            return true;
        field = value;
    }
    onPropertyEvent(UString(key));
    return true;
}

UString App::getField(const UString& field)
{
    // The parameter is a reference to the live member; the returned copy is made before the guard
    // releases the lock, so a concurrent setField cannot change the text midway.
    std::lock_guard lock(m_lock);
    return field;
}

int32_t App::getField(const int32_t& field)
{
    std::lock_guard lock(m_lock);
    return field;
}
