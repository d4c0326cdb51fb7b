/*
 * Checks how MPUtil keeps trusted sites and popup hosts in the user's registry. Some tests write
 * zone values by hand and read them back as a newline-separated list, others set a list and
 * compare the resulting keys and values whole. Later ones change single sites, then put the same
 * store under several threads, a change of a thousand entries and a writer process killed while it
 * runs. The registry is the state the cases share, so a table that writes to it clears or replaces
 * what the row before left there.
 */
#include "DesktopTestSupport.h"

#include "PlatformTestPeer.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <random>
#include <thread>

using namespace desktop_test;

namespace {

const std::string kDomains = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\ZoneMap\\Domains";
const std::string kRanges = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\ZoneMap\\Ranges";
const std::string kNewWindows = "SOFTWARE\\Microsoft\\Internet Explorer\\New Windows";
const std::string kAllow = kNewWindows + "\\Allow";

class TrustedSites : public DesktopTest {
protected:
    // Called before each row that writes zone values by hand, since a leftover key would add a
    // line to the list read back. The results are ignored because either key may be absent.
    void clearZones()
    {
        registry().deleteKey(HKEY_CURRENT_USER, kDomains);
        registry().deleteKey(HKEY_CURRENT_USER, kRanges);
    }

    // Every zone value below the zone map as "path name=value", to compare layouts whole.
    std::vector<std::string> zoneMap()
    {
        std::vector<std::string> lines;
        collect(kDomains, "Domains", lines);
        collect(kRanges, "Ranges", lines);
        return lines;
    }


private:
    // Walks depth first, a key's own values before its subkeys. `key` is the real registry path
    // and `shown` the short one, and both grow by the same subkey name, so a line reads like
    // "Domains\example.com\www https=2".
    void collect(const std::string& key, const std::string& shown, std::vector<std::string>& lines)
    {
        for (const std::string& name : registry().valueNames(HKEY_CURRENT_USER, key)) {
            RegistryValue value;
            registry().readValue(HKEY_CURRENT_USER, key, name, value);
            // Text is quoted and numbers are not, so a zone stored as the string "2" cannot pass
            // for the number 2.
            const std::string data =
                value.type == RegistryType::DWord ? std::to_string(value.number) : "\"" + value.text + "\"";
            lines.push_back(shown + " " + name + "=" + data);
        }
        for (const std::string& sub : registry().subKeys(HKEY_CURRENT_USER, key))
            collect(key + "\\" + sub, shown + "\\" + sub, lines);
    }
};

using Lines = std::vector<std::string>;

} // namespace

