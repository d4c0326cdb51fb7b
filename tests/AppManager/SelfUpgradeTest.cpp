// The download of a newer program (the HTTP stand-in serving the release over https
// with the test authority, the service stand-in its manifest): what proves a
// download, what a failed proof leaves, the use of an earlier download, and the
// check right before a hand-over.
#include "AppManager.h"

#include "AppTestSupport.h"
#include "InstallTestSupport.h"
#include "ServerInvoker.h"
#include "ServiceTestPeer.h"
#include "ServiceTestSupport.h"
#include "UpgradeTestSupport.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

// Used both as the announced version and as the version the served program reports, so the two
// agree unless a test sets them apart. It also shapes the file names, such as Orvex_1000.0.bin.
const char kRelease[] = "1000.0";

// Ties three things together for each test: a release server with the files, a service whose
// manifest names one of them, and the public key setting that signatures are checked against. A
// test puts a file up, announces it, and then calls upgrade().
class SelfUpgrade : public app_test::WorkFolderTest {
protected:
    void SetUp() override
    {
        WorkFolderTest::SetUp();
        ASSERT_TRUE(service.ok());
        ASSERT_TRUE(server.ok());
        ServerInvoker::getInstance()->setCloudUrl(UString(service.base("primary")));
        ServerInvoker::getInstance()->setCloudBackupUrl(UString(service.base("backup")));
        // Tests that set no key of their own rely on this one and sign with "rsa".
        setKey(upgrade_test::publicKey("rsa"));
    }
    void TearDown() override
    {
        // The setting lives in the shared context, so it is cleared here rather than left to the
        // next test.
        setKey("");
        WorkFolderTest::TearDown();
    }

    static void setKey(const std::string& key)
    {
        AppContext::getInstance(true)->setSetting(UString("UpgradePublicKey"), UValue(UString(key)));
    }
    // Replaces the manifest's answer. The address may differ from the one later given to
    // upgrade(), which is how a moved release is played.
    void announce(const std::string& version, const std::string& address)
    {
        service.answer("update.xml",
                       "<m><release><version>" + version + "</version><resource href=\"" + address + "\"/></release></m>");
    }
    // A bundle archive with the program "orvex" of the version at its top (or under
    // another name).
    void serveBundle(const std::string& name, const std::string& version, const std::string& signer,
                     const std::string& entry = "orvex")
    {
        ASSERT_TRUE(install_test::writeZip(server.path(name), {{entry, upgrade_test::program(version)},
                                                              {"lib/readme.txt", "notes"}}));
        // Cases share one archive name, so a signature from the case before would still lie beside
        // the new archive. An unsigned bundle that follows a signed one needs it gone.
        fs::remove(server.path(name + ".sig"));
        if (!signer.empty())
            upgrade_test::sign(server.path(name), signer, server.path(name + ".sig"));
    }
    fs::path temp() const { return work / "temp"; }
    // For release 1000.0 a plain program ends as temp/Orvex_1000.0.bin, while a bundle is unpacked
    // to temp/Orvex_1000.0/orvex.
    std::string programFile() const { return (temp() / (std::string("Orvex_") + kRelease + ".bin")).string(); }
    std::string bundleProgram() const { return (temp() / (std::string("Orvex_") + kRelease) / "orvex").string(); }

    bool upgrade(UString& bundle, UString& program, const std::string& address)
    {
        return manager()->upgradeClient(true, UString(address), bundle, program);
    }
    // Counts exact paths since the server started, so fetching n.bin.sig does not count as
    // fetching n.bin. Callers take the number before and after a step and compare the difference.
    long gets(const std::string& name) const
    {
        const std::vector<std::string> all = server.gets();
        return std::count(all.begin(), all.end(), "/files/" + name);
    }

    ServiceTestPeer service;
    upgrade_test::ReleaseServer server {test_files::freshFolder() / "served"};
};

// Only the exact mode 0755 counts: 0644 and 0700 both give false, and so does a missing file.
bool isExecutable(const std::string& path)
{
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && (status.st_mode & 0777) == 0755;
}

} // namespace

