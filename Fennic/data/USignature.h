#pragma once

#include "UString.h"

#include <string>

// Whether a file's bytes come from the holder of a private key: a detached signature,
// SHA-256 with an RSA (PKCS #1 v1.5) or EC (ECDSA) key, the file hashed while it is read
// in pieces, so that a file of any size costs one pass and little memory.
class USignature {
public:
    // `publicKey` is the key's DER SubjectPublicKeyInfo as one line of base64 (blanks
    // around it ignored). True only when it reads as an RSA or EC public key and the
    // signature holds for the whole file as it is now. `sha256`, when given, gets the
    // file's SHA-256 digest (lower-case hexadecimal) from the same pass; it is left
    // empty on false.
    static bool verifyFile(const UString& path, const std::string& signature, const UString& publicKey,
                           UString* sha256 = nullptr);
    // The SHA-256 digest of the file's bytes in lower-case hexadecimal; empty when
    // the file cannot be read.
    static UString fileSha256(const UString& path);
    // The bytes of a base64 text (standard alphabet, padded); false for anything else.
    static bool decodeBase64(const UString& text, std::string& bytes);

private:
    static bool verifyPieces(const UString& path, const std::string& signature, const UString& publicKey,
                             UString* sha256);
};
