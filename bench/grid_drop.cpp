// A tile dropped on the apps grid of 5,000 apps, 500 of whose groups of two
// stand among the others (4,500 tiles): from the release of the dragged tile
// to the repainted page, that is the tile placed, every entry given its place,
// the store sorted, both arrangement files saved and the grid's pages made
// anew. Each round drops the first page's second tile behind its third, which
// swaps the two, so the rounds stay alike.
//
// The anchor, in the same run and in turns, saves the same two documents (the
// order list and the groups, as the files hold them) with the XML layer alone
// and loads them back, reading every value, each the layer's quickest way
// (elements appended, read back in one walk). The run fails unless the drop
// swapped the two tiles and the documents read back hold every entry and
// group of the store.
//
// Prints the medians with their spread and the paired ratio, and ends with
// "ratio: X", ours over the anchor's. Goal: within 2x. Wants a display:
// xvfb-run -a build/bench/bench_grid_drop [apps] [rounds]
#include "BenchWindows.h"
#include "AppContext.h"
#include "AppManager.h"
#include "AppOrderStore.h"
#include "AppView.h"
#include "AppsPageController.h"
#include "AppsPageView.h"
#include "App.h"
#include "BaseUI.h"
#include "BenchFigures.h"
#include "BenchFiles.h"
#include "PrivateDisplay.h"
#include "ServerInvoker.h"
#include "UImage.h"
#include "UResourceStore.h"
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

void pump()
{
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
}

void writeEntry(UXmlNode* element, const OrderInfoPtr& entry)
{
    element->setChildText(UString("id"), UValue(entry->id));
    element->setChildText(UString("groupid"), UValue(entry->groupid));
    element->setChildText(UString("name"), UValue(entry->name));
    element->setChildText(UString("type"), UValue(entry->type));
    element->setChildText(UString("x"), UValue(entry->x));
    element->setChildText(UString("line"), UValue(entry->line));
    element->setChildText(UString("page"), UValue(entry->page));
}

// The seven values of an entry element, read as a loader reads them.
bool readEntry(UXmlNode* element)
{
    if (!element)
        return false;
    OrderInfo entry;
    entry.id = element->getChildText(UString("id")).toString();
    entry.groupid = element->getChildText(UString("groupid")).toInt();
    entry.name = element->getChildText(UString("name")).toString();
    entry.type = element->getChildText(UString("type")).toInt();
    entry.x = element->getChildText(UString("x")).toInt();
    entry.line = element->getChildText(UString("line")).toInt();
    entry.page = element->getChildText(UString("page")).toInt();
    return !entry.id.isEmpty();
}

struct Read {
    int entries = 0;
    int groups = 0;
};

// The anchor: both documents of the store saved and loaded back.
Read saveAndLoad(const fs::path& folder)
{
    AppOrderStore* store = AppOrderStore::getInstance();
    const UString orders((folder / "apporder.xml").string());
    const UString groups((folder / "appgroup.xml").string());
    {
        uptr<UXmlDocument> doc = UXmlDocument::create();
        UXmlNode* root = doc->getRoot(true, UString("AppsOrder"));
        root->setAttribute(UString("count"), UValue(store->getOrderCount()));
        root->setAttribute(UString("sort_type"), UValue(store->getSortType()));
        int n = 0;
        store->forEachOrder([&](const OrderInfoPtr& entry) {
            writeEntry(root->addChild(UString("AppOrder_") + std::to_string(n++)), entry);
            return true;
        });
        doc->save(orders);
    }
    {
        uptr<UXmlDocument> doc = UXmlDocument::create();
        UXmlNode* root = doc->getRoot(true, UString("AppsGroup"));
        int count = 0;
        store->forEachGroup([&count](const AppGroupInfoPtr&) {
            ++count;
            return true;
        });
        root->setAttribute(UString("count"), UValue(count));
        root->setAttribute(UString("sort_type"), UValue(store->getSortType()));
        int n = 0;
        store->forEachGroup([&](const AppGroupInfoPtr& group) {
            UXmlNode* element = root->addChild(UString("Group_") + std::to_string(n++));
            element->setAttribute(UString("count"), UValue(static_cast<int32_t>(group->apps.size())));
            element->setChildText(UString("groupid"), UValue(group->groupid));
            element->setChildText(UString("name"), UValue(group->name));
            element->setChildText(UString("sort"), UValue(group->sortValue));
            int m = 0;
            group->forEachApp([&](const OrderInfoPtr& member) {
                writeEntry(element->addChild(UString("AppOrder_") + std::to_string(m++)), member);
                return true;
            });
            return true;
        });
        doc->save(groups);
    }
    // Read back in one walk over the elements: the layer's quickest reading.
    Read read;
    uptr<UXmlDocument> doc = UXmlDocument::create();
    if (doc->load(orders)) {
        if (auto entries = doc->getRoot()->getChildren(UString("*")))
            for (UXmlNode* element : *entries)
                read.entries += readEntry(element);
    }
    if (doc->load(groups)) {
        if (auto elements = doc->getRoot()->getChildren(UString("*"))) {
            for (UXmlNode* element : *elements) {
                bool whole = element->getChildText(UString("groupid")).toInt() > 0;
                int members = 0;
                if (auto entries = element->getChildren(UString("*")))
                    for (UXmlNode* member : *entries)
                        if (member->getName().startsWith(UString("AppOrder_"))) {
                            whole = readEntry(member) && whole;
                            ++members;
                        }
                read.groups += whole && members == element->getAttribute(UString("count")).toInt();
            }
        }
    }
    return read;
}

