// The update check of 1,000 installed apps, each with its descriptor and two
// resources on the server (the HTTP stand-in `orvex_http_peer` over loopback), one
// app after the other as the check of all apps runs: AppManager::checkAppUpdate per
// app, against a bare libcurl loop in the same run making the same requests over
// one kept-alive handle (the descriptor's GET, then a HEAD per resource until the
// first changed one) with the same decisions (the version in the descriptor, the
// resource's server time against the local file's). Every tenth app has a resource
// 5,000 s newer on the server; both sides must find exactly those apps.
// Runs in pairs whose order alternates; prints the medians (lowest..highest) and the
// median of the paired ratios, ours over the loop's, last as "ratio: X". The machine
// may be shared: the pairs make a change of load fall on both sides alike.
// Run by hand: build/bench/bench_update_check [apps] [pairs]
#include "App.h"
#include "AppContext.h"
#include "AppManager.h"
#include "BenchFigures.h"
#include "PeerProcess.h"
#include "Util.h"

#include <curl/curl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::time_t kServerTime = 1700000000;
constexpr long long kSlack = 1000;

double seconds(Clock::time_point since)
{
    return std::chrono::duration<double>(Clock::now() - since).count();
}

void writeFile(const fs::path& path, const std::string& bytes, std::time_t modified)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
    fs::last_write_time(path, fs::file_time_type::clock::from_sys(std::chrono::system_clock::from_time_t(modified)));
}

std::string descriptor(const std::string& id, const std::string& codebase)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<app codebase=\"" + codebase + "\" byversion=\"true\">\n"
           "  <name>" + id + " app</name>\n  <id>" + id + "</id>\n  <version>1.0</version>\n"
           "  <resources><jar href=\"a.jar\"/><jar href=\"b.jar\"/></resources>\n"
           "  <start><profile><exe main=\"/opt/" + id + "/run\"/></profile></start>\n</app>\n";
}

size_t appendBody(char* data, size_t size, size_t count, void* target)
{
    static_cast<std::string*>(target)->append(data, size * count);
    return size * count;
}

struct Installed {
    std::string id;
    std::string codebase;
    fs::path folder;
};

// The loop: the same requests and decisions, one easy handle for all.
std::set<std::string> anchorCheck(CURL* easy, const std::vector<Installed>& apps, int& failures)
{
    std::set<std::string> pending;
    std::string body;
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, appendBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(easy, CURLOPT_FILETIME, 1L);
    for (const Installed& app : apps) {
        body.clear();
        const std::string descriptorUrl = app.codebase + "/app.esc";
        curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
        curl_easy_setopt(easy, CURLOPT_URL, descriptorUrl.c_str());
        if (curl_easy_perform(easy) != CURLE_OK)
            ++failures;
        const size_t open = body.find("<version>");
        const size_t close = open == std::string::npos ? open : body.find("</version>", open + 9);
        if (close != std::string::npos && body.substr(open + 9, close - open - 9) != "1.0") {
            pending.insert(app.id);
            continue;
        }
        for (const char* name : {"a.jar", "b.jar"}) {
            const std::string url = app.codebase + "/" + name;
            curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
            curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
            curl_off_t remote = -1;
            if (curl_easy_perform(easy) != CURLE_OK || curl_easy_getinfo(easy, CURLINFO_FILETIME_T, &remote) != CURLE_OK)
                ++failures;
            struct stat info {};
            const long long local = stat((app.folder / name).c_str(), &info) == 0 ? info.st_mtim.tv_sec : 0;
            if (remote > 0 && std::llabs(static_cast<long long>(remote) - local) >= kSlack) {
                pending.insert(app.id);
                break;
            }
        }
    }
    return pending;
}

std::set<std::string> ourCheck(AppManager* manager, const std::vector<Installed>& apps)
{
    std::set<std::string> pending;
    for (const Installed& app : apps)
        if (manager->checkAppUpdate(UString(app.id)))
            pending.insert(app.id);
    return pending;
}

} // namespace

