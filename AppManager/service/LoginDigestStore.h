#pragma once

#include "UString.h"
#include "uptr.h"

// The remembered logins: the password digests of an account at a service, each
// wrapped as "{" + digest + "}", kept in the user's secret store so that the
// next start can sign in without the password. The same account name at two
// services is two logins. Where the desktop has no secret store the login is
// simply not remembered (and the log says so): the digests are never written
// anywhere in the clear.
class LoginDigestStore {
public:
    // The store of the platform for the logins at the service of that address
    // (ServerInvoker::getServiceAddress).
    static uptr<LoginDigestStore> create(const UString& service);
    virtual ~LoginDigestStore() = default;

    // False when the login could not be remembered.
    virtual bool save(const UString& account, const UString& wrappedMd5, const UString& wrappedSha1) = 0;
    // False when nothing is remembered for the account.
    virtual bool load(const UString& account, UString& wrappedMd5, UString& wrappedSha1) = 0;
    // Forgets the account's login; true when nothing is remembered afterwards.
    virtual bool remove(const UString& account) = 0;
};
