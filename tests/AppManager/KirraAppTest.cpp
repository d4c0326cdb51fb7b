/*
 * Builds Kirra apps from small inline XML descriptors and compares what comes out of them: launch
 * commands, parsed entry records, icon names and the state of the caches on disk. The shared
 * fixture first prepares a Java home, a launcher archive and low memory figures, so a test only
 * has to write its descriptor. A launch is checked by splitting the command text back into
 * arguments and comparing them, often as a whole list in order. The apps share one id and
 * therefore one install folder, so within a test the files one case leaves there are seen by the
 * next unless they are removed.
 */
#include "KirraApp.h"

#include "AppManager.h"
#include "JavaTestSupport.h"
#include "Plugin.h"
#include "UXmlDocument.h"
#include "UXmlNode.h"
#include "UtilCommandLine.h"

#include <algorithm>
#include <string>
#include <vector>

using java_test::JavaTest;
using java_test::makeJavaHome;

namespace {

// This main class gets treatment an ordinary one does not: a client home folder, the runtime's
// jars on the class path, and another starter class in its place on a warm or administrator start.
const char kStarter[] = "kirra.starter.test.JStarter";

// Kirra apps "kirra" with a 64-bit runtime of their own that refuses the permanent
// generation, and too little memory for any memory option, so that the command holds
// only what the kind adds.
class KirraTest : public JavaTest {
protected:
    // The order counts: the base class comes first because the work and root folders are used
    // right after it, and the resources are installed before the launcher archive is extracted.
    // The path the extraction returns is the one the class path expectations are built with.
    void SetUp() override
    {
        JavaTest::SetUp();
        setMemory(60, 20);
        home = makeJavaHome(work / "share/jre", "17.0.9", "x86_64").string();
        java_test::installResources(root / "resources", "launcher stand-in");
        launcher = AppManager::extractGJar().str();
        install = installDir("kirra");
    }

    // A Kirra descriptor: the root's attributes, the elements before "start", and the
    // profile's entries.
    uptr<KirraApp> kirra(const std::string& rootAttributes, const std::string& elements, const std::string& entries)
    {
        // The pieces are pasted in unescaped. Root attributes therefore need a leading blank, as
        // in " netenv=\"0\"", and a quote inside an attribute value has to be written as &quot;.
        return load<KirraApp>("<app" + rootAttributes + "><id>kirra</id><name>K</name>" + elements
                              + "<start><profile>" + entries + "</profile></start></app>");
    }

    // {ORVEX_HOME} has to resolve to the work folder, because argv expects the program to be the
    // java of the home that SetUp made under share/jre. The main class is pasted in as it stands,
    // which lets a test put blanks or options into it.
    std::string javaEntry(const std::string& main, const std::string& attributes, const std::string& children = "")
    {
        return "<java main=\"" + main + "\" jrepath=\"{ORVEX_HOME}/share/jre\"" + attributes + ">" + children
            + "</java>";
    }

    // The arguments of a launch, split, with the process label written as "{label}".
    std::vector<std::string> argv(KirraApp& app, int flags, const std::string& argsOverride = "",
                                  const std::string& extraArgs = "")
    {
        // The last argument is -1 in the Java launches; the page tests pass 1 there to open the
        // page embedded.
        uptr<LaunchCommand> command = app.buildLaunchCommand(flags, UString(argsOverride), UString(extraArgs), -1);
        EXPECT_NE(command, nullptr);
        // EXPECT_NE does not end the function, so a missing command has to return here before it
        // is dereferenced. Callers that use front() or back() must first make sure the list is not
        // empty.
        if (!command)
            return {};
        // With these three checks inside the helper, each launch that goes through it also proves
        // its program, working folder and kind, not only its arguments.
        EXPECT_EQ(command->program, home + "/bin/java");
        EXPECT_EQ(command->workDir, install);
        EXPECT_EQ(command->kind, "java");
        std::vector<std::string> result;
        for (const UString& part : Util::splitCommandLine(command->arguments, false)) {
            std::string text = part.str();
            // The expected lists cannot know the label beforehand, so the path of the warm port
            // file is replaced by a fixed word. A normal start has no such file, and searching for
            // an empty string would match at position 0 of each argument, hence the check.
            if (!command->warmPortFile.isEmpty()) {
                const size_t at = text.find(command->warmPortFile.str());
                if (at != std::string::npos)
                    text.replace(at, command->warmPortFile.byteLength(), "{label}");
            }
            result.push_back(text);
        }
        return result;
    }

