// The Java launcher archive and the uninstall clean-up. The archive is placed once per
// process, so each case of the archive runs in a fresh process of its own (a re-run of
// this program through the death-test machinery).
#include "AppManager.h"

#include "AppContext.h"
#include "CatalogueTestSupport.h"
#include "DesktopTestSupport.h"
#include "JavaTestSupport.h"
#include "TestFiles.h"
#include "UResourceStore.h"
#include "Utilities.h"
#include "WideText.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>

namespace {

namespace fs = std::filesystem;

// A work folder and a resource folder of this process; the resource "misc/g.jar" holds
// the bytes given, or is missing.
fs::path prepare(const char* launcherBytes, const std::string& workName = "work")
{
    const fs::path root = test_files::sandboxFolder("launcher");
    const fs::path resources = root / "resources";
    fs::create_directories(resources / "misc");
    // Just the pointer is passed on, so the bytes of a case must hold no zero byte. With null the
    // "misc" folder stays empty and the store has nothing to give for the resource.
    if (launcherBytes)
        test_files::writeBytes(resources / "misc/g.jar", launcherBytes);
    AppContext* context = AppContext::getInstance(true);
    // The store and the work path must both be in place before a case asks for the archive: one is
    // where it comes from, the other decides where it goes.
    context->setResourceStore(std::make_unique<UResourceStore>(test_files::u(resources)));
    context->setWorkPath(test_files::u(root / workName));
    return root / workName;
}

// Ends the process with `code` when the check fails, telling why.
void check(bool ok, int code, const char* what)
{
    // The waiting test accepts exit code 0 alone, so any other code fails the case, and the code
    // tells which check it was. Nothing after a failed check runs.
    if (ok)
        return;
    std::fprintf(stderr, "failed: %s\n", what);
    std::exit(code);
}

ino_t inodeOf(const fs::path& path)
{
    // Tells a file left alone from a new one put in its place, which would bring its own inode
    // number. 0 stands for a path that stat cannot read.
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 ? status.st_ino : 0;
}

// Nothing but the archive in the share folder: no temporary file stays behind.
bool onlyTheArchive(const fs::path& share)
{
    // The iterator leaves out "." and ".." but does list hidden names such as ".l". It throws when
    // the folder does not exist, so the cases call this after the extraction.
    for (const auto& entry : fs::directory_iterator(share))
        if (entry.path().filename() != ".l")
            return false;
    return true;
}

// Like every case here it must end in std::exit(0): a death test whose statement returns counts as
// failed, even if all checks passed.
void missingResource()
{
    const fs::path work = prepare(nullptr);
    for (int i = 0; i < 2; ++i)
        check(AppManager::extractGJar().isEmpty(), 2, "a missing resource gives no path, every time");
    check(!fs::exists(work / "share"), 3, "a missing resource creates nothing");
    std::exit(0);
}

void sameBytesStay()
{
    const fs::path work = prepare("launcher bytes");
    const fs::path placed = work / "share/.l";
    test_files::writeBytes(placed, "launcher bytes");
    // Has to be read before the extraction, as the number of the file put there by hand is what
    // the later one is compared with.
    const ino_t before = inodeOf(placed);
    check(AppManager::extractGJar() == placed.string(), 2, "the path of the placed archive");
    check(inodeOf(placed) == before, 3, "an archive of the same bytes is not written again");
    std::exit(0);
}

// Both contents are 6 bytes long, so comparing sizes cannot tell them apart. The case passes if
// the bytes themselves are compared, or if the file is written regardless.
void sameSizeOtherBytesReplaced()
{
    const fs::path work = prepare("ABCDEF");
    const fs::path placed = work / "share/.l";
    test_files::writeBytes(placed, "abcdef");
    check(AppManager::extractGJar() == placed.string(), 2, "the path of the placed archive");
    check(test_files::readBytes(placed) == "ABCDEF", 3, "a file of the same size but other bytes is replaced");
    check(onlyTheArchive(work / "share"), 4, "no temporary file stays");
    std::exit(0);
}

void readOnlyReplacedThenKept()
{
    const fs::path work = prepare("new launcher");
    const fs::path placed = work / "share/.l";
    test_files::writeBytes(placed, "old");
    // Replaces all permission bits, leaving 0400. The folder stays writable, so its owner can
    // still remove the file or rename another over it, though opening it for writing is refused to
    // an ordinary user. The sizes differ too: 3 bytes here against 12 in the resource.
    fs::permissions(placed, fs::perms::owner_read);
    check(AppManager::extractGJar() == placed.string(), 2, "the path of the placed archive");
    check(test_files::readBytes(placed) == "new launcher", 3, "a read-only file of another size is replaced");
    // Once placed, the archive is not looked at again.
    fs::remove(placed);
    // The file is gone by now, so this answer can come just from what the process kept from the
    // first call.
    check(AppManager::extractGJar() == placed.string(), 4, "the kept path");
    check(!fs::exists(placed), 5, "nothing written again");
    std::exit(0);
}

void foldersInTheWay()
{
    const fs::path work = prepare("launcher");
    const fs::path placed = work / "share/.l";
    // A file can be neither written nor renamed over a folder, so the empty one has to be removed
    // before the archive can take its name.
    fs::create_directories(placed);
    check(AppManager::extractGJar() == placed.string(), 2, "an empty folder gives way to the archive");
    check(test_files::readBytes(placed) == "launcher", 3, "the archive is in its place");
    std::exit(0);
}

void fullFolderStays()
{
    const fs::path work = prepare("launcher");
    const fs::path placed = work / "share/.l";
    // Makes ".l" a folder that holds a file. Compare the empty folder above: there the archive
    // takes the place, here the path is returned although no archive stands at it. A non-empty
    // result therefore does not prove that the archive was placed.
    test_files::writeBytes(placed / "inside", "kept");
    check(AppManager::extractGJar() == placed.string(), 2, "something is at the path");
    check(test_files::readBytes(placed / "inside") == "kept", 3, "a folder with content stays");
    check(onlyTheArchive(work / "share"), 4, "no temporary file stays");
    std::exit(0);
}

void blankInTheWorkPath()
{
    const fs::path work = prepare("launcher", "work folder");
    // The path comes back with its blank, neither quoted nor escaped, so a caller that builds a
    // command line from it must quote it.
    check(AppManager::extractGJar() == (work / "share/.l").string(), 2, "the path itself is its short form here");
    std::exit(0);
}

void twoThreadsAtOnce()
{
    // 1 << 20 is 1048576 bytes, which gives the two calls more time to overlap than a few bytes
    // would. With no zero byte among them, c_str() carries the whole text into prepare.
    const std::string bytes(1 << 20, 'j');
    const fs::path work = prepare(bytes.c_str());
    UString first, second;
    std::thread a([&first] { first = AppManager::extractGJar(); });
    std::thread b([&second] { second = AppManager::extractGJar(); });
    // Each string is written by one thread and read here after both joins, so the strings need no
    // lock.
    a.join();
    b.join();
    check(first == (work / "share/.l").string(), 2, "the first caller's path");
    check(second == first, 3, "both callers get the same path");
    check(test_files::readBytes(work / "share/.l") == bytes, 4, "the whole archive");
    check(onlyTheArchive(work / "share"), 5, "no temporary file stays");
    std::exit(0);
}

void postedAtStartUp()
{
    const fs::path work = prepare("launcher");
    AppManager::instance()->asyncExtractGJar();
    // The call above may return before the archive is there, so the content is polled. A file that
    // is not complete yet fails the comparison and is looked at again.
    check(eventually([&] { return test_files::readBytes(work / "share/.l") == "launcher"; }), 2,
          "the posted extraction placed the archive");
    std::exit(0);
}

// The archive of the program's own resources: our launcher class, which starts the
// starter class it is given with the rest of the arguments on the machine's runtime.
void programsOwnArchive()
{
    const java_test::StandIns& jars = java_test::standIns();
    const fs::path root = test_files::sandboxFolder("own-launcher");
    AppContext* context = AppContext::getInstance(true);
    context->setResourceStore(UResourceStore::createFromResource(UResourceStore::MainArchiveId));
    context->setWorkPath(test_files::u(root / "work"));
    const UString placed = AppManager::extractGJar();
    check(!placed.isEmpty(), 2, "the program carries the archive");
    const std::string out = (root / "started").string();
    // The single quotes keep blanks in the paths together for the shell. The class path needs both
    // jars: the placed archive for the launcher class and the client jar for the starter class it
    // is to load.
    const std::string java = "java -Dstandin.out='" + out + "' -cp '" + placed.str() + ":" + jars.clientJar.string()
        + "' org.rovovur.launcher.Launcher";
    check(std::system((java + " kirra.starter.test.JStarter first 'second arg'").c_str()) == 0, 3,
          "the client starts through the launcher");
    // The values are kept in the order of the record, so the comparison also checks the order of
    // the arguments. The shell's quotes make "second arg" one argument, not two.
    std::vector<std::string> args;
    for (const auto& [key, value] : java_test::readRecord(out + ".JStarter"))
        if (key == "arg")
            args.push_back(value);
    check(args == std::vector<std::string> {"first", "second arg"}, 4, "the client gets the rest of the arguments");
    // std::system gives a wait status, not the exit code: on Linux an exit with 2 arrives as 512,
    // hence the macros. A plain comparison does for success, where both are 0.
    const int none = std::system((java + " 2>/dev/null").c_str());
    check(WIFEXITED(none) && WEXITSTATUS(none) == 2, 5, "without a starter class the launcher ends with 2");
    // The java command itself also ends with 1 when it cannot load its main class. The successful
    // start above has already shown that the launcher class is found, so the 1 here concerns the
    // starter class.
    const int missing = std::system((java + " no.such.Starter 2>/dev/null").c_str());
    check(WIFEXITED(missing) && WEXITSTATUS(missing) == 1, 6, "an unknown starter class ends with 1");
    std::exit(0);
}

} // namespace

