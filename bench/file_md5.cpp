// The MD5 digest of a 1 GiB file by MPUtil::getFileMd5, against `md5sum` of the same
// file, in one run. Both sides are programs started for each digest (this program
// runs itself with --digest), timed from start to exit in pairs whose order
// alternates; the file is read once before, so both read it from the page cache.
// Prints the median times, the median of the paired ratios (ours / md5sum), and the
// memory: how far our program's resident size rose while it computed the digest,
// which is what the digest itself costs, beside the program's whole peak. Both
// digests must agree.
#include "BenchFigures.h"
#include "MPUtil.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

namespace {

constexpr uint64_t kFileSize = 1024ull * 1024 * 1024;
constexpr int kPairs = 9;

// "VmRSS" or "VmHWM" of this process, in KiB.
long statusKib(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(field) + ":";
    while (std::getline(status, line))
        if (line.rfind(prefix, 0) == 0)
            return std::stol(line.substr(prefix.size()));
    return -1;
}

// The child side: the digest, the program's peak resident size before the call, its
// resident size just before it, and its peak during it (KiB).
int digestMode(const char* path)
{
    const long startPeak = statusKib("VmHWM");
    // Start the peak over from here (Linux 4.0 and later), so that what the program
    // took while starting does not count as the digest's.
    std::ofstream("/proc/self/clear_refs") << "5";
    const long before = statusKib("VmRSS");
    UString digest;
    const int length = MPUtil::getFileMd5(UString(path), digest);
    const long peak = statusKib("VmHWM");
    std::printf("%s %ld %ld %ld\n", length == 32 ? digest.c_str() : "failed", startPeak, before, peak);
    return length == 32 ? 0 : 1;
}

struct Run {
    double seconds = 0;
    std::string output;
};

// Starts the program, reads what it prints, and waits for it.
Run runProgram(const std::vector<std::string>& args)
{
    Run run;
    int fds[2];
    if (pipe(fds) != 0)
        return run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::vector<char*> argv;
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (spawned != 0) {
        close(fds[0]);
        return run;
    }
    char buffer[512];
    ssize_t got;
    while ((got = read(fds[0], buffer, sizeof buffer)) > 0)
        run.output.append(buffer, static_cast<size_t>(got));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        run.output = "failed";
    return run;
}

std::string firstWord(const std::string& text)
{
    return text.substr(0, text.find_first_of(" \n"));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--digest") == 0)
        return digestMode(argv[2]);

    const fs::path folder = fs::temp_directory_path() / ("orvex-bench-md5-" + std::to_string(getpid()));
    fs::create_directories(folder);
    const fs::path file = folder / "data.bin";
    {
        // Random bytes, so that nothing below the digest can take a short cut.
        std::ofstream out(file, std::ios::binary);
        std::mt19937_64 random(2026);
        std::vector<uint64_t> block(1 << 17);
        for (uint64_t written = 0; written < kFileSize; written += block.size() * 8) {
            for (uint64_t& word : block)
                word = random();
            out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size() * 8));
        }
    }
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    // Once through each, so that both find the file in the page cache.
    runProgram({"md5sum", file.string()});
    runProgram({self, "--digest", file.string()});

    std::vector<double> ours, anchor;
    // KiB: the program's whole peak, and how far the digest raised it over where it stood.
    long wholePeak = 0, digestGrowth = 0;
    bool agree = true;
    for (int pair = 0; pair < kPairs; ++pair) {
        Run mine, theirs;
        if (pair % 2 == 0) {
            mine = runProgram({self, "--digest", file.string()});
            theirs = runProgram({"md5sum", file.string()});
        } else {
            theirs = runProgram({"md5sum", file.string()});
            mine = runProgram({self, "--digest", file.string()});
        }
        const std::string digest = firstWord(mine.output);
        if (digest.size() != 32 || digest != firstWord(theirs.output)) {
            std::printf("digests differ: ours %s, md5sum %s\n", mine.output.c_str(), theirs.output.c_str());
            agree = false;
        }
        ours.push_back(mine.seconds);
        anchor.push_back(theirs.seconds);
        char text[64] = {};
        long startPeak = 0, before = 0, peak = 0;
        if (std::sscanf(mine.output.c_str(), "%63s %ld %ld %ld", text, &startPeak, &before, &peak) == 4) {
            wholePeak = std::max({wholePeak, startPeak, peak});
            digestGrowth = std::max(digestGrowth, peak - before);
        }
    }
    fs::remove_all(folder);

    const Figure oursFigure = figureOf(ours);
    const Figure anchorFigure = figureOf(anchor);
    const Figure ratio = pairedRatio(ours, anchor);
    std::printf("file: 1 GiB of random bytes, %d pairs, order alternating; medians (low..high)\n", kPairs);
    std::printf("getFileMd5 (program): %s s, %.0f MB/s\n", oursFigure.text("%.3f").c_str(),
                kFileSize / 1e6 / oursFigure.median);
    std::printf("md5sum:               %s s, %.0f MB/s\n", anchorFigure.text("%.3f").c_str(),
                kFileSize / 1e6 / anchorFigure.median);
    std::printf("memory of the digest: %.1f MiB above the program's resident size before the call "
                "(the program's whole peak, shared libraries included: %.1f MiB)\n",
                digestGrowth / 1024.0, wholePeak / 1024.0);
    std::printf("paired ratio: %s\n", ratio.text("%.3f").c_str());
    if (!agree)
        return 1;
    std::printf("ratio: %.3f\n", ratio.median);
    return 0;
}
