// The main controller's shell commands in-process, without a main window: the
// update results as users are told and asked (the platform boxes answered by a
// script), the language switch, the exit's refusals and question, the removed
// apps' list file, the keep-alive interval and the self-upgrade's hand-over.
#include "App.h"
#include "AppContext.h"
#include "AppManager.h"
#include "BaseUI.h"
#include "MainController.h"
#include "PlatformTestPeer.h"
#include "ScriptedBoxBackend.h"
#include "ServerInvoker.h"
#include "UITestSupport.h"
#include "ULocalization.h"
#include "TestFiles.h"
#include "UResourceStore.h"
#include "UtilText.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Opens in binary mode so that line ends and NUL bytes come back as they are, since the list tests
// compare whole contents. A file that cannot be opened gives an empty string, not an error.
std::string readText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Every test gets its own controller, but AppContext and AppManager are process-wide. Whatever a
// test changes there stays for the next one unless SetUp sets it again, TearDown resets it or the
// test puts it back.
class ShellCommandsTest : public testing::Test {
protected:
    void SetUp() override
    {
        ui_test::useShippedTheme();
        AppContext* context = AppContext::getInstance(true);
        // Built once and kept for the whole run, because the localization is handed only the raw
        // pointer. A store owned by the fixture would be gone while the shared context still
        // pointed at it.
        static std::unique_ptr<UResourceStore> store = UResourceStore::createFromResource(UResourceStore::MainArchiveId);
        context->getLocalization()->setStore(store.get());
        context->getLocalization()->setLanguage("English");
        controller = std::make_unique<MainController>();
        // Records an event as its bare name, or as name=value when it carries a text or an
        // integer. An empty text still leaves the sign, so "checkOrvex_OK=" means that an empty
        // version was reported, while "checkAll_OK" came without a text or number.
        controller->setEventHandler([this](UController*, const UString& name, const UValue& value) {
            std::string seen = name.str();
            if (value.kind() == UValue::String)
                seen += "=" + value.toString().str();
            else if (value.kind() == UValue::Int)
                seen += "=" + std::to_string(value.toInt());
            events.push_back(seen);
            return 1;
        });
    }
    void TearDown() override
    {
        // The handler holds a pointer to this fixture and writes into events, so the controller
        // goes first, while both still exist.
        controller.reset();
        AppManager::getInstance()->checkingClient = false;
        AppManager::getInstance()->checkingApps = false;
        // exitApplication leaves this flag set, and the manager outlives the test. Without the
        // reset the next test would begin with a manager that is already exiting.
        AppManager::getInstance()->exiting = false;
    }

    // The texts of the boxes shown since the last call, with their kinds.
    std::vector<std::string> takeBoxes()
    {
        // The recorded text goes through the translation again, so the expected strings depend on
        // the English set in SetUp. An information box becomes its kind number, a colon and the
        // English sentence, the same form that box() builds.
        std::vector<std::string> out;
        for (const auto& call : boxes->messages)
            out.push_back(std::to_string(call.kind) + ":" + ULocalization::tr(call.text).str());
        boxes->messages.clear();
        return out;
    }

    ui_test::ScopedScriptedBoxes boxes;
    std::unique_ptr<MainController> controller;
    std::vector<std::string> events;
};

// Lets a table row give its event data as one expression. A key that a row leaves out is absent
// from the bag, which is how "nothing found" is expressed: no latestVer, or no updatedApps.
UBag record(std::map<std::string, UValue> values)
{
    UBag bag;
    for (auto& [key, value] : values)
        bag[UString(key)] = value;
    return bag;
}

constexpr int information = BaseUI::BoxInformation;
constexpr int question = BaseUI::BoxQuestion;

std::string box(int kind, const std::string& text)
{
    return std::to_string(kind) + ":" + text;
}

} // namespace

