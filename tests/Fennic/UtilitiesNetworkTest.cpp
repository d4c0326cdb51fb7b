/*
 * Checks how raw adapter records become a list, how change reports are throttled, how the watcher
 * thread starts and stops, and how host names resolve. The adapter rules are tested with hand-made
 * RawAdapter records passed to buildAdapterList, so those results do not depend on the machine.
 * The tests that ask the real machine only assert what must hold for whatever it reports. The
 * watcher tests share process-wide state, the running flag and the wake-up, so each one has to
 * leave the watcher ended.
 */
#include "LogTestSupport.h"

#include "ILogger.h"
#include "LoggerManager.h"
#include "Utilities.h"
#include "NetworkAdapters.h"

#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <thread>

namespace {

// The bool beside each address marks it as preferred. The default hardware address matters: an
// adapter with an empty one is not listed at all, so a test that expects an empty list for another
// reason must keep it.
RawAdapter adapter(const std::string& name, std::vector<std::pair<std::string, bool>> addresses,
                   std::vector<uint8_t> mac = {0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e})
{
    RawAdapter raw;
    raw.name = name;
    raw.up = true;
    raw.hardwareAddress = std::move(mac);
    raw.addresses = std::move(addresses);
    return raw;
}

} // namespace

TEST(UtilitiesAdapters, LoopbackAndVirtualMachineAdaptersAreLeftOut)
{
    RawAdapter loopback = adapter("lo", {{"127.0.0.1", true}});
    loopback.loopback = true;
    const std::vector<RawAdapter> machine = {loopback, adapter("VirtualBox Host-Only Network", {{"192.168.56.1", true}})};
    EXPECT_TRUE(buildAdapterList(machine).empty());

    // The address and hardware address used here would be listed under another name, as the
    // vmware0 check shows, so only the name can cause the exclusion.
    for (const char* name : {"VMWare Network Adapter VMnet8", "VMnet1", "虚拟网卡", "vboxnet0 VirtualBox"})
        EXPECT_TRUE(buildAdapterList({adapter(name, {{"10.0.0.1", true}})}).empty()) << name;
    // The name rules are case-sensitive.
    EXPECT_EQ(buildAdapterList({adapter("vmware0", {{"10.0.0.1", true}})}).size(), 1u);
}

TEST(UtilitiesAdapters, TheLastPreferredAddressWinsElseTheFirst)
{
    const struct {
        std::vector<std::pair<std::string, bool>> addresses;
        std::string ip;
        bool preferred;
    } cases[] = {
        {{{"10.0.0.1", false}, {"10.0.0.2", true}}, "10.0.0.2", true},
        {{{"10.0.0.1", false}, {"10.0.0.2", false}}, "10.0.0.1", false},
        {{{"10.0.0.1", true}, {"10.0.0.2", true}}, "10.0.0.2", true},
        {{{"10.0.0.1", true}, {"10.0.0.2", false}}, "10.0.0.1", true},
        {{{"127.0.1.1", true}, {"10.0.0.3", false}}, "10.0.0.3", false},
        {{}, "", false},
    };
    for (const auto& c : cases) {
        const auto list = buildAdapterList({adapter("eth0", c.addresses)});
        // This has to stop the test on failure, because list[0] does not exist in an empty list.
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(list[0].ip, c.ip);
        EXPECT_EQ(list[0].preferred, c.preferred) << c.ip;
    }
}

TEST(UtilitiesAdapters, AdaptersWithoutAHardwareAddressAreNotListed)
{
    RawAdapter tunnel = adapter("tun0", {{"10.8.0.2", true}}, {});
    tunnel.tunnel = true;
    EXPECT_TRUE(buildAdapterList({tunnel}).empty());

    // Four bytes are enough to be listed: 10, 9, 0, 2 become 0A-09-00-02. Being a tunnel or being
    // down does not exclude an adapter; both facts are passed on in the entry.
    RawAdapter gre = adapter("gre1", {{"10.9.0.2", true}}, {10, 9, 0, 2});
    gre.tunnel = true;
    gre.up = false;
    const auto list = buildAdapterList({gre});
    ASSERT_EQ(list.size(), 1u);
    EXPECT_TRUE(list[0].tunnel);
    EXPECT_FALSE(list[0].up);
    EXPECT_EQ(list[0].mac, "0A-09-00-02");
}

TEST(UtilitiesAdapters, MacTextsAreUpperCasePairsJoinedByDashes)
{
    EXPECT_EQ(formatMac({0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0xfe}), "00-1A-2B-3C-4D-FE");
    EXPECT_EQ(formatMac({}), "");
}

