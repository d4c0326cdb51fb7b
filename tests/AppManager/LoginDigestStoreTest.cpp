#include "ServiceTestSupport.h"

#include "LoginDigestStore.h"
#include "PrivateKeyring.h"

#include <cstdlib>
#include <fstream>

TEST(LoginDigestStore, WithoutASecretServiceNothingIsRememberedAndTheLogSaysSo)
{
    // A session bus that does not exist: no secret service can answer.
    const char* sandbox = std::getenv("ORVEX_TEST_SANDBOX");
    const std::string bus = std::string("unix:path=") + (sandbox ? sandbox : "/tmp") + "/no-such-bus";
    setenv("DBUS_SESSION_BUS_ADDRESS", bus.c_str(), 1);

    LogCapture capture;
    const UString md5 = "{0123456789abcdef0123456789abcdef}";
    const UString sha1 = "{0123456789abcdef0123456789abcdef01234567}";
    uptr<LoginDigestStore> store = LoginDigestStore::create();
    EXPECT_FALSE(store->save("demo", md5, sha1));
    UString loadedMd5, loadedSha1;
    EXPECT_FALSE(store->load("demo", loadedMd5, loadedSha1));
    EXPECT_TRUE(loadedMd5.empty());

    const std::string log = capture.text();
    EXPECT_NE(log.find("login not remembered"), std::string::npos) << log;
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
    uptr<LoginDigestStore> store = LoginDigestStore::create();
    ASSERT_TRUE(keyring.once([&] { return store->save("demo", "{m5}", "{s1}"); }));
    UString md5, sha1;
    ASSERT_TRUE(store->load("demo", md5, sha1));
    EXPECT_EQ(md5, UString("{m5}"));
    EXPECT_EQ(sha1, UString("{s1}"));
    EXPECT_FALSE(store->load("somebody else", md5, sha1));
    EXPECT_TRUE(store->remove("demo"));
    EXPECT_FALSE(store->load("demo", md5, sha1));
}
