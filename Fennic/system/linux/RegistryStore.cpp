#include "RegistryStore.h"

#include "FileLock.h"
#include "FilePlatform.h"
#include "Log.h"

#include <cjson/cJSON.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

namespace {

const char* typeName(RegistryType type)
{
    switch (type) {
    case RegistryType::String: return "string";
    case RegistryType::DWord: return "dword";
    case RegistryType::QWord: return "qword";
    case RegistryType::Binary: return "binary";
    case RegistryType::None: break;
    }
    return "";
}

std::string toHex(const std::vector<uint8_t>& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (uint8_t b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 0xF];
    }
    return out;
}

bool fromHex(const std::string& text, std::vector<uint8_t>& bytes)
{
    if (text.size() % 2)
        return false;
    const auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    bytes.clear();
    bytes.reserve(text.size() / 2);
    for (size_t i = 0; i < text.size(); i += 2) {
        const int hi = nibble(text[i]), lo = nibble(text[i + 1]);
        if (hi < 0 || lo < 0)
            return false;
        bytes.push_back(static_cast<uint8_t>(hi << 4 | lo));
    }
    return true;
}

cJSON* nodeToJson(const RegistryNode& node)
{
    cJSON* object = cJSON_CreateObject();
    cJSON_AddStringToObject(object, "name", node.name.c_str());
    cJSON* values = cJSON_AddArrayToObject(object, "values");
    for (const auto& [folded, entry] : node.values) {
        const RegistryValue& value = entry.second;
        cJSON* item = cJSON_CreateObject();
        cJSON_AddStringToObject(item, "name", entry.first.c_str());
        cJSON_AddStringToObject(item, "type", typeName(value.type));
        switch (value.type) {
        case RegistryType::String: cJSON_AddStringToObject(item, "data", value.text.c_str()); break;
        case RegistryType::DWord: cJSON_AddNumberToObject(item, "data", static_cast<double>(value.number & 0xFFFFFFFFu)); break;
        // 64-bit numbers go as decimal text: a JSON number would lose precision.
        case RegistryType::QWord: cJSON_AddStringToObject(item, "data", std::to_string(value.number).c_str()); break;
        case RegistryType::Binary: cJSON_AddStringToObject(item, "data", toHex(value.bytes).c_str()); break;
        case RegistryType::None: break;
        }
        cJSON_AddItemToArray(values, item);
    }
    cJSON* keys = cJSON_AddArrayToObject(object, "keys");
    for (const auto& [folded, child] : node.keys)
        cJSON_AddItemToArray(keys, nodeToJson(child));
    return object;
}

// The reader refuses JSON nested deeper than cJSON's limit. A key at depth d (the root
// at 0) is an object at nesting 2d + 2 whose value records sit at 2d + 4.
static_assert(kRegistryMaxKeyDepth == (CJSON_NESTING_LIMIT - 4) / 2, "the deepest key the reader takes");

size_t depthOf(const RegistryNode& node)
{
    size_t deepest = 0;
    for (const auto& [folded, child] : node.keys)
        deepest = std::max(deepest, 1 + depthOf(child));
    return deepest;
}

// A key name that no path can reach: empty, or holding the separator.
bool isKeyName(const std::string& name)
{
    return !name.empty() && name.find('\\') == std::string::npos;
}

