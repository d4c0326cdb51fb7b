#pragma once

#include "UString.h"

#include <cstddef>
#include <memory>

// A ZIP archive opened for reading (from a file or from bytes in memory) or
// created for writing. Entries are addressed by index, in the order of the
// archive's central directory, or by name (ASCII letter case ignored).
//
// Reading operations on an archive being written, and writing operations on
// one being read, fail; so does everything when no archive is open. Failures
// are answered as false, 0, -1 or an empty name.
class UZipFile {
public:
    static std::unique_ptr<UZipFile> create();
    virtual ~UZipFile();

    // An archive with an entry name holding a NUL byte is refused: that name
    // would be listed, found and written as another one.
    // Reads the bytes in place: they must outlive the archive.
    virtual bool openMemory(const void* bytes, size_t size) = 0;
    virtual bool openFile(const UString& path) = 0;

    // findEntry, then readEntry; 0 (holder untouched) when the name is absent.
    virtual int readEntryByName(const UString& name, std::unique_ptr<char[]>& holder);
    // The same, failing (0, holder untouched) for an entry of more than
    // maxBytes, which is found out as its bytes come, before more than that
    // has been held: for entries from outside that are read whole.
    int readEntryByName(const UString& name, std::unique_ptr<char[]>& holder, size_t maxBytes);
    // findEntry, then extractEntry; false when the name is absent.
    virtual bool extractEntryByName(const UString& name, const UString& targetPath);

    // The entry's bytes, exactly its size (no terminator), replace what the
    // holder held; the answer is the size, 0 on failure (holder untouched).
    virtual int readEntry(int index, std::unique_ptr<char[]>& holder) = 0;
    // readEntry of at most maxBytes (see readEntryByName).
    virtual int readEntry(int index, std::unique_ptr<char[]>& holder, size_t maxBytes) = 0;
    // Writes the entry to the target file, creating its folder and replacing
    // an existing file; the file gets the entry's time and is left writable.
    // A folder or a link in the way is never removed: the entry fails.
    virtual bool extractEntry(int index, const UString& targetPath) = 0;
    // Writes every file entry below the folder. Entries that would land
    // outside it (absolute names, drive letters, ".." steps) and links are
    // not written and make the answer false; the others are written.
    virtual bool extractAll(const UString& targetFolder) = 0;

    // Index of the first entry of that name, ASCII letter case ignored; -1
    // when absent (names of 256 characters or more are never found).
    virtual int findEntry(const UString& name) = 0;
    virtual UString getEntryName(int index) = 0;
    virtual int getEntryCount() = 0;

    // Closes the archive; one being written is completed first.
    virtual void close() = 0;

    // Starts a new, empty archive at the path, deleting any file there (a
    // folder there makes it fail).
    virtual bool createFile(const UString& path) = 0;
    // Adds the file's content as one deflated entry; an empty name stores it
    // under the file's own name.
    virtual bool addFile(const UString& filePath, const UString& nameInArchive) = 0;
    // Adds every file below the folder, named by their path below it
    // (prefixed with `subPath` when not empty). Empty folders get no entry.
    virtual bool addDirectory(const UString& diskFolder, const UString& subPath) = 0;

protected:
    UZipFile() = default;
};
