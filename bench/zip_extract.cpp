// Extracting a mixed archive of about 100 MB in 3,029 entries with
// UZipFile::extractAll (opening the archive included) beside `unzip -q -o` of
// the same archive (started directly, no shell), in the same run: into a fresh
// folder, and over the tree extracted before (an install over an older
// version). The extracted trees are compared after every run. Prints the
// medians of paired runs with their spread, then the larger of the two ratios
// (ours / unzip; the goal is 0.5 or less both ways).
//
//   build/bench/bench_zip_extract [rounds]
#include "BenchFigures.h"
#include "UZipFile.h"
#include "UtilFile.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

void writeFile(const fs::path& path, const std::string& bytes)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string randomBytes(std::mt19937_64& random, size_t size)
{
    std::string bytes(size, '\0');
    for (size_t i = 0; i + 8 <= size; i += 8) {
        const uint64_t word = random();
        std::memcpy(&bytes[i], &word, 8);
    }
    return bytes;
}

std::string textBytes(std::mt19937_64& random, size_t size)
{
    static const char* words[] = {"orvex ", "workspace ", "install ", "launcher ", "theme ", "catalogue ",
                                  "settings ", "archive\n", "0123 ", "tab\t"};
    std::string text;
    text.reserve(size + 16);
    while (text.size() < size)
        text += words[random() % 10];
    text.resize(size);
    return text;
}

// Incompressible media, compressible text and many small files, so that both
// inflate speed and per-file costs show.
void makeTree(const fs::path& root)
{
    std::mt19937_64 random(2026);
    for (int i = 0; i < 21; ++i)
        writeFile(root / "media" / ("blob" + std::to_string(i) + ".bin"), randomBytes(random, 4 * 1024 * 1024 + i * 4096));
    for (int i = 0; i < 8; ++i)
        writeFile(root / "logs" / ("log" + std::to_string(i) + ".txt"), textBytes(random, 8 * 1024 * 1024));
    for (int i = 0; i < 3000; ++i) {
        const fs::path folder = root / "small" / ("d" + std::to_string(i % 50));
        if (i % 2 == 0)
            writeFile(folder / ("f" + std::to_string(i) + ".txt"), textBytes(random, 2048 + random() % 16384));
        else
            writeFile(folder / ("f" + std::to_string(i) + ".dat"), randomBytes(random, 1024 + random() % 8192));
    }
}

double seconds(std::chrono::steady_clock::duration duration)
{
    return std::chrono::duration<double>(duration).count();
}

