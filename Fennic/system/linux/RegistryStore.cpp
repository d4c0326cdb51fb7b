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

size_t depthOf(const RegistryNode& node)
{
    size_t deepest = 0;
    for (const auto& [folded, child] : node.keys)
        deepest = std::max(deepest, 1 + depthOf(child));
    return deepest;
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

RegistryStore::RegistryStore(std::string folder, std::string rootName)
    : m_folder(std::move(folder))
    , m_file(m_folder + "/" + rootName + ".json")
    , m_lockFile(m_folder + "/" + rootName + ".lock")
{
}

bool RegistryStore::parse(const std::string& text, RegistryNode& root) const
{
    std::string fault;
    if (readRegistryFile(text, root, fault))
        return true;
    ULOG_WARN("registry file %s holds %s", m_file.c_str(), fault.c_str());
    return false;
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
