// Installing an app with one resource of 200 MB through the install pipeline
// (AppInstaller::run: the check of what is present, the download on its own thread with
// its progress notices, the digest of the fetched file, the setup copy into the app's
// folder and the descriptors) from the HTTP stand-in. The anchor, in the same run,
// does the same work with the usual tools, each started directly (no shell): fetches
// the same address with `curl -s -o`, digests the file with `md5sum` and copies it
// into a folder of its own with `cp`. The files are compared byte for byte after the
// last round. Rounds are paired, the side that
// goes first alternating; the figures are medians of the pairs. Prints both times, the
// install's peak memory (goal below 64 MiB) and "ratio: X" (ours over the anchor's;
// goal within 1.2).
//
//   build/bench/bench_app_install [rounds]
#include "App.h"
#include "AppContext.h"
#include "AppInstaller.h"
#include "AppManager.h"
#include "BenchFigures.h"
#include "BenchFiles.h"
#include "BenchService.h"
#include "PeerProcess.h"
#include "UClass.h"
#include "UXmlDocument.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using namespace bench_files;

namespace {

constexpr size_t kSize = 200u * 1024 * 1024;

uptr<App> makeApp(const std::string& codebase)
{
    const std::string text = "<app codebase=\"" + codebase
        + "\"><name>Big</name><id>big</id><resources><jar href=\"big.bin\"/></resources>"
          "<start><profile><exe main=\"/opt/big/run\"/></profile></start></app>";
    uptr<UObject> object = UClass::createObject(UString("App"));
    uptr<App> app(dynamic_cast<App*>(object.release()));
    uptr<UXmlDocument> document = UXmlDocument::create();
    if (!document->parse(UString(text)) || !app->load(document->getRoot())) {
        std::fprintf(stderr, "the app could not be read\n");
        std::exit(1);
    }
    app->setAttribute(UString("owner"), UValue("anonymous"));
    return app;
}

} // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const fs::path root = isolatedRoot("orvex-bench-install");

    const fs::path served = root / "served";
    std::mt19937_64 random(2026);
    writeRandom(served / "app/big.bin", random, kSize);
    PeerProcess peer;
    if (!peer.start({std::string(ORVEX_PEER_DIR) + "/orvex_http_peer", "--files", served.string()})) {
        std::fprintf(stderr, "the HTTP stand-in did not start\n");
        return 1;
    }
    const std::string base = "http://127.0.0.1:" + std::to_string(peer.port("http")) + "/files/app";
    quietService();

    AppContext* context = AppContext::getInstance(true);
    const fs::path work = context->getWorkPath().str();
    const fs::path anchorFile = root / "anchor.bin";
    fs::create_directories(root / "anchor-app");
    const fs::path anchorCopy = root / "anchor-app" / "big.bin";
    fs::path oursFile;
    std::vector<double> oursTimes, anchorTimes;
    long peak = 0;
    bool peakReset = true;
    const auto installOurs = [&] {
        AppManager::release();
        fs::remove_all(work / "apps");
        fs::remove_all(work / "downloads");
        uptr<App> owned = makeApp(base);
        App* app = owned.get();
        AppManager::getInstance()->addApp(owned, true);
        peakReset = resetPeak() && peakReset;
        const auto start = std::chrono::steady_clock::now();
        const bool installed = AppInstaller(app, nullptr).run(false);
        oursTimes.push_back(seconds(std::chrono::steady_clock::now() - start));
        peak = std::max(peak, statusKiB("VmHWM:"));
        if (!installed) {
            std::fprintf(stderr, "the install failed\n");
            std::exit(1);
        }
        oursFile = fs::path(app->getInstallDir().str()) / "big.bin";
    };
    const auto fetchAnchor = [&] {
        fs::remove(anchorFile);
        fs::remove(anchorCopy);
        const auto start = std::chrono::steady_clock::now();
        int result = run({"curl", "-s", "-o", anchorFile.string(), base + "/big.bin"}, {}, Output::Dropped);
        if (result == 0)
            result = run({"md5sum", anchorFile.string()}, {}, Output::Dropped);
        if (result == 0)
            result = run({"cp", anchorFile.string(), anchorCopy.string()}, {}, Output::Dropped);
        anchorTimes.push_back(seconds(std::chrono::steady_clock::now() - start));
        if (result != 0) {
            std::fprintf(stderr, "curl, md5sum or cp gave %d\n", result);
            std::exit(1);
        }
    };
    for (int round = 0; round < rounds; ++round) {
        sync();
        if (round % 2 == 0) {
            installOurs();
            sync();
            fetchAnchor();
        } else {
            fetchAnchor();
            sync();
            installOurs();
        }
    }
    if (!sameFileBytes(oursFile, anchorCopy) || !sameFileBytes(oursFile, served / "app/big.bin")) {
        std::fprintf(stderr, "the installed file differs from the fetched one\n");
        return 1;
    }
    AppManager::release();
    const Figure ours = figureOf(oursTimes);
    const Figure anchor = figureOf(anchorTimes);
    const Figure ratio = pairedRatio(oursTimes, anchorTimes);
    std::printf("one resource of %zu MB; %d rounds, paired, the files compared\n", kSize >> 20, rounds);
    std::printf("AppInstaller::run %s s; curl -s -o, md5sum, cp %s s; ratio %s; goal within 1.2\n", ours.text("%.2f").c_str(),
                anchor.text("%.2f").c_str(), ratio.text("%.2f").c_str());
    std::printf("peak memory of the install: %.1f MiB%s; goal below 64 MiB\n", peak / 1024.0,
                peakReset ? "" : " (since the program's start)");
    fs::remove_all(root);
    std::printf("ratio: %.2f\n", ratio.median);
    return 0;
}
