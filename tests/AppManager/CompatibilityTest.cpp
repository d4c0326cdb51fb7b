/*
 * Checks how MPUtil keeps the browser engine's compatibility settings in the registry. The site
 * list is newline-separated text to its callers but one binary value in storage, so the tests
 * build that value byte by byte and compare it in both directions. Sites are added by their
 * registrable domain, which has its own table of hosts, while removal and matching look for listed
 * entries inside the host. The document mode is a separate number per program name, written only
 * if its key is already there.
 */
#include "DesktopTestSupport.h"


using namespace desktop_test;

namespace {

const std::string kEmulation = "Software\\Microsoft\\Internet Explorer\\Main\\FeatureControl\\FEATURE_BROWSER_EMULATION";
const std::string kFilterKey = "Software\\Microsoft\\Internet Explorer\\BrowserEmulation\\ClearableListData";

class Compatibility : public DesktopTest {
protected:
    static std::vector<uint8_t> filterBytes()
    {
        RegistryValue value;
        registry().readValue(HKEY_CURRENT_USER, kFilterKey, "UserFilter", value);
        return value.bytes;
    }
    // Returns nothing because ASSERT_TRUE leaves the function with a plain return, which only a
    // void function allows.
    static void setFilterBytes(const std::vector<uint8_t>& bytes)
    {
        ASSERT_TRUE(registry().writeValue(HKEY_CURRENT_USER, kFilterKey, "UserFilter", RegistryValue::binary(bytes)));
    }
};

// One entry of the list as the engine lays it out, for a domain of ASCII letters.
std::vector<uint8_t> entryBytes(const std::string& domain)
{
    // An entry is 16 fixed bytes, a two-byte length in characters with the low byte first, and two
    // bytes per letter. It takes 18 bytes plus twice the length, so abc takes 24. The high length
    // byte is fixed at 0, which limits the helper to 255 letters.
    std::vector<uint8_t> bytes = {12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0,
                                  static_cast<uint8_t>(domain.size()), 0};
    for (char c : domain) {
        bytes.push_back(static_cast<uint8_t>(c));
        bytes.push_back(0);
    }
    return bytes;
}

std::vector<uint8_t> headerBytes(uint8_t count, uint8_t sizeLessTwelve)
{
    // The header has 24 bytes. The count stands in it twice, at offsets 8 and 20, and offset 12
    // holds the size of the whole value less twelve.
    return {0x41, 0x1F, 0, 0, 0x53, 0x08, 0xAD, 0xBA, count, 0, 0, 0, sizeLessTwelve, 0, 0, 0, 1, 0, 0, 0, count, 0, 0, 0};
}

std::vector<uint8_t> join(std::initializer_list<std::vector<uint8_t>> parts)
{
    std::vector<uint8_t> all;
    for (const auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

} // namespace

TEST_F(Compatibility, TheListOfTwoEntriesIsTheEnginesSeventySixBytes)
{
    MPUtil::setCompatibilityViewList(UString("abc\nabcde"));
    // The header takes 24 bytes, abc 24 and abcde 28, which makes 76; less twelve, that is the 64
    // in the header.
    const std::vector<uint8_t> expected = join({headerBytes(2, 64), entryBytes("abc"), entryBytes("abcde")});
    ASSERT_EQ(expected.size(), 76u);
    EXPECT_EQ(filterBytes(), expected);
    EXPECT_EQ(MPUtil::getCompatibilityViewList(), UString("abc\nabcde"));
}

TEST_F(Compatibility, AListOfAnySizeReadsBackWhole)
{
    std::vector<UString> domains;
    // Each of these names has 23 letters and takes 64 bytes, so the 150 of them and the header
    // come to 9624 bytes, well past the size checked below. The last domain shows that names
    // outside ASCII survive the round trip as well.
    for (int i = 0; i < 150; ++i)
        domains.push_back(UString::format("site-%03d.example.com.cn", i));
    domains.push_back(UString("例子.中国"));
    std::string list;
    for (const UString& domain : domains)
        list += (list.empty() ? "" : "\n") + domain.str();
    MPUtil::setCompatibilityViewList(UString(list));
    EXPECT_GT(filterBytes().size(), 5119u);
    EXPECT_EQ(MPUtil::getCompatibilityViewList(), UString(list));
}

TEST_F(Compatibility, ValuesThatAreNoListReadAsEmptyOrUpToTheirDamage)
{
    // A bare header is 24 bytes, one short of the least that is read. An entry that claims more
    // characters than follow ends the reading: after abc, a length of 9 with one letter left keeps
    // abc, and a length of 200 in the first entry keeps nothing. The entries are followed to the
    // end of the bytes, so a header count of 9 before two entries does no harm.
    const struct {
        const char* what;
        std::optional<std::vector<uint8_t>> bytes; // nothing: a text value
        const char* list;
    } cases[] = {
        {"a text value", std::nullopt, ""},
        {"shorter than 25 bytes", headerBytes(1, 12), ""},
        {"an entry cut short", join({headerBytes(2, 0), entryBytes("abc"), {12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 9, 0, 'x', 0}}),
         "abc"},
        {"a length past the end", join({headerBytes(1, 0), {12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 200, 0, 'x', 0}}),
         ""},
        {"empty entries never show", join({headerBytes(3, 0), entryBytes(""), entryBytes("ab"), entryBytes("")}), "ab"},
        {"the counts are not used", join({headerBytes(9, 0), entryBytes("ab"), entryBytes("cd")}), "ab\ncd"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.bytes)
            setFilterBytes(*c.bytes);
        else
            writeText(kFilterKey, "UserFilter", "abc");
        EXPECT_EQ(MPUtil::getCompatibilityViewList(), UString(c.list));
    }
    // An empty entry matches no host, and writing the list drops it.
    setFilterBytes(join({headerBytes(2, 0), entryBytes(""), entryBytes("ab.com")}));
    EXPECT_FALSE(MPUtil::isCompatibilityViewSite(UString("http://www.example.org")));
    MPUtil::setCompatibilityViewList(UString("\nab.com\n"));
    // The size less twelve is the remaining 12 header bytes, the 18 fixed bytes of the entry and
    // 12 for the six letters, 42 in all. The blank lines around ab.com add no entries.
    EXPECT_EQ(filterBytes(), join({headerBytes(1, 12 + 18 + 12), entryBytes("ab.com")}));
}

TEST_F(Compatibility, TheRegistrableDomainStartsBeforeTheTrailingSuffixLabels)
{
    // Suffix labels are passed over from the end, and the label before them is kept: in a.b.com.cn
    // both cn and com are passed and b starts the domain. In a.b.cn.com only com is passed, so cn
    // is the kept label. A host whose last label is no known suffix comes back whole, and so does
    // one in capitals, as case counts.
    const struct {
        const char* host;
        const char* domain;
    } cases[] = {
        {"a.b.com.cn", "b.com.cn"},
        {"x.y.cn", "y.cn"},
        {"www.example.com", "example.com"},
        {"example.com", "example.com"},
        {"a.b.cn.com", "cn.com"},
        {"com.cn", "com.cn"},
        {"mail.host.co.uk", "co.uk"},
        {"localhost", "localhost"},
        {"intranet.local", "intranet.local"},
        {"", ""},
        // A suffix counts only as whole labels at the end.
        {"www.community.org", "community.org"},
        {"www.comcast.net", "comcast.net"},
        {"a.com.evil.example", "a.com.evil.example"},
        {"a.cn.evil.net", "evil.net"},
        {"WWW.EXAMPLE.COM", "WWW.EXAMPLE.COM"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MPUtil::getRegistrableDomain(UString(c.host)), UString(c.domain)) << c.host;
}

TEST_F(Compatibility, TheDocumentModeIsWrittenOnlyWhereTheEngineKeptItsKey)
{
    // No engine is installed here: its version counts as 0.
    const struct {
        // Mode 2 is stored as 7000, while 10001 and 11000 come out as 0 with no engine present. A
        // negative mode passes through as its unsigned pattern, so -5 becomes 0xFFFFFFFB.
        int mode;
        uint32_t written;
    } cases[] = {{1, 0}, {2, 7000}, {10001, 0}, {11000, 0}, {0, 0}, {-5, 0xFFFFFFFBu}};
    // The first round runs without the key: each call must fail and must not create it. The same
    // rows then succeed once the key exists.
    for (const auto& c : cases)
        EXPECT_FALSE(MPUtil::setBrowserEmulation(UString("SkiffIE.exe"), c.mode)) << c.mode;
    EXPECT_FALSE(registry().keyExists(HKEY_CURRENT_USER, kEmulation));
    ASSERT_TRUE(registry().createKey(HKEY_CURRENT_USER, kEmulation));
    for (const auto& c : cases) {
        EXPECT_TRUE(MPUtil::setBrowserEmulation(UString("SkiffIE.exe"), c.mode)) << c.mode;
        EXPECT_EQ(number(kEmulation, "SkiffIE.exe"), c.written) << c.mode;
    }
}

TEST_F(Compatibility, SitesAreAddedByDomainRemovedByHostAndMatchedInside)
{
    expectListChanges({
        {"an IP host whole", "", true, "http://10.0.0.5:8080/x", "10.0.0.5", true},
        {"a domain host as its registrable domain", "10.0.0.5", true, "https://a.b.example.com.cn/x",
         "10.0.0.5\nexample.com.cn", true},
        {"listed already", "example.com.cn", true, "http://www.example.com.cn", "example.com.cn", false},
        {"no scheme", "", true, "www.example.com", "", false},
        {"no host", "a.com", true, "http:///path", "a.com", false},
        {"every entry inside the host", "example.com.cn\ncom.cn\nother.org", false, "http://www.b.example.com.cn/x",
         "other.org", true},
        {"nothing inside the host", "other.org", false, "http://www.example.com", "other.org", false},
        {"removal without a scheme", "a.com", false, "a.com", "a.com", false},
    }, {MPUtil::setCompatibilityViewList, MPUtil::addCompatibilityViewSite, MPUtil::removeCompatibilityViewSite,
        MPUtil::getCompatibilityViewList});

    // An entry may match anywhere in the host, so example.com also covers example.com.cn. The path
    // is not searched, case counts, and an address without a scheme matches nothing.
    MPUtil::setCompatibilityViewList(UString("example.com\n10.0.0.5"));
    const struct {
        const char* url;
        bool listed;
    } tests[] = {
        {"http://www.example.com/x", true}, {"https://example.com.cn", true}, {"http://10.0.0.5:80", true},
        {"http://www.EXAMPLE.com", false},  {"www.example.com", false},       {"http://other.org/example.com", false},
    };
    for (const auto& t : tests)
        EXPECT_EQ(MPUtil::isCompatibilityViewSite(UString(t.url)), t.listed) << t.url;
}
