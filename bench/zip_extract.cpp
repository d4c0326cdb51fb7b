// Extracting a mixed archive of about 100 MB with UZipFile::extractAll,
// against `unzip -q` of the same archive, in one run. Prints both times and
// their ratio (ours / unzip; below 1 means faster).
#include "UZipFile.h"
#include "UtilFile.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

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

} // namespace

int main()
{
    const fs::path work = fs::temp_directory_path() / ("orvex-bench-zip-" + std::to_string(std::random_device()()));
    fs::remove_all(work);
    makeTree(work / "tree");

    auto writer = UZipFile::create();
    if (!writer->createFile(UString((work / "mixed.zip").string())) || !writer->addDirectory(UString((work / "tree").string()), UString())) {
        std::fprintf(stderr, "could not write the archive\n");
        return 1;
    }
    writer->close();
    const double archiveMb = static_cast<double>(fs::file_size(work / "mixed.zip")) / (1024.0 * 1024.0);

    auto reader = UZipFile::create();
    if (!reader->openFile(UString((work / "mixed.zip").string())))
        return 1;
    const auto oursStart = std::chrono::steady_clock::now();
    const bool ok = reader->extractAll(UString((work / "ours").string()));
    const double ours = seconds(std::chrono::steady_clock::now() - oursStart);
    reader->close();

    const std::string command = "unzip -q -o '" + (work / "mixed.zip").string() + "' -d '" + (work / "theirs").string() + "'";
    const auto theirsStart = std::chrono::steady_clock::now();
    const int unzipStatus = std::system(command.c_str());
    const double theirs = seconds(std::chrono::steady_clock::now() - theirsStart);

    std::printf("archive: %.1f MB, %d entries\n", archiveMb, 3000 + 21 + 8);
    std::printf("UZipFile::extractAll: %.3f s (%s)\n", ours, ok ? "ok" : "FAILED");
    if (unzipStatus == 0) {
        std::printf("unzip -q:             %.3f s\n", theirs);
        std::printf("ratio (ours / unzip): %.2f\n", ours / theirs);
    } else {
        std::printf("unzip -q: not available (status %d)\n", unzipStatus);
    }
    fs::remove_all(work);
    return ok ? 0 : 1;
}
