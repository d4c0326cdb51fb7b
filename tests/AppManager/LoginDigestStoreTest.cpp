/*
 * Checks that a login's two digests are kept in the desktop's secret service per service address
 * and account name, and that they stay out of the log and the files when no secret service
 * answers. The first test points the session bus at a socket that does not exist; the others run
 * against a private keyring and are skipped where its daemons are not installed. Two helpers go to
 * libsecret directly, past the store, to plant and count items that name only the account. With
 * them the last tests show that loading moves such an item to the service asking, and that
 * removing a login deletes it.
 */
#include "ServiceTestSupport.h"

#include "LoginDigestStore.h"
#include "PrivateKeyring.h"

#include <libsecret/secret.h>

#include <cstdlib>
#include <fstream>
#include <memory>

namespace {

const char* const serviceA = "https://cloud.a.test";
const char* const serviceB = "https://cloud.b.test:8443";

// A login as the earlier form kept it: the account name alone names it.
bool plantAccountOnlyLogin(const char* account, const char* secret)
{
    // Built once, on the first call. The braces zero the whole struct, and libsecret takes the
    // first attribute without a name as the end of the list.
    static const SecretSchema schema = [] {
        SecretSchema made {};
        made.name = "com.quarrin.Orvex.LoginDigests";
        made.attributes[0] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
        return made;
    }();
    // The secret is both digests in one string, MD5 first, then a line break and SHA-1. The
    // attribute pairs are variable arguments, so the closing nullptr is required.
    return secret_password_store_sync(&schema, SECRET_COLLECTION_DEFAULT, "Orvex sign-in", secret, nullptr, nullptr,
                                      "account", account, nullptr);
}

// The items of the earlier form that name the account.
int accountOnlyItems(const char* account)
{
    // The table has no destroy functions, so it only borrows the literals and the account name;
    // they must live until it is released.
    GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
    g_hash_table_insert(attributes, const_cast<char*>("xdg:schema"), const_cast<char*>("com.quarrin.Orvex.LoginDigests"));
    g_hash_table_insert(attributes, const_cast<char*>("account"), const_cast<char*>(account));
    // Without SECRET_SEARCH_ALL at most one match would come back. A failed search gives a null
    // list and so counts as 0, which is why a test should first make sure that its item was
    // planted.
    GList* found = secret_password_searchv_sync(nullptr, attributes, SECRET_SEARCH_ALL, nullptr, nullptr);
    const int count = static_cast<int>(g_list_length(found));
    // The caller owns both the list and a reference to each item in it.
    g_list_free_full(found, g_object_unref);
    g_hash_table_unref(attributes);
    return count;
}

} // namespace

TEST(LoginDigestStore, WithoutASecretServiceNothingIsRememberedAndTheLogSaysSo)
{
    // A session bus that does not exist: no secret service can answer.
    const char* sandbox = std::getenv("ORVEX_TEST_SANDBOX");
    const std::string bus = std::string("unix:path=") + (sandbox ? sandbox : "/tmp") + "/no-such-bus";
    // Set before the store is first used, because GLib takes the bus address from the environment
    // when it connects.
    setenv("DBUS_SESSION_BUS_ADDRESS", bus.c_str(), 1);

    LogCapture capture;
    const UString md5 = "{0123456789abcdef0123456789abcdef}";
    const UString sha1 = "{0123456789abcdef0123456789abcdef01234567}";
    uptr<LoginDigestStore> store = LoginDigestStore::create(serviceA);
    EXPECT_FALSE(store->save("demo", md5, sha1));
    UString loadedMd5, loadedSha1;
    EXPECT_FALSE(store->load("demo", loadedMd5, loadedSha1));
    EXPECT_TRUE(loadedMd5.empty());

    const std::string log = capture.text();
    EXPECT_NE(log.find("login not remembered"), std::string::npos) << log;
    // Both digests begin with these sixteen characters, so one search covers the two of them, here
    // and in the files below.
    EXPECT_EQ(log.find("0123456789abcdef"), std::string::npos) << log;
    // Nothing of the digests was written to any file either.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(sandbox ? sandbox : "/tmp")) {
        if (!entry.is_regular_file())
            continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        EXPECT_EQ(bytes.str().find("0123456789abcdef"), std::string::npos) << entry.path();
    }
}

