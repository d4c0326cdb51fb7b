// Java and Kirra apps started for real: the stand-ins of tests/peers/javaapps, compiled
// at test time, run on the machine's Java runtime from the command the app builds and
// record how they were started.
#include "JavaApp.h"
#include "KirraApp.h"

#include "AppManager.h"
#include "JavaTestSupport.h"
#include "MPUtil.h"
#include "UProcess.h"

#include <algorithm>
#include <string>
#include <vector>

using java_test::JavaTest;

namespace {

using Record = std::vector<std::pair<std::string, std::string>>;

// The started program writes a record file, and the tests judge the launch by what arrived there,
// not only by the command that was built. A record is a list of pairs because keys such as arg and
// jvm repeat and their order matters.
class JavaRun : public JavaTest {
protected:
    // Starts the command as the start path does (program, arguments split by the
    // command-line rules, the install folder as working folder) and waits for its end.
    static void run(const LaunchCommand& command)
    {
        uptr<UProcess> process = UProcess::create();
        process->setFile(command.program);
        process->setArguments(command.argumentsWith({}));
        process->setWorkDir(command.workDir);
        // The start does not wait by itself, so that the wait below can have a limit and a hanging
        // program fails the test. A failed ASSERT leaves only this function, which is why the
        // callers also check that the record is not empty.
        ASSERT_TRUE(process->shellRun(UProcess::kNoWait)) << command.commandLine().str();
        UProcessHandlePtr handle = process->getHandle();
        ASSERT_NE(handle, nullptr);
        ASSERT_EQ(handle->wait(120000), UProcess::kWaitSignalled);
        EXPECT_EQ(handle->exitCode(), 0u) << command.commandLine().str();
    }

    // Collects the values of a repeated key in the order they were recorded, which lets the tests
    // compare argument lists directly.
    static std::vector<std::string> values(const Record& record, const std::string& key)
    {
        std::vector<std::string> found;
        for (const auto& [name, value] : record)
            if (name == key)
                found.push_back(value);
        return found;
    }

    static std::string value(const Record& record, const std::string& key)
    {
        const std::vector<std::string> found = values(record, key);
        return found.empty() ? std::string("<none>") : found.front();
    }

    // Compares whole entries, so -Xmx512M is not found in a longer option that merely contains it.
    static bool has(const std::vector<std::string>& list, const std::string& item)
    {
        return std::find(list.begin(), list.end(), item) != list.end();
    }
};

} // namespace

TEST_F(JavaRun, AJavaAppRunsWithItsClassPathPropertiesAndMemory)
{
    const java_test::StandIns& jars = java_test::standIns();
    const UString installed = MPUtil::findJavaHome(UString());
    ASSERT_FALSE(installed.isEmpty()) << "no Java runtime is installed";
    // The app's runtime lives below the work folder, named through its placeholder.
    std::filesystem::create_directories(work / "share/java");
    // The link gives the app a working runtime at the configured place. The command must name this
    // path, not the link's target.
    std::filesystem::create_directory_symlink(installed.str(), work / "share/java/jre");

    const std::string install = installDir("probe");
    std::filesystem::create_directories(install + "/lib");
    std::filesystem::copy_file(jars.clientJar, install + "/lib/client.jar");
    // A prefix for record files, handed to the program as the property standin.out; the name of
    // the recording class is added to it.
    const std::string out = (root / "probe").string();
    // The quotes must survive from the XML to the process: second arg and hello world each arrive
    // as one piece. The permanent generation is requested twice, as a JVM option and as the perm
    // attribute, so both ways have to be filtered.
    uptr<JavaApp> app = load<JavaApp>(
        "<app><id>probe</id><start><profile>"
        "<java main=\"orvex.standin.Probe\" jrepath=\"{ORVEX_HOME}/share/java/jre\"><classpath>lib/client.jar</classpath>"
        "<args commandline=\"first &quot;second arg&quot;\" jvm=\"-Dstandin.out="
        + out
        + " -Dtest.greeting=&quot;hello world&quot; -XX:PermSize=32m\"/>"
          "<memory max=\"{TotalPhys}/16\" min=\"64m\" perm=\"128\"/></java>"
          "</profile></start></app>");
    uptr<LaunchCommand> command = app->buildLaunchCommand(0, UString(), UString(), -1);
    ASSERT_NE(command, nullptr);
    EXPECT_EQ(command->program, work.string() + "/share/java/jre/bin/java");
    run(*command);

    const Record record = java_test::readRecord(out + ".Probe");
    ASSERT_FALSE(record.empty()) << command->commandLine().str();
    // The relative entry is resolved against the install folder, and the working folder is
    // appended as a dot.
    EXPECT_EQ(value(record, "classpath"), install + "/lib/client.jar:.");
    EXPECT_EQ(value(record, "cwd"), install);
    EXPECT_EQ(value(record, "property.test.greeting"), "hello world");
    EXPECT_EQ(value(record, "property.orvex"), "true");
    EXPECT_EQ(values(record, "arg"), (std::vector<std::string> {"first", "second arg"}));
    const std::vector<std::string> jvm = values(record, "jvm");
    EXPECT_TRUE(has(jvm, "-Xmx512M"));
    EXPECT_TRUE(has(jvm, "-Xms64M"));
    // This runtime refuses the permanent generation; it would not have started with it.
    for (const std::string& option : jvm)
        EXPECT_EQ(option.find("PermSize"), std::string::npos) << option;
    // The heap a runtime reports can be somewhat below -Xmx, depending on its collector, so a
    // range is checked instead of exactly 512.
    const int heap = std::stoi(value(record, "maxheapmb"));
    EXPECT_GT(heap, 256);
    EXPECT_LE(heap, 512);
}