// The app ids of the first page's second and third tiles.
std::pair<UString, UString> secondAndThird(AppsPageView* grid)
{
    auto* second = dynamic_cast<AppView*>(grid->getCachedItem(1));
    auto* third = dynamic_cast<AppView*>(grid->getCachedItem(2));
    return {second ? second->getAppId() : UString(), third ? third->getAppId() : UString()};
}

} // namespace

int main(int argc, char** argv)
{
    const int count = argc > 1 ? std::atoi(argv[1]) : 5000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 15;
    const fs::path root = bench_files::isolatedRoot("orvex-bench-drop");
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
    bench_windows::startWorkspace();
    AppManager* manager = AppManager::getInstance();
    AppOrderStore* store = AppOrderStore::getInstance();
    // Of every ten apps, the last two make a group.
    for (int i = 0; i < count; ++i) {
        uptr<App> app(new App);
        const UString id = UString("app") + std::to_string(i);
        app->setId(id);
        app->setLocalizedName(UString("App ") + std::to_string(i));
        app->setCategory(UString(i % 2 ? "LIGHT" : "JAVA"));
        manager->addApp(app, false);
        auto entry = std::make_shared<OrderInfo>();
        entry->id = id;
        entry->name = UString("App ") + std::to_string(i);
        entry->groupid = i % 10 >= 8 ? i / 10 + 1 : 0;
        store->setOrder(entry);
        if (entry->groupid > 0)
            store->addToGroup(entry);
    }
    int groups = 0;
    store->forEachGroup([&groups](const AppGroupInfoPtr&) {
        ++groups;
        return true;
    });

    UWnd wnd;
    if (!wnd.create(WS_POPUP, 0, nullptr)) {
        std::fprintf(stderr, "no window\n");
        return finish(1);
    }
    wnd.moveWindow(URect(0, 0, 800, 500));
    wnd.activate();
    auto* grid = new AppsPageView();
    grid->setController(new AppsPageController(), true);
    grid->setID(UString("AppsPageView"));
    grid->setBounds(URect(0, 0, 700, 366));
    wnd.getRootGroup()->addChild(grid);
    grid->onEvent(UString("refreshView"), UValue::null());
    pump();
    const fs::path anchorFolder = root / "anchor";
    fs::create_directories(anchorFolder);

    std::vector<double> ours;
    std::vector<double> anchor;
    bool agreed = true;
    for (int round = 0; round < rounds && agreed; ++round) {
        const auto [second, third] = secondAndThird(grid);
        auto* tile = dynamic_cast<AppView*>(grid->getCachedItem(1));
        if (!tile || !tile->getIcon()) {
            agreed = false;
            break;
        }
        // Released with its left edge at 380 of the first row: behind the
        // third tile (322), out of its band and of the fourth's.
        UPoint release {380 + 57, 46 + 52};
        const auto start = Clock::now();
        tile->getIcon()->fireEvent(UString("dragend"), &release);
        grid->repaintNow();
        ours.push_back(microseconds(Clock::now() - start));
        const auto [nowSecond, nowThird] = secondAndThird(grid);
        agreed = nowSecond == third && nowThird == second;
        pump();

        const auto bare = Clock::now();
        const Read read = saveAndLoad(anchorFolder);
        anchor.push_back(microseconds(Clock::now() - bare));
        agreed = agreed && read.entries == store->getOrderCount() && read.groups == groups;
        pump();
    }
    if (!agreed) {
        std::fprintf(stderr, "the drop did not swap the tiles, or the documents read back differ from the store\n");
        return finish(1);
    }
    const Figure drops = figureOf(ours);
    const Figure saves = figureOf(anchor);
    const Figure ratio = pairedRatio(ours, anchor);
    std::printf("%d apps, %d groups, %d pages: a drop on the first page (medians, paired ratios)\n", count, groups,
                grid->getPageCount());
    std::printf("  drop to repainted page: %s us\n", drops.text().c_str());
    std::printf("  both documents saved and loaded with the XML layer: %s us\n", saves.text().c_str());
    std::printf("  ratio drop/documents: %s\n", ratio.text("%.2f").c_str());
    wnd.getRootGroup()->removeAllChildren(true);
    wnd.destroyWindow();
    std::printf("ratio: %.2f\n", ratio.median);
    return finish(0);
}