    // The class path of a launch of the test starter: the app's own, the launcher
    // archive, then the runtime's jars.
    std::string starterClasspath(const std::string& own = ".") const
    {
        // The result is compared as one string, so the order of the jars is part of the
        // expectation. With the default it reads ".", launcher archive, plugin.jar, deploy.jar,
        // rt.jar, joined by colons.
        return own + ":" + launcher + ":" + home + "/lib/plugin.jar:" + home + "/lib/deploy.jar:" + home
            + "/lib/rt.jar";
    }

    std::string agentOption() const
    {
        return "-javaagent:" + work.string() + "/apps/Orvex_Agent/agent/Didovedo.jar";
    }

    // Filled by SetUp and only read afterwards: the Java home, the path of the extracted launcher
    // archive, and the install folder that a launch must use as its working folder.
    std::string home, launcher, install;
};

// These empty classes add nothing to the fixture; they split the tests into suites that can be run
// by name, and SetUp still runs anew for each test.
class KirraLaunch : public KirraTest {};
class KirraDescriptor : public KirraTest {};
class KirraPage : public KirraTest {};
class KirraCache : public KirraTest {};

// The first list is taken by value, so a shared expectation such as warmProperties can be extended
// for one case and stay unchanged for the next.
std::vector<std::string> concat(std::vector<std::string> a, const std::vector<std::string>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

} // namespace

TEST_F(KirraLaunch, TheTestStarterRunsThroughTheLauncherWithItsClientHome)
{
    // Setting warmable to 0 keeps the plain starter class, and netenv 0 keeps proxy options out of
    // the list.
    uptr<KirraApp> app = kirra(" netenv=\"0\"", "<productVersion>6.3</productVersion><category>Kirra</category>",
                               javaEntry(kStarter, " warmable=\"0\"",
                                         "<args commandline=\"product\" jvm=\"-Dkirra.client.location=kirra client "
                                         "home -Dcache={kirra_client_home}/c -Xmx2g\"/>"));
    // Both ways of writing the client home end in the same folder: the words "kirra client home"
    // and the placeholder {kirra_client_home}. The first holds blanks and still arrives as part of
    // one argument. Neither -Xmx2g nor the program argument "product" appears in the result.
    const std::vector<std::string> expected = {
        "-Dkirra.client.location=" + install + "/kirra_client_home",
        "-Dcache=" + install + "/kirra_client_home/c",
        "-Dapp.category=Kirra",
        "-cp",
        starterClasspath(),
        "org.rovovur.launcher.Launcher",
        kStarter,
    };
    EXPECT_EQ(argv(*app, 0), expected);
    // The folder is made while the command is built, so this check has to follow the argv call
    // above.
    EXPECT_EQ(Util::getPathType(UString(install + "/kirra_client_home")), Util::PATH_DIRECTORY);
    // The caller's arguments replace the entry's.
    EXPECT_EQ(argv(*app, 0, "--user x"), concat(expected, {"--user", "x"}));
}

TEST_F(KirraLaunch, StartKindsAddTheirOwnProperties)
{
    // Both entries name the same class. The first says it is not warmable, the second says nothing
    // and is warmable by default, so the position of the chosen entry tells which one a start kind
    // took.
    const std::string entries = javaEntry(kStarter, " warmable=\"0\"") + javaEntry(kStarter, "");
    // The order matters, since the lists are compared element by element. The product version is
    // passed on only in the warm and administrator starts; the normal start below has the same
    // descriptor and no such property.
    const std::vector<std::string> warmProperties = {"-Dorvex.procLabel={label}", "-Dorvex=true",
                                                     "-Djava.net.preferIPv4Stack=true", "-Dorvex.productVersion=6.3"};
    const std::vector<std::string> tail = {"-Dapp.category=Kirra", "-cp", starterClasspath(),
                                           "org.rovovur.launcher.Launcher"};
    // Flags 0 is the normal start, 2 the warm one and 1 the administrator one. For 1 and 2 the
    // main class becomes the starter's name with "Orvex" appended, so kirra.starter.test.JStarter
    // turns into kirra.starter.test.JStarterOrvex.
    const struct {
        const char* name;
        int flags;
        std::vector<std::string> expected;
    } cases[] = {
        {"a normal start takes the entry that is not warmable", 0,
         {"-Dapp.category=Kirra", "-cp", starterClasspath(), "org.rovovur.launcher.Launcher", kStarter}},
        {"a warm start", 2,
         concat(concat(warmProperties, {"-Dorvex.ultraSpeed=true"}), concat(tail, {std::string(kStarter) + "Orvex"}))},
        {"an administrator start picks the warmable entry and is visible", 1,
         concat(concat({"-DisAdmin=Y"}, concat(warmProperties, {"-Dorvex.ultraSpeed=true", "-Dorvex.startVisible=true"})),
                concat(tail, {std::string(kStarter) + "Orvex"}))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        uptr<KirraApp> app = kirra(" netenv=\"0\"", "<productVersion>6.3</productVersion><category>Kirra</category>",
                                   entries);
        EXPECT_EQ(argv(*app, c.flags), c.expected);
        // argv hands back only the arguments, so the command is built a second time to look at its
        // other fields.
        uptr<LaunchCommand> command = app->buildLaunchCommand(c.flags, UString(), UString(), -1);
        ASSERT_NE(command, nullptr);
        EXPECT_EQ(command->warmable, c.flags != 0);
        EXPECT_EQ(command->warmPortFile.isEmpty(), c.flags == 0);
        // The tag is the address of the chosen entry, written as a number: entry 0 for flags 0,
        // entry 1 for flags 1 and 2. It can be compared only while the app that owns the entries
        // is alive.
        EXPECT_EQ(command->entryTag,
                  static_cast<int64_t>(reinterpret_cast<intptr_t>(app->getProfile()->executes[c.flags ? 1 : 0].get())));
    }
}

TEST_F(KirraLaunch, OlderProductsAndTheTallisLineUseTheirOwnStarterAndHome)
{
    // With category Kirra, 5.7 and 6.0 take the Orvex5 starter and 6.3 the newer one, so the
    // switch lies above 6.0 and no later than 6.3. The last two rows show the category winning
    // over the version: at 6.3 they still take the Orvex5 starter, and another client home with
    // it.
    const struct {
        const char* category;
        const char* version;
        const char* starter;
        const char* clientHome;
    } cases[] = {
        {"Kirra", "5.7", "kirra.orvex.starter.JStarterOrvex5", "/kirra_client_home"},
        {"Kirra", "6.0", "kirra.orvex.starter.JStarterOrvex5", "/kirra_client_home"},
        {"Kirra", "6.3", "kirra.starter.test.JStarterOrvex", "/kirra_client_home"},
        {"TallisC", "6.3", "kirra.orvex.starter.JStarterOrvex5", "/tallisc_client_home"},
        {"Kirra Corbel Cloud", "6.3", "kirra.orvex.starter.JStarterOrvex5", "/tallisc_client_home"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.category) + " " + c.version);
        uptr<KirraApp> app = kirra(" netenv=\"0\"",
                                   std::string("<productVersion>") + c.version + "</productVersion><category>"
                                       + c.category + "</category>",
                                   javaEntry(kStarter, " warmable=\"1\"", "<args jvm=\"-Dhome=kirra client home\"/>"));
        const std::vector<std::string> args = argv(*app, 2);
        // front() and back() on an empty vector are undefined, so the test has to end here if no
        // command was built. The entry's own JVM option comes first and the starter class last, so
        // these two positions are enough.
        ASSERT_FALSE(args.empty());
        EXPECT_EQ(args.back(), c.starter);
        EXPECT_EQ(args.front(), "-Dhome=" + install + c.clientHome);
    }
}

TEST_F(KirraLaunch, AFileWhereTheClientHomeBelongsIsDeletedAndNoFolderMade)
{
    // A plain file now occupies the path where the launch wants its client home folder.
    test_files::writeBytes(install + "/tallisc_client_home", "in the way");
    uptr<KirraApp> app = kirra(" netenv=\"0\"", "<category>TallisC</category>", javaEntry(kStarter, " warmable=\"0\""));
    ASSERT_FALSE(argv(*app, 0).empty());
    // PATH_NONE rules out both other outcomes: the file being left alone, and a folder being made
    // in its place during the same launch. The launch itself still yields a command.
    EXPECT_EQ(Util::getPathType(UString(install + "/tallisc_client_home")), Util::PATH_NONE);
}

TEST_F(KirraLaunch, TheAgentAndThePluginOptionsFollowCategoryMarkerAndVersion)
{
    auto plugin = std::make_unique<Plugin>();
    plugin->setId(UString("kirra65"));
    plugin->setAttribute(UString("EntryPoint"), UValue("app"));
    // This category is matched by an app of category Kirra or Kirra Cloud at version 6.5. The
    // cases with 10.0 and 2105 must not receive the plugin's options.
    plugin->setAttribute(UString("ExtCategory"), UValue("KIRRA65"));
    auto profile = std::make_unique<ProfileInfo>();
    auto entry = std::make_unique<ExecuteInfo>();
    entry->kind = "java";
    entry->main = "ext.Main";
    auto options = std::make_unique<JavaArgsInfo>();
    // Only the -D options may reach the app. The memory option and the class path are dropped, and
    // {ext_install_path} becomes the plugin's own install folder.
    options->jvmArgs = "-Xmx1g -Dplug=1 -cp p.jar -Dext={ext_install_path}/x.jar";
    entry->args = std::move(options);
    profile->executes.push_back(std::move(entry));
    plugin->getProfiles().push_back(std::move(profile));
    // The folder is read before addPlugin, which is given the owning pointer itself, so nothing
    // has to use the plugin afterwards.
    const std::string pluginFolder = plugin->getInstallDir().str();
    ASSERT_TRUE(AppManager::getInstance()->addPlugin(plugin));
    // The marker is an empty file; its presence is what counts. It stays in place for the whole
    // table, as does the registered plugin, so the cases differ only in category, version and
    // flags.
    test_files::writeBytes(install + "/license.unc", "");

    const std::string agent = agentOption();
    const std::vector<std::string> pluginOptions = {"-Dplug=1", "-Dext=" + pluginFolder + "/x.jar"};
    // Category and marker each contribute the agent on their own. Kirra Cloud 6.5 has it twice,
    // Kirra Cloud 2105 once through its category, Kirra 6.5 once through the marker, and Kirra
    // 10.0 not at all. An administrator start, flags 1, gets neither agent nor plugin options.
    const struct {
        const char* category;
        const char* version;
        int flags;
        std::vector<std::string> head;    // what comes before -Dapp.category
    } cases[] = {
        {"Kirra Cloud", "6.5", 0, concat({agent, agent}, pluginOptions)},
        {"Kirra Cloud", "2105", 0, {agent}},
        {"Kirra", "6.5", 0, concat({agent}, pluginOptions)},
        {"Kirra", "10.0", 0, {}},
        {"Kirra Cloud", "6.5", 1, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.category) + " " + c.version + " flags " + std::to_string(c.flags));
        uptr<KirraApp> app = kirra(" netenv=\"0\"",
                                   std::string("<productVersion>") + c.version + "</productVersion><category>"
                                       + c.category + "</category>",
                                   javaEntry("com.example.Main", ""));
        const std::vector<std::string> args = argv(*app, c.flags);
        // The category property serves as a divider: whatever stands before it is the head under
        // test. The comparison is exact, so an option too many or in the wrong order fails as
        // well.
        const auto category = std::find(args.begin(), args.end(), "-Dapp.category=" + std::string(c.category));
        ASSERT_NE(category, args.end());
        EXPECT_EQ(std::vector<std::string>(args.begin(), category), c.head);
        // Not the test starter: no client home, no runtime jars; not warmable by default.
        EXPECT_EQ(args.back(), "com.example.Main");
        // The class path value stands third from the end, two places before the main class.
        EXPECT_EQ(*(args.end() - 3), ".:" + launcher);
    }
}

