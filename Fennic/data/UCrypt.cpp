#include "UCrypt.h"

#include <cstring>
#include <openssl/evp.h>

UString UCrypt::hexDigest(const char* algorithm, const unsigned char* bytes, size_t size,
                          unsigned char* keep)
{
    static const unsigned char nothing = 0;
    if (!bytes) {
        bytes = &nothing;
        size = 0;
    }
    EVP_MD* type = EVP_MD_fetch(nullptr, algorithm, nullptr);
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int outSize = 0;
    const bool ok = type && context
        && EVP_DigestInit_ex(context, type, nullptr) == 1
        && EVP_DigestUpdate(context, bytes, size) == 1
        && EVP_DigestFinal_ex(context, out, &outSize) == 1;
    EVP_MD_CTX_free(context);
    EVP_MD_free(type);
    if (!ok)
        return UString();
    if (keep)
        memcpy(keep, out, outSize);
    static const char digits[] = "0123456789abcdef";
    char text[EVP_MAX_MD_SIZE * 2 + 1];
    for (unsigned int i = 0; i < outSize; ++i) {
        text[i * 2] = digits[out[i] >> 4];
        text[i * 2 + 1] = digits[out[i] & 0x0F];
    }
    text[outSize * 2] = '\0';
    return UString(text);
}
