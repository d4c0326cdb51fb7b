// A store category of 500 market apps from the service stand-in: from the
// page's activation (no cache file: the worker looks, the service is asked,
// its answer written and turned into market apps) to the first page of cards
// painted, and on through every page to the last. The anchor, in the same run
// and in turns, reads the same 500 records from a file without the service
// and builds plain views with the same texts, fonts, tags and icon at fixed
// places, page by page, as many a page as the store's page holds, each page
// painted. Both sides must show every app's name, or the run fails.
//
// Prints the medians with their spread and the paired ratio, and ends with
// "ratio: X", ours over the anchor's. Goal: within 1.5x. Wants a display:
// xvfb-run -a build/bench/bench_market_category [apps] [rounds]
#include "AppCategoryItemView.h"
#include "AppCategoryPageView.h"
#include "App.h"
#include "AppContext.h"
#include "AppManager.h"
#include "BaseUI.h"
#include "BenchFigures.h"
#include "BenchFiles.h"
#include "BenchWindows.h"
#include "MarketApp.h"
#include "PeerProcess.h"
#include "PrivateDisplay.h"
#include "ServerInvoker.h"
#include "UImage.h"
#include "UJsonDocument.h"
#include "ULocalization.h"
#include "UPageView.h"
#include "UText.h"
#include "UView.h"
#include "UWnd.h"

#include <glib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const char* const typeId = "bench";
constexpr int areaWidth = 800;
constexpr int areaHeight = 600;

double microseconds(Clock::duration d)
{
    return std::chrono::duration<double, std::micro>(d).count();
}

void pump()
{
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
}

std::string answerOf(int count)
{
    std::string text = R"({"flag":true,"errCode":0,"errMsg":"","extinfo":[)";
    for (int i = 0; i < count; ++i) {
        const std::string id = "mk" + std::to_string(i);
        text += std::string(i ? "," : "") + R"({"id":")" + id + R"(","name":"Market app )" + std::to_string(i) +
                R"(","isMarketApp":true,"category":"finance","slogan":"Slogan )" + std::to_string(i) +
                R"(","vendor":"Vendor )" + std::to_string(i % 7) + R"(","version":"1","detail":"What app )" +
                std::to_string(i) + R"( does for the books of a branch","canTry":)" + (i % 3 ? "true" : "false") +
                "}";
    }
    return text + "]}";
}

// The same records read from a file, as market apps.
std::vector<uptr<App>> readRecords(const fs::path& file)
{
    std::vector<uptr<App>> apps;
    uptr<UJsonDocument> document = UJsonDocument::create();
    if (!document->load(UString(file.string())))
        return apps;
    UJsonObject* root = document->getRootObject();
    if (UJsonArray* list = root ? UJsonItem::asArray(root->get(UString("extinfo"))) : nullptr)
        AppManager::getInstance()->parseMarketAppList(list, apps);
    return apps;
}

