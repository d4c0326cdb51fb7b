// Remembered logins in the freedesktop Secret Service (libsecret): one item per
// account and service in the default collection, its secret the two wrapped
// digests on two lines. Items of the earlier form name the account alone; the
// first lookup of such a login rewrites it in the present form.
#include "LoginDigestStore.h"

#include "Log.h"

#include <libsecret/secret.h>

namespace {

// The present form: the account at the service's address (not a secret).
const SecretSchema* digestSchema()
{
    static const SecretSchema schema = [] {
        SecretSchema made {};
        made.name = "com.quarrin.Orvex.ServiceLoginDigests";
        made.flags = SECRET_SCHEMA_NONE;
        made.attributes[0] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
        made.attributes[1] = {"server", SECRET_SCHEMA_ATTRIBUTE_STRING};
        return made;
    }();
    return &schema;
}

// The earlier form, which two services' logins of one account name shared.
const SecretSchema* accountOnlySchema()
{
    static const SecretSchema schema = [] {
        SecretSchema made {};
        made.name = "com.quarrin.Orvex.LoginDigests";
        made.flags = SECRET_SCHEMA_NONE;
        made.attributes[0] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
        return made;
    }();
    return &schema;
}

// The reason of a failure without anything of the secret.
void logFailure(const char* what, GError* error)
{
    ULOG_WARN("login not remembered: %s (%s)", what, error && error->message ? error->message : "no secret service");
    if (error)
        g_error_free(error);
}

// The two digests of a secret; false when it is not of two lines.
bool splitSecret(const std::string& text, UString& wrappedMd5, UString& wrappedSha1)
{
    const size_t newline = text.find('\n');
    if (newline == std::string::npos)
        return false;
    wrappedMd5 = UString(text.substr(0, newline));
    wrappedSha1 = UString(text.substr(newline + 1));
    return true;
}

class SecretServiceDigestStore : public LoginDigestStore {
public:
    explicit SecretServiceDigestStore(const UString& service)
        : m_service(service)
    {
    }

    bool save(const UString& account, const UString& wrappedMd5, const UString& wrappedSha1) override
    {
        const UString secret = wrappedMd5 + "\n" + wrappedSha1;
        const UString label = "Orvex sign-in of " + account + " at " + m_service;
        GError* error = nullptr;
        const gboolean stored = secret_password_store_sync(digestSchema(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                                           secret.c_str(), nullptr, &error, "account",
                                                           account.c_str(), "server", m_service.c_str(), nullptr);
        if (!stored || error) {
            logFailure("the secret store refused the digests", error);
            return false;
        }
        // A login of the earlier form would come back at the next lookup.
        clearAccountOnly(account);
        return true;
    }

    bool load(const UString& account, UString& wrappedMd5, UString& wrappedSha1) override
    {
        GError* error = nullptr;
        gchar* secret = secret_password_lookup_sync(digestSchema(), nullptr, &error, "account", account.c_str(),
                                                    "server", m_service.c_str(), nullptr);
        if (error) {
            logFailure("the secret store cannot be read", error);
            return false;
        }
        if (secret) {
            const std::string text(secret);
            secret_password_free(secret);
            return splitSecret(text, wrappedMd5, wrappedSha1);
        }
        return loadAccountOnly(account, wrappedMd5, wrappedSha1);
    }

    bool remove(const UString& account) override
    {
        GError* error = nullptr;
        secret_password_clear_sync(digestSchema(), nullptr, &error, "account", account.c_str(), "server",
                                   m_service.c_str(), nullptr);
        if (error) {
            logFailure("the secret store cannot be changed", error);
            return false;
        }
        return clearAccountOnly(account);
    }

private:
    // A login remembered in the earlier form is taken as this service's: it is
    // stored again in the present form and the old item goes.
    bool loadAccountOnly(const UString& account, UString& wrappedMd5, UString& wrappedSha1)
    {
        GError* error = nullptr;
        gchar* secret = secret_password_lookup_sync(accountOnlySchema(), nullptr, &error, "account", account.c_str(),
                                                    nullptr);
        if (error) {
            logFailure("the secret store cannot be read", error);
            return false;
        }
        if (!secret)
            return false;
        const std::string text(secret);
        secret_password_free(secret);
        if (!splitSecret(text, wrappedMd5, wrappedSha1))
            return false;
        if (save(account, wrappedMd5, wrappedSha1))
            ULOG_INFO("a remembered login of the earlier form now names its service %s", m_service.c_str());
        return true;
    }

    bool clearAccountOnly(const UString& account)
    {
        GError* error = nullptr;
        secret_password_clear_sync(accountOnlySchema(), nullptr, &error, "account", account.c_str(), nullptr);
        if (error) {
            logFailure("the secret store cannot be changed", error);
            return false;
        }
        return true;
    }

    const UString m_service;
};

} // namespace

uptr<LoginDigestStore> LoginDigestStore::create(const UString& service)
{
    return std::make_unique<SecretServiceDigestStore>(service);
}