TEST_F(KirraLaunch, TheProxyFollowsThePolicyOrTheNetwork)
{
    // A policy on the entry decides by itself, as use_orvex_proxy does in spite of netenv 0.
    // Without one, netenv decides: 1 turns the system proxies on even for a private address, 0
    // keeps them off even for a public one. With neither, the codebase decides, and only the
    // public address turns them on.
    const struct {
        const char* root;
        const char* policy;
        bool system;
        bool orvex;
    } cases[] = {
        {"", " proxyPolicy=\"use_system_proxy\"", true, false},
        {" netenv=\"0\"", " proxyPolicy=\"use_orvex_proxy\"", false, true},
        {" netenv=\"0\"", " proxyPolicy=\"no_proxy\"", false, false},
        {" netenv=\"1\" codebase=\"http://10.1.1.1:8080\"", "", true, false},
        {" codebase=\"http://93.184.216.34:8080\"", "", true, false},
        {" codebase=\"http://10.1.1.1:8080\"", "", false, false},
        {" netenv=\"0\" codebase=\"http://93.184.216.34:8080\"", "", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.root) + c.policy);
        uptr<KirraApp> app = kirra(c.root, "<category>Kirra</category>", javaEntry("com.example.Main", c.policy));
        const std::vector<std::string> args = argv(*app, 0);
        // Whole arguments are compared, and both options are checked in each case, so a proxy
        // option that should be absent is noticed too.
        const auto has = [&](const char* option) { return std::find(args.begin(), args.end(), option) != args.end(); };
        EXPECT_EQ(has("-Djava.net.useSystemProxies=true"), c.system);
        EXPECT_EQ(has("-Djava.net.useOrvexProxies=true"), c.orvex);
    }
}

