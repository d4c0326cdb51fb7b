// Exporting 20 installed apps of about 10 MB each (three incompressible blobs and a text
// file beside the descriptor, about 200 MB in all) with their data into an apps package
// with AppManager::exportApps: one exporter per app copies its folder into the export
// folder, then the manifest is written and the folder packed into the package. Without
// an exporter in the program, the benchmark's own stands in: it copies the app's
// folder as the exporter does with the app's data. The anchor, in the same run, does
// the same file work with the system's tools, started directly (no shell): `cp -r` of
// each app folder into a folder of its own, then `zip -qr` of that folder with the
// same manifest. After the last round both packages are compared entry by entry (the
// manifest only by name: it lists the apps in the order their exports ended).
// Rounds are paired, the side that goes first alternating, the disk synced before each
// run; the figures are medians of the pairs. Prints both times, the export's peak
// memory (goal under 100 MiB) and "ratio: X" (ours over the anchor's; goal at most 1.5).
//
//   build/bench/bench_app_export [rounds]
#include "App.h"
#include "AppContext.h"
#include "AppManager.h"
#include "BenchFigures.h"
#include "BenchFiles.h"
#include "BenchService.h"
#include "Installer.h"
#include "ServerInvoker.h"
#include "UZipFile.h"
#include "Util.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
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

// The installed apps: each folder holds its descriptor, an icon and about 10 MB of data.
void makeApps(const fs::path& apps)
{
    std::mt19937_64 random(2026);
    std::string words;
    while (words.size() < (1 << 20))
        words += "orvex app export benchmark text line\n";
    for (int i = 0; i < kApps; ++i) {
        const std::string id = "app" + std::to_string(i);
        const fs::path folder = apps / id;
        writeText(folder / "app.esc", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<app><id>" + id + "</id><name>" + id
                                          + "</name><version>1.0</version></app>\n");
        writeText(folder / "logo.png", "not really a picture");
        for (int blob = 0; blob < 3; ++blob)
            writeRandom(folder / "data" / ("blob" + std::to_string(blob) + ".bin"), random, 3 * 1024 * 1024);
        writeText(folder / "data" / "notes.txt", words);
    }
}

// The exporter of the benchmark, used only when the program has none: the app's folder
// into the export folder's apps/<id>, then the report to the export.
class CopyingExporter : public Installer {
public:
    explicit CopyingExporter(InstallerRequest request)
        : m_request(std::move(request))
    {
    }
    bool run(bool) override
    {
        const UString id = m_request.app->getId();
        const bool copied =
            Util::copyDirectory(m_request.app->getPath(), m_request.exportFolder + "/apps/" + id);
        return m_request.completion(id, copied);
    }

private:
    InstallerRequest m_request;
};

// Every file entry of a package, by name, with its bytes' digest.
std::map<std::string, std::string> entriesOf(const fs::path& package)
{
    std::map<std::string, std::string> entries;
    auto zip = UZipFile::create();
    if (!zip->openFile(UString(package.string())))
        return entries;
    for (int i = 0; i < zip->getEntryCount(); ++i) {
        const std::string name = zip->getEntryName(i).str();
        if (name.empty() || name.back() == '/')
            continue;
        std::unique_ptr<char[]> bytes;
        const int size = zip->readEntry(i, bytes);
        entries[name] = std::to_string(size) + ":" + std::to_string(std::hash<std::string_view>()(
                                                         std::string_view(bytes.get(), static_cast<size_t>(size))));
    }
    zip->close();
    return entries;
}

