// What a plug-in that is a program of its own starts with: its execute entry read into
// a Java record, its JVM options cleaned, its launch command, and real starts of a
// program of its folder and of a Java class on the machine's runtime.
#include "InstallTestSupport.h"
#include "JavaTestSupport.h"

#include "AppManager.h"
#include "JavaArgsInfo.h"
#include "MPUtil.h"
#include "Plugin.h"

using java_test::JavaTest;

namespace {

// Follows a plug-in's execute entry from descriptor text to a running process. `listTool` wraps
// the entry in a small descriptor, points the plug-in at exts/tool, and either lists it with the
// manager or leaves the test as its owner. The first three tests take the stages singly: the
// parsed `JavaArgsInfo`, the filtered JVM options with the class path, and the finished command.
// The last two start real processes through the manager, which is asked by the id "tool", so there
// the plug-in has to be listed before the start.
class PluginLaunch : public JavaTest {
protected:
    // A plug-in "tool" in exts/tool read from the execute entry text, listed unless
    // the test keeps it.
    Plugin* listTool(const std::string& entry, uptr<Plugin>* kept = nullptr)
    {
        uptr<App> app = app_test::appFromText("<ext><id>tool</id><name>Tool</name><exttype>app</exttype><start><profile>"
                                                  + entry + "</profile></start></ext>",
                                              "Plugin");
        // The cast is unchecked, so it holds only because the descriptor was read as kind
        // "Plugin". `release` passes ownership on, which leaves a single owner.
        uptr<Plugin> plugin(static_cast<Plugin*>(app.release()));
        plugin->setPath(test_files::u(toolFolder()));
        std::filesystem::create_directories(toolFolder());
        // Taken before the owner is given away, since a moved-from `plugin` is empty. With `kept`,
        // the returned pointer is valid just as long as the test's own `uptr` lives.
        Plugin* raw = plugin.get();
        if (kept)
            *kept = std::move(plugin);
        else
            EXPECT_TRUE(manager()->addPlugin(plugin));
        return raw;
    }
    std::filesystem::path toolFolder() const { return work / "exts" / "tool"; }
};

TEST_F(PluginLaunch, ExecuteEntriesBecomeJavaRecords)
{
    struct Case {
        const char* entry;
        bool record;
        std::vector<std::string> classpath;
        const char* jrePath;
        const char* jvm;
        const char* commandLine;
        const char* memory;    // max/min/perm
    };
    // A java element that has nothing but its main class makes no record, while an empty memory
    // child is enough to make one. Class path entries and paths come out trimmed, with backslashes
    // turned into slashes, and an empty resource is dropped. The jvm text loses its `jvm="..."`
    // wrapper when it has one.
    const std::vector<Case> cases = {
        {R"(<java main="p.M"/>)", false, {}, "", "", "", "//"},
        {R"(<java main="p.M"><memory/></java>)", true, {}, "", "", "", "//"},
        {R"(<java main="p.M"><memory max="512" min="64m" perm="{TotalPhys}/8"/></java>)", true, {}, "", "", "",
         "512/64m/{TotalPhys}/8"},
        {R"(<java main="p.M"><classpath resource=" lib/a.jar "/><classpath>
             lib/b.jar
           </classpath><classpath resource=""/></java>)",
         true, {"lib/a.jar", "lib/b.jar"}, "", "", "", "//"},
        {R"(<java main="p.M" jrepath=" C:\jre\bin "/>)", true, {}, "C:/jre/bin", "", "", "//"},
        {R"(<java main="p.M"><jrepath>{ORVEX_HOME}\share\jre</jrepath></java>)", true, {}, "{ORVEX_HOME}/share/jre",
         "", "", "//"},
        {R"(<java main="p.M"><args jvm="jvm=&quot;-Dq=1 -Dr=2&quot;"/></java>)", true, {}, "", "-Dq=1 -Dr=2", "", "//"},
        {R"(<java main="p.M"><args jvm="  -Dz=1 " commandline="--go now"/></java>)", true, {}, "", "-Dz=1", "--go now",
         "//"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        uptr<App> app = app_test::appFromText(std::string("<ext><id>t</id><start><profile>") + c.entry
                                                  + "</profile></start></ext>",
                                              "Plugin");
        ASSERT_NE(app->getExecuteInfo(0), nullptr);
        auto* record = dynamic_cast<JavaArgsInfo*>(app->getExecuteInfo(0)->args.get());
        // Compared in both directions, so a record that appears for the bare entry fails just as a
        // missing one does.
        ASSERT_EQ(record != nullptr, c.record);
        if (!record)
            continue;
        EXPECT_EQ(app_test::strings(record->classpath), c.classpath);
        EXPECT_EQ(record->jrePath.str(), c.jrePath);
        EXPECT_EQ(record->jvmArgs.str(), c.jvm);
        EXPECT_EQ(record->commandLine.str(), c.commandLine);
        // Joining the three sizes checks them in one step: "//" means that all are empty. In
        // "512/64m/{TotalPhys}/8" the last slash belongs to the perm value, whose placeholder is
        // still unresolved at this stage.
        EXPECT_EQ((record->maxMemory + "/" + record->minMemory + "/" + record->permMemory).str(), c.memory);
    }
}

TEST_F(PluginLaunch, JvmOptionsAreCleanedAndTheInstallFolderFilledIn)
{
    // The entry's own options play no part here, because `filterJvmArgs` is handed a separate
    // record. The plug-in supplies the folder that replaces {ext_install_path}.
    Plugin* plugin = listTool(R"(<java main="p.M"/>)");
    const std::string folder = toolFolder().string();
    struct Case {
        const char* jvm;
        bool dropClasspath;
        bool dropMemory;
        std::string expected;
    };
    // The two flags work independently. With both set, "-Xmx512m -cp lib/a.jar -Dkeep=1" shrinks
    // to "-Dkeep=1", the -cp option going together with its value; with the memory flag alone,
    // "-cp lib/a.jar" stays.
    const std::vector<Case> cases = {
        {"-Xmx512m -cp lib/a.jar -Dkeep=1", true, true, "-Dkeep=1"},
        {"-Xmx512m -cp lib/a.jar -Dkeep=1", false, true, "-cp lib/a.jar -Dkeep=1"},
        {"-Xmx512m -Xms64m -XX:MaxPermSize=128m -Dkeep=1", false, true, "-Dkeep=1"},
        {"-Xmx512m -Dkeep=1", false, false, "-Xmx512m -Dkeep=1"},
        {"-Dlib={ext_install_path}/lib -Dhome={ext_install_path}", true, true,
         "-Dlib=" + folder + "/lib -Dhome=" + folder},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.jvm);
        JavaArgsInfo record;
        record.jvmArgs = UString(c.jvm);
        // Trimmed because removed options can leave blanks at the ends, which are not what this
        // test is about.
        EXPECT_EQ(plugin->filterJvmArgs(&record, c.dropClasspath, c.dropMemory).trim().str(), c.expected);
    }
    EXPECT_EQ(plugin->filterJvmArgs(nullptr, true, true), "");