TEST_F(KirraLaunch, EveryValueStaysInsideItsOwnOption)
{
    // The setting goes in as the text "true" and has to come out as "=1" in the property. It
    // belongs to the shared application context, not to this app, which is why it is cleared at
    // the end.
    AppContext::getInstance(true)->setSetting(UString("orvex.kirra.needCloseprompt"), UValue("true"));
    // The values hold what makes quoting hard: blanks, quotes, text that looks like another
    // option, and a backslash at the very end, directly before the place where a closing quote
    // would go.
    uptr<KirraApp> app = kirra(" netenv=\"0\"",
                               "<productVersion>6.3 -Devil=1</productVersion>"
                               "<category>Kirra \"x\" -Devil=2 \\</category>",
                               javaEntry(kStarter, " warmable=\"1\""));
    const std::vector<std::string> args = argv(*app, 2);
    EXPECT_NE(std::find(args.begin(), args.end(), "-Dorvex.productVersion=6.3 -Devil=1"), args.end());
    EXPECT_NE(std::find(args.begin(), args.end(), "-Dapp.category=Kirra \"x\" -Devil=2 \\"), args.end());
    EXPECT_NE(std::find(args.begin(), args.end(), "-Dorvex.kirra.needCloseprompt=1"), args.end());
    // rfind with position 0 only tests how the argument begins. "-Dorvex.productVersion=6.3
    // -Devil=1" contains the text further in and passes; an argument of its own starting with
    // -Devil fails.
    for (const std::string& arg : args)
        EXPECT_NE(arg.rfind("-Devil", 0), 0u) << arg;
    // An empty value takes the setting back so that later tests do not inherit it. The checks
    // above are EXPECTs, so a failed one still lets this line run.
    AppContext::getInstance(true)->setSetting(UString("orvex.kirra.needCloseprompt"), UValue());
}

