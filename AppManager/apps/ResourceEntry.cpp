/*
 * Tests a resource entry against the running system and derives its file's local name.
 */
#include "ResourceEntry.h"

#include "OSInfoImpl.h"
#include "Util.h"

bool ResourceEntry::matchesSystem() const
{
    const ResourceTarget& wanted = getTarget();
    // An osVersion set alone restricts nothing.
    if (wanted.family.isEmpty() && wanted.os.isEmpty() && wanted.arch.isEmpty())
        return true;
    // Without osInfo, a restricted entry never matches.
    return osInfo && osInfo->matchOS(OSPattern {wanted.family, wanted.os, wanted.arch, wanted.osVersion});
}

UString ResourceEntry::localName() const
{
    if (!file.isEmpty())
        return file;
    if (Util::isUrl(href))
        return Util::getFileName(href, true);
    return href;
}
