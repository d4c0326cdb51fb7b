/*
 * Checks how a Java app's descriptor becomes launch data and then a command line. Loading fills an
 * argument record for each entry that has something to carry, with memory figures and runtime
 * paths kept as written. Only when a command is built are the placeholders evaluated, the figures
 * fitted to the runtime's width and version, and the options, class path, main class and arguments
 * joined. The tests follow that path: reading, saving and copying records first, then the memory
 * arithmetic, then whole commands. The automatic warm start is the exception, as it is read from
 * the installed copy of the descriptor.
 */
#include "JavaApp.h"

#include "JavaTestSupport.h"
#include "ServiceTestSupport.h"
#include "UXmlDocument.h"
#include "UXmlNode.h"
#include "TestFiles.h"
#include "UtilCommandLine.h"

#include <algorithm>

#include <string>
#include <vector>

using java_test::JavaTest;
using app_test::strings;
using java_test::makeJavaHome;

namespace {

// The three fixtures add nothing to the common one. They only sort the tests into suites that can
// be run separately.
class JavaAppDescriptor : public JavaTest {};
class JavaAppCommand : public JavaTest {};
class JavaAppMemory : public JavaTest {};

// A descriptor of app "demo" whose only profile holds the given "java" element.
std::string descriptor(const std::string& java, const std::string& resources = "")
{
    // The parts are inserted as they are, so a quote inside an attribute has to come in as an XML
    // entity.
    return "<app><id>demo</id><name>Demo</name><resources>" + resources + "</resources><start><profile>" + java
        + "</profile></start></app>";
}

// Gives null for a missing profile, for a position past its end, for an entry without a record and
// for a record of another type, so a test can ask without checking each of these first.
JavaArgsInfo* javaArgs(App& app, size_t position = 0)
{
    ProfileInfo* profile = app.getProfile();
    if (!profile || position >= profile->executes.size())
        return nullptr;
    return dynamic_cast<JavaArgsInfo*>(profile->executes[position]->args.get());
}

} // namespace

