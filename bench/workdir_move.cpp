// Moving a work folder of 1 GB in 10,000 files (100 folders of 100 files of 100 KiB)
// with AppManager::doChangeWorkDir beside `cp -a` of the same folder (started
// directly, no shell), in turns, in the same run. The copies are compared after every
// run. Prints the medians of paired runs with their spread, then the median ratio
// (ours / cp -a; the goal is 1.3 or less).
//
//   build/bench/bench_workdir_move [rounds]
#include "AppContext.h"
#include "AppManager.h"
#include "BenchFigures.h"
#include "UValue.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int kFolders = 100;
constexpr int kFilesPerFolder = 100;
constexpr size_t kFileSize = 100 * 1024 + 1024;    // 10,000 of them: about 1 GB

void makeTree(const fs::path& root)
{
    std::mt19937_64 random(2026);
    std::string bytes(kFileSize, '\0');
    for (int folder = 0; folder < kFolders; ++folder) {
        const fs::path path = root / "apps" / ("app" + std::to_string(folder));
        fs::create_directories(path);
        for (int file = 0; file < kFilesPerFolder; ++file) {
            for (size_t i = 0; i + 8 <= bytes.size(); i += 8) {
                const uint64_t word = random();
                std::memcpy(&bytes[i], &word, 8);
            }
            std::ofstream(path / ("f" + std::to_string(file) + ".bin"), std::ios::binary) << bytes;
        }
    }
}

double seconds(std::chrono::steady_clock::duration duration)
{
    return std::chrono::duration<double>(duration).count();
}

int runCopy(const fs::path& from, const fs::path& to)
{
    std::string program = "cp", archive = "-a", source = from.string(), target = to.string();
    char* argv[] = {program.data(), archive.data(), source.data(), target.data(), nullptr};
    pid_t pid = -1;
    if (posix_spawnp(&pid, "cp", nullptr, nullptr, argv, environ) != 0)
        return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Both copies hold the same files with the same sizes; the first difference, or empty.
std::string compareTrees(const fs::path& ours, const fs::path& theirs)
{
    size_t count = 0;
    for (const auto& entry : fs::recursive_directory_iterator(theirs)) {
        if (!entry.is_regular_file())
            continue;
        ++count;
        const fs::path mine = ours / fs::relative(entry.path(), theirs);
        std::error_code error;
        if (fs::file_size(mine, error) != entry.file_size())
            return mine.string() + " differs";
    }
    size_t mineCount = 0;
    for (const auto& entry : fs::recursive_directory_iterator(ours))
        mineCount += entry.is_regular_file() ? 1 : 0;
    if (mineCount != count)
        return "the copies hold " + std::to_string(mineCount) + " and " + std::to_string(count) + " files";
    return std::string();
}

} // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    char pattern[] = "/tmp/orvex-bench-workdir-XXXXXX";
    if (!mkdtemp(pattern))
        return 1;
    const fs::path root = pattern;
    // The setting the move writes goes to a data folder of the benchmark's own.
    setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    const fs::path work = root / "work";
    std::printf("making the work folder ...\n");
    makeTree(work);
    AppContext::getInstance(true);
    AppManager* manager = AppManager::getInstance();

    std::vector<double> ours, anchor;
    for (int round = 0; round < rounds; ++round) {
        const fs::path moved = root / "moved";
        const fs::path copied = root / "copied";
        fs::remove_all(moved);
        fs::remove_all(copied);
        ::sync();

        bool ok = false;
        const auto start = std::chrono::steady_clock::now();
        manager->doChangeWorkDir(UString(work.string()), UString(moved.string()),
                                 [&ok](const UValue& value) { ok = value.kind() == UValue::Null; });
        ours.push_back(seconds(std::chrono::steady_clock::now() - start));
        ::sync();

        const auto anchorStart = std::chrono::steady_clock::now();
        const int status = runCopy(work, copied);
        anchor.push_back(seconds(std::chrono::steady_clock::now() - anchorStart));
        if (!ok || status != 0) {
            std::fprintf(stderr, "a copy failed (ours %d, cp %d)\n", ok ? 1 : 0, status);
            return 1;
        }
        const std::string difference = compareTrees(moved, copied);
        if (!difference.empty()) {
            std::fprintf(stderr, "the copies differ: %s\n", difference.c_str());
            return 1;
        }
        std::printf("round %d: doChangeWorkDir %.2f s, cp -a %.2f s\n", round + 1, ours.back(), anchor.back());
    }
    AppManager::release();
    fs::remove_all(root);
    const Figure ratio = pairedRatio(ours, anchor);
    std::printf("doChangeWorkDir %s s, cp -a %s s, ratio %s\n", figureOf(ours).text("%.2f").c_str(),
                figureOf(anchor).text("%.2f").c_str(), ratio.text("%.2f").c_str());
    std::printf("ratio: %.2f\n", ratio.median);
    return 0;
}
