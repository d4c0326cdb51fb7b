#pragma once

#include "UString.h"

#include <cstddef>

// A digest of bytes handed over in pieces, for contents too big to hold at once
// (a downloaded file): update() with each piece in order, then finish().
class UDigestStream {
public:
    // An OpenSSL digest name: "MD5", "SHA1", "SHA256".
    explicit UDigestStream(const char* algorithm);
    ~UDigestStream();
    UDigestStream(const UDigestStream&) = delete;
    UDigestStream& operator=(const UDigestStream&) = delete;

    // False once anything failed; later pieces are then ignored.
    bool update(const void* bytes, size_t size);
    // The digest of every piece in lower-case hexadecimal, two digits a byte; the raw
    // digest is also copied to `keep` when given. Empty on failure. The stream is spent.
    UString finish(unsigned char* keep = nullptr);

private:
    struct Context;
    Context* m_context;    // owned; null once spent or when the algorithm is unknown
};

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