TEST_F(JavaRun, AKirraClientStartsThroughTheLauncherArchive)
{
    const java_test::StandIns& jars = java_test::standIns();
    // Supplies the launcher archive as a resource, so that extractGJar has something to place.
    java_test::installResources(root / "resources", test_files::readBytes(jars.launcherJar));
    // The archive is placed once per process; whatever was placed, it is the stand-in now.
    const UString launcher = AppManager::extractGJar();
    ASSERT_FALSE(launcher.isEmpty());
    std::filesystem::copy_file(jars.launcherJar, launcher.str(), std::filesystem::copy_options::overwrite_existing);

    const std::string install = installDir("kirra");
    std::filesystem::create_directories(install);
    // The client archive takes the name that the classpath resource in the XML asks for.
    std::filesystem::copy_file(jars.clientJar, install + "/KirraLogin.jar");
    const std::string out = (root / "kirra").string();
    // The quotes and the text after them try to break out of the property value. Split at the
    // wrong place, -Devil=1 would become a JVM option of its own.
    const std::string category = "Kirra \"x\" -Devil=1";
    uptr<KirraApp> app = load<KirraApp>(
        "<app netenv=\"0\"><id>kirra</id><productVersion>6.3</productVersion><category>Kirra &quot;x&quot; "
        "-Devil=1</category><start><profile>"
        "<java main=\"kirra.starter.test.JStarter\" warmable=\"0\"><classpath resource=\"KirraLogin.jar\"/>"
        "<args commandline=\"--server erp\" jvm=\"-Dstandin.out="
        + out
        + " -Dkirra.client.location=kirra client home \"/></java>"
          "</profile></start></app>");
    // The extra JVM options are passed with spaces at both ends, and must still arrive as one
    // clean option.
    uptr<LaunchCommand> command = app->buildLaunchCommand(0, UString(), UString(" -Dpipe.name=UK_42 "), -1);
    ASSERT_NE(command, nullptr);
    run(*command);

    const Record started = java_test::readRecord(out + ".Launcher");
    ASSERT_FALSE(started.empty()) << command->commandLine().str();
    // The launcher receives the main class as its first argument; the client's record further down
    // has the same list without it.
    EXPECT_EQ(values(started, "arg"), (std::vector<std::string> {"kirra.starter.test.JStarter", "--server", "erp"}));
    const std::string classpath = value(started, "classpath");
    // Searching backwards from position 0 matches only at the start, so this is a prefix test. It
    // fixes the order client archive, dot, launcher and leaves open what follows.
    EXPECT_EQ(classpath.rfind(install + "/KirraLogin.jar:.:" + launcher.str() + ":", 0), 0u) << classpath;

    const Record client = java_test::readRecord(out + ".JStarter");
    ASSERT_FALSE(client.empty());
    EXPECT_EQ(value(client, "property.app.category"), category);
    // The configured value kirra client home contains spaces and would otherwise fall apart into
    // several arguments. It arrives with underscores, below the install folder.
    EXPECT_EQ(value(client, "property.kirra.client.location"), install + "/kirra_client_home");
    EXPECT_EQ(values(client, "arg"), (std::vector<std::string> {"--server", "erp"}));
    const std::vector<std::string> jvm = values(client, "jvm");
    EXPECT_TRUE(has(jvm, "-Dpipe.name=UK_42"));
    // The XML has no memory element here, so this limit is the one the app sets by itself.
    EXPECT_TRUE(has(jvm, "-Xmx768M"));
    // Only the start of an option is tested, because the category property rightly carries the
    // same text in the middle of its value.
    for (const std::string& option : jvm)
        EXPECT_NE(option.rfind("-Devil", 0), 0u) << option;
}
