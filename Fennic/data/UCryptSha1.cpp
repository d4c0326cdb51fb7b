/*
 * Hashes text up to its first NUL with SHA-1, asking for no raw copy of the digest.
 */
#include "UCryptSha1.h"

#include <cstring>

UString UCryptSha1::digest(const UString& text)
{
    const char* bytes = text.c_str();
    return hexDigest("SHA1", reinterpret_cast<const unsigned char*>(bytes), strlen(bytes),
                     nullptr);
}

int UCryptSha1::digestBytes(const unsigned char*, size_t, UString&)
{
    return 0;
}
