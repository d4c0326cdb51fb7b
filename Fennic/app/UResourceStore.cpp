/*
 * Reads named resources either from a zip archive, such as the one linked into the program, or
 * from disk. The constructor used decides the source for relative names, while absolute names go
 * to disk in both cases. Each read hands the bytes over through the holder and answers their
 * count.
 */
#include "UResourceStore.h"

#include "EmbeddedResources.h"
#include "UFile.h"
#include "UZipFile.h"
#include "UtilFile.h"

#include <cstdint>
#include <limits>

UResourceStore::UResourceStore(const UString& baseFolder)
    : m_baseFolder(baseFolder)
{
}

UResourceStore::UResourceStore(std::shared_ptr<UZipFile> archive)
    : m_archive(std::move(archive))
{
}

UResourceStore::~UResourceStore() = default;

std::unique_ptr<UResourceStore> UResourceStore::createFromResource(int id)
{
    const void* bytes = nullptr;
    size_t size = 0;
    if (!EmbeddedResources::find(id, bytes, size))
        return nullptr;
    std::shared_ptr<UZipFile> archive = UZipFile::create();
    if (!archive->openMemory(bytes, size))
        return nullptr;
    return std::make_unique<UResourceStore>(std::move(archive));
}

std::unique_ptr<UResourceStore> UResourceStore::createFromResource(const void* module, int id)
{
    // The module is only tested for null; the archive comes from the program's own resources
    // whichever module is given.
    if (!module)
        return nullptr;
    return createFromResource(id);
}

int UResourceStore::read(const UString& name, std::unique_ptr<char[]>& holder)
{
    const std::string text = name.c_str();
    // Also takes a drive form such as "C:/a.txt" as a disk path. The byte offset test makes sure
    // the first character is one byte long, so text[1] really is the second character.
    const bool diskPath = (!text.empty() && text[0] == '/') || (name.length() > 2 && name.charToByteOffset(1) == 1 && text[1] == ':');
    if (diskPath)
        return readDisk(name, holder);
    if (m_archive) {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        return m_archive->readEntryByName(name, holder);
    }
    if (!m_baseFolder.isEmpty())
        return readDisk(Util::resolvePath(m_baseFolder, name), holder);
    return readDisk(name, holder);
}

int UResourceStore::readDisk(const UString& path, std::unique_ptr<char[]>& holder)
{
    UFile file(path, "rb");
    if (!file.isOpen())
        return 0;
    // Sizes are answered as int: a bigger file is refused whole rather than
    // answered with a wrapped size.
    std::unique_ptr<char[]> bytes;
    const uint64_t size = file.readAll(bytes);
    // An empty file answers 0 just like a missing one, and the holder keeps what it had.
    if (size == 0 || size > static_cast<uint64_t>(std::numeric_limits<int>::max()))
        return 0;
    holder = std::move(bytes);
    return static_cast<int>(size);
}
