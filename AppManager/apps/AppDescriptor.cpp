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

bool hasChild(UXmlNode* node, const char* name)
{
    return node->getChild(UString(name), false) != nullptr;
}

UString childText(UXmlNode* node, const char* name)
{
    return node->getChildText(UString(name), UValue()).toString();
}

// The truth rule of values: false when empty, "false" in any case or "0".
bool childFlag(UXmlNode* node, const char* name)
{
    return node->getChildText(UString(name), UValue()).toBool();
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

bool App::load(UXmlNode* root)
{
    if (!root)
        return true;

    // The ids become folder names: a descriptor whose ids could reach outside the
    // apps folder is refused before anything is read.
    const UString id = childText(root, "id").trim(" ");
    const UString serverId = childText(root, "serverId");
    if (!isSafeFolderName(id) || !isSafeFolderName(serverId)) {
        ULOG_ERROR("App descriptor refused: its id \"%s\" or server id \"%s\" cannot name a folder",
                   id.c_str(), serverId.c_str());
        return false;
    }

    for (UXmlNode* name : children(root, "name")) {
        const UString text = name->getText(UValue()).toString();
        switch (languageSlot(name)) {
        case 0: setNameHans(text); break;
        case 1: setNameEng(text); break;
        default: setNameHant(text); break;
        }
    }
    for (UXmlNode* description : children(root, "description")) {
        const UString text = description->getText(UValue()).toString();
        switch (languageSlot(description)) {
        case 0: setDescriptionHans(text); break;
        case 1: setDescriptionEng(text); break;
        default: setDescriptionHant(text); break;
        }
    }

    setId(id);
    setServerId(serverId);
    setAppid(childText(root, "appid"));
    setVersion(childText(root, "version"));

    setCodebase(attributeText(root, "codebase"));
    setByversion(root->hasAttribute(UString("byversion")) ? attributeFlag(root, "byversion")
                                                           : !getVersion().isEmpty());
    setInternal(attributeFlag(root, "internal"));

    setProductVersion(childText(root, "productVersion"));
    setCategory(hasChild(root, "category") ? childText(root, "category") : childText(root, "type"));
    setOriginAddress(childText(root, "originAddress"));

    setDiscriminator(attributeText(root, "discriminator"));
    setNetenv(attributeText(root, "netenv"));
    setKvorand(attributeFlag(root, "kvo"));

    if (isTallisCloud()) {
        const UString signField = childText(root, "signField");
        ULOG_DEBUG("signField %s", signField.c_str());
        setSignField(signField);
    }

    setAutoUpdate(childFlag(root, "autoUpdate"));
    setAutoClean(childFlag(root, "autoCleanWUpdate"));

    UString openMode = childText(root, "openMode");
    if (openMode.isEmpty()) {
        openMode = getEmbedMode();
        if (getCategory().indexOf(UString("Corbel"), 0, true) >= 0)
            openMode = "disembed";
    }
    setOpenMode(openMode);

    setAddress(hasChild(root, "address") ? childText(root, "address") : childText(root, "url"));
    if (getAddress().isEmpty() && getOriginAddress().isEmpty())
        setAddress(getCodebase());

    UString icon;
    if (UXmlNode* element = root->getChild(UString("icon"), false))
        icon = element->hasAttribute(UString("href")) ? attributeText(element, "href")
                                                       : element->getText(UValue()).toString();
    setIcon(icon);

    if (UXmlNode* start = root->getChild(UString("start"), false)) {
        profiles.clear();
        parseStartProfile(start);
    }

    if (UXmlNode* list = root->getChild(UString("resources"), false)) {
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
    setEnterprise(childText(root, "enterprise"));
    setProject(childText(root, "project"));
    setProjectVersion(childText(root, "projectVersion"));

    if (root->hasAttribute(UString("autogen")))
        setAutogen(attributeFlag(root, "autogen"));
    else if (getId().startsWith("UG_"))
        setAutogen(true);

    setSso(hasChild(root, "sso") ? childFlag(root, "sso") : (getKvorand() || isTallisCloud()));
    setIpv6(childFlag(root, "ipv6"));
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
            setSplash(attributeText(child, "href"));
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
    record->commandline = commandLine;
    return record;
}

uptr<ResourceEntry> App::readResource(UXmlNode* element)
{
    const UString href = attributeText(element, "href");
    if (href.isEmpty())
        return nullptr;
    auto entry = std::make_unique<ResourceEntry>();
    entry->kind = element->getName();
    entry->href = href;
    entry->sharable = attributeFlag(element, "sharable");
    entry->version = attributeText(element, "version");
    entry->digest = attributeText(element, "digest");
    entry->optional = attributeFlag(element, "optional");
    entry->args = attributeText(element, "args");
    entry->family = attributeText(element, "family");
    entry->os = attributeText(element, "os");
    entry->osVersion = attributeText(element, "osVersion");
    entry->arch = attributeText(element, "arch");
    entry->file = element->hasAttribute(UString("file")) ? attributeText(element, "file")
                                                          : attributeText(element, "location");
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
    const std::pair<const char*, UValue> attributes[] = {
        {"href", UValue(entry->href)},         {"sharable", UValue(boolText(entry->sharable))},
        {"version", UValue(entry->version)},   {"digest", UValue(entry->digest)},
        {"optional", UValue(boolText(entry->optional))}, {"args", UValue(entry->args)},
        {"family", UValue(entry->family)},     {"os", UValue(entry->os)},
        {"osVersion", UValue(entry->osVersion)}, {"arch", UValue(entry->arch)},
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
    if (entry->args && !entry->args->commandline.isEmpty())
        element->getChild(UString("args"), true)
            ->setAttribute(UString("commandline"), UValue(entry->args->commandline));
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
