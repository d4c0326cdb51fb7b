/*
 * Checks which profile and entry of an app descriptor are picked for the running system, and what
 * command comes out of that choice. Most tests build an App from a fixture or an inline descriptor
 * and follow one chain: getProfile finds the first profile that fits, getExecuteInfo picks its
 * entry by the start flags, getArgsInfo gives that entry's arguments, and buildLaunchCommand joins
 * program and arguments. The resulting LaunchCommand can be read as one text or as a list of
 * arguments, and both forms are compared, up to placeholder values that contain quotes and blanks.
 */
#include "App.h"

#include "AppTestSupport.h"
#include "JavaArgsInfo.h"
#include "OSInfoImpl.h"
#include "UtilCommandLine.h"

#include <string>
#include <vector>

using app_test::appFromFixture;
using app_test::appFromText;
using app_test::CatalogueTest;
using app_test::strings;

namespace {

// The two fixtures add nothing to CatalogueTest; they just sort the tests into two suites by name.
class AppProfiles : public CatalogueTest {};
class AppLaunchCommand : public CatalogueTest {};

} // namespace

TEST_F(AppProfiles, TheRunningSystemIsUnixAndNotWindows)
{
    ASSERT_NE(osInfo, nullptr);
    // The empty fields of a pattern ask nothing, so the family alone decides here. The tests below
    // build on this answer: they expect "unix" conditions to fit and "windows" ones not to.
    EXPECT_TRUE(osInfo->matchOS(OSPattern {UString("unix"), UString(), UString(), UString()}));
    EXPECT_FALSE(osInfo->matchOS(OSPattern {UString("windows"), UString(), UString(), UString()}));
}

TEST_F(AppProfiles, TheProfileForThisSystemIsChosenFromEachFixture)
{
    const struct {
        const char* fixture;
        const char* main;    // of the chosen profile's first entry; null when none fits
    } cases[] = {
        {"java.esc", "com.example.ledger.Main"},    // the "windows" profile comes first and is passed over
        {"exe.esc", "/opt/tools/calc/bin/calc"},
        {"light.esc", "https://portal.example.test:8443/crm/index.html"},
        {"corbel.esc", "https://corbel.example.test/desk/"},    // a condition of arch alone asks nothing
        {"windows-only.esc", nullptr},
        {"codebase-only.esc", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fixture);
        uptr<App> app = appFromFixture(c.fixture);
        ProfileInfo* profile = app->getProfile();
        if (!c.main) {
            // When no profile fits, the questions that depend on one answer null or false. Even
            // the request to create arguments gives null, as there is no entry to hang them on.
            EXPECT_EQ(profile, nullptr);
            EXPECT_EQ(app->getExecuteInfo(0), nullptr);
            EXPECT_EQ(app->getArgsInfo(0, true), nullptr);
            EXPECT_EQ(app->buildLaunchCommand(0, UString(), UString(), -1), nullptr);
            EXPECT_FALSE(app->isWarmable());
            EXPECT_FALSE(app->isAutoWarm());
            continue;
        }
        ASSERT_NE(profile, nullptr);
        EXPECT_EQ(profile->executes.front()->main, c.main);
    }
}

TEST_F(AppProfiles, AnUnconditionalProfileWinsWhereverItStandsBeforeTheFittingOnes)
{
    // Profiles are tried in document order and the first that fits is taken; one without a
    // condition fits everywhere. So "any" beats a later "unix" that fits more closely, and loses
    // to an earlier one. In the last row version 0.0 does not match the running system, and the
    // search goes on to the next profile.
    const struct {
        const char* profiles;
        const char* chosen;
    } cases[] = {
        {R"(<profile><match><os family="windows"/></match><exe main="win"/></profile><profile><exe main="any"/></profile>)", "any"},
        {R"(<profile><exe main="any"/></profile><profile><match><os family="unix"/></match><exe main="unix"/></profile>)", "any"},
        {R"(<profile><match><os family="unix"/></match><exe main="unix"/></profile><profile><exe main="any"/></profile>)", "unix"},
        {R"(<profile><match><os family="unix" version="0.0"/></match><exe main="old"/></profile><profile><match><os family="unix"/></match><exe main="unix"/></profile>)", "unix"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.profiles);
        uptr<App> app = appFromText(std::string("<app><id>p</id><start>") + c.profiles + "</start></app>");
        ASSERT_NE(app->getProfile(), nullptr);
        EXPECT_EQ(app->getExecuteInfo(0)->main, c.chosen);
    }
}