std::string comparePackages(const fs::path& ours, const fs::path& anchor)
{
    const auto a = entriesOf(ours);
    const auto b = entriesOf(anchor);
    if (a.size() != static_cast<size_t>(kApps) * 6 + 1)
        return "ours holds " + std::to_string(a.size()) + " files";
    for (const auto& [name, digest] : b) {
        const auto found = a.find(name);
        if (found == a.end())
            return name + " is missing";
        // The manifest lists the apps in the order their exports ended, which differs
        // from run to run.
        if (found->second != digest && name != "MANIFEST.xml")
            return name + ": the bytes differ";
    }
    return a.size() == b.size() ? std::string() : "the anchor's package holds " + std::to_string(b.size()) + " files";
}

} // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const fs::path root = isolatedRoot("orvex-bench-export");

    AppContext* context = AppContext::getInstance(true);
    const fs::path work = context->getWorkPath().str();
    makeApps(work / "apps");
    quietService();
    AppManager* manager = AppManager::instance();
    std::vector<UString> ids;
    for (int i = 0; i < kApps; ++i) {
        const std::string id = "app" + std::to_string(i);
        uptr<App> app = std::make_unique<App>();
        app->setId(UString(id));
        app->setLocalizedName(UString(id));
        app->setVersion(UString("1.0"));
        app->setPath(UString((work / "apps" / id).string()));
        manager->addApp(app, false);
        ids.emplace_back(id);
    }
    InstallerRequest probe;
    probe.kind = InstallerKind::Export;
    probe.app = manager->findApp(ids.front());
    const bool ownExporter = InstallerFactory::create(probe) == nullptr;
    if (ownExporter)
        InstallerFactory::setMaker(InstallerKind::Export, [](const InstallerRequest& request) -> uptr<Installer> {
            return std::make_unique<CopyingExporter>(request);
        });

    const fs::path package = root / "ours.vpk";
    const fs::path anchorTree = root / "anchor-tree";
    const fs::path anchorPackage = root / "anchor.vpk";
    std::string manifest;
    std::vector<double> oursTimes, anchorTimes;
    long peak = 0;
    bool peakReset = true;
    const auto exportOurs = [&] {
        fs::remove(package);
        bool succeeded = false;
        std::mutex lock;
        AppEventCallback callback = [&](UBag& record) {
            std::lock_guard guard(lock);
            if (record.get(UString("eventID")).toInt() == 14 && record.get(UString("stage")).toInt() == 1)
                succeeded = record.get(UString("result")).toBool();
        };
        peakReset = resetPeak() && peakReset;
        const auto start = std::chrono::steady_clock::now();
        manager->exportApps(ids, UString(package.string()), true, callback);
        const double elapsed = seconds(std::chrono::steady_clock::now() - start);
        peak = std::max(peak, statusKiB("VmHWM:"));
        if (!succeeded) {
            std::fprintf(stderr, "the export failed\n");
            std::exit(1);
        }
        return elapsed;
    };
    const auto exportAnchor = [&] {
        fs::remove_all(anchorTree);
        fs::remove(anchorPackage);
        fs::create_directories(anchorTree / "apps");
        const auto start = std::chrono::steady_clock::now();
        int failures = 0;
        for (const UString& id : ids)
            failures += run({"cp", "-r", (work / "apps" / id.str()).string(), (anchorTree / "apps" / id.str()).string()},
                            root) != 0;
        writeText(anchorTree / "MANIFEST.xml", manifest);
        failures += run({"zip", "-qr", anchorPackage.string(), "."}, anchorTree) != 0;
        const double elapsed = seconds(std::chrono::steady_clock::now() - start);
        if (failures != 0) {
            std::fprintf(stderr, "cp or zip failed\n");
            std::exit(1);
        }
        return elapsed;
    };

    // The anchor packs the manifest our export writes.
    exportOurs();
    {
        auto zip = UZipFile::create();
        std::unique_ptr<char[]> bytes;
        int size = 0;
        if (zip->openFile(UString(package.string())))
            size = zip->readEntryByName(UString("MANIFEST.xml"), bytes);
        manifest.assign(bytes ? bytes.get() : "", static_cast<size_t>(size));
    }
    peak = 0;
    for (int round = 0; round < rounds; ++round) {
        if (round % 2 == 0) {
            sync();
            oursTimes.push_back(exportOurs());
            sync();
            anchorTimes.push_back(exportAnchor());
        } else {
            sync();
            anchorTimes.push_back(exportAnchor());
            sync();
            oursTimes.push_back(exportOurs());
        }
    }
    const double packageMb = static_cast<double>(fs::file_size(package)) / (1024.0 * 1024.0);
    const std::string difference = comparePackages(package, anchorPackage);
    quietService();
    AppManager::release();
    fs::remove_all(root);
    if (!difference.empty()) {
        std::fprintf(stderr, "the packages differ: %s\n", difference.c_str());
        return 1;
    }

    const Figure ratio = pairedRatio(oursTimes, anchorTimes);
    std::printf("%d apps of about 10 MB, package %.1f MB; %s exporter; %d rounds, paired, the packages compared\n",
                kApps, packageMb, ownExporter ? "the benchmark's copying" : "the program's", rounds);
    std::printf("exportApps %s s; cp -r and zip -qr %s s; ratio %s; goal at most 1.5\n",
                figureOf(oursTimes).text("%.3f").c_str(), figureOf(anchorTimes).text("%.3f").c_str(),
                ratio.text("%.2f").c_str());
    std::printf("peak memory of the export: %.1f MiB%s; goal under 100 MiB\n", peak / 1024.0,
                peakReset ? "" : " (the whole process: its peak could not be reset)");
    std::printf("ratio: %.2f\n", ratio.median);
    return 0;
}
