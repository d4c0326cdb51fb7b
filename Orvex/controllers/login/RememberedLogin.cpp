#include "RememberedLogin.h"

#include "AppContext.h"
#include "Log.h"
#include "LoginDigestStore.h"
#include "ServerInvoker.h"
#include "UCryptMD5.h"
#include "UCryptSha1.h"

namespace {

const UString lastLoginUser("LastLoginUser");

UString wrapped(const UString& digest)
{
    return UString("{") + digest + "}";
}

// The logins remembered at the service the client signs in to now.
uptr<LoginDigestStore> digestStore()
{
    return LoginDigestStore::create(ServerInvoker::getInstance()->getServiceAddress());
}

} // namespace

UString RememberedLogin::lastUser()
{
    return AppContext::getInstance(true)->getSetting(lastLoginUser).toString();
}

bool RememberedLogin::load(UString& user, UString& wrappedMd5, UString& wrappedSha1)
{
    user = lastUser();
    if (user.isEmpty())
        return false;
    UString md5, sha1;
    if (!digestStore()->load(user, md5, sha1) || md5.isEmpty() || sha1.isEmpty())
        return false;
    wrappedMd5 = md5;
    wrappedSha1 = sha1;
    return true;
}

void RememberedLogin::rememberAfterLogin(const UString& account, const UString& password, bool remember,
                                         bool automatic)
{
    uptr<LoginDigestStore> store = digestStore();
    const UString previous = lastUser();
    // Only one login is ever remembered: that of the last user.
    if (!previous.isEmpty() && previous != account)
        store->remove(previous);
    AppContext::getInstance(true)->setSetting(lastLoginUser, UValue(remember || automatic ? account : UString()));
    if (!automatic || password.isEmpty()) {
        store->remove(account);
        return;
    }
    // An older entry must not outlive a refused save: the next start would
    // sign in with a password the user may have changed since.
    if (!store->save(account, wrapped(UCryptMD5().digest(password)), wrapped(UCryptSha1().digest(password)))) {
        store->remove(account);
        ULOG_WARN("the automatic login of the next start is off: the keyring kept nothing");
    }
}

void RememberedLogin::forget()
{
    const UString user = lastUser();
    if (!user.isEmpty())
        digestStore()->remove(user);
}

void RememberedLogin::dropPlainDigests()
{
    AppContext* context = AppContext::getInstance(true);
    for (const char* key : {"LoginString", "LoginShaString"}) {
        if (context->getSetting(UString(key)).kind() != UValue::Null) {
            context->setSetting(UString(key), UValue(UString()));
            ULOG_INFO("a remembered login found in the settings was removed unused (%s)", key);
        }
    }
}
