// Remembered logins in the freedesktop Secret Service (libsecret): one item
// per account in the default collection, its secret the two wrapped digests on
// two lines.
#include "LoginDigestStore.h"

#include "Log.h"

#include <libsecret/secret.h>

namespace {

const SecretSchema* digestSchema()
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

class SecretServiceDigestStore : public LoginDigestStore {
public:
    bool save(const UString& account, const UString& wrappedMd5, const UString& wrappedSha1) override
    {
        const UString secret = wrappedMd5 + "\n" + wrappedSha1;
        const UString label = "Orvex sign-in of " + account;
        GError* error = nullptr;
        const gboolean stored = secret_password_store_sync(digestSchema(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                                           secret.c_str(), nullptr, &error, "account",
                                                           account.c_str(), nullptr);
        if (!stored || error) {
            logFailure("the secret store refused the digests", error);
            return false;
        }
        return true;
    }

    bool load(const UString& account, UString& wrappedMd5, UString& wrappedSha1) override
    {
        GError* error = nullptr;
        gchar* secret = secret_password_lookup_sync(digestSchema(), nullptr, &error, "account", account.c_str(),
                                                    nullptr);
        if (error) {
            logFailure("the secret store cannot be read", error);
            return false;
        }
        if (!secret)
            return false;
        const std::string text(secret);
        secret_password_free(secret);
        const size_t newline = text.find('\n');
        if (newline == std::string::npos)
            return false;
        wrappedMd5 = UString(text.substr(0, newline));
        wrappedSha1 = UString(text.substr(newline + 1));
        return true;
    }

    bool remove(const UString& account) override
    {
        GError* error = nullptr;
        secret_password_clear_sync(digestSchema(), nullptr, &error, "account", account.c_str(), nullptr);
        if (error) {
            logFailure("the secret store cannot be changed", error);
            return false;
        }
        return true;
    }
};

} // namespace

uptr<LoginDigestStore> LoginDigestStore::create()
{
    return std::make_unique<SecretServiceDigestStore>();
}
