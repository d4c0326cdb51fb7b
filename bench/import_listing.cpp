// Listing an apps package of 500 apps on the import page: the import
// controller reads the package's manifest, makes one entry per app and hands
// the list to its page, which makes the rows that come into view (the rest as
// the list is scrolled to them); the window is then laid out and painted. The
// anchor, in the same run and in turns, reads the same manifest from the same
// package with the XML layer alone: the ZIP entry read,
// the document parsed and each entry's texts taken. Both sides must see the
// same 500 ids in the same order, and the page's rows must be those of the
// first apps down to the viewport's bottom at least, or the run fails.
//
// Prints the medians with their spread and the paired ratio, and ends with
// "ratio: X", ours over the anchor's. Goal: within 2x. Wants a display:
// xvfb-run -a build/bench/bench_import_listing [apps] [rounds]
#include "BenchWindows.h"
#include "App.h"
#include "AppContext.h"
#include "AppsImportController.h"
#include "AppsImportView.h"
#include "BaseUI.h"
#include "BenchFigures.h"
#include "BenchFiles.h"
#include "PrivateDisplay.h"
#include "UWnd.h"
#include "UXmlDocument.h"
#include "UXmlNode.h"
#include "UZipFile.h"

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

double milliseconds(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

void pump()
{
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
}

// A package as the export writes it: the manifest, and each app's folder with
// its descriptor and logo.
bool makePackage(const fs::path& tree, const fs::path& package, int count)
{
    std::string manifest = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><apps>";
    for (int i = 0; i < count; ++i) {
        const std::string id = "app" + std::to_string(i);
        manifest += "<app><id>" + id + "</id><name>App " + std::to_string(i) + "</name><version>2."
                    + std::to_string(i % 10) + "</version><logo>logo.png</logo><desc>The books and ledgers of branch "
                    + std::to_string(i) + "</desc><platform>windows64</platform><category>JAVA</category></app>";
        bench_files::writeText(tree / "apps" / id / "app.esc",
                               "<app><id>" + id + "</id><name>App " + std::to_string(i) + "</name></app>");
        bench_files::writeText(tree / "apps" / id / "logo.png", "not really a picture");
    }
    bench_files::writeText(tree / "MANIFEST.xml", manifest + "</apps>");
    return bench_files::run({"zip", "-qr", package.string(), "."}, tree) == 0;
}

// The anchor: the manifest's entries by the XML layer alone.
std::vector<std::string> readWithXml(const UString& package)
{
    std::vector<std::string> ids;
    std::unique_ptr<UZipFile> zip = UZipFile::create();
    if (!zip->openFile(package))
        return ids;
    std::unique_ptr<char[]> bytes;
    const int size = zip->readEntryByName(UString("MANIFEST.xml"), bytes);
    zip->close();
    if (size <= 0)
        return ids;
    uptr<UXmlDocument> document = UXmlDocument::create();
    if (!document->parse(UString(std::string(bytes.get(), static_cast<size_t>(size)))))
        return ids;
    UXmlNode* root = document->getRoot(false);
    uptr<std::vector<UXmlNode*>> entries = root ? root->getChildren(UString("app")) : nullptr;
    if (!entries)
        return ids;
    for (UXmlNode* entry : *entries) {
        UString texts[7];
        const char* names[7] = {"id", "name", "version", "logo", "desc", "platform", "category"};
        for (int i = 0; i < 7; ++i)
            texts[i] = entry->getChildText(UString(names[i]), UValue()).toString();
        ids.push_back(texts[0].str());
    }
    return ids;
}

} // namespace

int main(int argc, char** argv)
{
    const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 500;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 11;
    const fs::path root = bench_files::isolatedRoot("orvex-bench-import-listing");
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
    const fs::path packagePath = root / "listing.vpk";
    if (!makePackage(root / "tree", packagePath, count)) {
        std::fprintf(stderr, "zip failed\n");
        return finish(1);
    }
    const UString package(packagePath.string());

    UWnd wnd;
    if (!wnd.create(WS_POPUP, 0, nullptr)) {
        std::fprintf(stderr, "no window\n");
        return finish(1);
    }
    wnd.moveWindow(URect(0, 0, 1000, 700));
    pump();

    std::vector<double> ours;
    std::vector<double> anchor;
    std::vector<std::string> listedIds;
    std::vector<std::string> anchorIds;
    size_t madeRows = 0;
    bool rowsAgree = false;
    const auto runOurs = [&] {
        auto* view = new AppsImportView();
        auto* controller = new AppsImportController();
        controller->setPackagePath(package);
        view->setController(controller, true);
        view->setBounds(URect(0, 0, 1000, 700));
        wnd.getRootGroup()->addChild(view);
        wnd.getRootGroup()->relayout();
        wnd.getRootGroup()->repaintNow();
        pump();
        const auto start = Clock::now();
        controller->listPackage();
        wnd.getRootGroup()->relayout();
        wnd.getRootGroup()->repaintNow();
        pump();
        ours.push_back(milliseconds(Clock::now() - start));
        // The page lists every app; its rows exist in list order at least
        // down to the viewport's bottom, each for the app listed there.
        listedIds.clear();
        for (App* app : view->listedApps())
            listedIds.push_back(app->getId().str());
        const std::vector<AppsImportItemView*>& rows = view->rows();
        madeRows = rows.size();
        rowsAgree = !rows.empty() && rows.size() <= listedIds.size();
        for (size_t i = 0; rowsAgree && i < rows.size(); ++i)
            rowsAgree = rows[i]->getAppId().str() == listedIds[i];
        if (rowsAgree && rows.size() < listedIds.size()) {
            UShape* list = view->rowList();
            rowsAgree = rows.back()->toWindowRect(rows.back()->getRect()).bottom
                        >= list->toWindowRect(list->getRect()).bottom;
        }
        wnd.getRootGroup()->removeAllChildren(true);
        pump();
    };
    const auto runAnchor = [&] {
        const auto start = Clock::now();
        anchorIds = readWithXml(package);
        anchor.push_back(milliseconds(Clock::now() - start));
    };
    // One of each first, untimed: the theme, fonts and the ZIP layer warm.
    runOurs();
    runAnchor();
    ours.clear();
    anchor.clear();
    for (int round = 0; round < rounds; ++round) {
        inTurns(round, runOurs, runAnchor);
        if (listedIds != anchorIds || static_cast<int>(listedIds.size()) != count || !rowsAgree) {
            std::fprintf(stderr, "the page lists %zu apps (%zu rows made%s), the manifest %zu\n", listedIds.size(),
                         madeRows, rowsAgree ? "" : ", not those in view", anchorIds.size());
            wnd.destroyWindow();
            return finish(1);
        }
    }
    wnd.destroyWindow();
    pump();

    const Figure ratio = pairedRatio(ours, anchor);
    std::printf("%d apps in one package; %d rounds, paired; both saw the same ids\n", count, rounds);
    std::printf("rows made for the viewport and the one below it: %zu\n", madeRows);
    std::printf("import page listed, built and painted: %s ms\n", figureOf(ours).text("%.2f").c_str());
    std::printf("manifest read with the XML layer alone: %s ms\n", figureOf(anchor).text("%.2f").c_str());
    std::printf("ratio %s; goal within 2x\n", ratio.text("%.2f").c_str());
    std::printf("ratio: %.2f\n", ratio.median);
    return finish(0);
}
