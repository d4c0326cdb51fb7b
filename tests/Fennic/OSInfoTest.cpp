/*
 * Checks four things: what is detected about the running system, how patterns match systems, which
 * language the locale variables select, and how processes are found by executable path. The
 * detection and process tests take their expected values from the live machine, out of
 * /etc/os-release and /proc. The matching tests build their own OSInfoImpl through systemOf, so
 * they give the same answer on any host. The language test changes the environment of the whole
 * test process and leaves its three variables unset at the end.
 */
#include "OSInfoImpl.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

// An OSInfoImpl with chosen texts, so that matching is tested independently of this machine.
OSInfoImpl systemOf(const char* name, const char* arch, const char* version)
{
    OSInfoImpl info;
    info.name = UString(name);
    info.arch = UString(arch);
    info.version = UString(version);
    return info;
}

TEST(OSInfoDetect, TellsTheTruthAboutThisSystem)
{
    ASSERT_NE(osInfo, nullptr);
    EXPECT_FALSE(std::string(osInfo->name.c_str()).empty());
    EXPECT_EQ(std::string(osInfo->name.c_str()).find("Windows"), std::string::npos);
#if defined(__x86_64__)
    EXPECT_STREQ(osInfo->arch.c_str(), "amd64");
    EXPECT_TRUE(osInfo->is64Bit());
#elif defined(__aarch64__)
    EXPECT_STREQ(osInfo->arch.c_str(), "arm64");
    EXPECT_TRUE(osInfo->is64Bit());
#endif
    int major = -1, minor = -1;
    char end = 0;
    // The trailing %c catches anything after the minor number, so "6.1" converts two items,
    // "6.1.3" three and "6" one. Only a plain major.minor text gives 2.
    EXPECT_EQ(std::sscanf(osInfo->version.c_str(), "%d.%d%c", &major, &minor, &end), 2) << osInfo->version.c_str();
    EXPECT_GT(major, 0);
    EXPECT_NE(std::string(osInfo->version.c_str()), "5.1");
    EXPECT_NE(std::string(osInfo->version.c_str()), "5.2");
}

TEST(OSInfoDetect, NameIsThePrettyNameOfOsRelease)
{
    std::ifstream in("/etc/os-release");
    std::string line;
    std::string pretty;
    while (std::getline(in, line)) {
        // rfind with position 0 looks at the start of the line alone, so a key that merely
        // contains PRETTY_NAME= is not taken. The loop does not stop at a hit, so the last such
        // line wins.
        if (line.rfind("PRETTY_NAME=", 0) == 0) {
            pretty = line.substr(12);
            // Cuts the first and last character of a quoted text. The size check keeps size() - 2
            // from wrapping around when the text is a single quote.
            if (pretty.size() >= 2 && pretty.front() == '"')
                pretty = pretty.substr(1, pretty.size() - 2);
        }
    }
    // Also reached when /etc/os-release cannot be opened, because getline then fails at once and
    // pretty stays empty.
    if (pretty.empty())
        GTEST_SKIP() << "no PRETTY_NAME here";
    EXPECT_EQ(osInfo->name.c_str(), pretty);
}

TEST(OSInfoMatch, PatternsAgainstKnownSystems)
{
    struct Case {
        const char* name;
        const char* arch;
        const char* version;
        OSPattern pattern;
        bool matches;
    };
    // Pattern fields stand in the order family, name, arch, version, and an empty field or "*"
    // restricts nothing. Family and name ignore case, and blanks around a family do not count. A
    // version matches as a prefix: "6" takes 6.1 and "1" takes 10.0, but "6.1.7601" is longer than
    // 6.1 and fails. The arch "x64" also takes arm64. The family "beos" is expected to match
    // Windows 7, and "unix" takes "Mac OS X" but not "Mac OS".
    const Case cases[] = {
        {"Windows 7", "amd64", "6.1", {"", "", "", ""}, true},
        {"Windows 7", "amd64", "6.1", {"WINDOWS ", "", "", ""}, true},
        {"Windows 7", "amd64", "6.1", {"win9x", "", "", ""}, false},
        {"Windows 98", "x86", "4.10", {"win9x", "", "", ""}, true},
        {"Windows 7", "amd64", "6.1", {"unix", "", "", ""}, true},
        {"Windows 7", "amd64", "6.1", {"", "", "x64", ""}, true},
        {"Windows XP", "x86", "5.1", {"", "", "x64", ""}, false},
        {"Windows XP", "x86", "5.1", {"", "", "x86", ""}, true},
        {"Windows 7", "ia64", "6.1", {"", "", "64", ""}, true},
        {"Windows 7", "amd64", "6.1", {"", "", "", "6"}, true},
        {"Windows 7", "amd64", "6.1", {"", "", "", "6.1.7601"}, false},
        {"Windows 10", "amd64", "10.0", {"", "", "", "1"}, true},
        {"Windows 10", "amd64", "10.0", {"*", "*", "*", "*"}, true},
        {"Windows 10", "amd64", "10.0", {"", "windows 1", "", ""}, true},
        {"Windows 10", "amd64", "10.0", {"", "windows 7", "", ""}, false},
        {"Debian GNU/Linux 12 (bookworm)", "amd64", "6.1", {"unix", "", "", ""}, true},
        {"Debian GNU/Linux 12 (bookworm)", "amd64", "6.1", {"windows", "", "", ""}, false},
        {"Debian GNU/Linux 12 (bookworm)", "arm64", "6.1", {"", "", "x64", ""}, true},
        {"Mac OS X", "amd64", "10.9", {"unix", "", "", ""}, true},
        {"Mac OS", "amd64", "10.9", {"unix", "", "", ""}, false},
        {"Mac OS", "amd64", "10.9", {"mac", "", "", ""}, true},
        {"OpenVMS", "ia64", "8.4", {"unix", "", "", ""}, false},
        {"NONSTOP_KERNEL", "x86", "1.0", {"tandem", "", "", ""}, true},
        {"OS/390", "x86", "1.0", {"z/os", "", "", ""}, true},
        {"Windows 7", "amd64", "6.1", {"beos", "", "", ""}, true},
    };
    for (const Case& c : cases) {
        const OSInfoImpl info = systemOf(c.name, c.arch, c.version);
        EXPECT_EQ(info.matchOS(c.pattern), c.matches)
            << c.name << " / " << c.pattern.family.c_str() << "," << c.pattern.name.c_str() << ","
            << c.pattern.arch.c_str() << "," << c.pattern.version.c_str();
    }
}

