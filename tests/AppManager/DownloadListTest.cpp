// The list of files an installer fetches for an app: which resources apply to this
// system, the names they are stored and set up under (never outside the app's
// folders), the Java runtime's width, and the browser runtime the service names.
#include "DownloadItem.h"

#include "AppTestSupport.h"
#include "ServerInvoker.h"
#include "ServiceTestPeer.h"
#include "Util.h"

#include <string>
#include <vector>

namespace {

// An app whose descriptor lists the resource elements.
uptr<App> appWith(const std::string& resources)
{
    // The text is placed in the descriptor as it stands, so it must be well-formed XML; an empty
    // string gives an app without resources.
    return app_test::appFromText("<app><name>Ledger</name><id>ledger</id><resources>" + resources
                                 + "</resources></app>");
}

// "kind|href|fileName|setupName|version|arch" of each record.
std::vector<std::string> describe(const std::vector<DownloadItem>& items)
{
    std::vector<std::string> lines;
    // An empty field still leaves its bar, so a record without version and arch ends in "||".
    for (const DownloadItem& item : items)
        lines.push_back(item.kind.str() + "|" + item.href.str() + "|" + item.fileName.str() + "|"
                        + item.setupName.str() + "|" + item.version.str() + "|" + item.arch.str());
    return lines;
}

// Gives each test a service peer of its own that answers the request for the browser runtime with
// version 88.0 and a new address, both different from what the descriptors in the tests name.
class DownloadList : public app_test::WorkFolderTest {
protected:
    void SetUp() override
    {
        WorkFolderTest::SetUp();
        // The peer's address is used next, so a peer that did not start has to end the test here.
        ASSERT_TRUE(peer.ok());
        ServerInvoker::getInstance()->setCloudUrl(UString(peer.base("primary")));
        peer.answer("fileget/commonresource/chrome/chrome.xml",
                    R"(<m><chrome><version>88.0</version><resource href="http://f.test/rt/chrome.zip" )"
                    R"(href2="http://f.test/rt/chrome.zip"/></chrome></m>)");
    }

    ServiceTestPeer peer;
};

} // namespace

// The expected answers are 1 for a 64-bit name, 2 for a 32-bit one and 0 when the name tells no
// width. Case does not matter, and "x86_64" must give 1 although it contains "x86".
TEST(DownloadItemNames, ArchitectureNamesAnswerTheirWidth)
{
    const struct {
        const char* name;
        int kind;
    } cases[] = {
        {"jre-8u202-windows-x64.zip", 1}, {"jdk-linux-AMD64.tar.gz", 1}, {"jre-8u202-linux-x86_64.tar.gz", 1},
        {"runtime-X86-64.zip", 1},        {"jre-8u202-windows-i586.zip", 2}, {"jre-i386.zip", 2},
        {"jre-x86.zip", 2},               {"jre-arm.zip", 0},              {"", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(getArchKind(UString(c.name)), c.kind) << c.name;
}

TEST(DownloadItemNames, TheVersionGoesBeforeTheExtension)
{
    // The last part of the address, chrome.zip, is split at its extension and the version put
    // between: chrome, -75.0, .zip. The dash and the dot are there even when the parts around them
    // are empty, as the next two cases show.
    EXPECT_EQ(makeVersionedFileName(UString("75.0"), UString("http://f.test/rt/chrome.zip")), "chrome-75.0.zip");
    EXPECT_EQ(makeVersionedFileName(UString("75.0"), UString("runtime")), "runtime-75.0.");
    EXPECT_EQ(makeVersionedFileName(UString(), UString()), "-.");
}

TEST_F(DownloadList, EachResourceForThisSystemBecomesARecordUnlessANameCouldLeaveTheAppsFolders)
{
    // A refused list appends nothing: `items` null.
    const std::vector<std::string> refused {"refused"};
    // The fields follow describe(). A Java runtime is set up as "java", its version and, if its
    // file name tells one, its width: java1.8.0_202-x64. In the browser case the address, version
    // and file name come from the service, while the setup name "c" matches the descriptor's own
    // c.zip.
    const struct {
        const char* name;
        std::string resources;
        std::vector<std::string> items;
    } cases[] = {
        {"no system named: listed", R"(<jar href="http://h.test/lib/a.jar" version="2"/>)",
         {"jar|http://h.test/lib/a.jar|a.jar|a.jar|2|"}},
        {"another system's resource: left out", R"(<jar href="a.jar" os="mac"/><jar href="b.jar" family="windows"/>)",
         {}},
        {"this system's family: listed", R"(<jar href="b.jar" family="unix"/>)", {"jar|b.jar|b.jar|b.jar||"}},
        {"a 64-bit Java runtime",
         R"(<j2se href="http://h.test/jre-8u202-windows-x64.zip" version="1.8.0_202"/>)",
         {"j2se|http://h.test/jre-8u202-windows-x64.zip|jre-8u202-windows-x64.zip|java1.8.0_202-x64|1.8.0_202|x64"}},
        {"a 32-bit Java runtime",
         R"(<j2se href="http://h.test/jre-8u202-windows-i586.zip" version="1.8.0_202"/>)",
         {"j2se|http://h.test/jre-8u202-windows-i586.zip|jre-8u202-windows-i586.zip|java1.8.0_202-x86|1.8.0_202|x86"}},
        {"x86_64 is 64-bit", R"(<j2se href="http://h.test/jre-8u202-linux-x86_64.tar.gz" version="1.8.0_202"/>)",
         {"j2se|http://h.test/jre-8u202-linux-x86_64.tar.gz|jre-8u202-linux-x86_64.tar.gz|java1.8.0_202-x64|1.8.0_202|"
          "x64"}},
        {"a Java runtime of no width", R"(<j2se href="http://h.test/jre.zip" version="1.8.0_202"/>)",
         {"j2se|http://h.test/jre.zip|jre.zip|java1.8.0_202|1.8.0_202|"}},
        {"an archive is set up in a folder of its name", R"(<zip href="http://h.test/pack.zip"/>)",
         {"zip|http://h.test/pack.zip|pack.zip|pack||"}},
        {"the download keeps the address's extension", R"(<file href="http://h.test/data.zip" file="data.bin"/>)",
         {"file|http://h.test/data.zip|data.zip|data.bin||"}},
        {"the browser runtime the service names", R"(<chrome href="http://old.test/c.zip" version="51"/>)",
         {"chrome|http://f.test/rt/chrome.zip|chrome-88.0.zip|c|88.0|"}},
        {"in descriptor order", R"(<jar href="b.jar"/><jar href="a.jar"/>)",
         {"jar|b.jar|b.jar|b.jar||", "jar|a.jar|a.jar|a.jar||"}},
        {"no resources", "", {}},
        {"refused: a file name with a parent step", R"(<jar href="a.jar" file="../../outside.jar"/>)", refused},
        {"refused: a file name with a folder", R"(<jar href="http://h.test/a.jar" file="lib/a.jar"/>)", refused},
        {"refused: a relative address with a folder", R"(<jar href="lib/a.jar"/>)", refused},
        {"refused: a file name of a parent", R"(<jar href="http://h.test/x" file=".."/>)", refused},
        {"refused: an address ending in a folder", R"(<jar href="http://h.test/dir/"/>)", refused},
        {"refused: a backslash", R"(<jar href="http://h.test/a.jar" file="..\a.jar"/>)", refused},
        {"refused: a control character", "<jar href=\"http://h.test/a.jar\" file=\"a&#10;b.jar\"/>", refused},
        {"refused: a runtime version that makes a path", R"(<j2se href="http://h.test/jre.zip" version="/../../x"/>)",
         refused},
        {"refused after a good one", R"(<jar href="a.jar"/><jar href="b.jar" file="../b.jar"/>)", refused},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        uptr<App> app = appWith(c.resources);
        // A record of an earlier list stays first.
        std::vector<DownloadItem> items(1);
        // This marker shows that collecting appends to the list it is given instead of replacing
        // it, also when the resources are refused.
        items[0].kind = "earlier";
        // The sentinel cannot be mistaken for a record, since describe() puts five bars in every
        // line. An empty list, by contrast, means accepted with nothing to fetch.
        const bool accepted = c.items != refused;
        EXPECT_EQ(collectDownloadItems(app.get(), items), accepted);
        // The first element is read and erased below, which needs a list that is not empty.
        ASSERT_FALSE(items.empty());
        EXPECT_EQ(items[0].kind, "earlier");
        items.erase(items.begin());
        // One bad name refuses the whole list: in the last case a.jar is fine, but ../b.jar after
        // it means that neither is appended.
        EXPECT_EQ(describe(items), accepted ? c.items : std::vector<std::string>());
        // New records start with no size, no progress, no location and state 0.
        for (const DownloadItem& item : items)
            EXPECT_TRUE(item.size == 0 && item.downloaded == 0 && !item.located && item.state == 0);
    }
}

// Collecting changes the app as well as the list: the app's own entry is updated to what the
// service names, so code that reads the descriptor's resources afterwards sees the same address as
// the record.
TEST_F(DownloadList, TheBrowserRuntimeEntryOfTheAppTakesTheCurrentAddressAndVersion)
{
    uptr<App> app = appWith(R"(<chrome href="http://old.test/c.zip" version="51" sharable="true" optional="true"/>)");
    std::vector<DownloadItem> items;
    ASSERT_TRUE(collectDownloadItems(app.get(), items));
    ASSERT_EQ(items.size(), 1u);
    // These flags are set in the descriptor and absent from the service's answer, so they must
    // have been carried over from the entry.
    EXPECT_TRUE(items[0].sharable && items[0].optional);
    // Refers to the entry inside the app, not to the record, so the two checks below look at what
    // collecting wrote back: version 51 has become 88.0.
    const ResourceEntry& entry = *app->getResources()[0];
    EXPECT_EQ(entry.href, "http://f.test/rt/chrome.zip");
    EXPECT_EQ(entry.version, "88.0");
}
