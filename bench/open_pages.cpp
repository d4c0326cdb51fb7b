// Opening web pages into a running browser program: 40 pages opened one after
// the other into one running browser stand-in (orvex_ipc_peer in its report
// mode, started as the work folder's browser program by the first page), each
// timed from TabUIManager::openPage to the stand-in's report that its
// "openpage" arrived. The anchor, in the same run and on the same channel, is a
// bare IPC round trip: a notice to the stand-in and the notice it sends back.
// Both sides run in turns, page after round trip; every page's "openpage" and
// every round trip's answer must arrive, or the run fails.
//
// Prints the medians with their spread and the paired ratio, and ends with
// "ratio: X", ours over the anchor's. Goal: within 3x. Wants a display:
// xvfb-run -a build/bench/bench_open_pages [pages]
#include "AppContext.h"
#include "AppManager.h"
#include "BaseUI.h"
#include "BenchFigures.h"
#include "BenchFiles.h"
#include "BenchWindows.h"
#include "MainController.h"
#include "MainTabManager.h"
#include "MainWnd.h"
#include "PageWnd.h"
#include "PrivateDisplay.h"
#include "ServerInvoker.h"
#include "UResourceStore.h"
#include "tabParams.h"

#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using bench_windows::pumpUntil;
using Clock = std::chrono::steady_clock;

constexpr uint32_t mainStyle = WS_CAPTION | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;

double microseconds(Clock::duration d)
{
    return std::chrono::duration<double, std::micro>(d).count();
}

// The main window's tab manager, keeping what the stand-in reports.
class ReportingTabs : public MainTabManager {
public:
    void onMessage(const std::string& data, std::string& reply, bool isSync) override
    {
        {
            std::lock_guard lock(mutex);
            seen.insert(data);
        }
        MainTabManager::onMessage(data, reply, isSync);
    }
    bool has(const std::string& text)
    {
        std::lock_guard lock(mutex);
        return seen.count(text) != 0;
    }

private:
    std::mutex mutex;    // guards seen
    std::set<std::string> seen;
};

} // namespace

int main(int argc, char** argv)
{
    const int pages = argc > 1 ? std::atoi(argv[1]) : 40;
    const fs::path root = bench_files::isolatedRoot("orvex-bench-pages");
    setenv("GSETTINGS_BACKEND", "memory", 1);
    const auto finish = [&root](int code) {
        std::error_code ignored;
        fs::remove_all(root, ignored);
        return code;
    };
    if (!ui_test::usePrivateDisplay()) {
        std::fprintf(stderr, "no X server\n");
        return finish(1);
    }

    AppContext* context = AppContext::getInstance(true);
    const fs::path browser = fs::path(context->getWorkPath().str()) / "apps/Skiff/Skiff/Skiff";
    fs::create_directories(browser.parent_path());
    std::ofstream(browser) << "#!/bin/sh\nexec " << ORVEX_PEER_DIR << "/orvex_ipc_peer \"$@\" --report\n";
    fs::permissions(browser, fs::perms::owner_all);
    // The program's own archive of theme and images, as the program reads them.
    context->setResourceStore(UResourceStore::createFromResource(UResourceStore::MainArchiveId));
    BaseUI::getInstance()->init();
    ServerInvoker::getInstance()->setCloudUrl(UString("http://127.0.0.1:1"));
    ServerInvoker::getInstance()->setCloudBackupUrl(UString("http://127.0.0.1:1"));
    context->setSetting(UString("PushServer"), UValue(UString("ws://127.0.0.1:1")));

    auto controller = std::make_unique<MainController>();
    auto* tabs = new ReportingTabs();
    TabUIManager::setInstance(tabs);
    auto wnd = std::make_unique<MainWnd>(UString("Quarrin Orvex"));
    if (!wnd->create(mainStyle, 0, nullptr)) {
        std::fprintf(stderr, "no main window\n");
        return finish(1);
    }
    wnd->showTabArea(true, false);

    // The first page starts the browser, which then serves the others.
    tabParams first;
    first.url = UString("http://bench.test/0");
    tabs->openPage(first);
    PageWnd* firstPage = tabs->findPageWnd(first.pageKey);
    const UString peer = firstPage ? firstPage->peer : UString();
    if (peer.isEmpty() || !pumpUntil([&] { return tabs->has("ready:" + peer.str()); })
        || !pumpUntil([] { return AppManager::getInstance()->getSharedBrowser(0) != nullptr; })) {
        std::fprintf(stderr, "the browser stand-in did not start\n");
        return finish(1);
    }

    std::vector<double> ours;
    std::vector<double> anchor;
    bool complete = true;
    for (int i = 1; i <= pages && complete; ++i) {
        tabParams params;
        params.url = UString("http://bench.test/" + std::to_string(i));
        const auto start = Clock::now();
        tabs->openPage(params);
        PageWnd* page = tabs->findPageWnd(params.pageKey);
        const std::string expected = page ? "got:{\"id\":\"" + params.pageKey.str()
                + "\",\"identifier\":\"openpage\",\"url\":\"" + params.url.str() + "\",\"wnd\":\""
                + page->handleText().str() + "\"}"
                                          : std::string("(no page)");
        complete = pumpUntil([&] { return tabs->has(expected); });
        ours.push_back(microseconds(Clock::now() - start));

        const std::string echo = "round-" + std::to_string(i);
        const auto bare = Clock::now();
        tabs->postToBrowser(peer, UString("notify:" + echo));
        complete = complete && pumpUntil([&] { return tabs->has(echo); });
        anchor.push_back(microseconds(Clock::now() - bare));
    }
    if (!complete) {
        std::fprintf(stderr, "a page or a round trip did not arrive\n");
        return finish(1);
    }
    const Figure page = figureOf(ours);
    const Figure trip = figureOf(anchor);
    const Figure ratio = pairedRatio(ours, anchor);
    std::printf("%d pages into one running browser stand-in, each beside a bare IPC round trip (medians, "
                "paired ratios)\n",
                pages);
    std::printf("  openPage to \"openpage\" received: %s us\n", page.text().c_str());
    std::printf("  bare round trip (notice and its answer): %s us\n", trip.text().c_str());
    std::printf("  ratio pages/bare: %s\n", ratio.text("%.2f").c_str());
    delete tabs;
    wnd->destroyWindow();
    wnd.reset();
    TabUIManager::setInstance(nullptr);
    controller.reset();
    std::printf("ratio: %.2f\n", ratio.median);
    return finish(0);
}
