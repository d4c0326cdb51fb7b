#include "EmbeddedResources.h"

#include "UResourceStore.h"

// Defined by the generated assembly that includes the zipped resources.
extern "C" const unsigned char orvexResourceArchive[];
extern "C" const unsigned char orvexResourceArchiveEnd[];

bool EmbeddedResources::find(int id, const void*& bytes, size_t& size)
{
    if (id != UResourceStore::MainArchiveId)
        return false;
    bytes = orvexResourceArchive;
    size = static_cast<size_t>(orvexResourceArchiveEnd - orvexResourceArchive);
    return size > 0;
}