TEST_F(SelfUpgrade, ADownloadIsUsedOnlyOnceItsSignatureAndVersionHold)
{
    // programVersion is what the served program reports, and releaseVersion is what the manifest
    // says. Setting them apart tests the version check on a download whose signature is good.
    struct Case {
        const char* name;
        bool bundle;
        const char* signer;       // "" unsigned; "tampered" signed by rsa, then changed
        const char* settingKey;   // the key of the setting; "" none
        bool https;
        const char* programVersion;
        const char* releaseVersion;
        bool ready;
        bool downloads;           // the program was fetched at all
    };
    // The last two columns show where a case is stopped. A missing key, an http address and the
    // version "../x" are refused before anything is fetched. A setting that is present but holds
    // no key is only found out after the download, as are bad signatures and wrong versions.
    const Case cases[] = {
        {"RSA program", false, "rsa", "rsa", true, kRelease, kRelease, true, true},
        {"EC program", false, "ec", "ec", true, kRelease, kRelease, true, true},
        {"RSA bundle", true, "rsa", "rsa", true, kRelease, kRelease, true, true},
        {"EC bundle", true, "ec", "ec", true, kRelease, kRelease, true, true},
        {"no signature", false, "", "rsa", true, kRelease, kRelease, false, true},
        {"no bundle signature", true, "", "rsa", true, kRelease, kRelease, false, true},
        {"a changed program", false, "tampered", "rsa", true, kRelease, kRelease, false, true},
        {"a changed bundle", true, "tampered", "rsa", true, kRelease, kRelease, false, true},
        {"another key's signature", false, "other", "rsa", true, kRelease, kRelease, false, true},
        {"an EC signature for the RSA key", true, "ec", "rsa", true, kRelease, kRelease, false, true},
        {"no key setting", false, "rsa", "", true, kRelease, kRelease, false, false},
        {"a key setting that holds no key", false, "rsa", "not a key", true, kRelease, kRelease, false, true},
        {"http", false, "rsa", "rsa", false, kRelease, kRelease, false, false},
        {"http bundle", true, "rsa", "rsa", false, kRelease, kRelease, false, false},
        {"another program version", false, "rsa", "rsa", true, "1000.1", kRelease, false, true},
        {"another bundle version", true, "rsa", "rsa", true, "1000.1", kRelease, false, true},
        {"a version that leaves its folder", false, "rsa", "rsa", true, "../x", "../x", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An earlier download that still passes its check would be used again, and the fetch count
        // would then be 0 where the table expects 1.
        fs::remove_all(temp());
        const std::string name = std::string(c.bundle ? "b" : "n") + (c.bundle ? ".zip" : ".bin");
        const std::string signer = std::string(c.signer) == "tampered" ? "rsa" : c.signer;
        if (c.bundle)
            serveBundle(name, c.programVersion, signer);
        else
            server.put(name, upgrade_test::program(c.programVersion), signer);
        // The byte is added after signing, so the signature beside the file still belongs to the
        // shorter content.
        if (std::string(c.signer) == "tampered")
            test_files::writeBytes(server.path(name), test_files::readBytes(server.path(name)) + "!");
        const std::string settingKey = c.settingKey;
        if (settingKey == "not a key")
            setKey("bm90IGEga2V5");    // base64 of the words
        else
            setKey(settingKey.empty() ? "" : upgrade_test::publicKey(settingKey));
        const std::string address = server.url(name, c.https);
        announce(c.releaseVersion, address);
        // The server's list runs on across cases that share a name, so only the growth during this
        // case is compared.
        const long before = gets(name);

        LogCapture capture;
        UString bundle, program;
        const bool ready = upgrade(bundle, program, address);
        const std::string log = capture.text();
        EXPECT_EQ(ready, c.ready);
        EXPECT_EQ(gets(name) - before, c.downloads ? 1 : 0);
        // A refusal logs exactly one error line, whatever its reason, and a success logs none.
        EXPECT_EQ(upgrade_test::errorLines(log), c.ready ? 0 : 1) << log;
        const std::string expected = c.bundle ? bundleProgram() : programFile();
        if (c.ready) {
            EXPECT_EQ(program, expected);
            // Both out values name the program to run. For a bundle that is the unpacked orvex,
            // not the archive.
            EXPECT_EQ(bundle, expected);
            EXPECT_TRUE(manager()->isVerifiedUpgrade(program));
            EXPECT_NE(log.find("Download orvex from  location " + address + " successfully"), std::string::npos);
            EXPECT_TRUE(c.bundle || isExecutable(expected));
        } else {
            EXPECT_FALSE(manager()->isVerifiedUpgrade(UString(expected)));
            // Nothing unproven stays executable; a refused signature leaves nothing.
            EXPECT_FALSE(!c.bundle && isExecutable(expected));
            // The "1000.1" cases have a good signature and fail on the version alone. For them the
            // test asks only that the file is not verified, and for a plain program not
            // executable, without claiming that it is gone.
            if (std::string(c.programVersion) == kRelease) {
                EXPECT_FALSE(fs::exists(expected));
            }
        }
        // Joined to the temp folder, the version "../x" would lead to work/x. Neither folder above
        // temp may receive such a file.
        EXPECT_FALSE(fs::exists(work / "x"));
        EXPECT_FALSE(fs::exists(root / "x"));
    }
}

TEST_F(SelfUpgrade, AnEarlierDownloadIsUsedOnlyWhenItPassesTheCheckAgain)
{
    // Download means the fetched file itself: the archive in temp/downloads for a bundle, or the
    // program file for a plain program. UnpackedProgram touches only what was taken out of the
    // archive.
    enum class Change { Nothing, UnpackedProgram, Download };
    struct Case {
        const char* name;
        bool bundle;
        Change change;
        bool fetchedAgain;
    };
    const Case cases[] = {
        {"a checked program", false, Change::Nothing, false},
        {"a checked bundle", true, Change::Nothing, false},
        // Unpacked afresh from the checked archive.
        {"a bundle whose program changed", true, Change::UnpackedProgram, false},
        {"a changed program", false, Change::Download, true},
        {"a changed bundle archive", true, Change::Download, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(temp());
        const std::string name = c.bundle ? "b.zip" : "n.bin";
        if (c.bundle)
            serveBundle(name, kRelease, "rsa");
        else
            server.put(name, upgrade_test::program(kRelease), "rsa");
        announce(kRelease, server.url(name));
        UString first, firstProgram;
        ASSERT_TRUE(upgrade(first, firstProgram, server.url(name)));
        // Kept to show later that a changed file was really replaced, not just accepted under the
        // same path.
        const std::string original = test_files::readBytes(firstProgram.str());
        const fs::path changed = c.change == Change::UnpackedProgram ? fs::path(bundleProgram())
                                 : c.bundle                           ? work / "temp/downloads" / name
                                                                      : fs::path(programFile());
        if (c.change != Change::Nothing)
            test_files::writeBytes(changed, test_files::readBytes(changed) + "!");
        // Taken after the first upgrade, so the difference below covers only the second one: 0
        // when the earlier download was used, 1 when it had to be fetched again.
        const long fetched = gets(name);

        UString bundlePath, program;
        ASSERT_TRUE(upgrade(bundlePath, program, server.url(name)));
        EXPECT_EQ(program, firstProgram);
        EXPECT_EQ(gets(name) - fetched, c.fetchedAgain ? 1 : 0);
        EXPECT_EQ(test_files::readBytes(program.str()), original);
        EXPECT_TRUE(manager()->isVerifiedUpgrade(program));
    }
}

// The answer depends on the bytes now in the file, not on the path having passed once. A path that
// was never checked is refused as well.
TEST_F(SelfUpgrade, AProgramChangedAfterItsCheckIsNoVerifiedUpgrade)
{
    server.put("n.bin", upgrade_test::program(kRelease), "rsa");
    announce(kRelease, server.url("n.bin"));
    UString bundle, program;
    ASSERT_TRUE(upgrade(bundle, program, server.url("n.bin")));
    EXPECT_TRUE(manager()->isVerifiedUpgrade(program));
    // The file still begins with a program of the right version, so the added bytes are the only
    // difference.
    test_files::writeBytes(program.str(), upgrade_test::program(kRelease) + "payload");
    EXPECT_FALSE(manager()->isVerifiedUpgrade(program));
    EXPECT_FALSE(manager()->isVerifiedUpgrade(UString((root / "never-checked").string())));
}

TEST_F(SelfUpgrade, ANewAddressOfARecheckIsFollowedAndNoNewerReleaseIsNoUpgrade)
{
    server.put("new.bin", upgrade_test::program(kRelease), "rsa");
    announce(kRelease, server.url("new.bin"));
    LogCapture capture;
    UString bundle, program;
    // The caller passes the address from an earlier check, but the manifest now names new.bin.
    // Nothing is served as old.bin, so success depends on following the manifest.
    ASSERT_TRUE(upgrade(bundle, program, server.url("old.bin")));
    EXPECT_EQ(gets("new.bin"), 1);
    EXPECT_EQ(gets("old.bin"), 0);
    EXPECT_NE(capture.text().find("Orvex location is changed after the last version check,old: "
                                  + server.url("old.bin") + ", now " + server.url("new.bin")),
              std::string::npos);

    // The 1000.0 program from the first half still lies in the temp folder, yet it is not offered
    // once the manifest announces an older release.
    announce("0.1", server.url("new.bin"));
    LogCapture second;
    EXPECT_FALSE(upgrade(bundle, program, server.url("new.bin")));
    EXPECT_NE(second.text().find("Orvex is already the latest version"), std::string::npos);
}