TEST(LoginDigestStore, APrivateKeyringRemembersAndForgetsALogin)
{
    if (!programOnPath("dbus-daemon") || !programOnPath("gnome-keyring-daemon"))
        GTEST_SKIP() << "no keyring daemon on this machine";
    PrivateKeyring keyring;
    ASSERT_TRUE(keyring.ok());
    uptr<LoginDigestStore> store = LoginDigestStore::create(serviceA);
    ASSERT_TRUE(keyring.once([&] { return store->save("demo", "{m5}", "{s1}"); }));
    UString md5, sha1;
    ASSERT_TRUE(store->load("demo", md5, sha1));
    EXPECT_EQ(md5, UString("{m5}"));
    EXPECT_EQ(sha1, UString("{s1}"));
    EXPECT_FALSE(store->load("somebody else", md5, sha1));
    EXPECT_TRUE(store->remove("demo"));
    EXPECT_FALSE(store->load("demo", md5, sha1));
}

// A keyring of the test's own, up once it keeps a login.
class LoginDigestStoreKeyring : public testing::Test {
protected:
    void SetUp() override
    {
        // A skip in SetUp also keeps the test body from running, so no test meets the null
        // keyring.
        if (!programOnPath("dbus-daemon") || !programOnPath("gnome-keyring-daemon"))
            GTEST_SKIP() << "no keyring daemon on this machine";
        keyring = std::make_unique<PrivateKeyring>();
        ASSERT_TRUE(keyring->ok());
        // Saved under a service and account that no test uses, so this entry cannot be mistaken
        // for a login under test.
        ASSERT_TRUE(PrivateKeyring::once([] { return LoginDigestStore::create("warm-up")->save("x", "{a}", "{b}"); }));
    }

    // Created only after the check for the daemons. GoogleTest makes a new fixture for each test,
    // so each gets a keyring of its own and sees no logins of another.
    std::unique_ptr<PrivateKeyring> keyring;
};

TEST_F(LoginDigestStoreKeyring, TwoServicesKeepTheirOwnLoginOfOneAccountName)
{
    uptr<LoginDigestStore> a = LoginDigestStore::create(serviceA);
    uptr<LoginDigestStore> b = LoginDigestStore::create(serviceB);
    ASSERT_TRUE(a->save("demo", "{a5}", "{a1}"));
    ASSERT_TRUE(b->save("demo", "{b5}", "{b1}"));
    UString md5, sha1;
    ASSERT_TRUE(a->load("demo", md5, sha1));
    // Reading a's login after b has saved shows that the second save did not replace the first.
    EXPECT_EQ(md5 + " " + sha1, UString("{a5} {a1}"));
    ASSERT_TRUE(b->load("demo", md5, sha1));
    EXPECT_EQ(md5 + " " + sha1, UString("{b5} {b1}"));
    // A logout at one service leaves the other's login.
    EXPECT_TRUE(a->remove("demo"));
    EXPECT_FALSE(a->load("demo", md5, sha1));
    EXPECT_TRUE(b->load("demo", md5, sha1));
}

TEST_F(LoginDigestStoreKeyring, ALoginOfTheEarlierFormIsFoundAndRewrittenForTheService)
{
    ASSERT_TRUE(plantAccountOnlyLogin("demo", "{old5}\n{old1}"));
    // Shows that the search finds a planted item, so that the 0 further down really means it is
    // gone.
    ASSERT_EQ(accountOnlyItems("demo"), 1);
    uptr<LoginDigestStore> a = LoginDigestStore::create(serviceA);
    UString md5, sha1;
    ASSERT_TRUE(a->load("demo", md5, sha1));
    EXPECT_EQ(md5 + " " + sha1, UString("{old5} {old1}"));
    // Now the service's own: the old item is gone, another service has nothing.
    EXPECT_EQ(accountOnlyItems("demo"), 0);
    // The item without a service no longer exists, so this second load can only be answered by the
    // rewritten one.
    ASSERT_TRUE(a->load("demo", md5, sha1));
    EXPECT_EQ(md5 + " " + sha1, UString("{old5} {old1}"));
    EXPECT_FALSE(LoginDigestStore::create(serviceB)->load("demo", md5, sha1));
}

TEST_F(LoginDigestStoreKeyring, ALogoutForgetsALoginOfTheEarlierFormToo)
{
    ASSERT_TRUE(plantAccountOnlyLogin("demo", "{old5}\n{old1}"));
    uptr<LoginDigestStore> a = LoginDigestStore::create(serviceA);
    // Removed without a load before it, since a load would already have rewritten the item for the
    // service.
    EXPECT_TRUE(a->remove("demo"));
    EXPECT_EQ(accountOnlyItems("demo"), 0);
    UString md5, sha1;
    // Had the old item survived, this load would find it and bring the forgotten login back.
    EXPECT_FALSE(a->load("demo", md5, sha1));
}
