// Importing an apps package of about 200 MB holding 20 apps (each a descriptor, an icon,
// three incompressible blobs and a text file, about 10 MB) with AppManager::doImportApps:
// unpacking the manifest and descriptors, listing the apps and their user rows,
// extracting the archive and installing each app's folder into the apps folder. The
// anchor, in the same run, does the same file work with the system's tools, started
// directly (no shell): `unzip -q` of the package, then `cp -r` of its apps into an apps
// folder of its own. After the last round both apps folders are compared file by file
// (ours has each app's "client.esc" beside). Rounds are paired, the side that goes
// first alternating, the disk synced before each run; the figures are medians of the
// pairs. Prints both times, the import's peak memory (goal under 100 MiB) and
// "ratio: X" (ours over the anchor's; goal at most 1.5).
//
//   build/bench/bench_package_import [rounds]
#include "AppContext.h"
#include "AppManager.h"
#include "BenchFigures.h"
#include "BenchFiles.h"
#include "BenchService.h"
#include "ServerInvoker.h"
#include "UZipFile.h"
#include "UserAppDao.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using namespace bench_files;

namespace {

constexpr int kApps = 20;

std::string descriptor(const std::string& id)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<app>\n  <name>" + id + "</name>\n  <id>" + id
           + "</id>\n  <version>1.0</version>\n  <icon>logo.png</icon>\n  <start><profile><exe main=\"bin/" + id
           + "\"/></profile></start>\n</app>\n";
}

void makePackage(const fs::path& tree, const fs::path& package)
{
    std::mt19937_64 random(2026);
    std::string manifest = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><apps>";
    std::string words;
    while (words.size() < (1 << 20))
        words += "orvex package import benchmark text line\n";
    for (int i = 0; i < kApps; ++i) {
        const std::string id = "app" + std::to_string(i);
        const fs::path folder = tree / "apps" / id;
        manifest += "<app><id>" + id + "</id><name>App " + std::to_string(i) + "</name><version>1.0</version>"
                    "<logo>logo.png</logo><desc>d</desc><platform>windows64</platform><category>Tools</category></app>";
        writeText(folder / "app.esc", descriptor(id));
        writeText(folder / "logo.png", "not really a picture");
        for (int blob = 0; blob < 3; ++blob)
            writeRandom(folder / "data" / ("blob" + std::to_string(blob) + ".bin"), random, 3 * 1024 * 1024);
        writeText(folder / "data" / "notes.txt", words);
    }
    writeText(tree / "MANIFEST.xml", manifest + "</apps>");
    auto writer = UZipFile::create();
    if (!writer->createFile(UString(package.string())) || !writer->addDirectory(UString(tree.string()), UString())) {
        std::fprintf(stderr, "could not write the package\n");
        std::exit(1);
    }
    writer->close();
}

