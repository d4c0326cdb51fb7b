// 500 app information cards in mode 1 (icon, name, version, category,
// description and the action button), built in a window and painted, against
// 500 plain views with the same texts and icon drawn by plain texts and an
// image, in the same run and in turns. The cards' apps name unreachable
// addresses: their update-time queries go to the worker pool, and nothing of
// them may hold the UI thread. Both sides must show every name, or the run
// fails.
//
// The cards stand in ten columns of 50 (a group of 700 x 3700 each) that are
// painted whole into their buffers, as a long list scrolled through would be.
//
// Prints the medians with their spread and the paired ratio, and ends with
// "ratio: X", ours over the anchor's. Goal: within 2x. Wants a display:
// xvfb-run -a build/bench/bench_app_cards [cards] [rounds]
#include "BenchWindows.h"
#include "App.h"
#include "AppContext.h"
#include "AppInfoView.h"
#include "AppManager.h"
#include "BaseUI.h"
#include "BenchFigures.h"
#include "BenchFiles.h"
#include "PrivateDisplay.h"
#include "ServerInvoker.h"
#include "UImage.h"
#include "UResourceStore.h"
#include "UText.h"
#include "UView.h"
#include "UWnd.h"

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

constexpr int perColumn = 50;
constexpr int cardHeight = 74;
constexpr int cardWidth = 700;

double microseconds(Clock::duration d)
{
    return std::chrono::duration<double, std::micro>(d).count();
}

void pump()
{
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
}

// The same content as a card's: icon, name, version, category, description
// and the button's text, as plain shapes at fixed places.
UView* plainCard(App* app)
{
    auto* view = new UView(UString());
    auto* icon = new UImage(app->getIconPath(false), UString("app"));
    icon->setBounds(URect(10, 6, 84, 68));
    view->addChild(icon);
    const struct {
        UString text;
        URect bounds;
        int size;
    } texts[] = {
        {app->getLocalizedName(), URect(96, 6, 300, 30), 11},
        {UString("Version:  ") + app->getVersion(), URect(300, 6, 400, 30), 9},
        {UString("Category:  Java"), URect(400, 6, 520, 30), 9},
        {app->getLocalizedDescription(), URect(96, 58, 600, 74), 9},
        {UString("Open"), URect(606, 16, 690, 42), 10},
    };
    for (const auto& t : texts) {
        auto* shape = new UText(t.text, UString());
        shape->setFontSize(t.size);
        shape->setBounds(t.bounds);
        view->addChild(shape);
    }
    return view;
}

// Builds the cards into columns in the window and paints each column whole;
// answers the columns.
template <class Make>
std::vector<UGroup*> buildAndPaint(UWnd& wnd, const std::vector<App*>& apps, Make make)
{
    std::vector<UGroup*> columns;
    for (size_t i = 0; i < apps.size(); ++i) {
        if (i % perColumn == 0) {
            auto* column = new UView(UString());
            column->setBounds(URect(0, 0, cardWidth, perColumn * cardHeight));
            wnd.getRootGroup()->addChild(column);
            columns.push_back(column);
        }
        UShape* card = make(apps[i]);
        const int top = static_cast<int>(i % perColumn) * cardHeight;
        card->setBounds(URect(0, top, cardWidth, top + cardHeight));
        columns.back()->addChild(card);
    }
    for (UGroup* column : columns) {
        column->relayout();
        column->paintToBuffer(nullptr);
    }
    return columns;
}

// Every card of the columns shows its app's name.
bool showsAllNames(const std::vector<UGroup*>& columns, const std::vector<App*>& apps)
{
    size_t index = 0;
    for (UGroup* column : columns)
        for (int i = 0; i < column->getChildCount(); ++i, ++index) {
            auto* group = dynamic_cast<UGroup*>(column->getChild(i));
            if (!group || index >= apps.size())
                return false;
            const UString name = apps[index]->getLocalizedName();
            bool found = false;
            UShape* named = group->findChild(UString("#AppName"), true);
            if (auto* text = dynamic_cast<UText*>(named))
                found = text->getText() == name;
            for (int j = 0; j < group->getChildCount() && !found; ++j)
                if (auto* text = dynamic_cast<UText*>(group->getChild(j)))
                    found = text->getText() == name;
            if (!found)
                return false;
        }
    return index == apps.size();
}

void removeColumns(std::vector<UGroup*>& columns)
{
    for (UGroup* column : columns)
        column->deleteLater(0);
    columns.clear();
    pump();
}

} // namespace

int main(int argc, char** argv)
{
    const int count = argc > 1 ? std::atoi(argv[1]) : 500;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 11;
    const fs::path root = bench_files::isolatedRoot("orvex-bench-cards");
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
    std::vector<App*> apps;
    for (int i = 0; i < count; ++i) {
        uptr<App> app(new App);
        app->setId(UString("app") + std::to_string(i));
        app->setLocalizedName(UString("App ") + std::to_string(i));
        app->setLocalizedDescription(UString("The books and ledgers of branch ") + std::to_string(i));
        app->setVersion(UString("2.") + std::to_string(i % 10));
        app->setCategory(UString("JAVA"));
        // Nothing answers there: the card's query must not hold the UI thread.
        app->setAddress(UString("http://127.0.0.1:1/apps/") + std::to_string(i));
        apps.push_back(app.get());
        manager->addApp(app, false);
    }

    UWnd wnd;
    if (!wnd.create(WS_POPUP, 0, nullptr)) {
        std::fprintf(stderr, "no window\n");
        return finish(1);
    }
    wnd.moveWindow(URect(0, 0, 800, 600));
    pump();

    std::vector<double> ours;
    std::vector<double> anchor;
    bool complete = true;
    for (int round = 0; round < rounds && complete; ++round) {
        const auto start = Clock::now();
        std::vector<UGroup*> cards = buildAndPaint(wnd, apps, [](App* app) -> UShape* {
            auto* card = new AppInfoView();
            card->setApp(app, false);
            return card;
        });
        ours.push_back(microseconds(Clock::now() - start));
        complete = showsAllNames(cards, apps);
        removeColumns(cards);

        const auto bare = Clock::now();
        std::vector<UGroup*> plain = buildAndPaint(wnd, apps, [](App* app) -> UShape* { return plainCard(app); });
        anchor.push_back(microseconds(Clock::now() - bare));
        complete = complete && showsAllNames(plain, apps);
        removeColumns(plain);
    }
    if (!complete) {
        std::fprintf(stderr, "a side did not show every app's name\n");
        return finish(1);
    }
    const Figure cardFigure = figureOf(ours);
    const Figure plainFigure = figureOf(anchor);
    const Figure ratio = pairedRatio(ours, anchor);
    std::printf("%d apps: built in a window and painted (medians, paired ratios)\n", count);
    std::printf("  app cards (mode 1): %s us\n", cardFigure.text().c_str());
    std::printf("  plain views, same texts and icon: %s us\n", plainFigure.text().c_str());
    std::printf("  ratio cards/plain: %s\n", ratio.text("%.2f").c_str());
    wnd.getRootGroup()->removeAllChildren(true);
    wnd.destroyWindow();
    std::printf("ratio: %.2f\n", ratio.median);
    return finish(0);
}