TEST(AppManagerJavaLauncher, EachCaseOfPlacingTheArchive)
{
    // In this style the child starts the program afresh and runs this test up to its own death
    // statement, instead of being a bare fork. So no threads or kept paths of the parent reach a
    // case.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const struct {
        const char* name;
        void (*run)();
    } cases[] = {
        {"a missing resource places nothing", missingResource},
        {"an archive of the same bytes stays", sameBytesStay},
        {"a file of the same size with other bytes is replaced", sameSizeOtherBytesReplaced},
        {"a read-only file is replaced, then the path is kept", readOnlyReplacedThenKept},
        {"an empty folder gives way", foldersInTheWay},
        {"a folder with content stays", fullFolderStays},
        {"a blank in the work path", blankInTheWorkPath},
        {"two threads at once", twoThreadsAtOnce},
        {"posted at start-up", postedAtStartUp},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The empty pattern matches whatever the case writes to stderr. A case killed by a signal
        // fails as well, since it has no exit code.
        EXPECT_EXIT(c.run(), testing::ExitedWithCode(0), "");
    }
}

TEST(AppManagerJavaLauncher, TheProgramsOwnArchiveStartsTheStarterClassItIsGiven)
{
    // Set again here because GoogleTest restores its flags after each test.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(programsOwnArchive(), testing::ExitedWithCode(0), "");
}

