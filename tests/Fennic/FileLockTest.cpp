// The lock between processes: a holder keeps it until it goes, a second holder
// that does not wait learns that it is taken.
#include "FileLock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

namespace {

std::string lockPath(const char* name)
{
    return (std::filesystem::path(std::getenv("ORVEX_TEST_SANDBOX")) / name).string();
}

} // namespace

TEST(FileLock, ASecondHolderThatDoesNotWaitFindsTheLockBusyUntilTheFirstGoes)
{
    const std::string path = lockPath("instance.lock");
    auto first = std::make_unique<FileLock>(path, FileLock::Wait::No);
    EXPECT_EQ(first->state(), FileLock::State::Locked);
    {
        const FileLock second(path, FileLock::Wait::No);
        EXPECT_EQ(second.state(), FileLock::State::Busy);
        EXPECT_FALSE(second.isLocked());
    }
    first.reset();
    const FileLock third(path, FileLock::Wait::No);
    EXPECT_EQ(third.state(), FileLock::State::Locked);
}

TEST(FileLock, ALockFileThatCannotBeMadeFails)
{
    const FileLock lock(lockPath("no-such-folder/instance.lock"), FileLock::Wait::No);
    EXPECT_EQ(lock.state(), FileLock::State::Failed);
    EXPECT_FALSE(lock.isLocked());
}
