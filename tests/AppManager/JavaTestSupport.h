#pragma once

// Shared helpers of the Java and Kirra app tests: a work folder of the test's own, fixed
// memory figures, fake Java homes, the Java stand-ins compiled at test time, and a
// resource store that carries the descriptor template and a launcher archive.
#include "AppContext.h"
#include "AppTestSupport.h"
#include "JavaApp.h"
#include "TestFiles.h"
#include "UResourceStore.h"
#include "UZipFile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace java_test {

namespace fs = std::filesystem;

// A fake Java home: "bin/java" (never run) and a "release" file naming the version and
// architecture.
inline fs::path makeJavaHome(const fs::path& home, const std::string& version, const std::string& arch)
{
    test_files::writeBytes(home / "bin" / "java", "");
    test_files::writeBytes(home / "release",
                           "JAVA_VERSION=\"" + version + "\"\nOS_NAME=\"Linux\"\nOS_ARCH=\"" + arch + "\"\n");
    return home;
}

// The resource store of the tests: the descriptor template of the program's resources
// and, as "misc/g.jar", the given bytes.
inline void installResources(const fs::path& folder, const std::string& launcherBytes)
{
    fs::create_directories(folder / "misc");
    fs::copy_file(fs::path(ORVEX_SOURCE_DIR) / "resources/misc/plinth_app_template.esc",
                  folder / "misc/plinth_app_template.esc", fs::copy_options::overwrite_existing);
    test_files::writeBytes(folder / "misc/g.jar", launcherBytes);
    AppContext::getInstance(true)->setResourceStore(std::make_unique<UResourceStore>(test_files::u(folder)));
}

// The Java stand-ins of tests/peers/javaapps, compiled once per test program.
struct StandIns {
    fs::path launcherJar;    // org.rovovur.launcher.Launcher
    fs::path clientJar;      // kirra.starter.test.JStarter and orvex.standin.Probe
    fs::path bindingJar;     // orvex.standin.Binding as its main class, for "java -jar"
};

inline bool makeJar(const fs::path& jar, const fs::path& classes, std::initializer_list<const char*> packages)
{
    std::unique_ptr<UZipFile> zip = UZipFile::create();
    if (!zip->createFile(test_files::u(jar)))
        return false;
    for (const char* top : packages)
        if (!zip->addDirectory(test_files::u(classes), UString(top)))
            return false;
    zip->close();
    return true;
}

inline const StandIns& standIns()
{
    static StandIns built;
    if (!built.clientJar.empty())
        return built;
    const fs::path folder = test_files::sandboxFolder("java-standins");
    const fs::path sources = fs::path(ORVEX_SOURCE_DIR) / "tests/peers/javaapps";
    const std::string command = "javac -encoding UTF-8 -d '" + (folder / "classes").string() + "' '"
        + (sources / "orvex/standin/Record.java").string() + "' '" + (sources / "orvex/standin/Probe.java").string()
        + "' '" + (sources / "org/rovovur/launcher/Launcher.java").string() + "' '"
        + (sources / "kirra/starter/test/JStarter.java").string() + "' '"
        + (sources / "orvex/standin/Binding.java").string() + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    StandIns jars {folder / "launcher.jar", folder / "client.jar", folder / "binding.jar"};
    EXPECT_TRUE(makeJar(jars.launcherJar, folder / "classes", {"org", "orvex"}));
    EXPECT_TRUE(makeJar(jars.clientJar, folder / "classes", {"kirra", "orvex"}));
    // A jar with a main class in its manifest.
    const std::string binding = "jar cfe '" + jars.bindingJar.string() + "' orvex.standin.Binding -C '"
        + (folder / "classes").string() + "' orvex/standin/Binding.class";
    EXPECT_EQ(std::system(binding.c_str()), 0) << binding;
    built = jars;
    return built;
}

// "key=value" lines of a stand-in's record, in order.
inline std::vector<std::pair<std::string, std::string>> readRecord(const fs::path& file)
{
    std::vector<std::pair<std::string, std::string>> lines;
    std::istringstream in(test_files::readBytes(file));
    std::string line;
    while (std::getline(in, line)) {
        const size_t eq = line.find('=');
        if (eq != std::string::npos)
            lines.emplace_back(line.substr(0, eq), line.substr(eq + 1));
    }
    return lines;
}

// Every test runs in a work folder of its own with 8192 MB of memory, 2048 available.
class JavaTest : public app_test::WorkFolderTest {
protected:
    void SetUp() override
    {
        WorkFolderTest::SetUp();
        setMemory(8192, 2048);
    }
    void TearDown() override
    {
        JavaApp::setMemoryStatus(nullptr);
        WorkFolderTest::TearDown();
    }

    static void setMemory(uint32_t total, uint32_t available)
    {
        JavaApp::setMemoryStatus([total, available](uint32_t* free) {
            if (free)
                *free = available;
            return total;
        });
    }

    // A new app of the class from descriptor text, its id "demo" unless the text has one.
    template <class Kind>
    static uptr<Kind> load(const std::string& text)
    {
        uptr<App> app = app_test::appFromText(text, Kind::staticClass()->getName().c_str());
        return uptr<Kind>(dynamic_cast<Kind*>(app.release()));
    }

    std::string installDir(const std::string& id) const { return (work / "apps" / id).string(); }
};

} // namespace java_test