// A card's content as plain shapes at fixed places, with what the card shows:
// icon (scaled to the card's size), name, vendor line, description (else the
// tooltip), the purchase tag and, for an app that can be tried, the trial tag,
// in the card's fonts.
UView* plainCard(App* app, const URect& bounds)
{
    auto* view = new UView(UString());
    view->setBounds(bounds);
    // The icon where the card shows it: fitted into the card's 62 pixels
    // square, as the card's icon style draws it (the style's own place would
    // draw it unscaled at 74).
    auto* icon = new UImage(app->getIconPath(false), UString());
    icon->setAnchor(8);
    icon->setBounds(URect(16, 6, 78, 68));
    view->addChild(icon);
    auto* market = dynamic_cast<MarketApp*>(app);
    UString description = app->getLocalizedDescription();
    if (description.isEmpty())
        description = app->getTooltip();
    const int right = bounds.width();
    const struct {
        UString text;
        const char* style;
        URect bounds;
        int size;
        int32_t fill;
        bool shown;
    } texts[] = {
        {app->getLocalizedName(), "searchinfoname", URect(94, 6, 194, 30), 0, 0, true},
        {ULocalization::tr(UString("Vendor")) + (market ? market->getVendor() : UString()), "",
         URect(94, 30, right - 50, 50), 9, 0, true},
        {description, "searchinfodesc", URect(94, 50, right - 50, 70), 0, 0, true},
        {UString("Purchase"), "", URect(right - 50, 6, right - 10, 20), 8, static_cast<int32_t>(0xFF008000), true},
        {UString("Trial"), "searchitem", URect(right - 40, 30, right - 10, 44), 8, 0, market && market->getCanTry()},
    };
    for (const auto& t : texts) {
        if (!t.shown)
            continue;
        auto* shape = new UText(t.text, UString(t.style));
        if (t.size)
            shape->setFontSize(t.size);
        if (t.fill)
            shape->setFill(t.fill);
        if (t.size == 8) {
            // The tags: white on the green of "Purchase", centred.
            shape->setTextAnchor(UString("middle"));
            if (t.fill)
                shape->setTextColor(static_cast<int32_t>(0xFFFFFFFF));
        }
        shape->setBounds(t.bounds);
        view->addChild(shape);
    }
    return view;
}

std::string nameOf(UShape* card)
{
    auto* group = dynamic_cast<UGroup*>(card);
    if (!group)
        return {};
    if (auto* text = dynamic_cast<UText*>(group->findChild(UString("#AppName"), true)))
        return text->getText().str();
    for (int j = 0; j < group->getChildCount(); ++j)
        if (auto* text = dynamic_cast<UText*>(group->getChild(j)))
            return text->getText().str();
    return {};
}