// Where two sources compete, a filled attribute wins: resource over the element's text, jrepath
// over the child element. An empty attribute lets the child count, and an empty class path entry
// is left out. Backslashes in the runtime path become slashes, and from the jvm text the leading
// "jvm=", the blanks and the outer quotes are taken off.
TEST_F(JavaAppDescriptor, EveryPartOfTheJavaElementIsRead)
{
    const struct {
        const char* name;
        const char* java;
        const char* commandLine;
        const char* jvm;
        const char* jre;
        const char* max;
        const char* min;
        const char* perm;
        std::vector<std::string> classpath;
    } cases[] = {
        {"class path as text and as resource",
         R"(<java main="m"><classpath>lib/a.jar</classpath><classpath resource="lib/b.jar">ignored</classpath><classpath resource=""/></java>)",
         "", "", "", "", "", "", {"lib/a.jar", "lib/b.jar"}},
        {"jrepath attribute wins over the child",
         R"(<java main="m" jrepath="C:\java\jre"><jrepath>D:\other</jrepath></java>)", "", "", "C:/java/jre", "",
         "", "", {}},
        {"jrepath child when the attribute is empty", R"(<java main="m" jrepath=""><jrepath>/opt/jre</jrepath></java>)",
         "", "", "/opt/jre", "", "", "", {}},
        {"quoted options after jvm=",
         R"(<java main="m"><args commandline="-x 1" jvm="jvm= &quot;-Dk=v -Xmx512m&quot; "/></java>)", "-x 1",
         "-Dk=v -Xmx512m", "", "", "", "", {}},
        {"memory", R"(<java main="m"><memory max="{TotalPhys}/2" min="128m" perm="256"/></java>)", "", "", "",
         "{TotalPhys}/2", "128m", "256", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        uptr<JavaApp> app = load<JavaApp>(descriptor(c.java));
        JavaArgsInfo* args = javaArgs(*app);
        ASSERT_NE(args, nullptr);
        EXPECT_EQ(args->commandLine, c.commandLine);
        EXPECT_EQ(args->jvmArgs, c.jvm);
        EXPECT_EQ(args->jrePath, c.jre);
        EXPECT_EQ(args->maxMemory, c.max);
        EXPECT_EQ(args->minMemory, c.min);
        EXPECT_EQ(args->permMemory, c.perm);
        EXPECT_EQ(strings(args->classpath), c.classpath);
        // No copy of the app is installed in this test, so the mode stays at -1, which means that
        // nothing was set.
        EXPECT_EQ(args->warmMode, -1);
    }
}

// The record's type follows the app, not the entry: even a url entry with a command line gets a
// Java record, here "a=1".
TEST_F(JavaAppDescriptor, EveryExecuteElementWithArgumentsGetsAJavaRecord)
{
    uptr<JavaApp> app =
        load<JavaApp>(descriptor(R"(<url main="https://x.test/" commandline="a=1"/><java main="m"/>)"));
    ASSERT_NE(javaArgs(*app, 0), nullptr);
    EXPECT_EQ(javaArgs(*app, 0)->commandLine, "a=1");
    // An entry with nothing to carry has none, until one is asked for.
    EXPECT_EQ(javaArgs(*app, 1), nullptr);
    // The first entry does have a Java record, yet the answer is null, because getJavaArgs goes by
    // the first java entry and that one has none so far.
    EXPECT_EQ(app->getJavaArgs(false), nullptr);
    JavaArgsInfo* made = app->getJavaArgs(true);
    EXPECT_NE(made, nullptr);
    EXPECT_EQ(made, javaArgs(*app, 1));
}

// Saves to a document, checks the raw elements and loads them into a second app, so a value lost
// in writing can't be hidden by one that is lost in reading.
TEST_F(JavaAppDescriptor, WrittenBackItReadsTheSame)
{
    uptr<JavaApp> app = load<JavaApp>(descriptor(
        R"(<java main="m" jrepath="{ORVEX_HOME}/share/jre"><classpath>a.jar</classpath><classpath resource="b.jar"/>)"
        R"(<args commandline="run" jvm="-Dk=v" autowarm="true"/><memory max="900" perm="200"/></java>)"));
    uptr<UXmlDocument> document = UXmlDocument::create();
    app->save(document->getRoot(true, UString("app")));
    UXmlNode* java = document->getRoot()->getChild(UString("start/profile/java"));
    ASSERT_NE(java, nullptr);
    // The placeholder must be written back unfilled. A path filled in on saving would tie the
    // descriptor to one machine's work folder.
    EXPECT_EQ(java->getAttribute(UString("jrepath")).toString(), "{ORVEX_HOME}/share/jre");
    // The warm setting was in the source but is not saved, since only the installed copy may
    // decide it. A missing minimum is left out altogether and not written as an empty attribute.
    EXPECT_FALSE(java->getChild(UString("args"))->hasAttribute(UString("autowarm")));
    EXPECT_FALSE(java->getChild(UString("memory"))->hasAttribute(UString("min")));

    // The second app starts with an id only, so what the checks below find can come from the saved
    // document alone.
    uptr<JavaApp> again = load<JavaApp>("<app><id>demo</id></app>");
    ASSERT_TRUE(again->load(document->getRoot()));
    JavaArgsInfo* args = javaArgs(*again);
    ASSERT_NE(args, nullptr);
    EXPECT_EQ(strings(args->classpath), (std::vector<std::string> {"a.jar", "b.jar"}));
    EXPECT_EQ(args->commandLine, "run");
    EXPECT_EQ(args->jvmArgs, "-Dk=v");
    EXPECT_EQ(args->jrePath, "{ORVEX_HOME}/share/jre");
    EXPECT_EQ(args->maxMemory, "900");
    EXPECT_EQ(args->minMemory, "");
    EXPECT_EQ(args->permMemory, "200");
}

// Entries are matched by their position in the first profile. The installed copy says on, off and
// nothing for the first three, and the fourth has no counterpart there, which gives 2, 0, -1 and
// -1. The second profile's "true" is not taken over.
TEST_F(JavaAppDescriptor, AutoWarmComesOnlyFromTheInstalledCopysFirstProfile)
{
    // Written before the app is loaded, because the mode is looked up while the entries are read.
    test_files::writeBytes(installDir("demo") + "/app.esc",
                           "<app><id>demo</id><start><splash href=\"s.png\"/>"
                           "<profile><java main=\"a\"><args autowarm=\"true\"/></java><java main=\"b\"><args autowarm=\"0\"/></java>"
                           "<java main=\"c\"/></profile>"
                           "<profile><java main=\"d\"><args autowarm=\"true\"/></java></profile></start></app>");
    // The descriptor's own "autowarm" never counts: only the installed copy says.
    uptr<JavaApp> app = load<JavaApp>(
        "<app><id>demo</id><start><profile><java main=\"a\"><args autowarm=\"false\"/></java><java main=\"b\"/>"
        "<java main=\"c\"/><java main=\"x\"/></profile>"
        "<profile><java main=\"d\"/></profile></start></app>");
    ASSERT_EQ(app->getProfiles().size(), 2u);
    const std::vector<uptr<ExecuteInfo>>& first = app->getProfiles()[0]->executes;
    // An entry with nothing else to carry keeps no record: its mode is unset.
    const auto warmMode = [](const ExecuteInfo& entry) { return entry.args ? entry.args->getWarmMode() : -1; };
    const int expected[] = {2, 0, -1, -1};    // on, off, no attribute, no such entry
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(warmMode(*first[i]), expected[i]) << i;
    EXPECT_EQ(warmMode(*app->getProfiles()[1]->executes[0]), -1);
    // One entry that is switched on is enough for the whole app.
    EXPECT_TRUE(app->isAutoWarm());

    // With the file gone a direct read finds nothing, so the value is taken from disk on each call
    // and not remembered. An entry number of -1 gives the same "not set" and is no error.
    std::filesystem::remove(installDir("demo") + "/app.esc");
    EXPECT_EQ(app->readInstalledAutoWarm(0, 0), -1);
    EXPECT_EQ(app->readInstalledAutoWarm(0, -1), -1);
}

// The attribute itself must be there: other JVM arguments, or the word elsewhere in the file,
// leave the mode unset. "yes" switches on just as "true" does, and an installed file that is no
// XML does not keep the app from loading.
TEST_F(JavaAppDescriptor, OnlyAnAutoWarmAttributeOfTheInstalledCopyGivesAValue)
{
    const struct {
        const char* installed;
        int expected;
    } cases[] = {
        {"<app><id>demo</id><start><profile><java main=\"a\"><args jvm=\"-Dx\"/></java></profile></start></app>", -1},
        // The word alone, as text or in another attribute, is no setting.
        {"<app><id>demo</id><description>autowarm</description><start><profile><java main=\"a\" "
         "x=\"autowarm\"/></profile></start></app>",
         -1},
        {"<app><id>demo</id><start><profile><java main=\"a\"><args autowarm=\"yes\"/></java></profile></start></app>", 2},
        {"not a descriptor", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.installed);
        test_files::writeBytes(installDir("demo") + "/app.esc", c.installed);
        uptr<JavaApp> app = load<JavaApp>("<app><id>demo</id><start><profile><java main=\"a\"/></profile></start></app>");
        // The entry carries nothing else, so a record exists only where a mode was found; the
        // missing record stands for -1.
        ArgsInfo* args = app->getProfile()->executes[0]->args.get();
        EXPECT_EQ(args ? args->getWarmMode() : -1, c.expected);
    }
}

// Asking with true creates a record only for a java entry. For a url entry both ways of asking
// still give null, so a caller has to check the result even then.
TEST_F(JavaAppDescriptor, RecordsAreMadeOnlyForJavaEntriesWhenAsked)
{
    uptr<JavaApp> app = load<JavaApp>(descriptor(R"(<url main="https://x.test/"/>)"));
    // The url entry carries nothing, so it was read without a record.
    EXPECT_EQ(app->getProfile()->executes[0]->args, nullptr);
    EXPECT_EQ(app->getArgsInfo(0, true), nullptr);
    EXPECT_EQ(app->getJavaArgs(true), nullptr);

    uptr<JavaApp> java = load<JavaApp>(descriptor(R"(<java main="m"/>)"));
    // Makes sure that the entry starts without a record, whatever loading has left there.
    java->getProfile()->executes[0]->args.reset();
    EXPECT_EQ(java->getJavaArgs(false), nullptr);
    EXPECT_EQ(java->getArgsInfo(0, false), nullptr);
    ArgsInfo* made = java->getArgsInfo(0, true);
    ASSERT_NE(dynamic_cast<JavaArgsInfo*>(made), nullptr);
    // The new record is stored in the entry and not merely returned: a later call that may not
    // create one gives the same pointer.
    EXPECT_EQ(java->getJavaArgs(false), made);
    EXPECT_EQ(java->getIconName(), "icon_java");
}

// The runtime path and the class path belong to the files of one installation, so they stay
// behind. Memory figures, JVM options and program arguments are carried over, along with
// properties such as the category.
TEST_F(JavaAppDescriptor, CopyingTakesTheJavaFiguresButNotTheRuntimeOrClassPath)
{
    uptr<JavaApp> from = load<JavaApp>(descriptor(
        R"(<java main="m" jrepath="/opt/jre"><classpath>a.jar</classpath><args commandline="go" jvm="-Dk=v"/><memory max="900" min="100" perm="200"/></java>)"));
    from->setCategory(UString("Finance"));
    uptr<JavaApp> to = load<JavaApp>(descriptor(R"(<java main="m"/>)"));
    // The target has no record of its own, so the copy has to make one before it can store the
    // figures.
    ASSERT_EQ(to->getProfile()->executes[0]->args, nullptr);
    to->copyProperties(from.get());
    EXPECT_EQ(to->getCategory(), "Finance");
    JavaArgsInfo* args = javaArgs(*to);
    ASSERT_NE(args, nullptr);
    EXPECT_EQ(args->maxMemory, "900");
    EXPECT_EQ(args->minMemory, "100");
    EXPECT_EQ(args->permMemory, "200");
    EXPECT_EQ(args->jvmArgs, "-Dk=v");
    EXPECT_EQ(args->commandLine, "go");
    EXPECT_EQ(args->jrePath, "");
    EXPECT_TRUE(args->classpath.empty());

    // Profiles of different sizes copy only the properties.
    uptr<JavaApp> two = load<JavaApp>(descriptor(R"(<java main="m"/><java main="n"/>)"));
    two->copyProperties(from.get());
    EXPECT_EQ(javaArgs(*two), nullptr);
}

// With 600 MB available the heap is three quarters of it, 450; half of that is the permanent
// generation, 225, and a quarter, rounded down, the initial heap, 112. With 2048 MB the figures
// stop at 768, 256 and 128. When little is free the heap stays at 384, even with just 100 MB
// available.
TEST_F(JavaAppMemory, DefaultFiguresFollowTheAvailableMemory)
{
    const struct {
        uint32_t available, total, max, min, perm;
    } cases[] = {
        {2048, 8192, 768, 128, 256},
        {600, 4096, 450, 112, 225},
        {400, 1024, 384, 128, 128},
        {100, 512, 384, 384, 192},
    };
    uptr<JavaApp> app = load<JavaApp>(descriptor(R"(<java main="m"/>)"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.available);
        // The total comes first in this call, while the rows give the available memory first.
        setMemory(c.total, c.available);
        uint32_t max = 0, min = 0, perm = 0;
        app->getDefaultMemory(max, min, perm);
        EXPECT_EQ(max, c.max);
        EXPECT_EQ(min, c.min);
        EXPECT_EQ(perm, c.perm);
    }
}

// The result is a whole number of megabytes, and a trailing m in either case is allowed: (8192 +
// 3000) / 4 is 2798. The fallback 77 is returned for text that is no expression, for a result of
// zero and for one above the largest int. The cube of 8192 is about 550 thousand million and so is
// refused.
TEST_F(JavaAppMemory, PlaceholdersAreFilledAndEvaluated)
{
    setMemory(8192, 3000);
    uptr<JavaApp> app = load<JavaApp>(descriptor(R"(<java main="m"/>)"));
    const struct {
        const char* text;
        int expected;
    } cases[] = {
        {"{TotalPhys}/2", 4096}, {"{AvailPhys} - 1000", 2000}, {"({TotalPhys}+{AvailPhys})/4m", 2798},
        {"512m", 512},           {"512M", 512},                {"lots", 77},
        {"0", 77},               {"{AvailPhys}-{AvailPhys}", 77},
        // Beyond an int: refused, not clamped.
        {"2147483647", 2147483647}, {"2147483648", 77}, {"99999999999*99999", 77},
        {"{TotalPhys}*{TotalPhys}*{TotalPhys}", 77},
    };
    for (const auto& c : cases)
        EXPECT_EQ(app->expandMemoryPlaceholders(UString(c.text), 77), c.expected) << c.text;
}

// Heap and permanent generation have to fit into a 32-bit process together, so both shrink in
// proportion. 4096 and 256 become 1204 and 75, which stays just within 1280. 512 and 1024 become
// 426 and 853, and the second is then cut to 320. On the 64-bit runtime 4096 stays as it is.
TEST_F(JavaAppCommand, EachShapeOfDescriptorGivesItsCommandLine)
{
    const std::string work = this->work.string();
    const std::string install = installDir("demo");
    // The two runtimes differ in width and in version, and both matter: the width decides whether
    // the memory is scaled, while the version decides whether the permanent generation is passed
    // at all, as Java 17 does not start with that option.
    makeJavaHome(this->work / "share/jre32", "1.7.0_80", "i386");
    makeJavaHome(this->work / "share/jre17", "17.0.9", "x86_64");
    const std::string old32 = R"( jrepath="{ORVEX_HOME}/share/jre32")";
    const std::string new64 = R"( jrepath="{ORVEX_HOME}/share/jre17")";
    // The first jar is stored under the last part of its address, the second under its file
    // attribute. That gives a.jar and lib/b.jar below the install folder, in this order, with the
    // current folder last in the class path.
    const std::string jars = R"(<jar href="http://files.test/lib/a.jar"/><jar href="b.jar" file="lib/b.jar"/>)";
    const struct {
        const char* name;
        std::string java;
        std::string resources;
        uint32_t total, available;
        const char* argsOverride;
        const char* extraArgs;
        std::string program;
        std::vector<std::string> arguments;
    } cases[] = {
        {"the jar resources and the default memory of a 32-bit runtime", "<java main=\"demo.Main\"" + old32 + "/>",
         jars, 8192, 2048, "", "", work + "/share/jre32/bin/java",
         {"-Xmx768M", "-Xms128M", "-XX:MaxPermSize=256M", "-Dorvex=true", "-cp",
          install + "/a.jar:" + install + "/lib/b.jar:.", "demo.Main"}},
        {"half the memory, scaled down for a 32-bit runtime",
         "<java main=\"demo.Main\"" + old32 + "><memory max=\"{TotalPhys}/2\"/></java>", "", 8192, 2048, "", "",
         work + "/share/jre32/bin/java",
         {"-Xmx1204M", "-Xms128M", "-XX:MaxPermSize=75M", "-Dorvex=true", "-cp", ".", "demo.Main"}},
        {"a permanent generation too large for a 32-bit runtime is scaled, then capped at 320 MB",
         "<java main=\"demo.Main\"" + old32 + "><memory max=\"512\" perm=\"1024\"/></java>", "", 8192, 2048, "",
         "", work + "/share/jre32/bin/java",
         {"-Xmx426M", "-Xms128M", "-XX:MaxPermSize=320M", "-Dorvex=true", "-cp", ".", "demo.Main"}},
        {"half the memory on a 64-bit runtime that refuses the permanent generation",
         "<java main=\"demo.Main\"" + new64 + "><memory max=\"{TotalPhys}/2\"/></java>", "", 8192, 2048, "", "",
         work + "/share/jre17/bin/java", {"-Xmx4096M", "-Xms128M", "-Dorvex=true", "-cp", ".", "demo.Main"}},
        {"JVM options: the larger heap wins, class path and refused options go",
         "<java main=\"demo.Main\"" + new64
             + "><classpath>lib/x.jar</classpath><args commandline=\"--run now\" "
               "jvm=\"-Xmx2048m -Dk=v -XX:PermSize=64m -cp extra.jar\"/></java>",
         "", 8192, 2048, "", "", work + "/share/jre17/bin/java",
         {"-Xmx2048M", "-Xms128M", "-Dorvex=true", "-Dk=v", "-cp", install + "/lib/x.jar:extra.jar:.", "demo.Main",
          "--run", "now"}},
        {"too little memory for any memory option", "<java main=\"demo.Main\"" + old32 + "/>", "", 60, 20, "", "",
         work + "/share/jre32/bin/java", {"-Dorvex=true", "-cp", ".", "demo.Main"}},
        {"a class path folder with a blank stays one argument",
         "<java main=\"demo.Main\"" + old32 + "><classpath>/opt/with blank/x.jar</classpath></java>", "", 60, 20, "",
         "", work + "/share/jre32/bin/java", {"-Dorvex=true", "-cp", "/opt/with blank/x.jar:.", "demo.Main"}},
        {"the caller's arguments replace the entry's, the embedding ones follow",
         "<java main=\"demo.Main\"" + old32 + "><args commandline=\"--own\"/></java>", "", 60, 20, "--user x",
         "-Dpipe.name=UK_7", work + "/share/jre32/bin/java",
         {"-Dorvex=true", "-cp", ".", "demo.Main", "--user", "x", "-Dpipe.name=UK_7"}},
        {"a quoted JVM option stays whole and the initial heap is raised",
         "<java main=\"demo.Main\"" + old32
             + "><args jvm=\"jvm=&quot;-Dtitle=&quot;a b&quot; -Xms512m&quot;\"/></java>",
         "", 8192, 2048, "", "", work + "/share/jre32/bin/java",
         {"-Xmx768M", "-Xms512M", "-XX:MaxPermSize=256M", "-Dorvex=true", "-Dtitle=a b", "-cp", ".", "demo.Main"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Set before the command is built, because a figure such as half of the total memory is
        // still kept as text after loading.
        setMemory(c.total, c.available);
        uptr<JavaApp> app = load<JavaApp>(descriptor(c.java, c.resources));
        // The third argument is put at the very end, after the program arguments. A second
        // argument that is not empty takes the place of the entry's own command line.
        uptr<LaunchCommand> command = app->buildLaunchCommand(0, UString(c.argsOverride), UString(c.extraArgs), -1);
        ASSERT_NE(command, nullptr);
        EXPECT_EQ(command->program, c.program);
        // The working folder is the install folder in every row, so the "." that ends the class
        // path means the app's own files.
        EXPECT_EQ(command->workDir, install);
        EXPECT_EQ(command->kind, "java");
        // The text is split again the way a program would receive it, which makes quoted parts
        // single arguments and ignores the number of blanks. The exact text is checked in the next
        // test.
        EXPECT_EQ(strings(Util::splitCommandLine(command->arguments, false)), c.arguments);
    }
}

// Compares the text itself, with the blank at its start and the double one before the JVM options.
// The caller's arguments may hold a password or key, so they are in the real command line but not
// in the form meant for the log.
TEST_F(JavaAppCommand, TheTextKeepsItsBlanksAndTheCallersArgumentsStayOutOfTheLog)
{
    makeJavaHome(work / "share/jre32", "1.7.0_80", "i386");
    uptr<JavaApp> app = load<JavaApp>(
        descriptor(R"(<java main="demo.Main" jrepath="{ORVEX_HOME}/share/jre32"><args jvm="-Dk=v"/></java>)"));
    uptr<LaunchCommand> command = app->buildLaunchCommand(0, UString("--token s3cret"), UString(), -1);
    ASSERT_NE(command, nullptr);
    // The memory is left as the fixture sets it. These are the default figures for 2048 MB
    // available, and 768 and 256 need no scaling on this 32-bit runtime.
    EXPECT_EQ(command->arguments,
              " -Xmx768M -Xms128M -XX:MaxPermSize=256M -Dorvex=true  -Dk=v -cp . demo.Main --token s3cret");
    EXPECT_EQ(command->commandLineForLog().indexOf(UString("s3cret")), -1);
    EXPECT_GE(command->commandLine().indexOf(UString("s3cret")), 0);
}

// A main class that is no one class name would add arguments of its own: nothing starts.
TEST_F(JavaAppCommand, ADescriptorThatWouldChangeTheArgumentsStartsNothing)
{
    // Each value would be more than one word on the command line, or would be read as an option or
    // a quote. The tab is given as a character reference, since XML turns a plain tab in an
    // attribute value into a blank.
    const struct {
        const char* name;
        std::string java;
    } cases[] = {
        {"an agent as main class", R"(<java main="-javaagent:/tmp/x.jar com.x.Main"/>)"},
        {"program arguments in the main class", R"(<java main="com.x.Main --admin"/>)"},
        {"a jar as main class", R"(<java main="-jar"/>)"},
        {"a quote in the main class", R"(<java main="com.x.Main&quot;"/>)"},
        {"a tab in the main class", "<java main=\"com.x.Main&#9;x\"/>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Must exist before the command is built, as the refusal is told only by the null result
        // and a line in the log.
        LogCapture capture;
        uptr<JavaApp> app = load<JavaApp>(descriptor(c.java));
        ASSERT_NE(app, nullptr);
        EXPECT_EQ(app->buildLaunchCommand(0, UString(), UString("-Dpipe.name=UK_7"), -1), nullptr);
        const std::string log = capture.text();
        EXPECT_NE(log.find("Java app demo not started: its main class"), std::string::npos) << log;
    }
}

// A quote that the JVM options or the program arguments leave open closes at their own
// end: the app starts, and the arguments after them (the embedding ones) stay whole.
TEST_F(JavaAppCommand, AQuoteLeftOpenClosesWhereItsPartEnds)
{
    // In the first row the quote before "open" is never closed. It is closed after the last JVM
    // option, so that "-Dx=open -Dy=1" becomes one argument and the main class is still read as
    // such. Closed any later, it would swallow the class path, the main class and the embedding
    // argument.
    const struct {
        const char* name;
        std::string java;
        const char* argsOverride;
        const char* part;
        std::vector<std::string> tail; // the arguments after the class path, as the program gets them
    } cases[] = {
        {"the JVM options", R"(<java main="demo.Main"><args jvm="-Dx=&quot;open -Dy=1"/></java>)", "",
         "JVM options", {"demo.Main", "-Dpipe.name=UK_7"}},
        {"the program arguments", R"(<java main="demo.Main"><args commandline="--name &quot;a b"/></java>)", "",
         "program arguments", {"demo.Main", "--name", "a b", "-Dpipe.name=UK_7"}},
        {"the caller's arguments", R"(<java main="demo.Main"><args commandline="--own"/></java>)", "--user \"ann",
         "program arguments", {"demo.Main", "--user", "ann", "-Dpipe.name=UK_7"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture capture;
        uptr<JavaApp> app = load<JavaApp>(descriptor(c.java));
        ASSERT_NE(app, nullptr);
        uptr<LaunchCommand> command = app->buildLaunchCommand(0, UString(c.argsOverride), UString("-Dpipe.name=UK_7"), -1);
        ASSERT_NE(command, nullptr);
        const std::vector<std::string> args = strings(Util::splitCommandLine(command->arguments, false));
        // Keeps the iterator arithmetic of the next check within the list when fewer arguments
        // come out than expected.
        ASSERT_GE(args.size(), c.tail.size());
        // Compared from the end, since the memory options and the class path in front are not what
        // this test is about.
        EXPECT_EQ(std::vector<std::string>(args.end() - static_cast<std::ptrdiff_t>(c.tail.size()), args.end()), c.tail);
        if (std::string(c.part) == "JVM options") {
            EXPECT_NE(std::find(args.begin(), args.end(), "-Dx=open -Dy=1"), args.end());
        }
        const std::string log = capture.text();
        EXPECT_NE(log.find("Java app demo: its " + std::string(c.part) + " open a quote"), std::string::npos) << log;
        // The caller's arguments may hold keys: neither the log nor the logged command shows them.
        EXPECT_EQ(log.find("ann"), std::string::npos) << log;
        EXPECT_EQ(command->commandLineForLog().indexOf(UString("ann")), -1);
    }
    // Balanced quotes are what they always were: the text as it is.
    uptr<JavaApp> app = load<JavaApp>(descriptor(R"(<java main="demo.Main"><args commandline="--name  &quot;a b&quot;"/></java>)"));
    uptr<LaunchCommand> command = app->buildLaunchCommand(0, UString(), UString("-Dpipe.name=UK_7"), -1);
    ASSERT_NE(command, nullptr);
    // The two blanks after --name must still be there: a text whose quotes are in order is passed
    // on as it is and not put together anew.
    EXPECT_TRUE(command->arguments.endsWith("demo.Main --name  \"a b\" -Dpipe.name=UK_7")) << command->arguments;
}

// A Java entry with heap expressions over the machine's memory, and program arguments
// that a fuzzer mangled, still starts: the figures evaluated, the arguments as read.
TEST_F(JavaAppCommand, HeapExpressionsGiveALaunchCommand)
{
    // The main class, two class path entries and an empty one, the JVM options, the
    // heap, initial heap and permanent generation, the program arguments.
    const std::vector<std::string> entry = test_files::hostileInputs("javacmd-no-command.bin");
    // The test reads up to element 8, so a shorter file must stop it here.
    ASSERT_GE(entry.size(), 9u);
    uptr<JavaApp> app = load<JavaApp>(descriptor(R"(<java main="m"/>)"));
    // Main class and record are filled directly and not through a descriptor, so the values reach
    // the command builder without the XML reader having changed or refused them first.
    app->getExecuteInfo(0)->main = UString(entry[0]);
    JavaArgsInfo* args = app->getJavaArgs(true);
    ASSERT_NE(args, nullptr);
    // The empty class path entry, element 3, is left out here.
    args->classpath = {UString(entry[1]), UString(entry[2])};
    args->jvmArgs = UString(entry[4]);
    args->maxMemory = UString(entry[5]);
    args->minMemory = UString(entry[6]);
    args->permMemory = UString(entry[7]);
    args->commandLine = UString(entry[8]);
    uptr<LaunchCommand> command = app->buildLaunchCommand(0, UString(), UString("-Dpipe.name=UK_7"), -1);
    ASSERT_NE(command, nullptr);
    const std::vector<std::string> started = strings(Util::splitCommandLine(command->arguments, false));
    // 8192 MB of memory, 2048 available: a quarter of it is the heap.
    ASSERT_GE(started.size(), 2u);
    EXPECT_EQ(started[0], "-Xmx2048M");
    EXPECT_EQ(started[1], "-Xms128M");
    EXPECT_NE(std::find(started.begin(), started.end(), "-Dx=1"), started.end());
    const auto main = std::find(started.begin(), started.end(), "com.example.Main");
    ASSERT_NE(main, started.end());
    // Counts the main class and the five arguments after it. Of the program's four, the first
    // three are compared; the last one is only counted, so it may hold anything as long as it
    // stays a single argument.
    ASSERT_EQ(started.end() - main, 6);
    EXPECT_EQ(std::vector<std::string>(main + 1, main + 4), (std::vector<std::string> {"-user", "u", "-server"}));
    EXPECT_EQ(started.back(), "-Dpipe.name=UK_7");
}

// An entry of another kind and an app without any profile both give no command. The helper methods
// accept a missing record and return their neutral value: no memory options, no JVM options, and
// the current folder as class path.
TEST_F(JavaAppCommand, OnlyJavaEntriesHaveAJavaCommand)
{
    uptr<JavaApp> app = load<JavaApp>(descriptor(R"(<url main="https://x.test/"/>)"));
    EXPECT_EQ(app->buildLaunchCommand(0, UString(), UString(), -1), nullptr);
    uptr<JavaApp> none = load<JavaApp>("<app><id>demo</id></app>");
    EXPECT_EQ(none->buildLaunchCommand(0, UString(), UString(), -1), nullptr);
    EXPECT_EQ(none->getMemoryArgs(nullptr), "");
    EXPECT_EQ(none->getClasspath(nullptr, UString("/x")), ".");
    EXPECT_EQ(none->filterJvmArgs(nullptr, true, true), "");
}

// The flag tells where the option's value stands. Attached, as in -Xmx512m, it is part of the same
// word; otherwise, as with -cp lib.jar, the next word goes too. Removing an option from the middle
// leaves a single blank between its neighbours, and a line without the option comes back
// unchanged.
TEST(JavaAppOptions, AnOptionAloneIsRemovedToNothing)
{
    const struct {
        const char* line;
        const char* option;
        bool attached;
        const char* expected;
    } cases[] = {
        {"-Xmx512m", "-Xmx", true, ""},
        {"-cp lib.jar", "-cp", false, ""},
        {"-Xms128m -Xmx512m -Dk=v", "-Xmx", true, "-Xms128m -Dk=v"},
        {"-Dk=v", "-Xmx", true, "-Dk=v"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(JavaApp::withoutOption(UString(c.line), c.option, c.attached), c.expected) << c.line;
}
