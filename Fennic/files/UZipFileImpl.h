#pragma once

#include "UZipFile.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The archive over minizip and zlib. The central directory is read once when
// an archive is opened, so that entries are reached by index without walking.
class UZipFileImpl : public UZipFile {
public:
    UZipFileImpl();
    ~UZipFileImpl() override;

    bool openMemory(const void* bytes, size_t size) override;
    bool openFile(const UString& path) override;
    int readEntry(int index, std::unique_ptr<char[]>& holder) override;
    int readEntry(int index, std::unique_ptr<char[]>& holder, size_t maxBytes) override;
    bool extractEntry(int index, const UString& targetPath) override;
    bool extractAll(const UString& targetFolder) override;
    int findEntry(const UString& name) override;
    UString getEntryName(int index) override;
    int getEntryCount() override;
    void close() override;
    bool createFile(const UString& path) override;
    bool addFile(const UString& filePath, const UString& nameInArchive) override;
    bool addDirectory(const UString& diskFolder, const UString& subPath) override;

    // Bytes read from an archive in memory, with the read position.
    struct MemorySource {
        const unsigned char* data = nullptr;
        uint64_t size = 0;
        uint64_t position = 0;
    };
    // An archive file read through a window of its bytes: the reader's many
    // small reads and seeks over headers and data are served from memory.
    struct FileSource;

private:
    struct Entry {
        std::string name;
        uint64_t directoryPosition = 0;
        uint64_t fileNumber = 0;
        unsigned long versionMadeBy = 0;
        unsigned long externalAttributes = 0;
        bool isFolder = false;
        bool isLink = false;
    };

    bool openReader(void* handle);
    bool openEmpty(const std::string& head, uint64_t size);
    bool selectEntry(int index);
    // Streams the selected entry into the file; never trusts the stored size.
    // The file gets unixMode with the owner's read and write added, or, for 0,
    // the mode it had (a new file's default) with them added.
    bool writeSelectedEntry(const std::string& target, unsigned unixMode);
    bool addFileAs(const std::string& diskPath, std::string name);
    bool addFolder(const std::string& diskFolder, const std::string& prefix);

    void* m_reader = nullptr;
    void* m_writer = nullptr;
    // An archive is open for reading (m_reader is null when it has no entries).
    bool m_readable = false;
    MemorySource m_memory;
    std::unique_ptr<FileSource> m_file;
    std::vector<Entry> m_entries;
};
