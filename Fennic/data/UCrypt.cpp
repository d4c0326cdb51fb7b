/*
 * Computes message digests through OpenSSL's EVP interface and returns them as lower-case hex. A
 * stream is set up for one algorithm, fed by update and ended by finish, which frees the context,
 * so later calls fail. A failed step clears ok, and finish then answers an empty string.
 */
#include "UCrypt.h"

#include <algorithm>

#include <openssl/evp.h>

struct UDigestStream::Context {
    EVP_MD* type = nullptr;
    EVP_MD_CTX* context = nullptr;
    bool ok = false;

    ~Context()
    {
        EVP_MD_CTX_free(context);
        EVP_MD_free(type);
    }
};

UDigestStream::UDigestStream(const char* algorithm)
    : m_context(new Context)
{
    m_context->type = EVP_MD_fetch(nullptr, algorithm, nullptr);
    m_context->context = EVP_MD_CTX_new();
    m_context->ok = m_context->type && m_context->context
        && EVP_DigestInit_ex(m_context->context, m_context->type, nullptr) == 1;
}

UDigestStream::~UDigestStream()
{
    delete m_context;
}

bool UDigestStream::update(const void* bytes, size_t size)
{
    if (!m_context || !m_context->ok)
        return false;
    if (size == 0)
        return true;
    m_context->ok = bytes && EVP_DigestUpdate(m_context->context, bytes, size) == 1;
    return m_context->ok;
}

UString UDigestStream::finish(unsigned char* keep)
{
    if (!m_context)
        return UString();
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int outSize = 0;
    const bool ok = m_context->ok && EVP_DigestFinal_ex(m_context->context, out, &outSize) == 1;
    delete m_context;
    m_context = nullptr;
    if (!ok)
        return UString();
    // The caller's buffer must hold the whole digest, 32 bytes for SHA-256.
    if (keep)
        std::copy(out, out + outSize, keep);
    static const char digits[] = "0123456789abcdef";
    char text[EVP_MAX_MD_SIZE * 2 + 1];
    for (unsigned int i = 0; i < outSize; ++i) {
        // The high half comes first: byte 0xAF becomes "af".
        text[i * 2] = digits[out[i] >> 4];
        text[i * 2 + 1] = digits[out[i] & 0x0F];
    }
    text[outSize * 2] = '\0';
    return UString(text);
}

UString UCrypt::hexDigest(const char* algorithm, const unsigned char* bytes, size_t size,
                          unsigned char* keep)
{
    UDigestStream stream(algorithm);
    // Null bytes skip the update, so the answer is then the digest of empty input, whatever size
    // says.
    if (bytes)
        stream.update(bytes, size);
    return stream.finish(keep);
}
