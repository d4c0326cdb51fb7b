#pragma once

// One registry root kept in one file. The whole tree is read from the file for every
// query and rewritten whole for every change: each change holds an exclusive flock on
// a lock file beside it for its read-change-write, and replaces the file atomically
// (temporary file, fsync, rename), so concurrent writers never lose each other's values
// and a reader or a killed writer never meets a half-written file. The file is read by
// readRegistryFile, as the launcher reads it: a file that reader refuses is damaged, reads
// as empty, and the next write keeps it aside.

#include "RegistryFile.h"
#include "RegistryFold.h"

#include <functional>
#include <string>

class RegistryStore {
public:
    RegistryStore(std::string folder, std::string rootName);

    // Reads the tree as it is now stored (empty when there is no file yet).
    RegistryNode load() const;
    // Reads the tree under the lock, lets `change` alter it and, when it answers true,
    // stores the result and, still under the lock, hands it to `stored`. Answers false when
    // `change` did, or when storing failed.
    bool update(const std::function<bool(RegistryNode&)>& change,
                const std::function<void(const RegistryNode&)>& stored = nullptr);

    const std::string& filePath() const { return m_file; }

private:
    bool parse(const std::string& text, RegistryNode& root) const;
    std::string serialize(const RegistryNode& root) const;
    bool save(const RegistryNode& root);
    // Renames an unreadable store file to the first free name of "<file>.broken",
    // "<file>.broken.2", ...; false when it cannot be kept.
    bool keepAside(std::string& aside) const;

    std::string m_folder;
    std::string m_file;
    std::string m_lockFile;
};
