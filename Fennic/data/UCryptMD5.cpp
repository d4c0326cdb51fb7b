/*
 * Hands text or bytes to the shared OpenSSL helper, which leaves the raw digest in the object.
 */
#include "UCryptMD5.h"

#include <cstring>

UString UCryptMD5::digest(const UString& text)
{
    const char* bytes = text.c_str();
    return hexDigest("MD5", reinterpret_cast<const unsigned char*>(bytes), strlen(bytes),
                     m_digest);
}

int UCryptMD5::digestBytes(const unsigned char* bytes, size_t size, UString& output)
{
    output = hexDigest("MD5", bytes, size, m_digest);
    // 32 on success, 0 when hexDigest failed.
    return static_cast<int>(strlen(output.c_str()));
}