bool jsonToNode(const cJSON* object, RegistryNode& node, std::string& fault)
{
    if (!cJSON_IsObject(object))
        return false;
    const cJSON* name = cJSON_GetObjectItemCaseSensitive(object, "name");
    node.name = cJSON_IsString(name) ? name->valuestring : "";
    const cJSON* item = nullptr;
    cJSON_ArrayForEach(item, cJSON_GetObjectItemCaseSensitive(object, "values"))
    {
        const cJSON* valueName = cJSON_GetObjectItemCaseSensitive(item, "name");
        const cJSON* type = cJSON_GetObjectItemCaseSensitive(item, "type");
        const cJSON* data = cJSON_GetObjectItemCaseSensitive(item, "data");
        if (!cJSON_IsString(valueName) || !cJSON_IsString(type)) {
            fault = "a value without name or type";
            return false;
        }
        RegistryValue value;
        const std::string kind = type->valuestring;
        if (kind == "string" && cJSON_IsString(data)) {
            value = RegistryValue::string(data->valuestring);
        } else if (kind == "dword" && cJSON_IsNumber(data) && data->valuedouble >= 0
                   && data->valuedouble <= 4294967295.0) {
            // A number outside 32 bits cannot be converted at all: it counts as malformed.
            value = RegistryValue::dword(static_cast<uint32_t>(data->valuedouble));
        } else if (kind == "qword" && cJSON_IsString(data)) {
            value = RegistryValue::qword(std::strtoull(data->valuestring, nullptr, 10));
        } else if (kind == "binary" && cJSON_IsString(data)) {
            value.type = RegistryType::Binary;
            if (!fromHex(data->valuestring, value.bytes)) {
                fault = "value \"" + std::string(valueName->valuestring) + "\" has no readable data";
                return false;
            }
        } else {
            fault = "value \"" + std::string(valueName->valuestring) + "\" has no readable data";
            return false;
        }
        node.values[registryFold(valueName->valuestring)] = {valueName->valuestring, value};
    }
    cJSON_ArrayForEach(item, cJSON_GetObjectItemCaseSensitive(object, "keys"))
    {
        RegistryNode child;
        if (!jsonToNode(item, child, fault))
            return false;
        // Listed but never found again: refused here rather than shown as a key that cannot be opened.
        if (!isKeyName(child.name)) {
            fault = "key name \"" + child.name + "\" cannot be reached by any key path";
            return false;
        }
        const std::string folded = registryFold(child.name);
        node.keys[folded] = std::move(child);
    }
    return true;
}

bool makeFolders(const std::string& folder)
{
    std::string path;
    for (size_t i = 0; i <= folder.size(); ++i) {
        if (i == folder.size() || (folder[i] == '/' && i > 0)) {
            path = folder.substr(0, i);
            if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
                return false;
        }
    }
    return true;
}

} // namespace

std::vector<std::string> registryPathParts(const std::string& path)
{
    std::vector<std::string> parts;
    std::string part;
    for (char c : path) {
        if (c == '\\') {
            if (!part.empty())
                parts.push_back(std::move(part));
            part.clear();
        } else {
            part += c;
        }
    }
    if (!part.empty())
        parts.push_back(std::move(part));
    return parts;
}

const RegistryNode* RegistryNode::find(const std::string& path) const
{
    const RegistryNode* node = this;
    for (const std::string& part : registryPathParts(path)) {
        const auto it = node->keys.find(registryFold(part));
        if (it == node->keys.end())
            return nullptr;
        node = &it->second;
    }
    return node;
}

RegistryNode* RegistryNode::find(const std::string& path)
{
    return const_cast<RegistryNode*>(static_cast<const RegistryNode*>(this)->find(path));
}

RegistryNode& RegistryNode::make(const std::string& path)
{
    RegistryNode* node = this;
    for (const std::string& part : registryPathParts(path)) {
        RegistryNode& child = node->keys[registryFold(part)];
        if (child.name.empty())
            child.name = part;
        node = &child;
    }
    return *node;
}

bool RegistryNode::remove(const std::string& path)
{
    std::vector<std::string> parts = registryPathParts(path);
    if (parts.empty())
        return false;
    const std::string last = registryFold(parts.back());
    parts.pop_back();
    RegistryNode* parent = this;
    for (const std::string& part : parts) {
        const auto it = parent->keys.find(registryFold(part));
        if (it == parent->keys.end())
            return false;
        parent = &it->second;
    }
    return parent->keys.erase(last) > 0;
}

const RegistryValue* RegistryNode::value(const std::string& name) const
{
    const auto it = values.find(registryFold(name));
    return it == values.end() ? nullptr : &it->second.second;
}

void RegistryNode::setValue(const std::string& name, const RegistryValue& value)
{
    auto& slot = values[registryFold(name)];
    if (slot.first.empty())
        slot.first = name;
    slot.second = value;
    if (slot.second.type == RegistryType::DWord)
        slot.second.number &= 0xFFFFFFFFu;
}

