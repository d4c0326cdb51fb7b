/*
 * Checks the operating-system side of Util against values the tests obtain by other means: the C
 * library's clock and time formatting, the process environment, the adapter list and an HTTP test
 * peer. Memory is tested first as plain arithmetic on given figures and then on the real machine,
 * where only relations between the figures can be expected. The web tests share one peer through a
 * fixture, so the suite set-up has to run before an address is built from it.
 */
#include "HttpTestPeer.h"

#include "UtilSystem.h"
#include "Utilities.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

TEST(UtilSystemTime, FormatsUnixSecondsInLocalTime)
{
    const time_t zero = 0;
    struct tm local;
    ASSERT_NE(localtime_r(&zero, &local), nullptr);
    char expected[64];
    std::strftime(expected, sizeof expected, "%Y-%m-%d %H:%M:%S", &local);
    EXPECT_EQ(Util::formatTime("%Y-%m-%d %H:%M:%S", 0), UString(expected));
}

TEST(UtilSystemTime, AResultLongerThanSixtyThreeBytesIsEmpty)
{
    // The limit applies to the produced text: the repeated date format below is only 56 bytes long
    // but expands to 3 * 19 + 3 + 4 = 64, one too many.
    EXPECT_EQ(Util::formatTime(UString(std::string(63, 'x')), 0), UString(std::string(63, 'x')));
    EXPECT_EQ(Util::formatTime(UString(std::string(64, 'x')), 0), UString());
    EXPECT_EQ(Util::formatTime("%Y-%m-%d %H:%M:%S %Y-%m-%d %H:%M:%S %Y-%m-%d %H:%M:%S %Y", 0), UString());
    EXPECT_EQ(Util::formatTime("", 0), UString());
}

TEST(UtilSystemTime, ClocksAgreeWithTheSystemAndNeverGoBack)
{
    // std::time drops the fraction of a second, so up to 999 of the 2000 ms allowed may be used up
    // already.
    const int64_t before = static_cast<int64_t>(std::time(nullptr)) * 1000;
    const int64_t now = Util::currentTimeMillis();
    EXPECT_GE(now, before);
    EXPECT_LE(now, before + 2000);
    int64_t last = Util::steadyTimeMillis();
    for (int i = 0; i < 1000; ++i) {
        const int64_t next = Util::steadyTimeMillis();
        ASSERT_GE(next, last);
        last = next;
    }
}

TEST(UtilSystemEnvironment, AnswersSetVariablesAndEmptyForOthers)
{
    setenv("ORVEX_UTIL_ENV_TEST", "value with ü", 1);
    EXPECT_EQ(Util::getEnv("ORVEX_UTIL_ENV_TEST"), UString("value with ü"));
    // A variable set to nothing and an unset one both answer empty, so a caller cannot tell them
    // apart.
    setenv("ORVEX_UTIL_ENV_TEST", "", 1);
    EXPECT_EQ(Util::getEnv("ORVEX_UTIL_ENV_TEST"), UString());
    unsetenv("ORVEX_UTIL_ENV_TEST");
    EXPECT_EQ(Util::getEnv("ORVEX_UTIL_ENV_TEST"), UString());
}

TEST(UtilSystemMemory, LittleAvailableMemoryIsRaisedByTheLoad)
{
    const uint64_t mb = 1ull << 20;
    // A load of 90 leaves 10 percent free: 8192 * 0.1 gives 819, above the 500 reported, so 819
    // wins. At 99 only 81 would be left and 500 stays. In the last row the partial megabyte of the
    // total is cut off.
    const struct {
        uint64_t total, available;
        uint32_t load;
        uint32_t totalMb, availableMb;
    } cases[] = {
        {8192 * mb, 500 * mb, 90, 8192, 819},   // raised to what the load leaves free
        {8192 * mb, 500 * mb, 99, 8192, 500},   // the load leaves less: kept
        {8192 * mb, 4000 * mb, 90, 8192, 4000}, // enough available: kept
        {700 * mb, 100 * mb, 10, 700, 100},     // a small machine: kept
        {8192 * mb + mb - 1, 500 * mb, 90, 8192, 819},
    };
    for (const auto& c : cases) {
        uint32_t available = 0;
        EXPECT_EQ(Util::memoryStatusFrom(c.total, c.available, c.load, &available), c.totalMb);
        EXPECT_EQ(available, c.availableMb) << c.totalMb << " " << c.load;
    }
    EXPECT_EQ(Util::memoryStatusFrom(8192 * mb, 500 * mb, 90, nullptr), 8192u);
}

TEST(UtilSystemMemory, TheMachinesFiguresAreConsistent)
{
    uint32_t available = 0;
    const uint32_t total = Util::getMemoryStatus(&available);
    EXPECT_GT(total, 0u);
    EXPECT_GT(available, 0u);
    EXPECT_LE(available, total);
    EXPECT_EQ(Util::getMemoryStatus(), total);
}

TEST(UtilSystemAddresses, MacTextStaysTheSameForTheProcess)
{
    const UString first = Util::getMacAddress();
    EXPECT_EQ(Util::getMacAddress(), first);
    const auto adapters = Utilities::getAdapters();
    EXPECT_EQ(first.byteLength() > 0, !adapters.empty());
}

TEST(UtilSystemAddresses, IpTextIsNeverALoopbackAddress)
{
    // With start 0, rfind matches only at the beginning; an empty text passes too.
    const std::string ip = Util::getIpAddress().str();
    EXPECT_NE(ip.rfind("127", 0), 0u) << ip;
}

// One peer serves the whole suite, created before its first test and deleted after the last, so a
// test must not replace or delete it.
class UtilSystemWeb : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_peer = new HttpTestPeer(); }
    static void TearDownTestSuite()
    {
        delete s_peer;
        s_peer = nullptr;
    }
    static UString url(const std::string& path) { return UString(s_peer->url(path)); }

    static HttpTestPeer* s_peer;
};

HttpTestPeer* UtilSystemWeb::s_peer = nullptr;

TEST_F(UtilSystemWeb, ContentLengthComesFromAHeadRequest)
{
    ASSERT_TRUE(s_peer->ok());
    // Zero stands for a missing length as well as for a failed request, so it does not prove that
    // a resource is empty.
    EXPECT_EQ(Util::getUrlContentLength(url("/big?size=12345")), 12345);
    EXPECT_EQ(Util::getUrlContentLength(url("/nolength?size=100")), 0);
    EXPECT_EQ(Util::getUrlContentLength(UString(s_peer->url("/big", "drop"))), 0);
    EXPECT_EQ(Util::getUrlContentLength("http://127.0.0.1:1/unreachable"), 0);
}

TEST_F(UtilSystemWeb, AResourceExistsOnlyWithALastModifiedDate)
{
    ASSERT_TRUE(s_peer->ok());
    // Wed, 21 Oct 2015 07:28:00 GMT as 100 ns units since 1601.
    const int64_t expected = (1445412480LL + 11644473600LL) * 10000000LL;
    // 11644473600 is the number of seconds from 1601 to 1970; the sum, scaled by ten million, is
    // 130898860800000000.
    EXPECT_EQ(Util::getUrlLastModified(url("/lastmod")), expected);
    EXPECT_TRUE(Util::remoteFileExists(url("/lastmod")));
    EXPECT_FALSE(Util::remoteFileExists(url("/echo")));
    EXPECT_FALSE(Util::remoteFileExists("http://127.0.0.1:1/unreachable"));
}
