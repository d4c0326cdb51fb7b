#pragma once

#include "Registry.h"
#include "RegistryStore.h"

#include <functional>
#include <string>

// The registry on this system: the per-user root lives in a store file of its own, the
// machine roots are built from what the machine has each time they are read. Values of
// the per-user "Run" key also get their desktop form, an auto-start entry.
class RegistryImpl : public Registry {
public:
    RegistryImpl(const std::string& storeFolder, std::string javaFolder, RegistryDesktop desktop);

    bool isWritable(RegistryRoot root) const override;
    bool keyExists(RegistryRoot root, const std::string& key) override;
    bool createKey(RegistryRoot root, const std::string& key) override;
    bool deleteKey(RegistryRoot root, const std::string& key) override;
    bool readValue(RegistryRoot root, const std::string& key, const std::string& name, RegistryValue& value) override;
    bool writeValue(RegistryRoot root, const std::string& key, const std::string& name,
                    const RegistryValue& value) override;
    bool deleteValue(RegistryRoot root, const std::string& key, const std::string& name) override;
    std::vector<std::string> subKeys(RegistryRoot root, const std::string& key) override;
    std::vector<std::string> valueNames(RegistryRoot root, const std::string& key) override;
    bool readTree(RegistryRoot root, const std::string& key, RegistryNode& tree) override;
    bool changeTree(RegistryRoot root, const std::string& key,
                    const std::function<bool(RegistryNode& tree)>& change) override;

private:
    RegistryNode tree(RegistryRoot root) const;
    RegistryNode machineTree() const;
    // Desktop forms are brought up to date under the store's lock, so that two writers
    // never leave them matching an older state of the store.
    std::function<void(const RegistryNode&)> desktopSync(const std::string& key);
    void syncAutostart(const RegistryNode& tree);
    void syncClasses(const RegistryNode& tree);

    RegistryStore m_user;
    std::string m_javaFolder;
    RegistryDesktop m_desktop;
};