bool allNamed(const std::set<std::string>& shown, int count)
{
    if (static_cast<int>(shown.size()) != count)
        return false;
    for (int i = 0; i < count; ++i)
        if (!shown.count("Market app " + std::to_string(i)))
            return false;
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    const int count = argc > 1 ? std::atoi(argv[1]) : 500;
    // Single rounds vary by a third and more on a shared machine: the median
    // of this many pairs holds still from run to run.
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 21;
    const fs::path root = bench_files::isolatedRoot("orvex-bench-market-category");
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
    const fs::path fixtures = root / "service";
    const fs::path records = fixtures / "app/listmarketapptype.rest" / (std::string(typeId) + ".json");
    bench_files::writeText(records, answerOf(count));
    PeerProcess peer;
    if (!peer.start({std::string(ORVEX_PEER_DIR) + "/orvex_service_peer", "--fixtures", fixtures.string()}) ||
        peer.port("primary") == 0) {
        std::fprintf(stderr, "the service stand-in did not start\n");
        return finish(1);
    }
    bench_windows::startWorkspace();
    const std::string base = "http://127.0.0.1:" + std::to_string(peer.port("primary"));
    ServerInvoker::getInstance()->setCloudUrl(UString(base));
    ServerInvoker::getInstance()->setCloudBackupUrl(UString(base));
    AppContext::getInstance(true)->setWorkPath(UString((root / "work").string()));
    const fs::path cache = ServerInvoker::getCategoryCachePath(UString(typeId)).str();

    UWnd wnd;
    if (!wnd.create(WS_POPUP, 0, nullptr)) {
        std::fprintf(stderr, "no window\n");
        return finish(1);
    }
    wnd.moveWindow(URect(0, 0, areaWidth, areaHeight));
    pump();

    std::vector<double> ours;
    std::vector<double> anchor;
    std::vector<double> loaded;
    std::vector<double> firstPainted;
    bool complete = true;
    int pages = 0;
    int perPage = 0;
    // Ours: the store's page, activated as its tab shows it.
    const auto runOurs = [&] {
        std::error_code ignored;
        fs::remove(cache, ignored);
        const auto start = Clock::now();
        auto* area = new UPageView();
        area->setPageAnimation(0);
        area->setBounds(URect(0, 0, areaWidth, areaHeight));
        wnd.getRootGroup()->addChild(area);
        auto* page = new AppCategoryPageView();
        page->setID(UString(typeId));
        page->setAttribute(UString("market"), UValue(true));
        page->setSinglePage(false);
        page->setPageAnimation(0);
        area->addPage(page);
        area->relayout();
        complete = bench_windows::pumpUntil([page, count] { return page->getLoadedCount() == count; });
        loaded.push_back(microseconds(Clock::now() - start));
        area->paintToBuffer(nullptr);
        firstPainted.push_back(microseconds(Clock::now() - start));
        pages = page->getPageCount();
        perPage = page->getItemsPerPage();
        for (int p = 1; p < pages; ++p) {
            page->setCurrentPage(p);
            area->paintToBuffer(nullptr);
        }
        ours.push_back(microseconds(Clock::now() - start));
        std::set<std::string> shown;
        for (const auto& [index, item] : page->getItemCache())
            if (dynamic_cast<AppCategoryItemView*>(item))
                shown.insert(nameOf(item));
        complete = complete && allNamed(shown, count);
        area->deleteLater(0);
        pump();
    };
    // The anchor: the same records from their file, plain views page by page.
    const auto runAnchor = [&] {
        const auto bare = Clock::now();
        std::vector<uptr<App>> apps = readRecords(records);
        auto* plainArea = new UView(UString());
        plainArea->setBounds(URect(0, 0, areaWidth, areaHeight));
        wnd.getRootGroup()->addChild(plainArea);
        std::set<std::string> plainShown;
        const int columns = 3;
        const int cardWidth = (areaWidth - 20) / columns - 20;
        for (int first = 0; first < static_cast<int>(apps.size()); first += std::max(1, perPage)) {
            auto* sheet = new UView(UString());
            sheet->setBounds(URect(0, 0, areaWidth, areaHeight));
            plainArea->addChild(sheet);
            for (int k = 0; k < perPage && first + k < static_cast<int>(apps.size()); ++k) {
                const int left = 10 + (k % columns) * (cardWidth + 20);
                const int top = 30 + (k / columns) * 94;
                UView* card = plainCard(apps[first + k].get(), URect(left, top, left + cardWidth, top + 74));
                sheet->addChild(card);
                plainShown.insert(nameOf(card));
            }
            sheet->relayout();
            plainArea->paintToBuffer(nullptr);
            sheet->deleteLater(0);
        }
        anchor.push_back(microseconds(Clock::now() - bare));
        complete = complete && allNamed(plainShown, count);
        plainArea->deleteLater(0);
        apps.clear();
        pump();
    };
    // The first round, ours first, learns the page's size, which the anchor takes.
    for (int round = 0; round < rounds && complete; ++round)
        inTurns(round, runOurs, runAnchor);
    if (!complete) {
        std::fprintf(stderr, "a side did not show every app's name\n");
        return finish(1);
    }
    const Figure pageFigure = figureOf(ours);
    const Figure plainFigure = figureOf(anchor);
    const Figure ratio = pairedRatio(ours, anchor);
    std::printf("%d market apps, %d pages of %d (medians, paired ratios)\n", count, pages, perPage);
    std::printf("  store page, activation to the last page painted: %s us\n", pageFigure.text().c_str());
    std::printf("    of which activation to the list loaded: %s us, to the first page painted: %s us\n",
                figureOf(loaded).text().c_str(), figureOf(firstPainted).text().c_str());
    std::printf("  plain cards from the same records, every page painted: %s us\n", plainFigure.text().c_str());
    std::printf("  ratio store/plain: %s\n", ratio.text("%.2f").c_str());
    wnd.getRootGroup()->removeAllChildren(true);
    wnd.destroyWindow();
    std::printf("ratio: %.2f\n", ratio.median);
    return finish(0);
}
