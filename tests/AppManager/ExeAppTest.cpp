// Native programs as apps: the program of the launch command found in the app's
// folder, the fixed category, icon and window, and the descriptors that make one.
#include "ExeApp.h"

#include "AppTestSupport.h"
#include "CatalogueTestSupport.h"
#include "TestFiles.h"

#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

std::string exeDescriptor(const std::string& main, const std::string& category = "JAVA",
                          const std::string& openMode = "embed")
{
    return "<app><name>Calc</name><id>calc</id><category>" + category + "</category><openMode>" + openMode
        + "</openMode><start><profile><exe main=\"" + Util::escapeXml(UString(main)).str()
        + "\"><args commandline=\"-q\"/></exe></profile></start></app>";
}

class ExeAppTest : public app_test::WorkFolderTest {
protected:
    static uptr<ExeApp> exe(const std::string& text)
    {
        uptr<App> app = app_test::appFromText(text, "ExeApp");
        return uptr<ExeApp>(dynamic_cast<ExeApp*>(app.release()));
    }
};

} // namespace

TEST_F(ExeAppTest, ARelativeProgramFoundInTheAppsFolderBecomesItsPath)
{
    const fs::path folder = work / "apps/calc";
    test_files::writeBytes(folder / "calc", "#!/bin/sh\n");
    test_files::writeBytes(folder / "bin/tool", "#!/bin/sh\n");
    test_files::writeBytes(work / "apps/shared/run", "#!/bin/sh\n");
    fs::create_directories(folder / "data");
    const std::string apps = (work / "apps").string();
    const struct {
        std::string main;
        std::string program;
    } cases[] = {
        {"calc", apps + "/calc/calc"},
        {"./calc", apps + "/calc/calc"},
        {"bin/tool", apps + "/calc/bin/tool"},
        {"bin\\tool", apps + "/calc/bin/tool"},
        {"../shared/run", apps + "/shared/run"},
        // Nothing there, or a folder: the program stays as written (a name on the
        // search path, say).
        {"missing", "missing"},
        {"data", "data"},
        // An absolute program stays as it is, whether or not it exists.
        {apps + "/calc/calc", apps + "/calc/calc"},
        {"/opt/none/run", "/opt/none/run"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.main);
        uptr<ExeApp> app = exe(exeDescriptor(c.main));
        uptr<LaunchCommand> command = app->buildLaunchCommand(0, UString(), UString(), -1);
        ASSERT_NE(command, nullptr);
        EXPECT_EQ(command->program, c.program);
        EXPECT_EQ(command->workDir, apps + "/calc");
        EXPECT_EQ(command->arguments, "-q");
        EXPECT_EQ(command->kind, "exe");
    }
    // The caller's arguments and extra text go on as App's do.
    uptr<LaunchCommand> command = exe(exeDescriptor("calc"))->buildLaunchCommand(0, "-x", "--more", -1);
    ASSERT_NE(command, nullptr);
    EXPECT_EQ(command->arguments, "-x --more");
    // Without a start profile there is no command.
    EXPECT_EQ(exe("<app><id>calc</id></app>")->buildLaunchCommand(0, UString(), UString(), -1), nullptr);
}

TEST_F(ExeAppTest, CategoryIconAndWindowAreTheNativeProgramsWhateverTheDescriptorSays)
{
    for (const char* category : {"JAVA", "GREEN", "LIGHT", ""}) {
        SCOPED_TRACE(category);
        uptr<ExeApp> app = exe(exeDescriptor("calc", category, "embed"));
        EXPECT_EQ(app->getCategory(), "GREEN");
        EXPECT_EQ(app->getIconName(), "icon_green");
        EXPECT_EQ(app->getEmbedMode(), "disembed");
    }
}

TEST_F(ExeAppTest, TheCatalogueMakesANativeDescriptorAnExeApp)
{
    const fs::path descriptor = root / "calc/app.esc";
    test_files::writeBytes(descriptor, exeDescriptor("calc"));
    uptr<App> app = manager()->loadAppFromDescriptor(test_files::u(descriptor), false);
    ASSERT_NE(app, nullptr);
    EXPECT_EQ(app->getClass()->getName(), "ExeApp");
    EXPECT_EQ(app->getCategory(), "GREEN");
}
