#include "RegistryFileReader.h"

#include "RegistryFile.h"
#include "RegistryFold.h"

namespace Launcher {

std::string findStringValue(const std::string& fileText, const std::string& keyPath,
                            const std::string& valueName, size_t maxBytes)
{
    // The store's own reader: a file the store refuses gives nothing here either.
    RegistryNode root;
    std::string fault;
    if (!readRegistryFile(fileText, root, fault))
        return std::string();
    const RegistryNode* key = root.find(keyPath);
    if (!key)
        return std::string();
    const auto found = key->values.find(registryFold(valueName));
    if (found == key->values.end())
        return std::string();
    const RegistryValue& value = found->second.second;
    if (value.type != RegistryType::String || value.text.size() > maxBytes)
        return std::string();
    return value.text.substr(0, value.text.find('\0'));
}

} // namespace Launcher
