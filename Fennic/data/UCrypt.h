#pragma once

#include "UString.h"

#include <cstddef>

// A digest computed over text or bytes, answered as lower-case hexadecimal text.
class UCrypt {
public:
    virtual UString digest(const UString& text) = 0;
    virtual int digestBytes(const unsigned char* bytes, size_t size, UString& output) = 0;
    // Unused third slot; both digests answer 0.
    virtual int reserved() = 0;

protected:
    // Digests are owned by their concrete type; deleting through UCrypt is not offered.
    ~UCrypt() = default;

    // The digest of the bytes by the named OpenSSL algorithm ("MD5", "SHA1") in lower-case
    // hexadecimal; the raw digest is also copied to keep when given. Empty on failure.
    static UString hexDigest(const char* algorithm, const unsigned char* bytes, size_t size,
                             unsigned char* keep);
};
