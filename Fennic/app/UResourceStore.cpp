#include "UResourceStore.h"

#include "EmbeddedResources.h"
#include "UFile.h"
#include "UZipFile.h"
#include "UtilFile.h"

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
    if (!module)
        return nullptr;
    return createFromResource(id);
}

int UResourceStore::read(const UString& name, std::unique_ptr<char[]>& holder)
{
    const std::string text = name.c_str();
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
    return static_cast<int>(file.readAll(holder));
}
