// Reading and writing the app descriptor (".esc"): identity, names, flags, addresses,
// resources and start profiles, and the copy of an app through it.
#include "App.h"

#include "Log.h"
#include "UXmlDocument.h"
#include "UXmlNode.h"
#include "Util.h"

#include <algorithm>
#include <cstdint>

namespace {

UString attributeText(UXmlNode* node, const char* name)
{
    return node->getAttribute(UString(name), UValue()).toString();
}

bool attributeFlag(UXmlNode* node, const char* name)
{
    return node->getAttribute(UString(name), UValue()).toBool();
}

// A signed decimal attribute ("-1" included); 0 when it is no number.
int32_t readInteger(UXmlNode* node, const char* name)
{
    const int64_t value = node->getAttribute(UString(name), UValue()).toInt64();
    return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

std::vector<UXmlNode*> children(UXmlNode* node, const char* name)
{
    uptr<std::vector<UXmlNode*>> found = node->getChildren(UString(name));
    return found ? *found : std::vector<UXmlNode*>();
}

// The root's child elements, read in one walk: the descriptor reader asks for some
// thirty names, and each question would otherwise walk every child again. Answers as
// the node's own lookups do: the first child of a name, or all of them in order.
class RootChildren {
public:
    explicit RootChildren(UXmlNode* root)
    {
        if (uptr<std::vector<UXmlNode*>> all = root->getChildren(UString()))
            for (UXmlNode* child : *all)
                m_children.emplace_back(child->getName().str(), child);
    }

    UXmlNode* first(const char* name) const
    {
        for (const auto& [childName, child] : m_children)
            if (childName == name)
                return child;
        return nullptr;
    }
    std::vector<UXmlNode*> all(const char* name) const
    {
        std::vector<UXmlNode*> found;
        for (const auto& [childName, child] : m_children)
            if (childName == name)
                found.push_back(child);
        return found;
    }
    bool has(const char* name) const { return first(name) != nullptr; }
    // The child's text; empty without the child or its text.
    UString text(const char* name) const
    {
        UXmlNode* child = first(name);
        return child ? child->getText(UValue()).toString() : UString();
    }
    // The truth rule of values: false when empty, "false" in any case or "0".
    bool flag(const char* name) const
    {
        UXmlNode* child = first(name);
        return child && child->getText(UValue()).toBool();
    }

private:
    std::vector<std::pair<std::string, UXmlNode*>> m_children;
};

// Which of the three language slots a "lang" attribute fills: empty or zh-Hans gives
// 0, exactly EN gives 1, any other 2.
int languageSlot(UXmlNode* element)
{
    const UString language = attributeText(element, "lang").toUpper();
    if (language.isEmpty() || language == "ZH-HANS")
        return 0;
    return language == "EN" ? 1 : 2;
}

UString boolText(bool value)
{
    return UString(value ? "true" : "false");
}

// A text property is written as the element named after it, replacing the element's
// text when the element exists.
void writeTextElement(UXmlNode* root, const char* property, const UString& value)
{
    if (!value.isEmpty())
        root->setChildText(lowerFirst(UString(property)), UValue(value));
}

} // namespace

// A text that the descriptor leaves empty is stored only when the app holds the property
// already, so that it is cleared: one the app never had reads as the same empty text
// without an entry, and thousands of loaded apps need not each keep a dozen empty ones.
// Flags and numbers are stored as read: their text form ("false", "0") differs from that
// of an absent value.
void App::loadText(bool (App::*setter)(const UString&), const char* key, const UString& value)
{
    if (!value.isEmpty() || findAttribute(UString(key)).kind() != UValue::Null)
        (this->*setter)(value);
}

bool App::load(UXmlNode* root)
{
    if (!root)
        return true;
    const RootChildren child(root);

    // The ids become folder names: a descriptor whose ids could reach outside the
    // apps folder is refused before anything is read.
    const UString id = child.text("id").trim(" ");
    const UString serverId = child.text("serverId");
    if (!isSafeFolderName(id) || !isSafeFolderName(serverId)) {
        ULOG_ERROR("App descriptor refused: its id \"%s\" or server id \"%s\" cannot name a folder",
                   id.c_str(), serverId.c_str());
        return false;
    }

    for (UXmlNode* name : child.all("name")) {
        const UString text = name->getText(UValue()).toString();
        switch (languageSlot(name)) {
        case 0: loadText(&App::setNameHans, "NameHans", text); break;
        case 1: loadText(&App::setNameEng, "NameEng", text); break;
        default: loadText(&App::setNameHant, "NameHant", text); break;
        }
    }
    for (UXmlNode* description : child.all("description")) {
        const UString text = description->getText(UValue()).toString();
        switch (languageSlot(description)) {
        case 0: loadText(&App::setDescriptionHans, "DescriptionHans", text); break;
        case 1: loadText(&App::setDescriptionEng, "DescriptionEng", text); break;
        default: loadText(&App::setDescriptionHant, "DescriptionHant", text); break;
        }
    }

    loadText(&App::setId, "Id", id);
    loadText(&App::setServerId, "ServerId", serverId);
    loadText(&App::setAppid, "Appid", child.text("appid"));
    loadText(&App::setVersion, "Version", child.text("version"));

    loadText(&App::setCodebase, "Codebase", attributeText(root, "codebase"));
    setByversion(root->hasAttribute(UString("byversion")) ? attributeFlag(root, "byversion")
                                                           : !getVersion().isEmpty());
    setInternal(attributeFlag(root, "internal"));

    loadText(&App::setProductVersion, "ProductVersion", child.text("productVersion"));
    loadText(&App::setCategory, "Category",
             child.has("category") ? child.text("category") : child.text("type"));
    loadText(&App::setOriginAddress, "OriginAddress", child.text("originAddress"));

    loadText(&App::setDiscriminator, "Discriminator", attributeText(root, "discriminator"));
    loadText(&App::setNetenv, "Netenv", attributeText(root, "netenv"));
    setKvorand(attributeFlag(root, "kvo"));

    if (isTallisCloud()) {
        const UString signField = child.text("signField");
        ULOG_DEBUG("signField %s", signField.c_str());
        loadText(&App::setSignField, "SignField", signField);
    }

    setAutoUpdate(child.flag("autoUpdate"));
    setAutoClean(child.flag("autoCleanWUpdate"));

    UString openMode = child.text("openMode");
    if (openMode.isEmpty()) {
        openMode = getEmbedMode();
        if (getCategory().indexOf(UString("Corbel"), 0, true) >= 0)
            openMode = "disembed";
    }
    setOpenMode(openMode);

    loadText(&App::setAddress, "Address",
             child.has("address") ? child.text("address") : child.text("url"));
    if (getAddress().isEmpty() && getOriginAddress().isEmpty())
        loadText(&App::setAddress, "Address", getCodebase());

    UString icon;
    if (UXmlNode* element = child.first("icon"))
        icon = element->hasAttribute(UString("href")) ? attributeText(element, "href")
                                                       : element->getText(UValue()).toString();
    loadText(&App::setIcon, "Icon", icon);

    if (UXmlNode* start = child.first("start")) {
        profiles.clear();
        parseStartProfile(start);
    }

    if (UXmlNode* list = child.first("resources")) {
        const std::vector<UXmlNode*> entries = children(list, "");
        if (!entries.empty()) {
            resources.clear();
            for (UXmlNode* element : entries)
                if (uptr<ResourceEntry> entry = readResource(element))
                    resources.push_back(std::move(entry));
        }
    }

    if (getId().isEmpty())
        setId(UString::format("%x-%x", Util::nameHash(getLocalizedName()), Util::nameHash(getCodebase())));

    setOnbuild(attributeFlag(root, "onbuild"));
    loadText(&App::setEnterprise, "Enterprise", child.text("enterprise"));
    loadText(&App::setProject, "Project", child.text("project"));
    loadText(&App::setProjectVersion, "ProjectVersion", child.text("projectVersion"));

    if (root->hasAttribute(UString("autogen")))
        setAutogen(attributeFlag(root, "autogen"));
    else if (getId().startsWith("UG_"))
        setAutogen(true);

    setSso(child.has("sso") ? child.flag("sso") : (getKvorand() || isTallisCloud()));
    setIpv6(child.flag("ipv6"));
    return true;
}

void App::parseStartProfile(UXmlNode* start)
{
    setStartMode(readInteger(start, "mode"));
    setAutoStart(attributeFlag(start, "autoStart"));
    int profileIndex = 0;
    for (UXmlNode* child : children(start, "")) {
        const UString name = child->getName();
        if (name == "splash") {
            loadText(&App::setSplash, "Splash", attributeText(child, "href"));
        } else if (name == "profile") {
            if (uptr<ProfileInfo> profile = readProfile(child, profileIndex, false))
                profiles.push_back(std::move(profile));
            else
                ULOG_DEBUG("Parse app profile error, id: %s, codebase: %s name: %s", getId().c_str(),
                           getCodebase().c_str(), getLocalizedName().c_str());
            ++profileIndex;
        }
    }
}

uptr<ProfileInfo> App::readProfile(UXmlNode* element, int profileIndex, bool installedCopy)
{
    const std::vector<UXmlNode*> entries = children(element, "");
    if (entries.empty())
        return nullptr;
    auto profile = std::make_unique<ProfileInfo>();
    int execIndex = 0;
    for (UXmlNode* child : entries) {
        const UString name = child->getName();
        if (name == "match") {
            UXmlNode* os = profile->match ? nullptr : child->getChild(UString("os"), false);
            if (!os)
                continue;
            auto match = std::make_unique<OsMatch>();
            match->family = attributeText(os, "family");
            match->name = attributeText(os, "name");
            match->version = attributeText(os, "version");
            match->arch = attributeText(os, "arch");
            // A condition that names neither a family nor a system asks nothing.
            if (!match->family.isEmpty() || !match->name.isEmpty())
                profile->match = std::move(match);
            continue;
        }
        auto entry = std::make_unique<ExecuteInfo>();
        entry->kind = name;
        entry->main = attributeText(child, "main");
        entry->warmable = child->hasAttribute(UString("warmable")) ? readInteger(child, "warmable") : -1;
        // The arguments are read before the entry is judged, so a kind's reader sees
        // every entry.
        entry->args = readArgs(child, profileIndex, execIndex, installedCopy);
        ++execIndex;
        if (!entry->main.isEmpty())
            profile->executes.push_back(std::move(entry));
    }
    if (profile->executes.empty())
        return nullptr;
    return profile;
}

uptr<ArgsInfo> App::readArgs(UXmlNode* execute, int, int, bool)
{
    UString commandLine;
    UXmlNode* args = execute->getChild(UString("args"), false);
    if (args && args->hasAttribute(UString("commandline")))
        commandLine = attributeText(args, "commandline");
    else
        commandLine = attributeText(execute, "commandline");
    if (commandLine.isEmpty())
        return nullptr;
    auto record = std::make_unique<ArgsInfo>();
    record->commandLine = commandLine;
    return record;
}

uptr<ResourceEntry> App::readResource(UXmlNode* element)
{
    // One pass over the attributes: descriptors list many entries, and each would
    // otherwise be searched once for every attribute asked for.
    auto entry = std::make_unique<ResourceEntry>();
    bool hasFile = false;
    UString location;
    element->forEachAttribute([&](const UString& name, UString& text) {
        const std::string& key = name.str();
        if (key == "href")
            entry->href = std::move(text);
        else if (key == "file") {
            entry->file = std::move(text);
            hasFile = true;
        } else if (key == "location")
            location = std::move(text);
        else if (key == "version")
            entry->version = std::move(text);
        else if (key == "digest")
            entry->digest = std::move(text);
        else if (key == "sharable")
            entry->sharable = UValue(text).toBool();
        else if (key == "optional")
            entry->optional = UValue(text).toBool();
        else if (key == "args")
            entry->setTarget().args = std::move(text);
        else if (key == "family")
            entry->setTarget().family = std::move(text);
        else if (key == "os")
            entry->setTarget().os = std::move(text);
        else if (key == "osVersion")
            entry->setTarget().osVersion = std::move(text);
        else if (key == "arch")
            entry->setTarget().arch = std::move(text);
    });
    if (entry->href.isEmpty())
        return nullptr;
    entry->kind = element->getName();
    if (!hasFile)
        entry->file = std::move(location);
    return entry;
}

bool App::save(UXmlNode* root)
{
    if (!root)
        return true;

    if (!getCodebase().isEmpty())
        root->setAttribute(UString("codebase"), UValue(getCodebase()));
    if (!getDiscriminator().isEmpty())
        root->setAttribute(UString("discriminator"), UValue(getDiscriminator()));
    if (getKvorand())
        root->setAttribute(UString("kvo"), UValue("true"));
    // An absent "byversion" reads as true when there is a version, so a false one is
    // written out in that case: otherwise saving would turn it on.
    if (getByversion())
        root->setAttribute(UString("byversion"), UValue("true"));
    else if (!getVersion().isEmpty())
        root->setAttribute(UString("byversion"), UValue("false"));
    if (getAutogen())
        root->setAttribute(UString("autogen"), UValue("true"));
    if (getInternal())
        root->setAttribute(UString("internal"), UValue("true"));

    const std::pair<UString, const char*> names[] = {
        {getNameHans(), "zh-Hans"}, {getNameEng(), "EN"}, {getNameHant(), "zh-Hant"}};
    for (const auto& [text, language] : names) {
        if (text.isEmpty())
            continue;
        UXmlNode* element = root->addChild(UString("name"));
        element->setAttribute(UString("lang"), UValue(language));
        element->setText(UValue(text));
    }
    const std::pair<UString, const char*> descriptions[] = {
        {getDescriptionHans(), "zh-Hans"}, {getDescriptionEng(), "EN"}, {getDescriptionHant(), "zh-Hant"}};
    for (const auto& [text, language] : descriptions) {
        if (text.isEmpty())
            continue;
        UXmlNode* element = root->addChild(UString("description"));
        element->setAttribute(UString("lang"), UValue(language));
        element->setText(UValue(text));
    }

    writeTextElement(root, "Id", getId());
    writeTextElement(root, "ServerId", getServerId());
    writeTextElement(root, "Version", getVersion());
    writeTextElement(root, "Enterprise", getEnterprise());
    writeTextElement(root, "Project", getProject());
    writeTextElement(root, "ProjectVersion", getProjectVersion());
    writeTextElement(root, "ProductVersion", getProductVersion());
    writeTextElement(root, "Category", getCategory());
    writeTextElement(root, "OpenMode", getOpenMode());
    writeTextElement(root, "Address", getAddress());
    writeTextElement(root, "OriginAddress", getOriginAddress());
    writeTextElement(root, "Icon", getIcon());
    writeTextElement(root, "Splash", getSplash());
    writeTextElement(root, "Netenv", getNetenv());

    root->addChild(UString("sso"))->setText(UValue(boolText(getSso())));
    root->addChild(UString("ipv6"))->setText(UValue(boolText(getIpv6())));

    root->setChildText(UString("autoUpdate"), UValue(boolText(getAutoUpdate())));
    root->setChildText(UString("autoCleanWUpdate"), UValue(boolText(getAutoClean())));
    root->setChildText(UString("signField"), UValue(getSignField()));

    writeExtra(root);

    if (!resources.empty()) {
        UXmlNode* list = root->getChild(UString("resources"), true);
        for (const uptr<ResourceEntry>& entry : resources)
            writeResource(entry.get(), list);
    }

    ProfileInfo* profile = getProfile();
    if (profile && !profile->executes.empty()) {
        UXmlNode* element = root->getChild(UString("start"), true)->getChild(UString("profile"), true);
        for (const uptr<ExecuteInfo>& entry : profile->executes)
            writeArgs(entry.get(), element);
    }
    return true;
}

UXmlNode* App::writeExtra(UXmlNode*)
{
    return nullptr;
}

UXmlNode* App::writeResource(ResourceEntry* entry, UXmlNode* list)
{
    if (!entry || entry->kind.isEmpty())
        return nullptr;
    UXmlNode* element = list->addChild(entry->kind);
    const ResourceTarget& target = entry->getTarget();
    const std::pair<const char*, UValue> attributes[] = {
        {"href", UValue(entry->href)},         {"sharable", UValue(boolText(entry->sharable))},
        {"version", UValue(entry->version)},   {"digest", UValue(entry->digest)},
        {"optional", UValue(boolText(entry->optional))}, {"args", UValue(target.args)},
        {"family", UValue(target.family)},     {"os", UValue(target.os)},
        {"osVersion", UValue(target.osVersion)}, {"arch", UValue(target.arch)},
        {"file", UValue(entry->file)},
    };
    // An empty text removes the attribute, so empty texts write nothing.
    for (const auto& [name, value] : attributes)
        element->setAttribute(UString(name), value);
    return element;
}

UXmlNode* App::writeArgs(ExecuteInfo* entry, UXmlNode* profile)
{
    if (!entry || entry->kind.isEmpty())
        return nullptr;
    // Each entry gets an element of its own, with its "warmable" when the descriptor
    // gave one, so that two entries of one kind (a normal and a warm start) both come
    // back when the descriptor is read again.
    UXmlNode* element = profile->addChild(entry->kind);
    element->setAttribute(UString("main"), UValue(entry->main));
    if (entry->warmable != -1)
        element->setAttribute(UString("warmable"), UValue(entry->warmable));
    if (entry->args && !entry->args->commandLine.isEmpty())
        element->getChild(UString("args"), true)
            ->setAttribute(UString("commandline"), UValue(entry->args->commandLine));
    return element;
}

bool App::createFromAddress(const UString&, UString&)
{
    return false;
}

bool App::isValidName(const UString& name)
{
    // A plain byte scan: the refused characters are ASCII, which never occurs inside a
    // multi-byte sequence, and a malformed sequence can hide none of them.
    if (name.isEmpty())
        return false;
    return name.str().find_first_of("<>=\"'") == std::string::npos;
}

uptr<UObject> App::clone()
{
    uptr<UXmlDocument> document = UXmlDocument::create();
    UXmlNode* root = document->getRoot(true, UString("app"));
    save(root);
    UClass* record = getClass();
    if (!record || !record->getFactory())
        return nullptr;
    uptr<UObject> object(record->getFactory()());
    auto* copy = dynamic_cast<App*>(object.get());
    if (!copy)
        return nullptr;
    copy->load(root);
    copy->setOnbuild(getOnbuild());
    copy->path = getPath();
    copy->appManager = appManager;
    return object;
}