// Every file of the anchor's tree is in ours with the same bytes; the first difference.
std::string compareTrees(const fs::path& ours, const fs::path& anchor)
{
    std::string a, b;
    size_t files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(anchor)) {
        if (!entry.is_regular_file())
            continue;
        ++files;
        const fs::path name = fs::relative(entry.path(), anchor);
        std::ifstream fa(ours / name, std::ios::binary), fb(entry.path(), std::ios::binary);
        if (!fa)
            return name.string() + " is missing";
        a.assign(std::istreambuf_iterator<char>(fa), std::istreambuf_iterator<char>());
        b.assign(std::istreambuf_iterator<char>(fb), std::istreambuf_iterator<char>());
        if (a != b)
            return name.string() + ": the bytes differ";
    }
    return files == static_cast<size_t>(kApps) * 6 ? std::string() : "the anchor's tree holds " + std::to_string(files) + " files";
}

} // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const fs::path root = isolatedRoot("orvex-bench-package");

    const fs::path package = root / "bench.vpk";
    makePackage(root / "tree", package);
    fs::remove_all(root / "tree");
    const double packageMb = static_cast<double>(fs::file_size(package)) / (1024.0 * 1024.0);

    AppContext* context = AppContext::getInstance(true);
    const fs::path work = context->getWorkPath().str();
    const fs::path imports = fs::path(context->getTempPath().str()) / "import";
    UserAppDao().createTable();
    std::vector<UString> ids;
    for (int i = 0; i < kApps; ++i)
        ids.push_back(UString("app" + std::to_string(i)));

    const fs::path anchorUnpacked = root / "anchor-unpacked";
    const fs::path anchorApps = root / "anchor-apps";
    std::vector<double> oursTimes, anchorTimes;
    long peak = 0;
    bool peakReset = true;
    const auto importOurs = [&] {
        quietService();
        AppManager::release();
        fs::remove_all(work / "apps");
        fs::remove_all(imports);
        quietService();
        std::mutex lock;
        bool succeeded = false;
        int installed = 0;
        AppEventCallback callback = [&](UBag& record) {
            std::lock_guard guard(lock);
            const int event = record.get(UString("eventID")).toInt();
            if (record.get(UString("stage")).toInt() != 1)
                return;
            if (event == 15)
                succeeded = record.get(UString("result")).toBool();
            else if (event == 5 && record.get(UString("result")).toBool())
                ++installed;
        };
        peakReset = resetPeak() && peakReset;
        const auto start = std::chrono::steady_clock::now();
        AppManager::instance()->doImportApps(ids, UString(package.string()), callback);
        const double elapsed = seconds(std::chrono::steady_clock::now() - start);
        peak = std::max(peak, statusKiB("VmHWM:"));
        if (!succeeded || installed != kApps) {
            std::fprintf(stderr, "the import failed: %d of %d apps installed\n", installed, kApps);
            std::exit(1);
        }
        return elapsed;
    };
    const auto importAnchor = [&] {
        fs::remove_all(anchorUnpacked);
        fs::remove_all(anchorApps);
        const auto start = std::chrono::steady_clock::now();
        const int unzipped = run({"unzip", "-q", package.string(), "-d", anchorUnpacked.string()});
        const int copied = run({"cp", "-r", (anchorUnpacked / "apps").string(), anchorApps.string()});
        const double elapsed = seconds(std::chrono::steady_clock::now() - start);
        if (unzipped != 0 || copied != 0) {
            std::fprintf(stderr, "unzip gave %d, cp gave %d\n", unzipped, copied);
            std::exit(1);
        }
        return elapsed;
    };

    for (int round = 0; round < rounds; ++round) {
        if (round % 2 == 0) {
            sync();
            oursTimes.push_back(importOurs());
            sync();
            anchorTimes.push_back(importAnchor());
        } else {
            sync();
            anchorTimes.push_back(importAnchor());
            sync();
            oursTimes.push_back(importOurs());
        }
    }
    const std::string difference = compareTrees(work / "apps", anchorApps);
    quietService();
    AppManager::release();
    fs::remove_all(root);
    if (!difference.empty()) {
        std::fprintf(stderr, "the installed trees differ: %s\n", difference.c_str());
        return 1;
    }

    const Figure ratio = pairedRatio(oursTimes, anchorTimes);
    std::printf("package: %.1f MB, %d apps of about 10 MB; %d rounds, paired, the trees compared\n", packageMb, kApps,
                rounds);
    std::printf("doImportApps %s s; unzip -q and cp -r %s s; ratio %s; goal at most 1.5\n",
                figureOf(oursTimes).text("%.3f").c_str(), figureOf(anchorTimes).text("%.3f").c_str(),
                ratio.text("%.2f").c_str());
    std::printf("peak memory of the import: %.1f MiB%s; goal under 100 MiB\n", peak / 1024.0,
                peakReset ? "" : " (the whole process: its peak could not be reset)");
    std::printf("ratio: %.2f\n", ratio.median);
    return 0;
}