TEST_F(KirraLaunch, AMainClassThatWouldChangeTheArgumentsStartsNothing)
{
    // Both names contain a blank, and the first also begins with a dash. The required outcome is
    // no command at all, not one with the name shortened or quoted.
    const struct {
        const char* name;
        std::string entry;
    } cases[] = {
        {"an agent as main class", javaEntry("-javaagent:/tmp/x.jar com.x.Main", "")},
        {"arguments in the main class", javaEntry("com.x.Main --admin", "")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        uptr<KirraApp> app = kirra("", "", c.entry);
        EXPECT_EQ(app->buildLaunchCommand(0, UString(), UString("-Dpipe.name=UK_7"), -1), nullptr);
    }
}

// A quote left open in the JVM options or the program arguments closes at their own end.
TEST_F(KirraLaunch, AQuoteLeftOpenClosesWhereItsPartEnds)
{
    // In -Dx="open -Dy=1 the quote runs to the end of the JVM options, so both words become the
    // single argument "-Dx=open -Dy=1". The program arguments behave the same way.
    const struct {
        const char* name;
        std::string entry;
        const char* argument; // the whole argument the open quote makes
    } cases[] = {
        {"the JVM options", javaEntry(kStarter, "", "<args jvm=\"-Dx=&quot;open -Dy=1\"/>"), "-Dx=open -Dy=1"},
        {"the program arguments", javaEntry(kStarter, "", "<args commandline=\"&quot;open --admin\"/>"),
         "open --admin"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        uptr<KirraApp> app = kirra("", "", c.entry);
        uptr<LaunchCommand> command = app->buildLaunchCommand(0, UString(), UString("-Dpipe.name=UK_7"), -1);
        ASSERT_NE(command, nullptr);
        const std::vector<UString> args = Util::splitCommandLine(command->arguments, false);
        EXPECT_NE(std::find(args.begin(), args.end(), UString(c.argument)), args.end()) << command->arguments;
        // The caller's extra option is the probe: had the open quote reached beyond its own part,
        // this option would no longer be found as a separate argument.
        EXPECT_NE(std::find(args.begin(), args.end(), UString("-Dpipe.name=UK_7")), args.end()) << command->arguments;
    }
}

TEST_F(KirraLaunch, OtherKindsAreLeftToTheApp)
{
    uptr<KirraApp> app = kirra("", "", "<exe main=\"/opt/tool\"><args commandline=\"-v\"/></exe>");
    uptr<LaunchCommand> command = app->buildLaunchCommand(0, UString(), UString(), -1);
    ASSERT_NE(command, nullptr);
    EXPECT_EQ(command->program, "/opt/tool");
    EXPECT_EQ(command->arguments, "-v");
    EXPECT_EQ(command->kind, "exe");
    // As with Java entries, the tag is the address of the entry that was started.
    EXPECT_EQ(command->entryTag, static_cast<int64_t>(reinterpret_cast<intptr_t>(app->getExecuteInfo(0))));
    // A profile without entries has nothing to start, so the result is null and not an empty
    // command.
    uptr<KirraApp> none = kirra("", "", "");
    EXPECT_EQ(none->buildLaunchCommand(0, UString(), UString(), -1), nullptr);
}

TEST_F(KirraDescriptor, TheStarterClassesAreWarmableUnlessToldOtherwise)
{
    // The four entries are, in order: a starter class, the test starter, a foreign class, and the
    // first starter again with an explicit 0, which must win over the default of 2.
    uptr<KirraApp> app = kirra("", "",
                               "<java main=\"kirra.orvex.starter\"/><java main=\"kirra.starter.test.JStarter\"/>"
                               "<java main=\"other.Main\"/><java main=\"kirra.orvex.starter\" warmable=\"0\"/>");
    const std::vector<uptr<ExecuteInfo>>& entries = app->getProfile()->executes;
    ASSERT_EQ(entries.size(), 4u);
    const int expected[] = {2, 2, 0, 0};
    for (size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i]->warmable, expected[i]) << i;
        // The entries have no args element, yet each must own a record. The cast gives null both
        // for a missing record and for one of the wrong type, so one check covers both.
        EXPECT_NE(dynamic_cast<KirraArgsInfo*>(entries[i]->args.get()), nullptr) << i;
    }
}

