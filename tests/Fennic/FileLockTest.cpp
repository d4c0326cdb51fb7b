// The lock between processes: a holder keeps it until it goes, a second holder
// that does not wait learns that it is taken.
#include "FileLock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

std::string lockPath(const char* name)
{
    return (std::filesystem::path(std::getenv("ORVEX_TEST_SANDBOX")) / name).string();
}

// The file's inode number.
unsigned long inodeOf(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? static_cast<unsigned long>(info.st_ino) : 0;
}

// The lock requests waiting on the file of the inode (" :<inode> " in the system's list).
int waitersOn(const std::string& inodeField)
{
    std::ifstream locks("/proc/locks");
    std::string line;
    int count = 0;
    while (std::getline(locks, line))
        count += line.find("->") != std::string::npos && line.find(inodeField) != std::string::npos;
    return count;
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

TEST(FileLock, AHolderThatRemovesTheLockFileHandsTheLockToTheFileMadeAfterIt)
{
    // Waiters that opened the file before its holder removed it must not count the
    // removed file's lock as theirs while others take the new file's: the lock stays
    // with one holder at a time.
    const std::string path = lockPath("export.lock");
    auto holder = std::make_unique<FileLock>(path);
    ASSERT_TRUE(holder->isLocked());
    std::atomic<int> started{0};
    std::atomic<int> holding{0};
    std::atomic<bool> overlapped{false};
    const auto hold = [&] {
        ++started;
        const FileLock lock(path);
        EXPECT_TRUE(lock.isLocked());
        if (++holding > 1)
            overlapped = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        --holding;
    };
    std::vector<std::thread> threads;
    for (int i = 0; i < 3; ++i)
        threads.emplace_back(hold);
    while (started.load() < 3)
        std::this_thread::yield();
    // The waiters have opened the file once the system lists them as waiting on its lock.
    const std::string inode = ":" + std::to_string(inodeOf(path)) + " ";
    while (waitersOn(inode) < 3)
        std::this_thread::yield();
    EXPECT_TRUE(holder->removeLockFile());
    EXPECT_FALSE(std::filesystem::exists(path));
    holder.reset();
    for (int i = 0; i < 3; ++i)
        threads.emplace_back(hold);
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_FALSE(overlapped.load());
}