TEST_F(ShellCommandsTest, UpdateResultsTellAskAndKeepWhatWasFound)
{
    const std::string newVersion = "Orvex has a new version: 9.1. Do you want to update now?";
    // A row holds the pending state before the event, the event itself and then the state, boxes
    // and events expected after it. The rows do not build on each other, because the loop sets the
    // starting state anew.
    const struct {
        const char* name;
        int eventId;
        UBag result;
        // Pending state before.
        const char* versionBefore;
        int updatesBefore;
        // After.
        std::vector<std::string> boxes;
        const char* version;
        int updates;
        std::vector<std::string> events;
    } cases[] = {
        {"a user's program check finds 9.1",
         1,
         record({{"prompt", UValue(2)}, {"latestVer", UValue("9.1")}, {"downloadUrl", UValue("https://h/o")},
                 {"newBundle", UValue("/b")}, {"newExe", UValue("/e")}}),
         "", 0, {box(question, newVersion)}, "9.1", 0, {"checkOrvex_OK=9.1"}},
        {"a timed program check finds the version it knew", 1,
         record({{"prompt", UValue(3)}, {"latestVer", UValue("9.1")}}), "9.1", 0, {}, "9.1", 0,
         {"checkOrvex_OK=9.1"}},
        {"a timed program check finds a first version", 1,
         record({{"prompt", UValue(3)}, {"latestVer", UValue("9.1")}}), "", 0, {box(question, newVersion)}, "9.1", 0,
         {"checkOrvex_OK=9.1"}},
        {"a user's program check finds nothing", 1, record({{"prompt", UValue(2)}}), "8.0", 0,
         {box(information, "Orvex is the latest version, no need to update.")}, "", 0, {"checkOrvex_OK="}},
        // The removal of the waiting box shows nothing.
        {"a timed program check finds nothing", 1, record({{"prompt", UValue(3)}}), "8.0", 0, {}, "", 0,
         {"checkOrvex_OK="}},
        {"a user's apps check with nothing to update", 3, record({{"prompt", UValue(2)}, {"updatedApps", UValue(2)}}),
         "", 0, {box(information, "All apps are the latest version, no need to update.")}, "", 0,
         {"checkApps_OK=2"}},
        {"a timed apps check with nothing to update", 3, record({{"prompt", UValue(3)}, {"updatedApps", UValue(0)}}),
         "", 4, {}, "", 0, {"checkApps_OK=0"}},
        {"a combined check with nothing", 4, record({{"prompt", UValue(2)}}), "8.0", 3,
         {box(information, "Orvex and all apps are the latest version, no need to update.")}, "", 0,
         {"checkAll_OK"}},
        {"a combined check with 5 app updates", 4, record({{"prompt", UValue(2)}, {"updatedApps", UValue(5)}}), "", 0,
         {box(question, "Total 5 apps have new version. Do you want to update all now?")}, "", 5,
         {"checkAll_OK", "open"}},
        {"a timed combined check with the updates it knew", 4,
         record({{"prompt", UValue(3)}, {"updatedApps", UValue(5)}}), "", 5, {}, "", 5, {"checkAll_OK"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        controller->pendingVersion = UString(c.versionBefore);
        // The address and both paths get the same text as the version. In the rows that start from
        // "8.0" and find nothing, the checks at the end of the loop therefore prove that these
        // values were really emptied and were not blank from the start.
        controller->pendingUrl = controller->pendingBundle = controller->pendingExe = UString(c.versionBefore);
        controller->pendingAppUpdates = c.updatesBefore;
        // Set as if a check were running, so that the expectation for event 1 shows the result
        // itself ending that state.
        controller->checkingProgram = true;
        events.clear();
        boxes->messages.clear();
        // Every question is answered No: nothing starts.
        boxes->answers.assign(4, BaseUI::BoxNo);
        // The outcome is read directly after this call, with no event loop run in between, so
        // boxes, state and events must all be produced before it returns.
        controller->dispatchAppEvent(c.eventId, c.result);
        EXPECT_EQ(takeBoxes(), c.boxes);
        EXPECT_EQ(controller->pendingVersion, UString(c.version));
        // Answering No does not discard the finding. After 5 updates are offered and declined the
        // count is still 5, and that is what keeps a later timed check with the same 5 quiet.
        EXPECT_EQ(controller->pendingAppUpdates, c.updates);
        EXPECT_EQ(events, c.events);
        if (c.eventId == 1) {
            EXPECT_FALSE(controller->checkingProgram);
        }
        // True for an empty expected version, whose first character is the terminator. Finding
        // nothing must also drop the stored address and program path, or they would outlive the
        // version they belong to.
        if (*c.version == 0) {
            EXPECT_EQ(controller->pendingUrl, UString());
            EXPECT_EQ(controller->pendingExe, UString());
        }
    }
}

// Running checks are imitated by setting flags, so the refusals can be tested without timing. The
// manager's flag and the controller's own flag are tried one after the other, and either is enough
// for a refusal with -1 and the waiting text.
TEST_F(ShellCommandsTest, ASecondProgramCheckWhileOneRunsIsRefused)
{
    // The first press starts a check (against no service: it ends with
    // nothing found), the second meets it running.
    AppManager::getInstance()->checkingClient = true;
    EXPECT_EQ(controller->checkProgramUpdate(), -1);
    AppManager::getInstance()->checkingClient = false;
    controller->checkingProgram = true;
    EXPECT_EQ(controller->execAction(UString("OrvexVer")), -1);
    EXPECT_EQ(takeBoxes(), (std::vector<std::string> {box(information, "Checking, please wait ..."),
                                                      box(information, "Checking, please wait ...")}));
    // A refused press must leave the home view alone, so no event may have been sent.
    EXPECT_TRUE(events.empty());
    controller->checkingProgram = false;
    AppManager::getInstance()->checkingApps = true;
    AppManager::getInstance()->checkingClient = true;
    // Both manager flags are up for the combined check. Below, the client flag is lowered first,
    // so that the apps flag alone has to refuse the apps check.
    EXPECT_EQ(controller->checkAll(), -1);
    AppManager::getInstance()->checkingClient = false;
    EXPECT_EQ(controller->checkAppUpdates(), -1);
    // One box for each of the two refusals. Only their number matters here, as the text was
    // compared above.
    EXPECT_EQ(takeBoxes().size(), 2u);
}

TEST_F(ShellCommandsTest, KnownUpdatesAreAskedAboutAsTheyStandNow)
{
    // Three were reported; the apps were updated meanwhile.
    controller->pendingAppUpdates = 3;
    // The remembered 3 is not trusted. The call looks at the apps as they are, finds nothing to
    // update, sets the count to 0 and tells the user so, yet it still returns 1 and opens the
    // page.
    EXPECT_EQ(controller->checkAppUpdates(), 1);
    EXPECT_EQ(controller->pendingAppUpdates, 0);
    EXPECT_EQ(takeBoxes(), std::vector<std::string> {box(information, "All apps are the latest version, no need to update.")});
    EXPECT_EQ(events, std::vector<std::string> {"open"});
}

TEST_F(ShellCommandsTest, AFailedDownloadForgetsTheVersionSoTheNextCheckRunsAgain)
{
    controller->pendingVersion = UString("9.1");
    controller->pendingUrl = UString("https://h/o");
    controller->pendingBundle = UString("/b");
    controller->pendingExe = UString("/e");
    // Reports a failed download. Version and address are cleared, so a later timed check that
    // finds 9.1 again counts it as new and asks, where a kept "9.1" would have silenced it.
    controller->onUpgradeDownloaded(false, UString(), UString());
    EXPECT_EQ(controller->pendingVersion, UString());
    EXPECT_EQ(controller->pendingUrl, UString());
    // The program path survives a failed download, unlike after a check that finds nothing, where
    // it is emptied as well.
    EXPECT_EQ(controller->pendingExe, UString("/e"));
    EXPECT_EQ(takeBoxes(), std::vector<std::string> {box(BaseUI::BoxError, "Orvex download and update failed.")});
    // The upgrade page asks through the action map: with nothing downloaded and
    // no address, the download fails at once.
    EXPECT_EQ(controller->execAction(UString("startSelfUpgrade")), 1);
    // Drops whatever the action showed, so that the empty result expected below speaks only for
    // the next call.
    boxes->messages.clear();
    // A download that names no program ends without a word.
    controller->onUpgradeDownloaded(true, UString(), UString("/no/such/program"));
    EXPECT_TRUE(takeBoxes().empty());
    // No hand-over has begun: the controller is still in the state it had when the test started.
    EXPECT_EQ(controller->runningState, MainController::Starting);
}

TEST_F(ShellCommandsTest, TheHandOverNamesTheRunningProgramQuotedOnlyWithABlank)
{
    // The path follows "/d " and is quoted only if it contains a blank. Unquoted, "/home/a
    // b/orvex" would fall apart into two arguments, "/home/a" and "b/orvex".
    EXPECT_EQ(MainController::handOverArguments(UString("/opt/orvex/orvex")), UString("/d /opt/orvex/orvex"));
    EXPECT_EQ(MainController::handOverArguments(UString("/home/a b/orvex")), UString("/d \"/home/a b/orvex\""));
}

TEST_F(ShellCommandsTest, AProgramNoCheckVouchesForIsNeverStarted)
{
    // A file that no download checked: the program stays open and says so.
    const fs::path program = fs::path(std::getenv("ORVEX_TEST_SANDBOX")) / "unchecked-orvex";
    // If it ran, the script would create a file beside itself with ".started" added to its name,
    // which is the trace looked for at the end. The temporary stream closes with this statement,
    // so the content is complete before the upgrade begins.
    std::ofstream(program) << "#!/bin/sh\ntouch \"$0.started\"\n";
    // Makes the script executable, so a refusal cannot be put down to a missing permission.
    fs::permissions(program, fs::perms::owner_all);
    // Both pending paths name an existing file. The failure expected below therefore does not come
    // from a file that could not be found.
    controller->pendingBundle = UString(program.string());
    controller->pendingExe = UString(program.string());
    controller->startSelfUpgrade();
    // The order counts: the waiting box is shown before the attempt and the error replaces no part
    // of it, so both are recorded.
    EXPECT_EQ(takeBoxes(), (std::vector<std::string> {box(BaseUI::BoxWait, "Orvex download and updating ..."),
                                                      box(BaseUI::BoxError, "Orvex download and update failed.")}));
    EXPECT_EQ(controller->runningState, MainController::Starting);
    EXPECT_FALSE(AppManager::getInstance()->exiting);
    EXPECT_FALSE(fs::exists(program.string() + ".started"));
}

TEST_F(ShellCommandsTest, TheLanguageCyclesAndOnlyARealSwitchIsAnnounced)
{
    // The cycle runs zh-Hans, zh-Hant, English and back to zh-Hans. An empty setting is treated
    // like zh-Hans and so moves on to zh-Hant, while an unknown one such as "ja" enters the cycle
    // at zh-Hans.
    const struct {
        const char* stored;
        const char* next;
    } cycle[] = {{"zh-Hans", "zh-Hant"}, {"", "zh-Hant"}, {"zh-Hant", "English"}, {"English", "zh-Hans"}, {"ja", "zh-Hans"}};
    for (const auto& c : cycle)
        EXPECT_EQ(MainController::nextLanguage(UString(c.stored)), UString(c.next)) << c.stored;

    AppContext* context = AppContext::getInstance(true);
    const struct {
        const char* name;
        const char* stored;    // the user's "Language" afterwards
        const char* current;   // the localization's language afterwards
        std::vector<std::string> events;
    } cases[] = {
        {"English", "English", "English", {}},
        {"zh-Hant", "zh-Hant", "zh-Hant", {"changeLang", "setLanguage_OK"}},
        {"ja", "zh-Hant", "zh-Hant", {}},
        {"English", "English", "English", {"changeLang", "setLanguage_OK"}},
    };
    // These rows do build on each other. SetUp left English active, so the first is no switch and
    // sends nothing. The second changes to zh-Hant, "ja" is ignored and leaves zh-Hant stored and
    // active, and the last switches back with both events.
    for (const auto& c : cases) {
        events.clear();
        controller->setLanguage(UString(c.name));
        EXPECT_EQ(events, c.events) << c.name;
        EXPECT_EQ(context->getUserSetting(UString("Language"), getUserFolderName()).toString(), UString(c.stored));
        EXPECT_EQ(context->getLocalization()->getLanguage(), UString(c.current));
    }
    // The action follows the stored setting.
    events.clear();
    // The last row stored English, so the action has to move on to zh-Hans.
    EXPECT_EQ(controller->execAction(UString("changeLanguage")), 1);
    EXPECT_EQ(context->getLocalization()->getLanguage(), UString("zh-Hans"));
    // The setting and the language belong to the shared context, so the test puts English back for
    // whatever runs after it.
    controller->setLanguage(UString("English"));
}

TEST_F(ShellCommandsTest, TheTokenIntervalNeverFallsBelowItsFloor)
{
    // The rows fit this rule: take 1'000'000 off the expiry, multiply by 1000 and never go below
    // 1'000'000'000. 7'200'000 gives 6'200'000 and then 6'200'000'000, which needs 64 bits.
    // 1'500'000 gives 500'000'000 and is raised to the floor. For 3600, 0 and -5 the difference is
    // negative and must not reach the unsigned result as a huge number.
    const struct {
        int32_t expires;
        uint64_t interval;
    } cases[] = {
        {3600, 1'000'000'000ull},
        {1'500'000, 1'000'000'000ull},
        {7'200'000, 6'200'000'000ull},
        {0, 1'000'000'000ull},
        {-5, 1'000'000'000ull},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MainController::tokenIntervalFor(c.expires), c.interval) << c.expires;
}

TEST_F(ShellCommandsTest, ExitIsRefusedWhileAnAppStartsOrIsBusyElseAsked)
{
    // Claims to be starting without launching anything, so the refusal can be tested with no real
    // program.
    class Starting : public App {
    public:
        bool isStarting() override { return true; }
    };
    // A starting app refuses the exit unless it is internal, and the status 0x800 refuses it with
    // the busy text. The third row is both starting and internal and still gets to the question,
    // just as the idle app does.
    const struct {
        const char* name;
        bool internal;
        bool starting;
        int status;
        std::vector<std::string> boxes;
    } cases[] = {
        {"an app starts", false, true, 0,
         {box(BaseUI::BoxError, "One or more apps are running, please close all running apps to exit.")}},
        {"an app is updated", false, false, 0x800, {box(BaseUI::BoxError, "Orvex is busy...")}},
        {"an internal app starts", true, true, 0x100,
         {box(question, "Orvex can improve efficiency of apps if keep running in background. Are you sure to exit?")}},
        {"an idle app", false, false, 0x1,
         {box(question, "Orvex can improve efficiency of apps if keep running in background. Are you sure to exit?")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        uptr<App> app = c.starting ? std::make_unique<Starting>() : std::make_unique<App>();
        app->setId(UString("exit-test-app"));
        app->setInternal(c.internal);
        app->setStatus(c.status);
        // Stops the test on failure. Without the app in the manager, the rows that expect a
        // refusal would be measuring an exit with nothing in its way.
        ASSERT_TRUE(AppManager::getInstance()->addApp(app, true));
        // Only the rows that ask use up this answer. Assigning instead of appending keeps an
        // unused No from piling up for the next row.
        boxes->answers.assign(1, BaseUI::BoxNo);
        // The return value is 1 for a refusal as well as for a declined question, so only the box
        // tells the two apart.
        EXPECT_EQ(controller->quit(), 1);
        EXPECT_EQ(takeBoxes(), c.boxes);
        EXPECT_EQ(controller->runningState, MainController::Starting) << "a No keeps the program";
        // The next row adds an app under the same id, so this one has to be gone by then.
        AppManager::getInstance()->removeApp(UString("exit-test-app"));
    }
}

TEST_F(ShellCommandsTest, TheRemovedAppsListKeepsTheLatestFirstOnceAndItsLines)
{
    const fs::path file = fs::path(removedAppsPath().str());
    EXPECT_EQ(file.filename(), "app_rm") << "nobody is signed in";
    // Removing a file that does not exist is no error, so the test can start from either state.
    // The check after it shows that a missing list means nothing was removed.
    fs::remove(file);
    EXPECT_FALSE(controller->isRemovedApp(UString("http://h.example/a/app.esc")));
    // An added entry goes to the front and its older copy disappears: "b\na" plus "a" becomes
    // "a\nb". Other lines stay, including empty ones, so "x\n\nz" plus "z" gives "z\nx\n". Adding
    // an empty entry changes nothing.
    const struct {
        const char* before;    // null: no file
        const char* added;
        const char* after;
    } cases[] = {
        {nullptr, "a", "a"},
        {"a", "b", "b\na"},
        {"b\na", "a", "a\nb"},
        {"x\n", "y", "y\nx\n"},
        {"x\n\nz", "z", "z\nx\n"},
        {"x", "", "x"},
    };
    for (const auto& c : cases) {
        fs::remove(file);
        if (c.before)
            std::ofstream(file, std::ios::binary) << c.before;
        addToRemovedApps(UString(c.added));
        EXPECT_EQ(readText(file), c.after) << (c.before ? c.before : "(none)") << " + " << c.added;
    }
    // Four lines: a plain id, an empty line, a descriptor address and a folder address with a
    // closing slash. The empty line is there to show that an empty address still does not count as
    // removed.
    std::ofstream(file, std::ios::binary) << "x\n\nhttp://h.example/apps/crm/app.esc\nhttps://s.example/b/";
    const struct {
        const char* address;
        bool removed;
    } checks[] = {
        {"x", true},
        {"", false},
        {"X", false},
        {"http://h.example/apps/crm/app.esc", true},
        {"http://H.example:80/apps/crm", true},
        {"http://h.example/apps/crm/client.esc", true},
        {"http://h.example:8080/apps/crm", false},
        {"https://h.example/apps/crm", false},
        {"https://s.example:443/b", true},
        {"http://h.example/apps/other", false},
    };
    for (const auto& c : checks)
        EXPECT_EQ(controller->isRemovedApp(UString(c.address)), c.removed) << c.address;
}

TEST_F(ShellCommandsTest, ANulInTheRemovedAppsListCostsNoLineAfterIt)
{
    // The fixture is the list, the byte 0xFF, then the address added.
    const std::string input = readText(fs::path(ORVEX_SOURCE_DIR) / "tests/Orvex/fixtures/removed-nul.bin");
    // The first 0xFF byte is the divider, so the list part of the fixture must not contain that
    // byte itself.
    const size_t split = input.find('\xFF');
    ASSERT_NE(split, std::string::npos);
    const std::string list = input.substr(0, split);
    const std::string added = input.substr(split + 1);
    // Guards the fixture: without a NUL in the list the test would pass and prove nothing.
    ASSERT_NE(list.find('\0'), std::string::npos);
    const fs::path file = fs::path(removedAppsPath().str());
    // Writing a std::string uses its length, so the NUL and what follows it reach the file. A C
    // string would end at the NUL.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << list;
    addToRemovedApps(UString(added));
    // The old list has to follow the new line byte for byte, with the NUL still in its place.
    EXPECT_EQ(readText(file), added + "\n" + list);
    // The default apps listed after the NUL stay removed.
    for (const std::string& address : {added, std::string("c")})
        EXPECT_TRUE(controller->isRemovedApp(UString(address))) << address;
    EXPECT_FALSE(controller->isRemovedApp(UString("a")));
    // The list's path is shared by the tests of this process, so the damaged list must not be left
    // for another one.
    fs::remove(file);
}

TEST(RemovedAppsWriters, TwoProgramsOnOneWorkFolderLoseNoAddition)
{
    // One user signed in on a local and a remote desktop: two programs add to one list.
    const fs::path data = test_files::freshFolder();
    const int count = 150;
    // Both writers exist before either exit code is asked for, so their additions to the one list
    // can overlap. Run one after the other, they could not lose each other's lines.
    PlatformTestPeer first({"orvex_store_writer", data.string(), "removed-add", "http://one.example/", std::to_string(count)});
    PlatformTestPeer second({"orvex_store_writer", data.string(), "removed-add", "http://two.example/", std::to_string(count)});
    // Both must have ended well before the list is read, or a missing line might only mean that a
    // writer was not done.
    for (PlatformTestPeer* writer : {&first, &second})
        ASSERT_EQ(writer->exitCode(), 0);
    std::istringstream lines(readText(data / "app_rm"));
    // A set, because the order in which the two writers' lines interleave is not fixed.
    std::set<std::string> listed;
    std::string line;
    while (std::getline(lines, line))
        listed.insert(line);
    for (const char* prefix : {"http://one.example/", "http://two.example/"})
        for (int i = 0; i < count; ++i)
            EXPECT_EQ(listed.count(prefix + std::to_string(i)), 1u) << prefix << i;
    // 150 lines from each writer make 300. Any further entry would be a line that neither wrote
    // whole, such as two addresses run together.
    EXPECT_EQ(listed.size(), 2u * count);
}

TEST(RemovedAppsName, TheFileIsNamedByTheHashOfTheUserId)
{
    // The values fit a hash that starts at 0 and, for each byte, multiplies by 33 and adds it,
    // shown in hexadecimal. "AB" gives 65 * 33 + 66 = 2211, or 8a3. Bytes count as signed: C3 A9
    // is -61 * 33 - 87 = -2100, which is fffff7cc in 32 bits. Unsigned bytes would give users with
    // such ids another file name.
    const struct {
        const char* identity;
        const char* name;
    } cases[] = {{"A", "41"}, {"AB", "8a3"}, {"\xC3\xA9", "fffff7cc"}};
    for (const auto& c : cases)
        EXPECT_EQ(Util::nameHashText(UString(c.identity)), UString(c.name)) << c.identity;
}

TEST_F(ShellCommandsTest, TheClosingTellsTheHomeViewInItsOrderAndStopsTheRest)
{
    controller->exitApplication();
    // The home view is brought forward before the modules are released, and nothing else is sent
    // to it.
    EXPECT_EQ(events, (std::vector<std::string> {"goHome", "releaseExModules"}));
    EXPECT_EQ(controller->runningState, MainController::Closing);
    EXPECT_TRUE(AppManager::getInstance()->exiting);
    // The instance server must be gone once the program is closing, not only later when the
    // controller is destroyed.
    EXPECT_EQ(controller->instanceServer, nullptr);
}
