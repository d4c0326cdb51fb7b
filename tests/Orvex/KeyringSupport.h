#pragma once

// A private keyring for the tests of remembered logins (PrivateKeyring), ready
// once it keeps a login: its daemon takes its bus name a moment after it starts.
#include "LoginDigestStore.h"
#include "PrivateKeyring.h"
#include "ServerInvoker.h"

#include <memory>

// Whether this machine has the daemons of a private keyring.
inline bool keyringDaemonsInstalled()
{
    return programOnPath("dbus-daemon") && programOnPath("gnome-keyring-daemon");
}

// The logins this process's client remembers at the service it signs in to now.
inline uptr<LoginDigestStore> serviceDigestStore()
{
    return LoginDigestStore::create(ServerInvoker::getInstance()->getServiceAddress());
}

// The keyring, or null when it did not come up.
inline std::unique_ptr<PrivateKeyring> startPrivateKeyring()
{
    auto keyring = std::make_unique<PrivateKeyring>();
    if (!keyring->ok() || !keyring->once([] { return LoginDigestStore::create("warm-up")->save("warm-up", "{a}", "{b}"); }))
        return nullptr;
    return keyring;
}
