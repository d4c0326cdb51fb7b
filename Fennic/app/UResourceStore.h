#pragma once

#include "UString.h"

#include <memory>
#include <mutex>

class UZipFile;

// Reads named resources from a ZIP archive (the program's embedded resource
// archive) or from a folder on disk. Names that are disk paths (a leading '/'
// or a drive letter) are always read from disk.
class UResourceStore {
public:
    // The number of the program's embedded resource archive.
    static constexpr int MainArchiveId = 129;

    // A store over a folder; an empty folder reads names as paths relative
    // to the current directory.
    explicit UResourceStore(const UString& baseFolder = UString());
    // A store over an archive opened for reading.
    explicit UResourceStore(std::shared_ptr<UZipFile> archive);
    ~UResourceStore();

    UResourceStore(const UResourceStore&) = delete;
    UResourceStore& operator=(const UResourceStore&) = delete;

    // A store over the archive linked into the program under that number, or
    // null when there is none or it is not a readable archive.
    static std::unique_ptr<UResourceStore> createFromResource(int id);
    // The same for a module handle; a null module answers null. Resources are
    // linked into the program itself, so any other module reads those.
    static std::unique_ptr<UResourceStore> createFromResource(const void* module, int id);

    // The resource's bytes in a new buffer handed to `holder`; the answer is
    // the size, 0 when it cannot be read. Bytes from disk are followed by one
    // NUL that the size does not count. A store with an archive never falls
    // back to the disk for a name the archive lacks.
    int read(const UString& name, std::unique_ptr<char[]>& holder);

    const UString& getBaseFolder() const { return m_baseFolder; }
    std::shared_ptr<UZipFile> getArchive() const { return m_archive; }

private:
    static int readDisk(const UString& path, std::unique_ptr<char[]>& holder);

    // One archive handle serves every thread.
    std::recursive_mutex m_lock;
    UString m_baseFolder;
    std::shared_ptr<UZipFile> m_archive;
};