    JavaArgsInfo listed;
    // One relative and one absolute entry, to show that the base folder is put before the relative
    // one alone. The -cp value in the command line is collected too, after the listed entries, and
    // "." closes the path.
    listed.classpath = {UString("lib/a.jar"), UString("/abs/b.jar")};
    listed.commandLine = UString("-cp extra.jar --go");
    EXPECT_EQ(plugin->getClasspath(&listed, UString("/base")), "/base/lib/a.jar:/abs/b.jar:extra.jar:.");
    // Without a record the working folder is still on the class path, which is what lets an entry
    // with no class path find its classes there.
    EXPECT_EQ(plugin->getClasspath(nullptr, UString("/base")), ".");
}

TEST_F(PluginLaunch, CommandsOfJavaAndProgramEntries)
{
    // A made-up Java home, named in the entries' jrepath, keeps the expected program independent
    // of the runtimes installed on the machine.
    const std::filesystem::path home = java_test::makeJavaHome(root / "jre", "17.0.2", "amd64");
    const std::string folder = toolFolder().string();
    test_files::writeBytes(toolFolder() / "bin" / "tool", "#!/bin/sh\n");
    // This file really exists, so the two entries that point outside the plug-in's folder are
    // refused for their place and not for a missing file.
    test_files::writeBytes(root / "outside" / "tool", "#!/bin/sh\n");
    struct Case {
        std::string entry;
        const char* argsOverride;
        std::string program;    // "" : no command
        std::string arguments;
    };
    const std::string java = home.string() + "/bin/java";
    const std::string jre = " jrepath=\"" + home.string() + "\"";
    // Argument texts are compared blank for blank. In the third case -Xmx1g is filtered out of the
    // jvm text and its blank remains, hence three spaces before -Dh. An override replaces the
    // descriptor's command line instead of adding to it: "--a b" gives way to "--mine". A main
    // class that looks like an option, "-jar", yields no command.
    const std::vector<Case> cases = {
        {"<java main=\"p.Main\"" + jre + "><args jvm=\"jvm=&quot;-Dq=1&quot;\"/></java>", "", java,
         " -Dorvex=true  -Dq=1 p.Main"},
        {"<java main=\"p.Main\"" + jre + "/>", "", java, " -Dorvex=true  p.Main"},
        {"<java main=\"p.Main\"" + jre + "><args jvm=\"-Xmx1g -Dh={ext_install_path}\" commandline=\"--a b\"/></java>",
         "", java, " -Dorvex=true   -Dh=" + folder + " p.Main --a b"},
        {"<java main=\"p.Main\"" + jre + "><args commandline=\"--a b\"/></java>", "--mine", java,
         " -Dorvex=true  p.Main --mine"},
        {"<exe main=\"bin/tool\"><args commandline=\"--a b\"/></exe>", "", folder + "/bin/tool", "--a b"},
        {"<exe main=\"bin/tool\"><args commandline=\"--a b\"/></exe>", "--mine", folder + "/bin/tool", "--mine"},
        {"<exe main=\"" + (root / "outside" / "tool").string() + "\"/>", "", "", ""},
        {"<exe main=\"../../../outside/tool\"/>", "", "", ""},
        {"<exe main=\"bin/missing\"/>", "", "", ""},
        {"<java main=\"-jar\"/>", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        // Held by the test and not listed, so each round has a fresh plug-in although all of them
        // share the id "tool".
        uptr<Plugin> kept;
        Plugin* plugin = listTool(c.entry, &kept);
        // What the start adds for an embedded program is no argument of a plug-in's.
        uptr<LaunchCommand> command =
            plugin->buildLaunchCommand(0, UString(c.argsOverride), UString(" -Dpipe.name=UK_1 "), -1);
        if (c.program.empty()) {
            EXPECT_EQ(command, nullptr);
            continue;
        }
        ASSERT_NE(command, nullptr);
        EXPECT_EQ(command->program.str(), c.program);
        EXPECT_EQ(command->arguments.str(), c.arguments);
        EXPECT_EQ(command->workDir.str(), folder);
        // The caller's own arguments never reach a log.
        if (*c.argsOverride) {
            EXPECT_EQ(command->commandLineForLog().indexOf(UString(c.argsOverride)), -1);
        }
    }
}

// The program stays until the test ends it: a start that ends at once counts as failed.
TEST_F(PluginLaunch, AProgramOfThePluginsFolderStartsWithItsArguments)
{
    // The blank in the name is deliberate: the file appears under this name only if the quoted
    // argument reaches the program in one piece.
    const std::string marker = (root / "started marker").string();
    Plugin* plugin = listTool("<exe main=\"bin/tool\"><args commandline=\"--touch &quot;" + marker
                              + "&quot; --sleep 120000\"/></exe>");
    std::filesystem::create_directories(toolFolder() / "bin");
    // `copy_file` does not create parent folders, so bin has to exist before this line.
    std::filesystem::copy_file(std::string(ORVEX_PEER_DIR) + "/orvex-process-peer", toolFolder() / "bin" / "tool");
    // The plug-in's launch arguments come from its descriptor, not from the caller.
    EXPECT_EQ(manager()->startPlugin(UString("tool"), UString("--ignored"), 0), 1);
    EXPECT_TRUE(eventually([&] { return std::filesystem::exists(marker); }));
    EXPECT_EQ(manager()->startPlugin(UString("nobody"), UString(), 0), -3);

    // In the background: one record, heard by the listeners as event 0.
    install_test::HeardRecords heard;
    // The manager is given the address of a local object, so the listener is removed again before
    // the test returns.
    manager()->addListener(&heard);
    // The expected text packs id, result and error code into one string: "nobody false -3" is the
    // background counterpart of the -3 that `startPlugin` returned above.
    for (const auto& [id, expected] : std::vector<std::pair<std::string, std::string>> {
             {"tool", "tool true"}, {"nobody", "nobody false -3"}}) {
        SCOPED_TRACE(id);
        install_test::RecordLog log;
        manager()->asyncStartPlugin(UString(id), UString("--ignored"), 0, log.callback());
        // Any record ends this wait. Waiting for the idle pool afterwards gives a surplus second
        // record time to arrive, so the count of one means something.
        ASSERT_TRUE(log.waitFor([](const UBag&) { return true; }));
        ASSERT_TRUE(app_test::waitForIdlePool());
        const std::vector<UBag> records = log.records();
        ASSERT_EQ(records.size(), 1u);
        const UBag& record = records[0];
        const int code = record.get(UString("code")).toInt();
        EXPECT_EQ(record.get(UString("id")).toString().str() + " "
                      + (record.get(UString("result")).toBool() ? "true" : "false") + (code < 0 ? " -3" : ""),
                  expected);
        EXPECT_FALSE(record.contains(UString("eventID")));
        // The listeners hear the same event for the failed start as for the successful one; the
        // outcome is found in the callback's record alone.
        EXPECT_EQ(heard.take(), std::vector<std::string> {"0:"});
    }
    manager()->removeListener(&heard);
    plugin->terminate();
}

TEST_F(PluginLaunch, AJavaClassRunsOnTheMachinesRuntime)
{
    const java_test::StandIns& jars = java_test::standIns();
    ASSERT_FALSE(MPUtil::findJavaHome(UString()).isEmpty()) << "no Java runtime is installed";
    // Without a class path the class is found in the working folder, the install folder.
    std::filesystem::create_directories(toolFolder());
    // Because of the `&&`, the status is 0 only if both the change of folder and the unpacking
    // succeeded.
    const std::string unpack = "cd '" + toolFolder().string() + "' && unzip -q '" + jars.clientJar.string() + "'";
    ASSERT_EQ(std::system(unpack.c_str()), 0);
    const std::string out = (root / "tool").string();
    Plugin* plugin = listTool("<java main=\"orvex.standin.Probe\"><args jvm=\"-Dstandin.out=" + out
                              + " -Dtest.folder={ext_install_path}\" commandline=\"one\"/></java>");
    // Built separately from the start below, so that the full command line can be printed if the
    // class never reports.
    uptr<LaunchCommand> command = plugin->buildLaunchCommand(0, UString(), UString(), -1);
    ASSERT_NE(command, nullptr);
    EXPECT_EQ(manager()->startPlugin(UString("tool"), UString(), 0), 1);
    // Waits for the argument's text and not for the file, which can exist before its content is
    // written. The long limit leaves room for a slow start of the runtime.
    ASSERT_TRUE(eventually([&] { return test_files::readBytes(out + ".Probe").find("arg=one") != std::string::npos; },
                                     std::chrono::seconds(60)))
        << command->commandLine().str();
    const std::vector<std::pair<std::string, std::string>> record = java_test::readRecord(out + ".Probe");
    // A map keeps the first of several equal keys, and `[]` gives an empty text for an absent one,
    // so a missing property shows up as a failed comparison.
    std::map<std::string, std::string> values(record.begin(), record.end());
    EXPECT_EQ(values["property.orvex"], "true");
    EXPECT_EQ(values["property.test.folder"], toolFolder().string());
    EXPECT_EQ(values["cwd"], toolFolder().string());
    EXPECT_EQ(values["arg"], "one");
}

} // namespace
