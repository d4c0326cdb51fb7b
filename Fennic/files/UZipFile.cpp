/*
 * Creates the archive object and builds the operations by name on the virtual ones by index:
 * findEntry turns the name into an index, and a negative one ends the call before the holder or
 * the target is touched.
 */
#include "UZipFile.h"

#include "UZipFileImpl.h"

std::unique_ptr<UZipFile> UZipFile::create()
{
    return std::make_unique<UZipFileImpl>();
}

UZipFile::~UZipFile() = default;

int UZipFile::readEntryByName(const UString& name, std::unique_ptr<char[]>& holder)
{
    const int index = findEntry(name);
    if (index < 0)
        return 0;
    return readEntry(index, holder);
}

int UZipFile::readEntryByName(const UString& name, std::unique_ptr<char[]>& holder, size_t maxBytes)
{
    const int index = findEntry(name);
    if (index < 0)
        return 0;
    return readEntry(index, holder, maxBytes);
}

bool UZipFile::extractEntryByName(const UString& name, const UString& targetPath)
{
    const int index = findEntry(name);
    if (index < 0)
        return false;
    return extractEntry(index, targetPath);
}