TEST_F(KirraDescriptor, APageEntryOpensInABrowserItSupports)
{
    // A browser that is not supported is replaced by a supported one: firefox with ",chrome,ie,"
    // becomes ie, and the empty parts around the commas do not count. Chrome matches "chrome"
    // whatever the capitals. Without a supports list the browser stays as written, and supports
    // without a browser makes no record.
    const struct {
        const char* attributes;
        const char* browser;    // null: the entry keeps no record
    } cases[] = {
        {R"( browser="firefox" supports=",chrome,ie,")", "ie"},
        {R"( browser="firefox" supports="chrome")", "chrome"},
        {R"( browser="Chrome" supports="chrome,edge")", "chrome"},
        {R"( browser="firefox")", "firefox"},
        {R"( supports="chrome")", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.attributes);
        uptr<KirraApp> app = kirra("", "", std::string("<url main=\"https://erp.test/\"") + c.attributes + "/>");
        auto* args = dynamic_cast<LightArgsInfo*>(app->getProfile()->executes[0]->args.get());
        // These cases must stop here, since the checks below dereference the record.
        if (!c.browser) {
            EXPECT_EQ(app->getProfile()->executes[0]->args, nullptr);
            continue;
        }
        ASSERT_NE(args, nullptr);
        EXPECT_EQ(args->browser, c.browser);
    }
}

TEST_F(KirraDescriptor, WrittenBackItReadsTheSame)
{
    uptr<KirraApp> app = kirra(
        "", "",
        R"(<java main="m" proxyPolicy="use_orvex_proxy"><args jvm="-Dk=v" commandline="go"/></java>)"
        R"(<url main="https://erp.test/" browser="chrome" options="o" version="9" compatibleMode="c" trustedSite="t" supports="chrome"/>)"
        R"(<url main="https://plain.test/"/>)");
    // The app is written under a fresh root element and read back from there, so only what save
    // really writes can reach the second app.
    uptr<UXmlDocument> document = UXmlDocument::create();
    app->save(document->getRoot(true, UString("app")));
    // The loader of the fixture needs a descriptor, so the second app starts from one that has an
    // id and no entries. The entries counted below therefore all come from the saved document.
    uptr<KirraApp> again = load<KirraApp>("<app><id>kirra</id></app>");
    ASSERT_TRUE(again->load(document->getRoot()));
    const std::vector<uptr<ExecuteInfo>>& entries = again->getProfile()->executes;
    ASSERT_EQ(entries.size(), 3u);
    auto* java = dynamic_cast<KirraArgsInfo*>(entries[0]->args.get());
    ASSERT_NE(java, nullptr);
    EXPECT_EQ(java->proxyPolicy, "use_orvex_proxy");
    EXPECT_EQ(java->jvmArgs, "-Dk=v");
    EXPECT_EQ(java->commandLine, "go");
    auto* page = dynamic_cast<LightArgsInfo*>(entries[1]->args.get());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->browser, "chrome");
    EXPECT_EQ(page->options, "o");
    EXPECT_EQ(page->version, "9");
    EXPECT_EQ(page->compatibleMode, "c");
    EXPECT_EQ(page->trustedSite, "t");
    EXPECT_EQ(page->supports, "chrome");
    // An entry without a record keeps its main.
    EXPECT_EQ(entries[2]->main, "https://plain.test/");
    // A comparison of pointers: writeExtra must hand back the very element it was given.
    EXPECT_EQ(app->writeExtra(document->getRoot()), document->getRoot());
}

