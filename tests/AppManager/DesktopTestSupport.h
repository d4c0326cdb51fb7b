#pragma once

// Shared helpers of the desktop-integration tests: XDG folders and a registry store of the
// test's own, the desktop peer copied to where the program would lie, and the answers of
// the desktop's own tools.
#include "DesktopEntry.h"
#include "MPTool.h"
#include "MPUtil.h"
#include "PeerProcess.h"
#include "Registry.h"
#include "TestFiles.h"
#include "UProcess.h"
#include "Util.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace desktop_test {

namespace fs = std::filesystem;

// Sets an environment variable for the life of the object, then puts the old value back.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value)
        : m_name(name)
    {
        if (const char* old = std::getenv(name))
            m_old = old;
        setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv()
    {
        if (m_old)
            setenv(m_name, m_old->c_str(), 1);
        else
            unsetenv(m_name);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

// A registry over another that counts the changes asked of it (a tree change when it asks
// for a write) and, when read-only, refuses them all, as a store the user may not write.
class WatchedRegistry : public Registry {
public:
    WatchedRegistry(Registry& inner, bool readOnly) : m_inner(inner), m_readOnly(readOnly) {}

    int changes = 0;

    bool isWritable(RegistryRoot root) const override { return !m_readOnly && m_inner.isWritable(root); }
    bool keyExists(RegistryRoot root, const std::string& key) override { return m_inner.keyExists(root, key); }
    bool createKey(RegistryRoot root, const std::string& key) override
    {
        ++changes;
        return !m_readOnly && m_inner.createKey(root, key);
    }
    bool deleteKey(RegistryRoot root, const std::string& key) override
    {
        ++changes;
        return !m_readOnly && m_inner.deleteKey(root, key);
    }
    bool readValue(RegistryRoot root, const std::string& key, const std::string& name, RegistryValue& value) override
    {
        return m_inner.readValue(root, key, name, value);
    }
    bool writeValue(RegistryRoot root, const std::string& key, const std::string& name,
                    const RegistryValue& value) override
    {
        ++changes;
        return !m_readOnly && m_inner.writeValue(root, key, name, value);
    }
    bool deleteValue(RegistryRoot root, const std::string& key, const std::string& name) override
    {
        ++changes;
        return !m_readOnly && m_inner.deleteValue(root, key, name);
    }
    std::vector<std::string> subKeys(RegistryRoot root, const std::string& key) override
    {
        return m_inner.subKeys(root, key);
    }
    std::vector<std::string> valueNames(RegistryRoot root, const std::string& key) override
    {
        return m_inner.valueNames(root, key);
    }
    bool readTree(RegistryRoot root, const std::string& key, RegistryNode& tree) override
    {
        return m_inner.readTree(root, key, tree);
    }
    // Counted when the change asks for a write: one that leaves the tree alone writes nothing.
    bool changeTree(RegistryRoot root, const std::string& key,
                    const std::function<bool(RegistryNode& tree)>& change) override
    {
        if (m_readOnly) {
            RegistryNode tree;
            m_inner.readTree(root, key, tree);
            changes += change(tree) ? 1 : 0;
            return false;
        }
        return m_inner.changeTree(root, key, [&](RegistryNode& tree) {
            const bool write = change(tree);
            changes += write ? 1 : 0;
            return write;
        });
    }

private:
    Registry& m_inner;
    const bool m_readOnly;
};

// One change of a list kept in the store: the list before, the URL added or removed, the
// list after, and whether the store was written at all.
struct ListChange {
    const char* what;
    const char* before;
    bool add;
    const char* url;
    const char* after;
    bool written;
};

// The functions that keep one such list.
struct ListFunctions {
    void (*set)(const UString&);
    void (*add)(const UString&);
    void (*remove)(const UString&);
    UString (*get)();
};

// Each test gets XDG folders of its own and the process-wide registry over them, made as the
// program makes it from those folders, so that a copy of the program started by the test
// (which inherits the folders) reads and writes the same store.
class DesktopTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = test_files::freshFolder();
        config = root / "config";
        data = root / "data";
        fs::create_directories(config);
        fs::create_directories(data);
        m_config = std::make_unique<ScopedEnv>("XDG_CONFIG_HOME", config.string());
        m_data = std::make_unique<ScopedEnv>("XDG_DATA_HOME", data.string());
        RegistryDesktop desktop;
        desktop.autostartFolder = (config / "autostart").string();
        desktop.applicationsFolder = (data / "applications").string();
        desktop.mimeFolder = (data / "mime").string();
        desktop.mimeAppsList = (config / "mimeapps.list").string();
        m_store = Registry::create(storeFolder().string(), "/usr/lib/jvm", desktop);
        auto watched = std::make_unique<WatchedRegistry>(*m_store, false);
        watched_ = watched.get();
        m_saved = Registry::install(std::move(watched));
    }
    void TearDown() override
    {
        Registry::install(std::move(m_saved));
        m_store.reset();
        m_data.reset();
        m_config.reset();
    }

    fs::path storeFolder() const { return config / "Quarrin" / "registry"; }

    // The changes asked of the store so far.
    int storeChanges() const { return watched_->changes; }
    // Makes the store refuse every change from now on, as one the user may not write.
    void makeStoreReadOnly() { watched_ = install(std::make_unique<WatchedRegistry>(*m_store, true)); }

    static Registry& registry() { return Registry::instance(); }

    // The text of a string value; nothing when it is missing or of another type.
    static std::optional<std::string> text(const std::string& key, const std::string& name,
                                           RegistryRoot root = HKEY_CURRENT_USER)
    {
        RegistryValue value;
        if (!registry().readValue(root, key, name, value) || value.type != RegistryType::String)
            return std::nullopt;
        return value.text;
    }
    static std::optional<uint64_t> number(const std::string& key, const std::string& name)
    {
        RegistryValue value;
        if (!registry().readValue(HKEY_CURRENT_USER, key, name, value) || value.type != RegistryType::DWord)
            return std::nullopt;
        return value.number;
    }
    static void writeText(const std::string& key, const std::string& name, const std::string& value)
    {
        ASSERT_TRUE(registry().writeValue(HKEY_CURRENT_USER, key, name, RegistryValue::string(value)));
    }
    static void writeNumber(const std::string& key, const std::string& name, uint32_t value)
    {
        ASSERT_TRUE(registry().writeValue(HKEY_CURRENT_USER, key, name, RegistryValue::dword(value)));
    }

    // A copy of the desktop peer at `file`, runnable.
    static fs::path copyPeer(const fs::path& file, const char* peer = "orvex_desktop_peer")
    {
        fs::create_directories(file.parent_path());
        fs::copy_file(fs::path(ORVEX_PEER_DIR) / peer, file, fs::copy_options::overwrite_existing);
        return file;
    }

    // Runs a program to its end and answers its "name=value" lines.
    static std::map<std::string, std::string> run(const fs::path& program, const std::vector<std::string>& args)
    {
        std::vector<UString> arguments;
        for (const std::string& arg : args)
            arguments.emplace_back(arg);
        uptr<UProcess> process = UProcess::create();
        process->setFile(UString(program.string()));
        process->setArguments(Util::joinCommandLine(arguments));
        UString output;
        EXPECT_TRUE(process->run(output)) << program;
        std::map<std::string, std::string> answers;
        std::istringstream lines(output.str());
        std::string line;
        while (std::getline(lines, line)) {
            const size_t eq = line.find('=');
            if (eq != std::string::npos)
                answers[line.substr(0, eq)] = line.substr(eq + 1);
        }
        return answers;
    }

    // What desktop-file-validate, the desktop's own checker, says of an entry: empty
    // when it accepts it without a word.
    static std::string validatorComplaints(const fs::path& entry)
    {
        uptr<UProcess> process = UProcess::create();
        process->setFile(UString("desktop-file-validate"));
        process->setArguments(Util::quoteArgument(UString(entry.string())));
        UString output;
        if (!process->run(output))
            return "desktop-file-validate does not run";
        if (process->getExitCode() != 0 && output.isEmpty())
            return "desktop-file-validate refuses it";
        return output.str();
    }

    // What the desktop's own tool names as the default handler of a MIME type.
    static std::string xdgDefault(const std::string& mimeType)
    {
        uptr<UProcess> process = UProcess::create();
        process->setFile(UString("xdg-mime"));
        process->setArguments(UString("query default " + mimeType));
        UString output;
        EXPECT_TRUE(process->run(output));
        return output.trim().str();
    }

    void expectListChanges(const std::vector<ListChange>& cases, const ListFunctions& list)
    {
        for (const ListChange& c : cases) {
            SCOPED_TRACE(c.what);
            list.set(UString(c.before));
            const int before = storeChanges();
            (c.add ? list.add : list.remove)(UString(c.url));
            EXPECT_EQ(list.get(), UString(c.after));
            EXPECT_EQ(storeChanges() != before, c.written);
        }
    }

    fs::path root, config, data;

private:
    WatchedRegistry* install(std::unique_ptr<WatchedRegistry> registry)
    {
        WatchedRegistry* raw = registry.get();
        Registry::install(std::move(registry));
        return raw;
    }

    std::unique_ptr<ScopedEnv> m_config, m_data;
    std::unique_ptr<Registry> m_store;
    std::unique_ptr<Registry> m_saved;
    WatchedRegistry* watched_ = nullptr;
};

} // namespace desktop_test
