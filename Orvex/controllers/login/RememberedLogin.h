#pragma once

#include "UString.h"

// The remembered password login: the account name of the last password login
// in "setting.cfg" ("LastLoginUser", not a secret), and, when the user asked
// for the automatic login, the password's digests in the desktop keyring under
// that name at the service the client signs in to (LoginDigestStore), each
// wrapped as "{" + digest + "}". The
// digests never go to a settings file: "LoginString" and "LoginShaString"
// found there (left by hand or by another build) are never used and are
// removed.
//
// UI thread (the keyring is asked synchronously).
class RememberedLogin {
public:
    // "LastLoginUser", empty when none.
    static UString lastUser();
    // The wrapped digests of the last user; false when nobody is remembered,
    // the keyring has nothing for the name or cannot be read.
    static bool load(UString& user, UString& wrappedMd5, UString& wrappedSha1);
    // After a successful password login of the account: "LastLoginUser" is the
    // account with `remember` or `automatic`, else removed; with `automatic` the
    // digests of the password are kept, else forgotten. A keyring that refuses
    // the digests keeps nothing (the log says why). The digests of an earlier
    // last user are forgotten.
    static void rememberAfterLogin(const UString& account, const UString& password, bool remember, bool automatic);
    // Forgets the digests of the last user, who stays the last user: a login of
    // another kind, or a logout, ends the automatic login.
    static void forget();
    // Removes "LoginString" and "LoginShaString" from "setting.cfg".
    static void dropPlainDigests();
};
