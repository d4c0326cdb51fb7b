#pragma once

// The registry the program reads and writes: typed values under case-insensitive
// key paths, grouped under roots. Key paths use '\' between key names ("SOFTWARE\Quarrin\Orvex");
// an empty key path is the root itself, and an empty value name is the key's default value.
//
// The per-user root is a store of our own that several processes (the program and its
// launcher) share safely; the other roots are read-only: the local machine answers what this
// machine really has where the program asks for it (installed Java runtimes), and the classes
// root shows the user's "Software\Classes".

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

enum class RegistryRoot {
    ClassesRoot,
    CurrentUser,
    LocalMachine,
    Users,
    CurrentConfig,
    CurrentUserLocalSettings,
};

inline constexpr RegistryRoot HKEY_CLASSES_ROOT = RegistryRoot::ClassesRoot;
inline constexpr RegistryRoot HKEY_CURRENT_USER = RegistryRoot::CurrentUser;
inline constexpr RegistryRoot HKEY_LOCAL_MACHINE = RegistryRoot::LocalMachine;
inline constexpr RegistryRoot HKEY_USERS = RegistryRoot::Users;
inline constexpr RegistryRoot HKEY_CURRENT_CONFIG = RegistryRoot::CurrentConfig;
inline constexpr RegistryRoot HKEY_CURRENT_USER_LOCAL_SETTINGS = RegistryRoot::CurrentUserLocalSettings;

// Value types keep the numbers of the Windows registry (REG_SZ, REG_BINARY, REG_DWORD, REG_QWORD).
enum class RegistryType : uint32_t {
    None = 0,
    String = 1,
    Binary = 3,
    DWord = 4,
    QWord = 11,
};

struct RegistryValue {
    RegistryType type = RegistryType::None;
    std::string text;                 // String: UTF-8
    uint64_t number = 0;              // DWord (low 32 bits) and QWord
    std::vector<uint8_t> bytes;       // Binary

    static RegistryValue string(const std::string& text);
    static RegistryValue dword(uint32_t value);
    static RegistryValue qword(uint64_t value);
    static RegistryValue binary(const std::vector<uint8_t>& bytes);

    bool operator==(const RegistryValue&) const = default;
};

// A key with its values and the keys below it. Names compare without regard to case;
// the maps are keyed by the folded name and keep the name as it was first written, so
// iterating them gives names sorted without regard to case.
struct RegistryNode {
    std::string name;
    std::map<std::string, std::pair<std::string, RegistryValue>> values;
    std::map<std::string, RegistryNode> keys;

    // The node at a '\'-separated path below this one, or null.
    const RegistryNode* find(const std::string& path) const;
    RegistryNode* find(const std::string& path);
    // The node at the path, created with its parents when missing.
    RegistryNode& make(const std::string& path);
    // Removes the node at a non-empty path; false when it is not there.
    bool remove(const std::string& path);
    // The value of that name, or null.
    const RegistryValue* value(const std::string& name) const;
    void setValue(const std::string& name, const RegistryValue& value);
};

// Where the per-user values that mean something to the desktop get their freedesktop form:
// "Run" values become auto-start entries; URL schemes and file extensions under
// "Software\Classes" become application entries, MIME types and default handlers.
// An empty folder or file turns that form off.
struct RegistryDesktop {
    std::string autostartFolder;     // $XDG_CONFIG_HOME/autostart
    std::string applicationsFolder;  // $XDG_DATA_HOME/applications
    std::string mimeFolder;          // $XDG_DATA_HOME/mime
    std::string mimeAppsList;        // $XDG_CONFIG_HOME/mimeapps.list
};

class Registry {
public:
    virtual ~Registry() = default;

    // The process-wide registry: the per-user store in $XDG_CONFIG_HOME/Quarrin/registry/
    // and the machine as it is. Created on first use.
    static Registry& instance();

    // A registry over another store folder and Java runtime folder, for tests and tools.
    // An empty autostart folder turns off the desktop form of the "Run" values.
    static std::unique_ptr<Registry> create(const std::string& storeFolder,
                                            const std::string& javaFolder = "/usr/lib/jvm",
                                            const std::string& autostartFolder = std::string());

    static std::unique_ptr<Registry> create(const std::string& storeFolder, const std::string& javaFolder,
                                            const RegistryDesktop& desktop);

    // Replaces the process-wide registry and answers the one it had (null when none was made yet).
    static std::unique_ptr<Registry> install(std::unique_ptr<Registry> registry);

    // False for the machine roots, which are answered from the machine and never written.
    virtual bool isWritable(RegistryRoot root) const = 0;

    virtual bool keyExists(RegistryRoot root, const std::string& key) = 0;
    // Creates the key and any missing parents; true when it exists afterwards.
    virtual bool createKey(RegistryRoot root, const std::string& key) = 0;
    // Deletes the key with all its subkeys and values; true when it existed and is gone.
    virtual bool deleteKey(RegistryRoot root, const std::string& key) = 0;

    // False when the key or the value does not exist; `value` is then left alone.
    virtual bool readValue(RegistryRoot root, const std::string& key, const std::string& name,
                           RegistryValue& value) = 0;
    // Creates the key when missing. A value of type None is refused.
    virtual bool writeValue(RegistryRoot root, const std::string& key, const std::string& name,
                            const RegistryValue& value) = 0;
    // True when the value is absent afterwards, whether or not it existed.
    virtual bool deleteValue(RegistryRoot root, const std::string& key, const std::string& name) = 0;

    // Names as stored (case kept), in a stable order: sorted without regard to case.
    virtual std::vector<std::string> subKeys(RegistryRoot root, const std::string& key) = 0;
    virtual std::vector<std::string> valueNames(RegistryRoot root, const std::string& key) = 0;

    // The key with its values and everything below it, from one read of the store, so
    // that all a reader takes from it belongs to one state. False (`tree` left alone)
    // when the key does not exist.
    virtual bool readTree(RegistryRoot root, const std::string& key, RegistryNode& tree) = 0;
    // One change of the key and everything below it: `change` gets the key as stored
    // (made when missing) and alters it, and the result is written once. Readers meet
    // the key as it was or as `change` left it, never in between, and a process ended
    // meanwhile leaves it as it was. False when `change` answers false (nothing is
    // written) or the write fails.
    virtual bool changeTree(RegistryRoot root, const std::string& key,
                            const std::function<bool(RegistryNode& tree)>& change) = 0;
};