TEST(OSInfoMatch, Is64BitForTheSixtyFourBitArchitecturesOnly)
{
    const std::pair<const char*, bool> cases[] = {
        {"amd64", true}, {"ia64", true}, {"x64", true}, {"arm64", true}, {"x86", false}, {"arm", false}, {"unknown", false},
    };
    // Name and version stay fixed, so the architecture text alone decides the result.
    for (const auto& [arch, expected] : cases)
        EXPECT_EQ(systemOf("Linux", arch, "6.1").is64Bit(), expected) << arch;
}

TEST(OSInfoLanguage, ChineseLocalesGiveSimplifiedChineseOthersEnglish)
{
    struct Case {
        const char* lcAll;
        const char* lcMessages;
        const char* lang;
        const char* expected;
    };
    // LC_ALL goes before LC_MESSAGES, and that before LANG; the first one that is set and not
    // empty decides. In the fifth case the English LC_ALL beats two Chinese values, while in the
    // sixth two empty variables let LANG through. A nullptr stands for a variable that is not set
    // at all.
    const Case cases[] = {
        {nullptr, nullptr, "zh_TW.UTF-8", "zh-Hans"},
        {nullptr, nullptr, "zh_CN.UTF-8", "zh-Hans"},
        {nullptr, nullptr, "de_DE.UTF-8", "English"},
        {nullptr, "zh_CN.UTF-8", "en_US.UTF-8", "zh-Hans"},
        {"en_US.UTF-8", "zh_CN.UTF-8", "zh_CN.UTF-8", "English"},
        {"", "", "zh_HK", "zh-Hans"},
        {nullptr, nullptr, nullptr, "English"},
    };
    for (const Case& c : cases) {
        const std::pair<const char*, const char*> variables[] = {
            {"LC_ALL", c.lcAll}, {"LC_MESSAGES", c.lcMessages}, {"LANG", c.lang}};
        for (const auto& [variable, value] : variables) {
            // Each round must also remove variables, or values of the round before would leak in:
            // the last case expects English, but would still see LANG=zh_HK. The rounds also need
            // getDefaultLanguage to read the environment afresh on each call.
            if (value)
                setenv(variable, value, 1);
            else
                unsetenv(variable);
        }
        EXPECT_STREQ(getDefaultLanguage().c_str(), c.expected);
    }
}

TEST(OSInfoProcess, FindsItsOwnProcessByExecutablePath)
{
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const uint32_t found = Utilities::findProcessByPath(UString(self.c_str()));
    // Another copy of this test program may run at the same time; the found one runs it.
    ASSERT_NE(found, 0u);
    EXPECT_EQ(std::filesystem::read_symlink("/proc/" + std::to_string(found) + "/exe"), self);
}

TEST(OSInfoProcess, TheExceptedProcessIsPassedOver)
{
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const uint32_t found = Utilities::findProcessByPath(UString(self.c_str()), static_cast<uint32_t>(getpid()));
    // Either 0 or the id of another running copy is a right answer here, so only the own id is
    // ruled out.
    EXPECT_NE(found, static_cast<uint32_t>(getpid()));
    EXPECT_EQ(Utilities::getProcessExecutable(static_cast<uint32_t>(getpid())), UString(self.c_str()));
    EXPECT_TRUE(Utilities::getProcessExecutable(0).isEmpty());
    // This id lies far above the highest process id Linux hands out, so no process can have it.
    EXPECT_TRUE(Utilities::getProcessExecutable(0x7FFFFFF0u).isEmpty());
}

TEST(OSInfoProcess, PathsThatNoProcessRunsGiveZero)
{
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::string upper = self;
    // toupper is defined only for unsigned char values and EOF, so a plain char that is negative
    // must be cast first.
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // The upper-case path shows that paths compare with regard to case. It differs from the real
    // one as long as that holds at least one lower-case letter.
    const std::string cases[] = {"", "/no/such/program", upper};
    for (const auto& path : cases)
        EXPECT_EQ(Utilities::findProcessByPath(UString(path.c_str())), 0u) << path;
}

} // namespace
