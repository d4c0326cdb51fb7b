/*
 * Offers MD5 over text or bytes, with one raw buffer shared by both calls.
 */
#pragma once

#include "UCrypt.h"

// MD5 (RFC 1321). Keeps the last computed digest.
class UCryptMD5 : public UCrypt {
public:
    UCryptMD5() = default;
    virtual ~UCryptMD5() = default;

    UString digest(const UString& text) override;
    int digestBytes(const unsigned char* bytes, size_t size, UString& output) override;
    int reserved() override { return 0; }

private:
    // Holds MD5's 128 bits; hexDigest is given no length for it.
    unsigned char m_digest[16] = {};
};