TEST_F(AppProfiles, TheEntryFollowsTheWarmBitsOfTheStartFlags)
{
    // An entry with warmable="-1" counts as the normal one and warmable="1" as the warm one.
    uptr<App> twoEntries = appFromText(R"(<app><id>w</id><start><profile>
        <exe main="normal" warmable="-1"/><exe main="warm" warmable="1"/></profile></start></app>)");
    uptr<App> onlyWarm = appFromText(R"(<app><id>o</id><start><profile>
        <exe main="warm" warmable="1"/></profile></start></app>)");
    // Bits 2 and 4 each ask for the warm entry, and bit 1 has no say: 1 gives "normal", while 3,
    // which is 1 and 2 together, gives "warm". If the profile lacks the kind asked for, the entry
    // it has is used, so "onlyWarm" answers "warm" even to 0.
    const struct {
        int flags;
        const char* twoEntries;
        const char* onlyWarm;
    } cases[] = {
        {0, "normal", "warm"}, {1, "normal", "warm"}, {2, "warm", "warm"}, {4, "warm", "warm"}, {3, "warm", "warm"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        EXPECT_EQ(twoEntries->getExecuteInfo(c.flags)->main, c.twoEntries);
        EXPECT_EQ(onlyWarm->getExecuteInfo(c.flags)->main, c.onlyWarm);
    }
    EXPECT_TRUE(twoEntries->isWarmable());
    // Having a warm entry is not enough to be warmed automatically.
    EXPECT_FALSE(twoEntries->isAutoWarm());
}

TEST_F(AppProfiles, ArgumentsAreCreatedOnceOnRequestAndSavedWhenTheyHoldText)
{
    uptr<App> app = appFromFixture("exe.esc");
    // The chosen (first) profile's entry has arguments; an app without any gets them made.
    uptr<App> bare = appFromText(R"(<app><id>b</id><start><profile><exe main="/bin/b"/></profile></start></app>)");
    // With false the call just looks and creates nothing.
    EXPECT_EQ(bare->getArgsInfo(0, false), nullptr);
    ArgsInfo* made = bare->getArgsInfo(0, true);
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(made->commandLine.isEmpty());
    // The same object comes back each time, so text written through one pointer is seen by later
    // calls and by save.
    EXPECT_EQ(bare->getArgsInfo(0, true), made);
    EXPECT_EQ(bare->getArgsInfo(0, false), made);

    made->commandLine = "--saved";
    uptr<UXmlDocument> document = UXmlDocument::create();
    UXmlNode* root = document->getRoot(true, UString("app"));
    bare->save(root);
    // The arguments made on request are saved below the entry they belong to, as if the descriptor
    // had held them from the start.
    EXPECT_EQ(root->getChild(UString("start/profile/exe/args"))->getAttribute(UString("commandline")).toString(),
              "--saved");
    // The text from the fixture keeps its quotes; splitting it into arguments is left to the
    // launch command.
    EXPECT_EQ(app->getArgsInfo(0, false)->commandLine, "--mode \"scientific view\" --precision=12");
}

TEST_F(AppProfiles, AutoWarmAsksTheArgumentsOfTheChosenProfile)
{
    uptr<App> app = appFromText(R"(<app><id>a</id><start><profile><java main="M"/></profile></start></app>)");
    EXPECT_FALSE(app->isAutoWarm());
    auto record = std::make_unique<JavaArgsInfo>();
    record->warmMode = 2;
    // The entry owns its arguments, so the record is handed over and must be reached through the
    // app from here on.
    app->getExecuteInfo(0)->args = std::move(record);
    EXPECT_TRUE(app->isAutoWarm());
    // The cast holds because the record put in above is a JavaArgsInfo. Changing its mode changes
    // the next answer at once, so the answer is worked out anew at each call and not remembered.
    static_cast<JavaArgsInfo*>(app->getArgsInfo(0, false))->warmMode = 0;
    EXPECT_FALSE(app->isAutoWarm());
}

TEST_F(AppLaunchCommand, EachExecuteKindGivesItsCommandLineAndArguments)
{
    const UString apps = AppManager::getAppsPath();
    // An override replaces the descriptor's arguments, as "--lang=zh" does "--lang=en". Extra
    // arguments go behind them after one blank. For corbel.esc there are no arguments, so " x=1"
    // is joined to the program with a further blank and the text shows two; the argument list has
    // no empty item for it. Placeholders such as {username} stay as they are at this stage.
    const struct {
        const char* fixture;
        int flags;
        const char* argsOverride;
        const char* extraArgs;
        const char* kind;
        const char* commandLine;
        std::vector<std::string> argv;
    } cases[] = {
        {"java.esc", 0, "", "", "java",
         R"(com.example.ledger.Main -user {username} -server "books one")",
         {"com.example.ledger.Main", "-user", "{username}", "-server", "books one"}},
        {"java.esc", 2, "", "", "java", "com.example.ledger.Warm -warm", {"com.example.ledger.Warm", "-warm"}},
        {"java.esc", 0, "", " -Dpipe.name={pipe.name} ", "java",
         R"(com.example.ledger.Main -user {username} -server "books one"  -Dpipe.name={pipe.name} )",
         {"com.example.ledger.Main", "-user", "{username}", "-server", "books one", "-Dpipe.name={pipe.name}"}},
        {"light.esc", 0, "", "", "url", "https://portal.example.test:8443/crm/index.html --lang=en",
         {"https://portal.example.test:8443/crm/index.html", "--lang=en"}},
        {"light.esc", 0, "--lang=zh", "", "url", "https://portal.example.test:8443/crm/index.html --lang=zh",
         {"https://portal.example.test:8443/crm/index.html", "--lang=zh"}},
        {"exe.esc", 0, "", "", "exe", R"(/opt/tools/calc/bin/calc --mode "scientific view" --precision=12)",
         {"/opt/tools/calc/bin/calc", "--mode", "scientific view", "--precision=12"}},
        {"exe.esc", 0, "--basic", "--parentwindow=7", "exe", "/opt/tools/calc/bin/calc --basic --parentwindow=7",
         {"/opt/tools/calc/bin/calc", "--basic", "--parentwindow=7"}},
        {"corbel.esc", 0, "", "x=1", "url", "https://corbel.example.test/desk/  x=1",
         {"https://corbel.example.test/desk/", "x=1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.fixture) + " " + c.commandLine);
        uptr<App> app = appFromFixture(c.fixture);
        // With -1 as the last argument the command carries no port file, no tag and no warm mark,
        // and that includes the row whose flags pick the warm entry.
        uptr<LaunchCommand> command = app->buildLaunchCommand(c.flags, UString(c.argsOverride), UString(c.extraArgs), -1);
        ASSERT_TRUE(command);
        EXPECT_EQ(command->kind, c.kind);
        EXPECT_EQ(command->commandLine(), c.commandLine);
        EXPECT_EQ(strings(command->argv()), c.argv);
        // The working folder follows from the app's id, whatever kind of program is started.
        EXPECT_EQ(command->workDir, apps + "/" + app->getId());
        EXPECT_EQ(command->warmPortFile, "");
        EXPECT_EQ(command->entryTag, 0);
        EXPECT_FALSE(command->warmable);
    }
}

TEST_F(AppLaunchCommand, ExtraArgumentsAfterNoArgumentsBeginWithABlank)
{
    uptr<App> app = appFromText(R"(<app><id>b</id><start><profile><exe main="/bin/b"/></profile></start></app>)");
    // The blank before extra arguments is added even if nothing stands before them. Program,
    // joining blank and " --x" then give two blanks in the text, and splitting drops them both.
    uptr<LaunchCommand> command = app->buildLaunchCommand(0, UString(), UString("--x"), 1);
    EXPECT_EQ(command->arguments, " --x");
    EXPECT_EQ(command->commandLine(), "/bin/b  --x");
    EXPECT_EQ(strings(command->argv()), (std::vector<std::string> {"/bin/b", "--x"}));
}

TEST_F(AppLaunchCommand, AProgramWithABlankIsQuotedInTheCommandLineOnly)
{
    LaunchCommand command;
    // In the text form the blank would cut the path in two, so quotes are put round it. In the
    // list the path is an item of its own, and quotes there would become part of the file name.
    command.program = "/opt/My Tools/run";
    command.arguments = "-v";
    EXPECT_EQ(command.commandLine(), "\"/opt/My Tools/run\" -v");
    EXPECT_EQ(strings(command.argv()), (std::vector<std::string> {"/opt/My Tools/run", "-v"}));
}

TEST_F(AppLaunchCommand, PlaceholderValuesStayInsideTheirOwnArgument)
{
    uptr<App> app = appFromFixture("java.esc");
    uptr<LaunchCommand> command = app->buildLaunchCommand(0, UString(), UString(" -Dpipe.name={pipe.name} "), 1);
    // A user name that would break quoting, or smuggle arguments, if it were spliced as text.
    const LaunchCommand::Placeholders values = {
        {UString("{pipe.name}"), UString("UK_17")},
        {UString("{username}"), UString("O'Brien \" -server evil \\\" x")},
    };
    // Six items, as many as without values. The arguments are split first and the values put in
    // afterwards, so the quotes and blanks of the user name cannot end its argument or start
    // another.
    const std::vector<std::string> expected = {
        "com.example.ledger.Main", "-user", "O'Brien \" -server evil \\\" x", "-server", "books one",
        "-Dpipe.name=UK_17"};
    EXPECT_EQ(strings(command->argv(values)), expected);
    // Written back as one text, the arguments split into exactly the same list.
    const UString written = command->argumentsWith(values);
    // The text holds the arguments without the program, so the program is put in front by hand
    // before the lists are compared.
    std::vector<std::string> reread {"com.example.ledger.Main"};
    for (const std::string& part : strings(Util::splitCommandLine(written, false)))
        reread.push_back(part);
    EXPECT_EQ(reread, expected);
}