// unzip -q -o ARCHIVE -d FOLDER, started directly (no shell); its exit status.
int runUnzip(const fs::path& archive, const fs::path& folder)
{
    std::string program = "unzip", quiet = "-q", overwrite = "-o", zip = archive.string(), into = "-d",
                target = folder.string();
    char* argv[] = {program.data(), quiet.data(), overwrite.data(), zip.data(), into.data(), target.data(), nullptr};
    pid_t pid = -1;
    if (posix_spawnp(&pid, "unzip", nullptr, nullptr, argv, environ) != 0)
        return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The two trees hold the same files: names, bytes, permission bits and
// modification times (whole seconds). The first difference, or empty.
std::string compareTrees(const fs::path& ours, const fs::path& theirs)
{
    std::vector<fs::path> names;
    for (const auto& entry : fs::recursive_directory_iterator(theirs))
        names.push_back(fs::relative(entry.path(), theirs));
    size_t oursCount = 0;
    for ([[maybe_unused]] const auto& entry : fs::recursive_directory_iterator(ours))
        ++oursCount;
    if (oursCount != names.size())
        return "the trees hold " + std::to_string(oursCount) + " and " + std::to_string(names.size()) + " entries";
    std::string a, b;
    for (const fs::path& name : names) {
        const fs::path x = ours / name, y = theirs / name;
        struct stat sx {}, sy {};
        if (lstat(x.c_str(), &sx) != 0 || lstat(y.c_str(), &sy) != 0)
            return name.string() + " is missing";
        if ((sx.st_mode & 0170777) != (sy.st_mode & 0170777))
            return name.string() + ": the modes differ";
        if (S_ISDIR(sx.st_mode))
            continue;
        if (sx.st_mtim.tv_sec != sy.st_mtim.tv_sec)
            return name.string() + ": the modification times differ";
        std::ifstream fx(x, std::ios::binary), fy(y, std::ios::binary);
        a.assign(std::istreambuf_iterator<char>(fx), std::istreambuf_iterator<char>());
        b.assign(std::istreambuf_iterator<char>(fy), std::istreambuf_iterator<char>());
        if (a != b)
            return name.string() + ": the bytes differ";
    }
    return std::string();
}

} // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const fs::path work = fs::temp_directory_path() / ("orvex-bench-zip-" + std::to_string(std::random_device()()));
    fs::remove_all(work);
    makeTree(work / "tree");

    const fs::path archive = work / "mixed.zip";
    auto writer = UZipFile::create();
    if (!writer->createFile(UString(archive.string())) || !writer->addDirectory(UString((work / "tree").string()), UString())) {
        std::fprintf(stderr, "could not write the archive\n");
        return 1;
    }
    writer->close();
    fs::remove_all(work / "tree");
    const double archiveMb = static_cast<double>(fs::file_size(archive)) / (1024.0 * 1024.0);

    const fs::path ours = work / "ours", theirs = work / "theirs";
    const auto extractOurs = [&] {
        auto reader = UZipFile::create();
        const auto start = std::chrono::steady_clock::now();
        const bool ok = reader->openFile(UString(archive.string())) && reader->extractAll(UString(ours.string()));
        reader->close();
        const double elapsed = seconds(std::chrono::steady_clock::now() - start);
        if (!ok) {
            std::fprintf(stderr, "UZipFile::extractAll failed\n");
            std::exit(1);
        }
        return elapsed;
    };
    const auto extractTheirs = [&] {
        const auto start = std::chrono::steady_clock::now();
        const int status = runUnzip(archive, theirs);
        const double elapsed = seconds(std::chrono::steady_clock::now() - start);
        if (status != 0) {
            std::fprintf(stderr, "unzip failed with status %d\n", status);
            std::exit(1);
        }
        return elapsed;
    };

    // Each round: both into fresh folders, then both again over what they
    // wrote (an install over an older version); each time the trees compared.
    // Rounds alternate which side goes first. Writing back dirty pages of one
    // side must not fall on the other: the disk is synced before each run.
    std::vector<double> freshOurs, freshTheirs, overOurs, overTheirs;
    for (int round = 0; round < rounds; ++round) {
        fs::remove_all(ours);
        fs::remove_all(theirs);
        for (int pass = 0; pass < 2; ++pass) {
            auto& oursTimes = pass == 0 ? freshOurs : overOurs;
            auto& theirTimes = pass == 0 ? freshTheirs : overTheirs;
            if (round % 2 == 0) {
                sync();
                oursTimes.push_back(extractOurs());
                sync();
                theirTimes.push_back(extractTheirs());
            } else {
                sync();
                theirTimes.push_back(extractTheirs());
                sync();
                oursTimes.push_back(extractOurs());
            }
            const std::string difference = compareTrees(ours, theirs);
            if (!difference.empty()) {
                std::fprintf(stderr, "the extracted trees differ: %s\n", difference.c_str());
                return 1;
            }
        }
    }
    fs::remove_all(work);

    const Figure freshRatio = pairedRatio(freshOurs, freshTheirs);
    const Figure overRatio = pairedRatio(overOurs, overTheirs);
    std::printf("archive: %.1f MB, %d entries; %d rounds, trees compared after every run\n", archiveMb,
                3000 + 21 + 8, rounds);
    std::printf("into a fresh folder:    UZipFile::extractAll %s s, unzip -q %s s, ratio %s\n",
                figureOf(freshOurs).text("%.3f").c_str(), figureOf(freshTheirs).text("%.3f").c_str(),
                freshRatio.text("%.2f").c_str());
    std::printf("over the extracted tree: UZipFile::extractAll %s s, unzip -q -o %s s, ratio %s\n",
                figureOf(overOurs).text("%.3f").c_str(), figureOf(overTheirs).text("%.3f").c_str(),
                overRatio.text("%.2f").c_str());
    std::printf("goal: <= 0.5 both ways\n");
    std::printf("ratio: %.2f\n", std::max(freshRatio.median, overRatio.median));
    return 0;
}