// --- Uninstall clean-up ---

namespace {

// A desktop of its own with a local peer in place of the usage server. The manager is released at
// both ends, so that none is carried from one test's settings into another's.
class UninstallCleanUp : public desktop_test::DesktopTest {
protected:
    void SetUp() override
    {
        DesktopTest::SetUp();
        AppManager::release();
        ASSERT_TRUE(peer.ok());
        ServerInvoker::getInstance()->setCloudUrl(UString(peer.base("primary")));
        peer.answer(catalogue_test::kUsagePath, catalogue_test::kUsageAccepted);
        desktop = wideToUtf8(Utilities::getDesktopPath());
        // Deletes whatever the program takes for the desktop, so DesktopTest::SetUp must have run
        // before the path is asked for.
        fs::remove_all(desktop);
        fs::create_directories(desktop);
    }
    void TearDown() override
    {
        AppManager::release();
        DesktopTest::TearDown();
    }

    // The desktop entries the store made for the scheme and the descriptor files, and
    // the auto-start entries.
    std::vector<std::string> desktopForms()
    {
        std::vector<std::string> found;
        for (const fs::path& folder : {data / "applications", config / "autostart"}) {
            // A folder that was not created counts as holding no entries; the iterator would throw
            // on it.
            if (!fs::is_directory(folder))
                continue;
            for (const auto& entry : fs::directory_iterator(folder))
                if (entry.is_regular_file())
                    found.push_back(entry.path().filename().string());
        }
        // The order in which a folder is listed is unspecified, so names are sorted before they
        // are compared.
        std::sort(found.begin(), found.end());
        return found;
    }