int main(int argc, char** argv)
{
    const int count = argc > 1 ? std::atoi(argv[1]) : 1000;
    const int pairs = argc > 2 ? std::atoi(argv[2]) : 7;

    // A data folder of the run's own: nothing of the user's is read or written.
    const fs::path root = fs::temp_directory_path() / ("orvex-bench-update-" + std::to_string(getpid()));
    fs::create_directories(root / "data");
    setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    fs::current_path(root);
    const fs::path served = root / "served";
    fs::create_directories(served);

    PeerProcess peer;
    if (!peer.start({std::string(ORVEX_PEER_DIR) + "/orvex_http_peer", "--files", served.string()})
        || peer.port("http") == 0) {
        std::fprintf(stderr, "the HTTP stand-in did not start\n");
        return 1;
    }
    const std::string base = "http://127.0.0.1:" + std::to_string(peer.port("http")) + "/files/";

    AppContext* context = AppContext::getInstance(true);
    const fs::path apps = fs::path(context->getWorkPath().str()) / "apps";
    AppManager* manager = AppManager::getInstance();
    std::vector<Installed> installed;
    std::set<std::string> expected;
    for (int i = 0; i < count; ++i) {
        char id[16];
        std::snprintf(id, sizeof id, "app%04d", i);
        const std::string codebase = base + id;
        const std::string text = descriptor(id, codebase);
        writeFile(served / id / "app.esc", text, kServerTime);
        writeFile(apps / id / "app.esc", text, kServerTime);
        for (const char* name : {"a.jar", "b.jar"}) {
            writeFile(served / id / name, name, kServerTime);
            const bool newer = i % 10 == 0 && std::string(name) == "b.jar";
            writeFile(apps / id / name, name, newer ? kServerTime - 5000 : kServerTime);
        }
        if (i % 10 == 0)
            expected.insert(id);
        uptr<App> app = manager->createAppFromXml(UString(text));
        if (!app || !manager->addApp(app, false)) {
            std::fprintf(stderr, "app %s could not be listed\n", id);
            return 1;
        }
        installed.push_back({id, codebase, apps / id});
    }
    auto resetApps = [&] {
        for (const Installed& app : installed) {
            App* listed = manager->findApp(UString(app.id));
            listed->setStatus(0);
            listed->setLatestVer(UString());
        }
    };

    curl_global_init(CURL_GLOBAL_DEFAULT);
    CURL* easy = curl_easy_init();
    int anchorFailures = 0;
    // Once through each side, so that both start with open connections and warm caches.
    resetApps();
    ourCheck(manager, installed);
    anchorCheck(easy, installed, anchorFailures);

    std::vector<double> ours, anchor;
    bool agree = true;
    for (int pair = 0; pair < pairs; ++pair) {
        std::set<std::string> mine, theirs;
        double mineSeconds = 0, theirSeconds = 0;
        const auto runOurs = [&] {
            resetApps();
            const auto start = Clock::now();
            mine = ourCheck(manager, installed);
            mineSeconds = seconds(start);
        };
        const auto runAnchor = [&] {
            const auto start = Clock::now();
            theirs = anchorCheck(easy, installed, anchorFailures);
            theirSeconds = seconds(start);
        };
        inTurns(pair, runOurs, runAnchor);
        if (mine != expected || theirs != expected) {
            std::printf("pair %d: the checks disagree: ours found %zu, the loop %zu, %zu expected\n", pair,
                        mine.size(), theirs.size(), expected.size());
            agree = false;
        }
        ours.push_back(mineSeconds);
        anchor.push_back(theirSeconds);
    }
    curl_easy_cleanup(easy);
    AppManager::release();
    fs::current_path(fs::temp_directory_path());
    fs::remove_all(root);

    const Figure oursFigure = figureOf(ours);
    const Figure anchorFigure = figureOf(anchor);
    const Figure ratio = pairedRatio(ours, anchor);
    const int requests = count * 3;
    std::printf("%d apps, 2 resources each, %zu with a newer resource; %d requests per run; %d pairs, order "
                "alternating; medians (low..high)\n",
                count, expected.size(), requests, pairs);
    std::printf("checkAppUpdate per app:       %s s, %.0f apps/s\n", oursFigure.text("%.3f").c_str(),
                count / oursFigure.median);
    std::printf("libcurl loop, one handle:     %s s, %.0f apps/s (%d failed requests)\n",
                anchorFigure.text("%.3f").c_str(), count / anchorFigure.median, anchorFailures);
    std::printf("paired ratio: %s\n", ratio.text("%.3f").c_str());
    if (!agree || anchorFailures != 0)
        return 1;
    std::printf("ratio: %.3f\n", ratio.median);
    return 0;
}