TEST(UtilitiesAdapters, TheMachinesListHoldsWellFormedEntries)
{
    // One pair or more is accepted, since hardware addresses need not have six bytes, but an empty
    // text fails.
    const std::regex mac("([0-9A-F]{2}-)*[0-9A-F]{2}");
    const std::regex ip("(\\d{1,3}\\.){3}\\d{1,3}");
    const auto list = Utilities::getAdapters();
    for (const NetworkAdapterInfo& entry : list) {
        EXPECT_TRUE(std::regex_match(entry.mac, mac)) << entry.mac;
        EXPECT_TRUE(entry.ip.empty() || std::regex_match(entry.ip, ip)) << entry.ip;
        // Searching backwards from position 0 can only match at the start, so this is a prefix
        // test, and an empty ip passes it.
        EXPECT_NE(entry.ip.rfind("127", 0), 0u) << entry.ip;
    }
    // Filled once: a second call answers the same list.
    EXPECT_EQ(Utilities::getAdapters().size(), list.size());
}

TEST(UtilitiesNetworkChange, ReportsAtMostOneChangeInThirtySeconds)
{
    // In the third case 120000 is refused 20 s after the report, and 140000 is refused as well: it
    // is 40 s after the report but only 20 s after the refused wake-up.
    const struct {
        std::vector<int64_t> wakeUps;
        int reports;
    } cases[] = {
        {{100000, 110000}, 1},          // 10 s apart: once
        {{100000, 131000}, 2},          // 31 s apart: twice
        {{100000, 120000, 140000}, 1},  // each wake-up restarts the interval
        {{20000}, 0},                   // the first counts from 0
        {{30001}, 1},
    };
    for (const auto& c : cases) {
        // The throttle remembers the last wake-up, so every case needs a new one.
        NetworkChangeThrottle throttle;
        int reports = 0;
        for (int64_t at : c.wakeUps)
            reports += throttle.report(at) ? 1 : 0;
        EXPECT_EQ(reports, c.reports) << c.wakeUps.size() << " wake-ups from " << c.wakeUps[0];
    }
}

TEST(UtilitiesNetworkChange, StoppingEndsTheWatcherWithoutACallback)
{
    const std::string folder = uniqueTestFolder();
    LoggerManager::destroyInstance();
    LoggerManager::instance()->getLogger("main")->setPath(folder.c_str());
    // The callback belongs to the watcher's thread, hence the atomic counter.
    std::atomic<int> calls{0};
    ASSERT_TRUE(Utilities::startNetworkWatch([&calls](int) { ++calls; }));
    EXPECT_FALSE(Utilities::startNetworkWatch([](int) {}));
    EXPECT_TRUE(Utilities::networkWatchRunning().load());
    Utilities::stopNetworkWatch();
    EXPECT_FALSE(Utilities::networkWatchRunning().load());
    EXPECT_EQ(calls.load(), 0);
    // It can be started again after a stop.
    ASSERT_TRUE(Utilities::startNetworkWatch([](int) {}));
    Utilities::stopNetworkWatch();
    LoggerManager::destroyInstance();
    const auto lines = readLines(folder + "main.log");
    // One line for each watcher that ran and was stopped; the refused second start leaves none.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find(" DEBUG "), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("watch network connection status thread quit!"), std::string::npos) << lines[0];
}

TEST(UtilitiesNetworkChange, AWatcherStoppedBeforeItRanEndsAtOnce)
{
    // The flag is cleared and the watcher woken before its thread got to wait.
    Utilities::networkWatchRunning() = true;
    std::thread watcher([] { Utilities::watchNetworkChange([](int) { ADD_FAILURE() << "no change was made"; }); });
    // The flag is cleared before the wake-up so that a woken watcher finds it false. A missed stop
    // would show as a hang in join, not as a failed expectation.
    Utilities::networkWatchRunning() = false;
    Utilities::wakeNetworkWatch();
    watcher.join();
}

TEST(UtilitiesHosts, ResolvesNamesToTheirFirstIpv4Address)
{
    std::string address;
    ASSERT_TRUE(Utilities::getHostAddress("localhost", address));
    EXPECT_EQ(address, "127.0.0.1");
    ASSERT_TRUE(Utilities::getHostAddress("127.0.0.9", address));
    EXPECT_EQ(address, "127.0.0.9");

    // Names under .invalid are reserved and do not resolve. The one comparison at the end covers
    // both failed lookups, which must leave the output alone.
    address = "untouched";
    EXPECT_FALSE(Utilities::getHostAddress("no-such-host.invalid", address));
    EXPECT_FALSE(Utilities::getHostAddress("", address));
    EXPECT_EQ(address, "untouched");
}

TEST(UtilitiesHosts, TheLocalAddressIsNeverALoopbackAddress)
{
    std::string address;
    // A machine with no other address to offer answers false, and that is accepted too.
    if (Utilities::getLocalAddress(address)) {
        EXPECT_NE(address.rfind("127", 0), 0u) << address;
    }
}