// Goes from registry to list only: the values are written directly, so the reader is tested
// without relying on setTrustedSites.
TEST_F(TrustedSites, TheZoneMapReadsAsTheListOfItsTrustedEntries)
{
    struct Value {
        std::string key;  // below the zone map: "Domains\..." or "Ranges\..."
        std::string name;
        // Without a number the value is written as text, which serves both the ":Range" address
        // and a zone of the wrong type.
        std::optional<uint32_t> zone;
        std::string text; // for values that are no zone
    };
    // The rows fix the order of reading. A "*" value settles a domain even when its zone is not 2,
    // so "*"=1 beside http=2 lists nothing, while http=1 still lets https=2 be read. A domain with
    // a site below it yields the site and not its own "*".
    const struct {
        const char* what;
        std::vector<Value> values;
        const char* list;
    } cases[] = {
        {"a site of a domain", {{"Domains\\example.com\\www", "http", 2, ""}}, "http://www.example.com"},
        {"https read when http is not 2",
         {{"Domains\\example.com\\www", "http", 1, ""}, {"Domains\\example.com\\www", "https", 2, ""}},
         "https://www.example.com"},
        {"a whole domain", {{"Domains\\example.com", "*", 2, ""}}, "*.example.com"},
        {"a domain's own https", {{"Domains\\example.com", "https", 2, ""}}, "https://*.example.com"},
        {"a domain in another zone", {{"Domains\\example.com", "*", 1, ""}, {"Domains\\example.com", "http", 2, ""}},
         ""},
        {"a zone that is no number", {{"Domains\\example.com", "*", std::nullopt, "2"}}, ""},
        {"a domain without values", {{"Domains\\example.com\\www", "other", 2, ""}}, ""},
        {"the own values of a domain with sites are not read",
         {{"Domains\\d.com", "*", 2, ""}, {"Domains\\d.com\\s", "http", 2, ""}}, "http://s.d.com"},
        {"a range",
         {{"Ranges\\Range3", ":Range", std::nullopt, "10.0.0.1"}, {"Ranges\\Range3", "http", 2, ""}},
         "http://10.0.0.1"},
        {"a range for every scheme",
         {{"Ranges\\Range1", ":Range", std::nullopt, "10.0.*.*"}, {"Ranges\\Range1", "*", 2, ""}}, "10.0.*.*"},
        {"a range without an address", {{"Ranges\\Range1", "*", 2, ""}}, ""},
        {"a range with an empty address is never an empty line",
         {{"Ranges\\Range1", ":Range", std::nullopt, ""}, {"Ranges\\Range1", "*", 2, ""}}, ""},
        {"domains first, then ranges",
         {{"Ranges\\Range1", ":Range", std::nullopt, "10.1.1.1"}, {"Ranges\\Range1", "https", 2, ""},
          {"Domains\\b.com", "*", 2, ""}, {"Domains\\a.com\\w", "http", 2, ""}},
         "http://w.a.com\n*.b.com\nhttps://10.1.1.1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        clearZones();
        for (const Value& v : c.values) {
            // The lengths 7 and 6 are those of "Domains" and "Ranges". "Ranges\Range3" becomes
            // kRanges plus "\Range3", the backslash staying with the rest.
            const bool domain = v.key.rfind("Domains", 0) == 0;
            const std::string key = (domain ? kDomains : kRanges) + v.key.substr(domain ? 7 : 6);
            if (v.zone)
                writeNumber(key, v.name, *v.zone);
            else
                writeText(key, v.name, v.text);
        }
        EXPECT_EQ(MPUtil::getTrustedSites(), UString(c.list));
    }
}

TEST_F(TrustedSites, AListIsWrittenAsItsZoneMapLayout)
{
    const struct {
        const char* list;
        Lines layout;
        // Differs from `list` where writing drops something, such as a path or a host without a
        // dot, or where reading hides a domain's own value behind its site, as with *.d.com and
        // s.d.com.
        const char* readBack;
    } cases[] = {
        {"https://www.example.com", {"Domains\\example.com\\www https=2"}, "https://www.example.com"},
        {"http://a.b.example.com/x", {"Domains\\b.example.com\\a http=2"}, "http://a.b.example.com"},
        {"*.example.com", {"Domains\\example.com *=2"}, "*.example.com"},
        // Taken whole, not cut by two characters.
        {"example.com", {"Domains\\example.com *=2"}, "*.example.com"},
        {"http://intranet", {}, ""},
        // Empty lines, also of blanks, are never written: an empty range would trust every address.
        {"", {}, ""},
        {"\n \n\t", {}, ""},
        {"http://w.a\\b.com", {}, ""},
        {"*.d.com\nhttp://s.d.com", {"Domains\\d.com *=2", "Domains\\d.com\\s http=2"}, "http://s.d.com"},
        {"*.a.com\nhttp://w.b.com\nhttp://10.0.0.1\n\n10.2.*.*",
         {"Domains\\a.com *=2", "Domains\\b.com\\w http=2", "Ranges\\Range3 :Range=\"10.0.0.1\"",
          "Ranges\\Range3 http=2", "Ranges\\Range5 *=2", "Ranges\\Range5 :Range=\"10.2.*.*\""},
         "*.a.com\nhttp://w.b.com\nhttp://10.0.0.1\n10.2.*.*"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.list);
        // Whatever was there before goes.
        writeNumber(kDomains + "\\old.com", "*", 2);
        // The value sits one level below the range, so the old entries are gone only if whole key
        // trees are deleted.
        writeNumber(kRanges + "\\Range9\\x", "*", 2);
        MPUtil::setTrustedSites(UString(c.list));
        Lines layout = zoneMap();
        Lines expected = c.layout;
        // Both sides are sorted because the order in which the registry lists names is no part of
        // the layout.
        std::sort(layout.begin(), layout.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(layout, expected);
        EXPECT_EQ(MPUtil::getTrustedSites(), UString(c.readBack));
    }
}

TEST_F(TrustedSites, AddingAndRemovingChangeOneSiteOfTheList)
{
    // Each row holds the list before, true for adding or false for removing, the URL, the list
    // after and a flag. The flag is true exactly in the rows whose list changes; a duplicate, a
    // URL without a scheme and an unlisted site leave it false.
    expectListChanges({
        {"a site with port, path and query", "", true, "https://www.example.com:8443/a/b?q=1",
         "https://www.example.com", true},
        {"an IP host as the third entry", "*.a.com\nhttp://w.b.com", true, "http://10.1.2.3/x",
         "*.a.com\nhttp://w.b.com\nhttp://10.1.2.3", true},
        {"blanks around the URL", "", true, "  http://w.c.com  ", "http://w.c.com", true},
        {"no scheme", "*.a.com", true, "www.a.com", "*.a.com", false},
        {"a site listed already", "http://w.b.com", true, "http://w.b.com/other", "http://w.b.com", false},
        {"a listed site", "*.a.com\nhttp://w.b.com", false, "http://w.b.com/x", "*.a.com", true},
        {"a site not listed", "*.a.com\nhttp://w.b.com", false, "https://w.b.com", "*.a.com\nhttp://w.b.com", false},
        {"from an empty list", "", false, "http://w.b.com", "", false},
    }, {MPUtil::setTrustedSites, MPUtil::addTrustedUrl, MPUtil::removeTrustedUrl, MPUtil::getTrustedSites});
    // Range3 has to be empty here, or the value 2 found at the end could be a leftover of the
    // table and not the work of the addition below.
    EXPECT_EQ(number(kRanges + "\\Range3", "http"), std::nullopt);
    // Two entries are listed first, so the added address becomes the third and lands in Range3
    // although no other range exists.
    MPUtil::setTrustedSites(UString("*.a.com\nhttp://w.b.com"));
    MPUtil::addTrustedUrl(UString("http://10.1.2.3"));
    EXPECT_EQ(text(kRanges + "\\Range3", ":Range"), "10.1.2.3");
    EXPECT_EQ(number(kRanges + "\\Range3", "http"), 2u);
}

TEST_F(TrustedSites, OnlyTheExactSiteIsTrusted)
{
    MPUtil::setTrustedSites(UString("*.d.com\nhttp://s.e.com\n10.0.0.1"));
    const struct {
        const char* url;
        bool trusted;
    } cases[] = {
        {"http://s.e.com/path", true},  {"https://s.e.com", false}, {"http://x.d.com", false},
        {"http://10.0.0.1", false},     {"s.e.com", false},         {"HTTP://s.e.com", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MPUtil::isTrustedUrl(UString(c.url)), c.trusted) << c.url;
}

// If one addition read the list before another had written and then wrote its own copy, the other
// site would be lost. Six threads adding at once must therefore leave six sites.
TEST_F(TrustedSites, ConcurrentAdditionsAreAllKept)
{
    std::vector<std::thread> threads;
    // `i` is captured by value, since the loop goes on changing it while the threads run.
    for (int i = 0; i < 6; ++i)
        threads.emplace_back([i] { MPUtil::addTrustedUrl(UString::format("http://w%d.example.com", i)); });
    for (std::thread& thread : threads)
        thread.join();
    std::vector<UString> sites = UString(MPUtil::getTrustedSites()).split('\n');
    std::sort(sites.begin(), sites.end());
    // Needs no sorting: with one digit each, w0 to w5 are built in the order that sorting gives.
    // From ten sites on, w10 would sort before w2.
    std::vector<UString> expected;
    for (int i = 0; i < 6; ++i)
        expected.push_back(UString::format("http://w%d.example.com", i));
    EXPECT_EQ(sites, expected);
}

// Scheme, port and path are left out of the decision. An empty host counts as an IP host because
// nothing in it speaks against one, whereas an empty part between two dots, as in 10..0.1, does.
TEST_F(TrustedSites, IpHostsAreThoseOfNumbersAndStars)
{
    const struct {
        const char* text;
        bool ip;
    } cases[] = {
        {"http://10.0.0.1/x", true}, {"10.0.*.*", true},    {"https://192.168.1.1:8080", true},
        {"", true},                  {"http://", true},     {"http://www.example.com", false},
        {"10..0.1", false},          {"localhost", false},  {"*.example.com", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MPUtil::isIpHost(UString(c.text)), c.ip) << c.text;
}

TEST_F(TrustedSites, ThePopupListKeepsOneValuePerHost)
{
    const struct {
        const char* what;
        bool keyExists;
        const char* list;
        // The value names expected below the Allow key, in sorted order. The empty name is the
        // key's default value, which the list read back leaves out.
        Lines names;
        const char* readBack;
    } cases[] = {
        {"a web address gives its host", true, "http://www.host.com/path", {"www.host.com"}, "www.host.com"},
        {"an address without a dot is kept whole", true, "http://localhost/x", {"http://localhost/x"},
         "http://localhost/x"},
        {"a bare host", true, "intranet", {"intranet"}, "intranet"},
        {"an empty entry is the default value", true, "a.com\n\nb.com", {"", "a.com", "b.com"}, "a.com\nb.com"},
        {"without the key of the engine nothing is written", false, "a.com", {}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        registry().deleteKey(HKEY_CURRENT_USER, kNewWindows);
        if (c.keyExists) {
            ASSERT_TRUE(registry().createKey(HKEY_CURRENT_USER, kNewWindows));
            // The old host must be gone after the list is set, which shows that setting replaces
            // the names and does not add to them.
            ASSERT_TRUE(registry().writeValue(HKEY_CURRENT_USER, kAllow, "old.com", RegistryValue::binary({0x30})));
        }
        MPUtil::setPopupAllowList(UString(c.list));
        Lines names = registry().valueNames(HKEY_CURRENT_USER, kAllow);
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, c.names);
        // The host is the value's name; the data is the same single byte for each of them.
        for (const std::string& name : names) {
            RegistryValue value;
            ASSERT_TRUE(registry().readValue(HKEY_CURRENT_USER, kAllow, name, value));
            EXPECT_EQ(value, RegistryValue::binary({0x30}));
        }
        EXPECT_EQ(MPUtil::getPopupAllowList(), UString(c.readBack));
    }

    // Adding rewrites the list with the site's host, once however often it is added.
    registry().deleteKey(HKEY_CURRENT_USER, kNewWindows);
    // The last row leaves this key missing, and without it nothing would be written and the
    // additions below would have no effect.
    ASSERT_TRUE(registry().createKey(HKEY_CURRENT_USER, kNewWindows));
    MPUtil::addPopupAllowUrl(UString("https://x.y.com/p?q"));
    MPUtil::addPopupAllowUrl(UString("http://x.y.com"));
    // Adding needs a scheme, unlike setting the list, where a bare host such as "intranet" is
    // kept.
    MPUtil::addPopupAllowUrl(UString("no-scheme.com"));
    EXPECT_EQ(MPUtil::getPopupAllowList(), UString("x.y.com"));
}

TEST_F(TrustedSites, ReadersDuringChangesSeeTheListWhole)
{
    // The installer adds sites on a worker while the app edit page asks on the UI
    // thread: a site that stays trusted is trusted in every answer.
    MPUtil::setTrustedSites(UString("http://stay.example.com\n*.kept.com\nhttp://10.0.0.9"));
    // Only this flag ends the writer. Nothing between the thread's start and its join may leave
    // the test early, because destroying a joinable thread ends the program.
    std::atomic<bool> reading{true};
    std::thread writer([&reading] {
        // About a hundred unrelated sites come and go.
        for (int n = 0; reading.load(); ++n) {
            // Step n adds site n % 200 and removes the one added a hundred steps earlier: w0 comes
            // at n = 0 and goes at n = 100, where (100 + 100) % 200 is 0. The list thus keeps
            // changing without growing past about a hundred extra sites.
            MPUtil::addTrustedUrl(UString::format("http://w%d.other.com/app", n % 200));
            MPUtil::removeTrustedUrl(UString::format("http://w%d.other.com", (n + 100) % 200));
        }
    });
    int wrong = 0;
    for (int i = 0; i < 10000; ++i) {
        wrong += MPUtil::isTrustedUrl(UString("http://stay.example.com/edit")) ? 0 : 1;
        // Reading the whole list is done in every hundredth round, a hundred times in all, beside
        // the ten thousand single questions.
        if (i % 100 == 0) {
            const std::vector<UString> entries = MPUtil::getTrustedSites().split('\n');
            for (const char* kept : {"http://stay.example.com", "*.kept.com", "http://10.0.0.9"})
                wrong += std::find(entries.begin(), entries.end(), UString(kept)) == entries.end();
        }
    }
    // Must come before the join, which would otherwise wait for a loop that does not end.
    reading = false;
    writer.join();
    EXPECT_EQ(wrong, 0);
}

TEST_F(TrustedSites, AWholeListIsOneChangeOfTheStore)
{
    std::vector<UString> urls;
    UString list;
    // Every tenth entry is a range and the rest are domain sites, so one change has to cover both
    // keys. The last number runs up to 990, which is no real octet but keeps the entries distinct
    // and still made of numbers. The URLs carry a path that the list lacks, and both must store
    // the same entries.
    for (int i = 0; i < 1000; ++i) {
        urls.push_back(UString::format(i % 10 == 0 ? "http://10.1.%d.%d/x" : "https://s%d.d%d.example.com/x", i / 100, i));
        list += (i ? "\n" : "") + UString::format(i % 10 == 0 ? "http://10.1.%d.%d" : "https://s%d.d%d.example.com", i / 100, i);
    }
    const struct {
        const char* what;
        std::function<void()> change;
    } cases[] = {
        {"the list set", [&list] { MPUtil::setTrustedSites(list); }},
        {"the sites added", [&urls] { MPUtil::addTrustedSites(urls); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MPUtil::setTrustedSites(UString());
        // Counted after the list is emptied, so that the emptying is not taken for part of the
        // change.
        const int before = storeChanges();
        c.change();
        EXPECT_EQ(storeChanges() - before, 1);
        std::vector<UString> stored = MPUtil::getTrustedSites().split('\n');
        std::vector<UString> expected = list.split('\n');
        // The reader gives domains before ranges, while the list starts with a range at i = 0, so
        // only sorted copies can be compared.
        std::sort(stored.begin(), stored.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(stored, expected);
    }
}

TEST_F(TrustedSites, AWriterKilledDuringAChangeLeavesOneListWhole)
{
    std::string listA, listB;
    for (int i = 0; i < 150; ++i) {
        listA += (i ? "\n" : "") + std::string("http://a") + std::to_string(i) + ".one.com";
        listB += (i ? "\n" : "") + std::string("https://b") + std::to_string(i) + ".two.com";
    }
    // The lists share no entry and differ in length, 150 against 151, and B also has a range. A
    // mixture of the two, or a part of one, therefore equals neither.
    listB += "\nhttp://10.2.0.1";
    const auto sorted = [](const std::string& text) {
        std::vector<UString> entries = UString(text).split('\n');
        std::sort(entries.begin(), entries.end());
        return entries;
    };
    // A fixed seed gives the same sequence of delays in each run, though the moment the kill hits
    // still depends on scheduling.
    std::mt19937 random(4711);
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        PlatformTestPeer writer({"orvex_desktop_peer", "--trusted-sites", listA, listB});
        std::string line;
        // Waits for the writer's first line before the clock starts; in the first round a kill
        // before any list was stored would leave neither A nor B.
        ASSERT_TRUE(writer.readLine(line)) << "the writer wrote no list";
        // The delay is 0 to 29,999 microseconds, so the kills fall at different points of the
        // writer's work.
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 30000));
        writer.kill(SIGKILL);
        // Confirms that the signal ended the writer. One that had already exited by itself would
        // prove nothing about an interrupted change.
        ASSERT_TRUE(WIFSIGNALED(writer.wait()));
        const std::vector<UString> stored = sorted(MPUtil::getTrustedSites().str());
        EXPECT_TRUE(stored == sorted(listA) || stored == sorted(listB)) << stored.size() << " entries";
    }
}
