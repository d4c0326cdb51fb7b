// The apps grid with 5,000 apps: a reload of the grid (the order store rebuilt
// from the order files and the catalogue, sorted and kept in the files again,
// the first page's tiles made) followed by a jump to the
// last page by its dot (the tiles in front counted, the last page's made). The
// anchor, in the same run and in turns, is a plain UDynaPageView of 5,000
// plain shapes in the same window and page area, reloaded and jumped to its
// last page the same way. Both must end on the last page showing its items,
// or the run fails.
//
// Prints the medians with their spread and the paired ratio, and ends with
// "ratio: X", ours over the anchor's. Goal: within 2x. Wants a display:
// xvfb-run -a build/bench/bench_apps_grid [apps] [rounds]
#include "BenchWindows.h"
#include "AppContext.h"
#include "AppManager.h"
#include "AppOrderStore.h"
#include "AppsPageController.h"
#include "AppsPageView.h"
#include "App.h"
#include "BaseUI.h"
#include "BenchFigures.h"
#include "BenchFiles.h"
#include "PrivateDisplay.h"
#include "ServerInvoker.h"
#include "UResourceStore.h"
#include "UFlowLayout.h"
#include "UWnd.h"
#include "UXmlDocument.h"

#include <glib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double microseconds(Clock::duration d)
{
    return std::chrono::duration<double, std::micro>(d).count();
}

// The same page area and cells as the grid's, with plain shapes for items.
class PlainPages : public UDynaPageView {
public:
    explicit PlainPages(int count)
        : m_count(count)
    {
    }
    uptr<UGroup> createPage(int32_t) override
    {
        auto page = std::make_unique<UGroup>();
        page->getFlowLayout(UString("apps"));
        return page;
    }
    uptr<UShape> createItem(int32_t index) override
    {
        if (index >= m_count)
            return nullptr;
        auto item = std::make_unique<UShape>();
        item->setID(UString("PV_") + std::to_string(index));
        item->setWidth(114)->setHeight(104);
        return item;
    }
    int32_t getItemCount() override { return m_count; }
    int32_t countItemsPerPage(const URect& content) override
    {
        const int32_t rows = std::max(1, (content.height() + 40) / 144);
        const int32_t columns = std::max(1, (content.width() + 22) / 136);
        return rows * columns - 1;
    }

private:
    int m_count;
};

void pump()
{
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
}

// A reload, then the last page by its dot; true when the page shows items.
template <class Grid>
bool reloadAndJump(Grid* grid)
{
    grid->reloadPages();
    const int last = grid->getPageCount() - 1;
    grid->setPageAnimation(0);
    if (!grid->setCurrentPage(last))
        return false;
    auto* page = dynamic_cast<UGroup*>(grid->getPage(last));
    return page && page->getChildCount() > 0;
}

} // namespace

int main(int argc, char** argv)
{
    const int count = argc > 1 ? std::atoi(argv[1]) : 5000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 15;
    const fs::path root = bench_files::isolatedRoot("orvex-bench-grid");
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
    // The theme of the program's archive gives both grids their cells.
    bench_windows::startWorkspace();
    AppManager* manager = AppManager::getInstance();
    for (int i = 0; i < count; ++i) {
        uptr<App> app(new App);
        app->setId(UString("app") + std::to_string(i));
        app->setLocalizedName(UString("App ") + std::to_string(i));
        app->setCategory(UString(i % 2 ? "LIGHT" : "JAVA"));
        manager->addApp(app, false);
    }

    UWnd wnd;
    if (!wnd.create(WS_POPUP, 0, nullptr)) {
        std::fprintf(stderr, "no window\n");
        return finish(1);
    }
    wnd.moveWindow(URect(0, 0, 800, 500));
    auto* grid = new AppsPageView();
    grid->setController(new AppsPageController(), true);
    grid->setBounds(URect(0, 0, 700, 366));
    wnd.getRootGroup()->addChild(grid);
    auto* plain = new PlainPages(count);
    plain->setBounds(URect(0, 0, 700, 366));
    wnd.getRootGroup()->addChild(plain);
    pump();

    std::vector<double> ours;
    std::vector<double> anchor;
    bool complete = true;
    for (int round = 0; round < rounds && complete; ++round) {
        // Each round starts on the first page, as a user who opens the window.
        grid->setCurrentPage(0);
        plain->setCurrentPage(0);
        pump();
        const auto start = Clock::now();
        complete = reloadAndJump(grid);
        ours.push_back(microseconds(Clock::now() - start));
        pump();
        const auto bare = Clock::now();
        complete = complete && reloadAndJump(plain);
        anchor.push_back(microseconds(Clock::now() - bare));
        pump();
    }
    const int pages = grid->getPageCount();
    if (!complete || pages != plain->getPageCount()) {
        std::fprintf(stderr, "a grid did not reach its last page (%d, %d pages)\n", pages, plain->getPageCount());
        return finish(1);
    }
    const Figure grids = figureOf(ours);
    const Figure plains = figureOf(anchor);
    const Figure ratio = pairedRatio(ours, anchor);
    std::printf("%d apps, %d pages: a reload and a jump to the last page by its dot (medians, paired ratios)\n", count,
                pages);
    std::printf("  apps grid: %s us\n", grids.text().c_str());
    std::printf("  UDynaPageView of plain shapes: %s us\n", plains.text().c_str());
    std::printf("  ratio grid/plain: %s\n", ratio.text("%.2f").c_str());
    wnd.getRootGroup()->removeAllChildren(true);
    wnd.destroyWindow();
    std::printf("ratio: %.2f\n", ratio.median);
    return finish(0);
}
