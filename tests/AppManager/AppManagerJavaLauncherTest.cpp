// The launcher archive is placed once per process, so each case runs in a fresh
// process of its own (a re-run of this program through the death-test machinery).
#include "AppManager.h"

#include "AppContext.h"
#include "TestFiles.h"
#include "UResourceStore.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace {

namespace fs = std::filesystem;

// A work folder and a resource folder of this process; the resource "misc/g.jar" holds
// the bytes given, or is missing.
fs::path prepare(const char* launcherBytes)
{
    const fs::path root = test_files::sandboxFolder("launcher");
    const fs::path resources = root / "resources";
    fs::create_directories(resources / "misc");
    if (launcherBytes)
        test_files::writeBytes(resources / "misc/g.jar", launcherBytes);
    AppContext* context = AppContext::getInstance(true);
    context->setResourceStore(std::make_unique<UResourceStore>(test_files::u(resources)));
    context->setWorkPath(test_files::u(root / "work"));
    return root / "work";
}

// Ends the process with `code` when the check fails, telling why.
void check(bool ok, int code, const char* what)
{
    if (ok)
        return;
    std::fprintf(stderr, "failed: %s\n", what);
    std::exit(code);
}

void missingThenSameSize()
{
    const fs::path work = prepare(nullptr);
    check(AppManager::extractGJar().isEmpty(), 2, "a missing resource gives no path");
    check(!fs::exists(work / "share"), 3, "a missing resource creates nothing");

    test_files::writeBytes(work / "share/.l", "abcdef");
    test_files::writeBytes(work.parent_path() / "resources/misc/g.jar", "ABCDEF");
    check(AppManager::extractGJar() == (work / "share/.l").string(), 4, "the path of the placed archive");
    check(test_files::readBytes(work / "share/.l") == "abcdef", 5, "a file of the same size stays");
    std::exit(0);
}

void replacedThenKept()
{
    const fs::path work = prepare("new launcher");
    const fs::path placed = work / "share/.l";
    test_files::writeBytes(placed, "old");
    fs::permissions(placed, fs::perms::owner_read);
    check(AppManager::extractGJar() == placed.string(), 2, "the path of the placed archive");
    check(test_files::readBytes(placed) == "new launcher", 3, "a read-only file of another size is replaced");

    // Once placed, the archive is not looked at again.
    fs::remove(placed);
    check(AppManager::extractGJar() == placed.string(), 4, "the kept path");
    check(!fs::exists(placed), 5, "nothing written again");
    std::exit(0);
}

} // namespace

TEST(AppManagerJavaLauncher, AMissingResourcePlacesNothingAndAFileOfTheSameSizeStays)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(missingThenSameSize(), testing::ExitedWithCode(0), "");
}

TEST(AppManagerJavaLauncher, AFileOfAnotherSizeIsReplacedOnceAndThePathKept)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(replacedThenKept(), testing::ExitedWithCode(0), "");
}