TEST_F(KirraDescriptor, CopyingTakesTheFiguresOfEachKind)
{
    uptr<KirraApp> from = kirra(
        "", "",
        R"(<java main="m" proxyPolicy="use_system_proxy"><args jvm="-Dk=v" commandline="go"/><memory max="900"/></java>)"
        R"(<url main="https://erp.test/" browser="chrome" options="o" supports="chrome"><args commandline="a=1"/></url>)");
    // The target has the same two entries without details. Its page entry has no attributes and so
    // no record, which means copying has to create one before it can fill it.
    uptr<KirraApp> to = kirra("", "", R"(<java main="m"/><url main="https://erp.test/"/>)");
    to->copyProperties(from.get());
    const std::vector<uptr<ExecuteInfo>>& entries = to->getProfile()->executes;
    auto* java = dynamic_cast<KirraArgsInfo*>(entries[0]->args.get());
    ASSERT_NE(java, nullptr);
    EXPECT_EQ(java->proxyPolicy, "use_system_proxy");
    EXPECT_EQ(java->maxMemory, "900");
    EXPECT_EQ(java->commandLine, "go");
    auto* page = dynamic_cast<LightArgsInfo*>(entries[1]->args.get());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->browser, "chrome");
    EXPECT_EQ(page->commandLine, "a=1");
    // The supported browsers are not copied: the source says "chrome", and the target's list stays
    // empty.
    EXPECT_EQ(page->supports, "");
}

TEST_F(KirraDescriptor, RecordsOfTheRightKindAreMadeWhenAsked)
{
    uptr<KirraApp> app = kirra("", "", R"(<url main="https://erp.test/"/><java main="m" warmable="1"/>)");
    // A page entry without attributes keeps no record, so asking without permission to create
    // gives null; the next call passes true and gets one that suits a page.
    EXPECT_EQ(app->getArgsInfo(0, false), nullptr);
    EXPECT_NE(dynamic_cast<LightArgsInfo*>(app->getArgsInfo(0, true)), nullptr);
    // The Java entry received its record on loading. It is thrown away so that the call below has
    // to make a new one.
    app->getProfile()->executes[1]->args.reset();
    EXPECT_NE(dynamic_cast<KirraArgsInfo*>(app->getArgsInfo(1, true)), nullptr);
    app->getProfile()->executes[1]->args.reset();
    // The page entry comes first in the profile, so this call has to make its record for the Java
    // entry behind it.
    EXPECT_NE(dynamic_cast<KirraArgsInfo*>(app->getJavaArgs(true)), nullptr);
}

TEST_F(KirraDescriptor, TheIconFollowsCategoryAndVersion)
{
    // The category is looked at before the version: TallisC and Corbel have icons of their own
    // even at 6.5. For Kirra, 6.5.1 still counts as 65, and an app with neither category nor
    // version falls back to the oldest icon.
    const struct {
        const char* category;
        const char* version;
        const char* icon;
    } cases[] = {
        {"TallisC", "6.5", "icon_TallisC"}, {"Corbel", "6.5", "icon_corbel"}, {"Kirra", "6.5.1", "icon_kirra65"},
        {"Kirra", "6.3", "icon_kirra63"},   {"Kirra", "5.7", "icon_kirra5"},  {"", "", "icon_kirra5"},
    };
    for (const auto& c : cases) {
        uptr<KirraApp> app = kirra("", "", "");
        // Both values are set after loading, so the icon name has to be worked out from the
        // current ones when it is asked for.
        app->setCategory(UString(c.category));
        app->setProductVersion(UString(c.version));
        EXPECT_EQ(app->getIconName(), c.icon) << c.category << " " << c.version;
    }
}

TEST_F(KirraPage, ThePageAddressTakesTheCallersQuery)
{
    // An address without a query gets "?" and then the caller's text unchanged, which gives
    // "?&a=1" in the second row. An address that already has a query gets "&", but only if the
    // caller's text does not begin with one. An empty query leaves the address alone.
    const struct {
        const char* main;
        const char* query;
        const char* expected;
    } cases[] = {
        {"https://erp.test/app", "a=1", "https://erp.test/app?a=1"},
        {"https://erp.test/app", "&a=1", "https://erp.test/app?&a=1"},
        {"https://erp.test/app?x=0", "a=1", "https://erp.test/app?x=0&a=1"},
        {"https://erp.test/app?x=0", "&a=1", "https://erp.test/app?x=0&a=1"},
        {"https://erp.test/app", "", "https://erp.test/app"},
    };
    // Embedded, the page opens in the browser program of the work folder.
    const std::filesystem::path program = work / "apps/Skiff/Skiff/Skiff";
    test_files::writeBytes(program, "#!/bin/sh\n");
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.main) + " + " + c.query);
        uptr<KirraApp> app = kirra("", "<category>Kirra</category>", std::string("<url main=\"") + c.main + "\"/>");
        uptr<LaunchCommand> command = app->buildLaunchCommand(0, UString(c.query), UString(), 1);
        ASSERT_NE(command, nullptr);
        EXPECT_EQ(command->program, program.string());
        EXPECT_EQ(command->arguments.trim(), c.expected);
        EXPECT_EQ(command->kind, "url");
        // The page address goes to the browser in full, but the caller's query must not show up in
        // the form written to the log.
        EXPECT_EQ(command->commandLineForLog().indexOf(UString("a=1")), -1);
    }
}

