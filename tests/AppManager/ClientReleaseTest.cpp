// The program's release manifest ("update.xml" of the service stand-in): which release
// fits this system, how its fields read, the request that asks for it, the backup
// address, and whether the release is newer than the running program.
#include "AppManager.h"

#include "AppTestSupport.h"
#include "MPTool.h"
#include "OSInfoImpl.h"
#include "ServerInvoker.h"
#include "ServiceTestPeer.h"
#include "ServiceTestSupport.h"
#include "UpgradeTestSupport.h"

#include <string>

namespace {

class ClientReleaseManifest : public app_test::WorkFolderTest {
protected:
    void SetUp() override
    {
        WorkFolderTest::SetUp();
        ASSERT_TRUE(service.ok());
        ServerInvoker::getInstance()->setCloudUrl(UString(service.base("primary")));
        ServerInvoker::getInstance()->setCloudBackupUrl(UString(service.base("backup")));
    }

    void serve(const std::string& manifest, const std::string& server = "*")
    {
        service.answer("update.xml", manifest, server);
    }

    // Counts the log lines that name the manifest; each comparison adds 0 or 1. This shows whether
    // a call went to the service or was answered from the kept record.
    int manifestRequests()
    {
        int count = 0;
        for (const std::string& line : service.log())
            count += line.find("update.xml") != std::string::npos;
        return count;
    }

    ServiceTestPeer service;
};

// Where found is false the text fields are not compared, so they stay empty in those rows.
struct ManifestCase {
    const char* name;
    const char* manifest;
    bool found;
    const char* version;
    const char* href;
    const char* description;
    const char* feature;
};

} // namespace

TEST_F(ClientReleaseManifest, TheLastFittingReleaseIsReadFromAnEmptyRecord)
{
    // A later fitting release replaces an earlier one whole: 50.2 has no description or resource,
    // and those of 50.1 must not show through. A release without any family fits too. In the raw
    // strings \n is a backslash and a letter, which must come out as a real line break. Versions
    // that hold a path separator give no release at all.
    const ManifestCase cases[] = {
        {"last fitting wins, nothing inherited",
         R"(<m><release family="unix"><version>50.1</version><description>first</description>)"
         R"(<resource href="https://f.test/a.bin"/></release>)"
         R"(<release family="unix"><version>50.2</version></release></m>)",
         true, "50.2", "", "", ""},
        {"a release for another system is passed over",
         R"(<m><release family="unix"><version>51.1</version></release>)"
         R"(<release family="windows"><version>51.2</version></release></m>)",
         true, "51.1", "", "", ""},
        {"familly stands in for an empty family",
         R"(<m><release family="" familly="unix"><version>52.1</version></release>)"
         R"(<release familly="windows"><version>52.2</version></release></m>)",
         true, "52.1", "", "", ""},
        {"feature line breaks",
         R"(<m><release><version>53</version><feature>one \ntwo\nthree</feature>)"
         R"(<resource href="https://f.test/b.zip"/><description>d</description></release></m>)",
         true, "53", "https://f.test/b.zip", "d", "one  \ntwo\nthree"},
        {"an href of 0 is none", R"(<m><release><version>54</version><resource href="0"/></release></m>)", true,
         "54", "", "", ""},
        {"none fitting", R"(<m><release family="windows"><version>55</version></release></m>)", false, "", "",
         "", ""},
        {"no release element", R"(<m><other/></m>)", false, "", "", "", ""},
        {"no XML", R"(this is no manifest)", false, "", "", "", ""},
        {"a version that leaves its folder", R"(<m><release><version>../x</version></release></m>)", false, "",
         "", "", ""},
        {"a version with a separator", R"(<m><release><version>5/6</version></release></m>)", false, "", "", "",
         ""},
    };
    for (const ManifestCase& c : cases) {
        SCOPED_TRACE(c.name);
        serve(c.manifest);
        // Passing true forces a new request; with false the record kept from the row before could
        // answer for this one.
        const std::shared_ptr<ClientRelease> release = manager()->getLatestRelease(true);
        ASSERT_EQ(release != nullptr, c.found);
        // A row that expects no release has nothing more to compare, and reading its fields would
        // go through a null pointer.
        if (!release)
            continue;
        EXPECT_EQ(release->version, c.version);
        EXPECT_EQ(release->href, c.href);
        EXPECT_EQ(release->description, c.description);
        EXPECT_EQ(release->feature, c.feature);
    }
}

TEST_F(ClientReleaseManifest, AKeptReleaseIsAnsweredUntilARefreshAndOutlivesIt)
{
    serve(R"(<m><release><version>60</version></release></m>)");
    const std::shared_ptr<ClientRelease> first = manager()->getLatestRelease(false);
    ASSERT_TRUE(first);
    serve(R"(<m><release><version>61</version></release></m>)");
    // Compares the pointers, not the contents: the second call must hand out the same record,
    // although the service already offers 61. The single logged request confirms that it was not
    // asked again.
    EXPECT_EQ(manager()->getLatestRelease(false), first);
    EXPECT_EQ(manifestRequests(), 1);
    // A reader keeps its record while a refresh replaces the manager's.
    const std::shared_ptr<ClientRelease> second = manager()->getLatestRelease(true);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->version, "61");
    // The shared pointer keeps the old record alive, and the refresh must build a new one instead
    // of writing into this one.
    EXPECT_EQ(first->version, "60");
    // A refresh that finds nothing leaves nothing kept.
    serve(R"(<m/>)");
    EXPECT_FALSE(manager()->getLatestRelease(true));
    serve(R"(<m><release><version>62</version></release></m>)");
    // The failed refresh dropped the record of 61, so even a call with false has to ask the
    // service again, and gets 62.
    ASSERT_TRUE(manager()->getLatestRelease(false));
    EXPECT_EQ(manager()->getLatestRelease(false)->version, "62");
}