    ServiceTestPeer peer;
    fs::path desktop;
};

} // namespace

TEST_F(UninstallCleanUp, EverythingTheProgramSetUpGoesButOtherProgramsShortcutsStay)
{
    const fs::path work = root / "work";
    // Both rounds share one SetUp, and the order matters: the second finds what the first clean-up
    // left, the two foreign entries, and none of the program's own.
    for (const bool registered : {true, false}) {
        SCOPED_TRACE(registered ? "after a full set-up" : "on a machine where nothing was set up");
        if (registered) {
            ASSERT_TRUE(MPUtil::setAutoStart(true));
            ASSERT_TRUE(MPUtil::registerUrlProtocol(UString("orvex")));
            ASSERT_TRUE(MPUtil::registerFileAssociation(UString(".esc")));
            ASSERT_TRUE(MPUtil::registerFileAssociation(UString(".escr")));
            ASSERT_TRUE(MPUtil::createStartMenuShortcuts());
            // Without this the empty list expected after the clean-up would also hold if the
            // set-up had made no entries at all.
            ASSERT_FALSE(desktopForms().empty());
            for (const char* user : {"alice", "bob"})
                ASSERT_TRUE(MPUtil::createShortcut(UString((work / "users" / user / "apps/a/orvex-launcher").string()),
                                                   UString("a /login"), UString(std::string("{DESKTOPDIRECTORY}/") + user),
                                                   UString(), UString((work / "users" / user / "apps/a").string())));
            // The third launcher lies directly under the work folder's "apps", not under
            // "users/<name>/apps", so the clean-up has to cover both layouts.
            ASSERT_TRUE(MPUtil::createShortcut(UString((work / "apps/b/orvex-launcher").string()), UString("b"),
                                               UString("{DESKTOPDIRECTORY}/anonymous"), UString(),
                                               UString((work / "apps/b").string())));
        }
        // Ours, to another program; and another program's entry of a launcher.
        ASSERT_TRUE(MPUtil::createShortcut(UString("/usr/bin/editor"), UString(), UString("{DESKTOPDIRECTORY}/Editor"),
                                           UString(), UString("/tmp")));
        // Each of the two entries lacks one trait of those that go: Editor was made by
        // createShortcut but starts a program outside the work folder, while Foreign points into
        // the work folder but was not made by createShortcut. The temporary stream closes at the
        // end of the statement, so the file is complete before the clean-up reads it.
        std::ofstream(desktop / "Foreign.desktop") << "[Desktop Entry]\nType=Application\nName=Foreign\nExec="
                                                   << work.string() << "/apps/f/orvex-launcher\nPath=" << work.string()
                                                   << "/apps/f\n";

        AppManager::instance()->cleanUpOnUninstall();

        EXPECT_FALSE(MPUtil::isAutoStart());
        for (const char* key : {"Software\\Classes\\orvex", "Software\\Classes\\.esc", "Software\\Classes\\.escr"})
            EXPECT_FALSE(registry().keyExists(HKEY_CURRENT_USER, key)) << key;
        EXPECT_EQ(desktopForms(), std::vector<std::string> {});
        // Needs its own check, because desktopForms lists regular files and passes over folders.
        EXPECT_FALSE(fs::exists(data / "applications/Orvex"));
        std::vector<std::string> left;
        for (const auto& entry : fs::directory_iterator(desktop))
            left.push_back(entry.path().filename().string());
        std::sort(left.begin(), left.end());
        EXPECT_EQ(left, (std::vector<std::string> {"Editor.desktop", "Foreign.desktop"}));
        EXPECT_TRUE(AppManager::getInstance()->uploadUsageRecords());
        // The comma after the 3 keeps a number such as 30 from matching, and the brace asks for
        // the type as the first field of its record.
        EXPECT_NE(peer.lastRequest(catalogue_test::kUsagePath).body.find("{\"operationType\":3,"), std::string::npos);
    }
}