TEST_F(KirraPage, ATallisPageWithoutAUserOpensWithoutSignOn)
{
    uptr<KirraApp> app = kirra("", "<category>TallisC</category><address>https://tc.test/talliscloudapp.jsp</address>",
                               "<url main=\"https://tc.test/desk\"/>");
    uptr<LaunchCommand> command = app->buildLaunchCommand(0, UString(), UString(), 1);
    ASSERT_NE(command, nullptr);
    // Nobody is signed in here, so although the app's address names a sign-on page, the page
    // address must come out with nothing added to it.
    EXPECT_EQ(command->arguments, "https://tc.test/desk");
}

TEST_F(KirraCache, ClearingDeletesBothCachesAndDropsTheMark)
{
    const struct {
        const char* category;
        const char* home;
    } cases[] = {{"Kirra", "kirra_client_home"}, {"TallisC", "tallisc_client_home"},
                 {"Corbel Cloud", "tallisc_client_home"}, {"Kirra Corbel Cloud", "kirra_client_home"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.category);
        uptr<KirraApp> app = kirra("", std::string("<category>") + c.category + "</category>", "");
        const std::string home = install + "/" + c.home;
        // Two cache folders, one with a nested file, and a neighbour that is no cache and has to
        // survive.
        test_files::writeBytes(home + "/KIRRACACHE/a/b.bin", "x");
        test_files::writeBytes(home + "/ntbdata/n.db", "x");
        test_files::writeBytes(home + "/keep.cfg", "x");
        // The status is set before the listener is added, so this change is not recorded and the
        // list holds only what clearCache does.
        app->setStatus(0x1203);
        std::vector<int> seen;
        app->addListener(2, [&](UModel*, const UString& name) {
            if (name == "Status")
                seen.push_back(app->getStatus());
            return true;
        });
        EXPECT_TRUE(app->clearCache());
        EXPECT_EQ(Util::getPathType(UString(home + "/KIRRACACHE")), Util::PATH_NONE);
        EXPECT_EQ(Util::getPathType(UString(home + "/ntbdata")), Util::PATH_NONE);
        EXPECT_EQ(Util::getPathType(UString(home + "/keep.cfg")), Util::PATH_FILE);
        // Starting from 0x1203, the first change drops 0x1200 and adds 0x400, giving 0x403; the
        // second takes 0x400 away again. The low 0x03 is kept throughout.
        EXPECT_EQ(seen, (std::vector<int> {0x403, 0x03}));
        // The next case uses the same install folder, so it has to start without the files of this
        // one.
        std::filesystem::remove_all(install);
    }
}
