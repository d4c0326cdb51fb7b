#include "USignature.h"

#include "UCrypt.h"

#include <fstream>
#include <memory>
#include <vector>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

namespace {

// Pieces big enough that the reads cost little beside the digest.
constexpr size_t kPieceSize = 1 << 20;

struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct KeyContextFree {
    void operator()(EVP_PKEY_CTX* context) const { EVP_PKEY_CTX_free(context); }
};

// Calls `take` with each piece of the file in order; false when the file cannot be
// read to its end or `take` refuses a piece.
template <typename Take>
bool readPieces(const UString& path, Take take)
{
    std::ifstream file(path.c_str(), std::ios::binary);
    if (!file)
        return false;
    std::vector<char> piece(kPieceSize);
    while (file) {
        file.read(piece.data(), static_cast<std::streamsize>(piece.size()));
        const std::streamsize got = file.gcount();
        if (got > 0 && !take(piece.data(), static_cast<size_t>(got)))
            return false;
    }
    return file.eof();
}

} // namespace

bool USignature::decodeBase64(const UString& text, std::string& bytes)
{
    const std::string encoded = UString(text).trim().str();
    if (encoded.empty() || encoded.size() % 4 != 0)
        return false;
    std::string decoded(encoded.size() / 4 * 3, '\0');
    const int size = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(decoded.data()),
                                     reinterpret_cast<const unsigned char*>(encoded.data()),
                                     static_cast<int>(encoded.size()));
    if (size < 0)
        return false;
    // EVP_DecodeBlock counts the padding as zero bytes.
    size_t padding = 0;
    if (encoded[encoded.size() - 1] == '=')
        ++padding;
    if (encoded[encoded.size() - 2] == '=')
        ++padding;
    decoded.resize(static_cast<size_t>(size) - padding);
    bytes = std::move(decoded);
    return true;
}

bool USignature::verifyFile(const UString& path, const std::string& signature, const UString& publicKey,
                            UString* sha256)
{
    if (sha256)
        *sha256 = UString();
    const bool verified = verifyPieces(path, signature, publicKey, sha256);
    // A refusal leaves OpenSSL's reasons queued on this thread, where the next TLS
    // connection of the same thread would read them as its own.
    if (!verified)
        ERR_clear_error();
    return verified;
}

bool USignature::verifyPieces(const UString& path, const std::string& signature, const UString& publicKey,
                              UString* sha256)
{
    std::string der;
    if (signature.empty() || !decodeBase64(publicKey, der))
        return false;
    const unsigned char* cursor = reinterpret_cast<const unsigned char*>(der.data());
    std::unique_ptr<EVP_PKEY, KeyFree> key(d2i_PUBKEY(nullptr, &cursor, static_cast<long>(der.size())));
    if (!key || cursor != reinterpret_cast<const unsigned char*>(der.data()) + der.size())
        return false;
    if (!EVP_PKEY_is_a(key.get(), "RSA") && !EVP_PKEY_is_a(key.get(), "EC"))
        return false;
    // The file is hashed once; the signature is then checked over that digest, which
    // is what a SHA-256 signature of the whole file signs. The same digest is the
    // one handed back, so a big file costs one pass, not two.
    UDigestStream digest("SHA256");
    if (!readPieces(path, [&](const char* bytes, size_t size) { return digest.update(bytes, size); }))
        return false;
    unsigned char raw[EVP_MAX_MD_SIZE];
    const UString hex = digest.finish(raw);
    if (hex.isEmpty())
        return false;
    std::unique_ptr<EVP_PKEY_CTX, KeyContextFree> context(EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr));
    if (!context || EVP_PKEY_verify_init(context.get()) != 1
        || EVP_PKEY_CTX_set_signature_md(context.get(), EVP_sha256()) != 1)
        return false;
    if (EVP_PKEY_verify(context.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                        raw, static_cast<size_t>(EVP_MD_get_size(EVP_sha256())))
        != 1)
        return false;
    if (sha256)
        *sha256 = hex;
    return true;
}

UString USignature::fileSha256(const UString& path)
{
    UDigestStream digest("SHA256");
    if (!readPieces(path, [&](const char* bytes, size_t size) { return digest.update(bytes, size); }))
        return UString();
    return digest.finish();
}
