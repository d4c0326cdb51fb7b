#pragma once

#include "UString.h"
#include "uptr.h"

#include <functional>

// What the service client needs of the user's message store: after every login
// attempt it makes sure that the signed-in user's message and form tables
// exist. The store itself belongs to the messaging code, which installs its
// factory at start-up; until then no store is opened.
//
// A store is always opened for the hashed user key of an account (the name
// hash of the account, or an empty key when nobody is signed in), never for
// the account name itself: the key goes into table names.
class MessageStore {
public:
    using Factory = std::function<uptr<MessageStore>(const UString& userKey)>;

    virtual ~MessageStore() = default;

    // Creates the user's message table when missing; true when it exists.
    virtual bool createMessageTable() = 0;
    // Creates the user's form table when missing; true when it exists.
    virtual bool createFormTable() = 0;

    static void setFactory(Factory factory);
    // The key of an account's store: its name hash in hexadecimal, empty for
    // an empty account.
    static UString keyOf(const UString& account);
    // The store of the account, or null while no factory is installed.
    static uptr<MessageStore> openForAccount(const UString& account);
};