TEST_F(ClientReleaseManifest, TheRequestCarriesItsValuesEncodedAndNoLogShowsTheSession)
{
    ASSERT_TRUE(signInToStandIn(service));
    const std::string session = ServerInvoker::getInstance()->getSessionId().str();
    ASSERT_FALSE(session.empty());
    // This setting travels as the prefer value. Its space, ampersand and equals sign would break
    // the query apart if it were sent unencoded: c=d would arrive as a parameter of its own.
    AppContext::getInstance(true)->setSetting(UString("JoinUEIP"), UValue(UString("a b&c=d")));
    serve(R"(<m><release><version>70</version></release></m>)");
    // The capture starts after the sign-in, so it covers what is logged while the manifest is
    // fetched.
    LogCapture capture;
    ASSERT_TRUE(manager()->getLatestRelease(true));
    PeerRequest request = service.lastRequest("update.xml");
    EXPECT_EQ(request.server, "primary");
    EXPECT_EQ(request.query["type"], "linux");
    EXPECT_EQ(request.query["prefer"], "a b&c=d");
    EXPECT_EQ(request.query["sessionid"], session);
    EXPECT_EQ(request.query["osver"], osInfo->version.str());
    EXPECT_EQ(request.query["osbit"], osInfo->arch.str());
    // The five are type, prefer, sessionid, osver and osbit; the count catches any parameter added
    // beside them.
    EXPECT_EQ(request.query.size(), 5u);
    EXPECT_EQ(capture.text().find(session), std::string::npos);
    // The context is shared, so the setting is emptied again to keep it out of the requests of
    // later tests.
    AppContext::getInstance(true)->setSetting(UString("JoinUEIP"), UValue(UString()));
}

TEST_F(ClientReleaseManifest, ABackupAnswerSwapsTheServiceAddresses)
{
    const std::string primary = service.base("primary");
    const std::string backup = service.base("backup");
    // With the primary down, only the backup can answer, and the manifest is served under its name
    // alone.
    service.command("down primary");
    serve(R"(<m><release><version>80</version></release></m>)", "backup");
    const std::shared_ptr<ClientRelease> release = manager()->getLatestRelease(true);
    ASSERT_TRUE(release);
    EXPECT_EQ(release->version, "80");
    PeerRequest request = service.lastRequest("update.xml");
    EXPECT_EQ(request.server, "backup");
    // The request to the backup address goes out without the system's version and architecture,
    // unlike the one to the primary.
    EXPECT_EQ(request.query.count("osver"), 0u);
    EXPECT_EQ(request.query.count("osbit"), 0u);
    // The address that answered becomes the first choice and the silent one the backup. The swap
    // is checked both in the invoker and in the settings, which have to agree.
    EXPECT_EQ(ServerInvoker::getInstance()->getCloudUrl(), backup);
    EXPECT_EQ(ServerInvoker::getInstance()->getCloudBackupUrl(), primary);
    EXPECT_EQ(AppContext::getInstance(true)->getSetting(UString("OrvexCloud")).toString(), backup);
    EXPECT_EQ(AppContext::getInstance(true)->getSetting(UString("OrvexCloudBackup")).toString(), primary);

    // Neither answering: no release, and the addresses stay.
    service.command("down backup");
    // A forced refresh must not fall back on the release 80 kept from before. The addresses swap
    // only when a backup answers, so a double failure leaves them as they were.
    EXPECT_FALSE(manager()->getLatestRelease(true));
    EXPECT_EQ(ServerInvoker::getInstance()->getCloudUrl(), backup);
}

TEST_F(ClientReleaseManifest, OnlyANewerVersionIsAnUpdate)
{
    const std::string own = MPTool::instance()->getProductVersion().str();
    struct Case {
        std::string version;
        bool newer;
    };
    // The running program's own version is the boundary: an equal version is no update. An empty
    // version is not one either.
    const Case cases[] = {{"999.0", true}, {own, false}, {"0.1", false}, {"", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        serve("<m><release><version>" + c.version + R"(</version><resource href="https://f.test/n.bin"/></release></m>)");
        // Both outputs start with a marker text, which shows that they are written only when the
        // answer is true.
        UString version("kept"), address("kept");
        EXPECT_EQ(manager()->checkClientUpdate(version, address), c.newer);
        EXPECT_EQ(version, c.newer ? UString(c.version) : UString("kept"));
        EXPECT_EQ(address, c.newer ? UString("https://f.test/n.bin") : UString("kept"));
    }
}