RegistryStore::RegistryStore(std::string folder, std::string rootName)
    : m_folder(std::move(folder))
    , m_file(m_folder + "/" + rootName + ".json")
    , m_lockFile(m_folder + "/" + rootName + ".lock")
{
}

bool RegistryStore::parse(const std::string& text, RegistryNode& root) const
{
    cJSON* document = cJSON_ParseWithLength(text.data(), text.size());
    if (!document) {
        ULOG_WARN("registry file %s is no JSON document (or nested too deeply)", m_file.c_str());
        return false;
    }
    RegistryNode parsed;
    std::string fault = "no root key";
    const bool ok = jsonToNode(cJSON_GetObjectItemCaseSensitive(document, "root"), parsed, fault);
    cJSON_Delete(document);
    if (ok)
        root = std::move(parsed);
    else
        ULOG_WARN("registry file %s holds %s", m_file.c_str(), fault.c_str());
    return ok;
}

std::string RegistryStore::serialize(const RegistryNode& root) const
{
    cJSON* document = cJSON_CreateObject();
    cJSON_AddNumberToObject(document, "format", 1);
    cJSON_AddItemToObject(document, "root", nodeToJson(root));
    char* printed = cJSON_Print(document);
    std::string text = printed ? printed : "";
    cJSON_free(printed);
    cJSON_Delete(document);
    return text + "\n";
}

RegistryNode RegistryStore::load() const
{
    // Files are only ever replaced by rename, so a plain read sees one whole version.
    RegistryNode root;
    std::string text;
    // A file that does not parse reads as empty (parse says why in the log).
    if (FilePlatform::readWhole(m_file, text) == FilePlatform::ReadResult::Read)
        parse(text, root);
    return root;
}

bool RegistryStore::save(const RegistryNode& root)
{
    const std::string text = serialize(root);
    return FilePlatform::replaceFile(m_file, text.data(), text.size(), 0600);
}

bool RegistryStore::keepAside(std::string& aside) const
{
    // Each unreadable file gets a name of its own, so that a later one never replaces an
    // earlier copy. Only writers holding the lock make these names.
    aside = m_file + ".broken";
    struct stat taken {};
    for (int n = 2; ::lstat(aside.c_str(), &taken) == 0; ++n)
        aside = m_file + ".broken." + std::to_string(n);
    return ::rename(m_file.c_str(), aside.c_str()) == 0;
}

bool RegistryStore::update(const std::function<bool(RegistryNode&)>& change,
                           const std::function<void(const RegistryNode&)>& stored)
{
    if (!makeFolders(m_folder))
        return false;
    const FileLock lock(m_lockFile);
    if (!lock.isLocked())
        return false;
    RegistryNode root;
    std::string text;
    bool ok = true;
    const FilePlatform::ReadResult read = FilePlatform::readWhole(m_file, text);
    if (read == FilePlatform::ReadResult::Failed) {
        // A file that exists but cannot be read (no permission, an I/O error) is not an
        // empty store: writing now would replace every key it holds.
        ULOG_ERROR("registry file %s cannot be read; nothing is written", m_file.c_str());
        return false;
    }
    if (read == FilePlatform::ReadResult::Read && !parse(text, root)) {
        // A file we cannot read is kept aside rather than overwritten, so nothing is lost for good.
        std::string aside;
        if (!keepAside(aside)) {
            ULOG_ERROR("registry file %s cannot be read nor kept aside; nothing is written", m_file.c_str());
            return false;
        }
        ULOG_ERROR("registry file %s cannot be read; kept as %s", m_file.c_str(), aside.c_str());
        root = RegistryNode();
    }
    ok = change(root);
    // What is stored must read back: a key deeper than the reader takes is refused.
    if (ok && depthOf(root) > kRegistryMaxKeyDepth) {
        ULOG_WARN("registry key path refused: deeper than %zu levels", kRegistryMaxKeyDepth);
        ok = false;
    }
    ok = ok && save(root);
    if (ok && stored)
        stored(root);
    return ok;
}
