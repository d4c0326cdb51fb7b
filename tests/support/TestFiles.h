#pragma once

// Small file helpers shared by the tests. Everything lives in the test program's sandbox.
#include <gtest/gtest.h>

#include "UString.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace test_files {

// The sandbox folder of the running test program.
inline std::filesystem::path sandbox()
{
    const char* root = std::getenv("ORVEX_TEST_SANDBOX");
    return root ? root : "/tmp";
}

// A folder of the sandbox, created when missing.
inline std::filesystem::path sandboxFolder(const std::string& name)
{
    const std::filesystem::path folder = sandbox() / name;
    std::filesystem::create_directories(folder);
    return folder;
}

// The path of a file directly in the sandbox.
inline std::string sandboxFile(const std::string& name)
{
    return (sandbox() / name).string();
}

// A fresh folder for the running test inside the program's sandbox.
inline std::filesystem::path freshFolder()
{
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    std::filesystem::path folder =
        sandbox() / "files" / (std::string(info->test_suite_name()) + "." + info->name());
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
}

inline void writeBytes(const std::filesystem::path& path, const std::string& bytes)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

inline std::string readBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

#ifdef ORVEX_SOURCE_DIR
// The inputs of a file of tests/support/fixtures/hostile, in their order: a file that
// packs several separates them by the byte 0xFF.
inline std::vector<std::string> hostileInputs(const std::string& name)
{
    const std::string bytes = readBytes(std::filesystem::path(ORVEX_SOURCE_DIR) / "tests/support/fixtures/hostile" / name);
    EXPECT_FALSE(bytes.empty()) << name;
    std::vector<std::string> inputs(1);
    for (const char c : bytes) {
        if (static_cast<unsigned char>(c) == 0xFF)
            inputs.emplace_back();
        else
            inputs.back() += c;
    }
    return inputs;
}
#endif

// Paths cross into the library as UString.
inline UString u(const std::filesystem::path& path)
{
    return UString(path.string());
}

} // namespace test_files
