#pragma once

// What the file benchmarks share: timings in seconds, test files written in pieces,
// the process's peak memory, and programs of the anchor started directly (no shell).

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <random>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace bench_files {

inline double seconds(std::chrono::steady_clock::duration duration)
{
    return std::chrono::duration<double>(duration).count();
}

// Writes a file of random bytes in pieces, so that the set-up itself stays small.
inline void writeRandom(const std::filesystem::path& path, std::mt19937_64& random, size_t size)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    std::string piece(1 << 20, '\0');
    for (size_t written = 0; written < size; written += piece.size()) {
        for (size_t i = 0; i + 8 <= piece.size(); i += 8) {
            const uint64_t word = random();
            std::memcpy(&piece[i], &word, 8);
        }
        out.write(piece.data(), static_cast<std::streamsize>(std::min(piece.size(), size - written)));
    }
}

inline void writeText(const std::filesystem::path& path, const std::string& text)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// True when both files hold the same bytes.
inline bool sameFileBytes(const std::filesystem::path& a, const std::filesystem::path& b)
{
    std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
    std::error_code error;
    if (!fa || !fb || std::filesystem::file_size(a, error) != std::filesystem::file_size(b, error))
        return false;
    std::string pa(1 << 20, '\0'), pb(1 << 20, '\0');
    while (fa && fb) {
        fa.read(pa.data(), static_cast<std::streamsize>(pa.size()));
        fb.read(pb.data(), static_cast<std::streamsize>(pb.size()));
        if (fa.gcount() != fb.gcount() || std::memcmp(pa.data(), pb.data(), static_cast<size_t>(fa.gcount())) != 0)
            return false;
    }
    return true;
}

// A fresh folder below the temporary folder standing in for the user's home and XDG
// folders, made the current folder, so that nothing a benchmark writes reaches the
// real ones. The name is made unique with the process id.
inline std::filesystem::path isolatedRoot(const std::string& name)
{
    namespace fs = std::filesystem;
    const fs::path root = fs::temp_directory_path() / (name + "-" + std::to_string(getpid()));
    fs::remove_all(root);
    for (const char* folder : {"home", "data", "config", "cache", "run"})
        fs::create_directories(root / folder);
    fs::permissions(root / "run", fs::perms::owner_all);
    setenv("HOME", (root / "home").c_str(), 1);
    setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (root / "run").c_str(), 1);
    fs::current_path(root);
    return root;
}

enum class Output { Shown, Dropped };

// The program with its arguments, started directly (in the folder, when one is given);
// its exit status. What it prints can be dropped, so that it stays out of the figures.
inline int run(std::vector<std::string> arguments, const std::filesystem::path& folder = {},
               Output output = Output::Shown)
{
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!folder.empty())
        posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    if (output == Output::Dropped)
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int started = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0)
        return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A figure of /proc/self/status in KiB ("VmHWM:").
inline long statusKiB(const char* key)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(key, 0) == 0)
            return std::atol(line.c_str() + std::strlen(key) + 1);
    return 0;
}

// Lets the next VmHWM reading count from now on.
inline bool resetPeak()
{
    std::ofstream refs("/proc/self/clear_refs");
    refs << "5";
    return static_cast<bool>(refs);
}

} // namespace bench_files
