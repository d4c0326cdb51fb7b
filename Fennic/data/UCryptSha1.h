#pragma once

#include "UCrypt.h"

// SHA-1 (FIPS 180-1). Every finished digest leaves the object ready for the next text.
class UCryptSha1 : public UCrypt {
public:
    UCryptSha1() = default;
    virtual ~UCryptSha1() = default;

    UString digest(const UString& text) override;
    // Not offered for SHA-1: answers 0 and leaves the output unchanged.
    int digestBytes(const unsigned char* bytes, size_t size, UString& output) override;
    int reserved() override { return 0; }
};
