/*
 * Checks that the home and XDG folders in the environment begin with the path in
 * ORVEX_TEST_SANDBOX, which must be set before the tests run.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

// Tests must never write into the real user's folders.
TEST(TestSandbox, UserFoldersLieInsideThePrivateSandbox)
{
    const std::string sandbox = std::getenv("ORVEX_TEST_SANDBOX");
    for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR"}) {
        const char* value = std::getenv(name);
        ASSERT_NE(value, nullptr) << name;
        EXPECT_EQ(std::string(value).rfind(sandbox, 0), 0u) << name << " = " << value;
    }
}
