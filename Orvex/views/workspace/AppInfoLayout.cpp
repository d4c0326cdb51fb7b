// The information block of an app card: name, version or vendor, category,
// the browser choice of a web app or the descriptor's update time, and the
// description, in the three modes of the card's users.
#include "AppInfoView.h"

#include "App.h"
#include "AppContext.h"
#include "AppManager.h"
#include "BaseUI.h"
#include "ExecuteInfo.h"
#include "LightApp.h"
#include "LightArgsInfo.h"
#include "Log.h"
#include "MarketApp.h"
#include "ThreadPool.h"
#include "UCheckBox.h"
#include "UController.h"
#include "UFlowLayout.h"
#include "UImage.h"
#include "ULine.h"
#include "ULocalization.h"
#include "UModel.h"
#include "URadio.h"
#include "UText.h"
#include "UtilFile.h"
#include "UtilSystem.h"
#include "UtilText.h"

#include <algorithm>

namespace {

constexpr int32_t separatorColor = static_cast<int32_t>(0xFF808080);
// The first product version of a Corbel app whose core runs in Chrome.
const UString chromeCoreVersion("2.65");

// The id is given without a sign here, while findChild asks for it with a leading #: "line2" is
// found as "#line2".
UView* makeGroup(const char* id, int32_t height)
{
    auto* group = new UView(UString());
    group->setID(UString(id));
    group->setHeight(height);
    return group;
}

// An empty id leaves the text unnamed; the id must not be null, since its first character is read.
// The caller has to put the new shape into a layout.
UText* makeText(const UString& text, const char* id, const char* style = "")
{
    auto* shape = new UText(text, UString(style));
    if (*id)
        shape->setID(UString(id));
    return shape;
}

UModel* controllerModel(UControllerView* view)
{
    UController* controller = view->getController(true);
    return controller ? controller->getModel(true) : nullptr;
}

// Without a controller or a model the value is silently dropped. Values are kept as strings, which
// installOwnApp reads back when it builds the install parameters.
void setModelValue(UControllerView* view, const char* name, const char* value)
{
    if (UModel* model = controllerModel(view))
        model->setAttribute(UString(name), UValue(UString(value)));
}

// The separator before a group of check boxes.
ULine* makeSeparator(const char* id)
{
    auto* line = new ULine(UString());
    line->setID(UString(id));
    line->setLineColor(separatorColor);
    line->setWidth(8)->setHeight(20);
    line->setPaddingRight(6);
    return line;
}

// How high a line of text in the style (or font size) is drawn: a sample
// with descenders and a Chinese character, for the font that stands in for it.
int32_t textHeight(const char* style, int32_t fontSize = 0)
{
    UText sample(UString("Xgjpqy\xe4\xb8\xad"), UString(style));
    // A size of 0 keeps the font size that the style gives.
    if (fontSize > 0)
        sample.setFontSize(fontSize);
    return sample.measureText(2048).height;
}

} // namespace

// Takes the larger of a fixed minimum and the measured text for each line: a name measured at 27
// makes line1 27, one measured at 18 leaves it at 24. Once kept, the result stays for the life of
// the process, so a later change of style or font is not measured.
AppInfoView::BlockHeights AppInfoView::blockHeights()
{
    static BlockHeights kept;
    // A computed card height is at least 74, so a value above zero marks a kept result.
    if (kept.card > 0)
        return kept;
    BlockHeights heights;
    heights.line1 = std::max(24, textHeight("searchinfoname"));
    heights.line2 = std::max(20, textHeight("", 9));
    heights.line3 = std::max(20, textHeight("searchinfodesc"));
    heights.lineSpace = 4;
    // A temporary layout, made just to read the margins of the card's style.
    UFlowLayout card(UString("searchitem"));
    heights.card = std::max(74, card.getMarginTop() + heights.block() + card.getMarginBottom());
    // Kept once a theme gave the card its margins; measured again until then.
    if (card.getMarginTop() > 0)
        kept = heights;
    return heights;
}

bool AppInfoView::offersChromeCore(const UString& productVersion)
{
    // The bound itself is included: 2.65 offers Chrome, 2.64 does not. An empty version counts as
    // too old.
    return !productVersion.isEmpty() && !Util::isNewerVersion(chromeCoreVersion, productVersion);
}

// Builds the card's rows from m_app and returns the inner block, not the whole card layout, or
// null without an app. Mode 1 puts version or vendor and the category beside the name and leaves
// line2 to the browser choice or the update time; the other modes put version or vendor on line2
// and show no category. Mode 2 also narrows the right column and may show a badge.
UGroup* AppInfoView::buildLayout(int mode, bool withDescription)
{
    App* app = m_app;
    if (!app)
        return nullptr;
    UFlowLayout* layout = getFlowLayout(UString("searchitem"));
    // This can be null even when the app says it is a market app, so the vendor below falls back
    // to an empty text.
    MarketApp* market = app->getMarketApp() ? dynamic_cast<MarketApp*>(app) : nullptr;

    if (mode == 2 && market && market->getRecommend() == 1) {
        auto* badge = new UImage(UString("youke"), UString());
        badge->setPosition(1);
        badge->setLeft(0)->setTop(0)->setWidth(40)->setHeight(20);
        layout->addItem(badge);
    }

    auto* block = new UView(UString());
    UFlowLayout* blockLayout = block->getFlowLayout(UString("searchinfo"));
    layout->addItem(block);

    // Each line as high as its text needs in its font, the card with them.
    const BlockHeights heights = blockHeights();
    UView* infoLeft = makeGroup("infoLeft", heights.block());
    infoLeft->getFlowLayout()->setLineSpace(heights.lineSpace);
    blockLayout->addItem(infoLeft);
    // Nothing is put into this column here; it can be reached by its id.
    UView* infoRight = makeGroup("infoRight", heights.block());
    if (mode == 2)
        infoRight->setWidth(40);
    infoRight->setPaddingRight(10);
    infoRight->getFlowLayout()->setLineSpace(5);
    blockLayout->placeItem(infoRight, 2, 2);

    UFlowLayout* leftLayout = infoLeft->getFlowLayout();
    UView* line1 = makeGroup("line1", heights.line1);
    UView* line2 = makeGroup("line2", heights.line2);
    UView* line3 = makeGroup("line3", heights.line3);
    leftLayout->addItem(line1);
    leftLayout->placeItem(line2, 1, 0);
    leftLayout->placeItem(line3, 1, 0);
    UFlowLayout* l1 = line1->getFlowLayout();
    UFlowLayout* l2 = line2->getFlowLayout();
    UFlowLayout* l3 = line3->getFlowLayout();

    UText* name = makeText(app->getLocalizedName(), "AppName", "searchinfoname");
    if (app->getMarketApp())
        name->setWidth(100);
    l1->addItem(name);

    UText* second = nullptr;
    if (app->getMarketApp()) {
        const UString vendor = market ? market->getVendor() : UString();
        second = makeText(ULocalization::tr(UString("Vendor")) + vendor, "AppVendor");
    } else {
        // The product version goes first, then the plain version, then a fixed text: with no
        // product version and a version of 3.2 the card shows 3.2, with neither it shows 1.0.
        UString version = app->getProductVersion();
        if (version.isEmpty())
            version = app->getVersion();
        if (version.isEmpty())
            version = "1.0";
        second = makeText(ULocalization::tr(UString("Version")) + ":  " + version, "AppVersion");
    }
    second->setFontSize(9);

    if (mode != 1) {
        l2->addItem(second);
    } else {
        second->setPaddingLeft(60);
        l1->placeItem(second, 2, 0);

        ExecuteInfo* entry = app->getExecuteInfo(0);
        // An app without an execute entry gets an empty kind and so takes the update time branch
        // below, not the browser choice.
        const UString kind = entry ? entry->kind : UString();
        // A local copy: replacing it below changes the shown text and not the app's own category.
        UString category = app->getCategory();
        if (kind == "url" && (app->isKirraCloud() || app->hasKirraCloudCategory()))
            category = "Kirra Cloud";
        UText* categoryText = makeText(
            ULocalization::tr(UString("Category")) + ":  " + ULocalization::tr(category), "AppCategory");
        categoryText->setFontSize(9);
        l1->placeItem(categoryText, 2, 0);

        const bool user = AppManager::isUserApp(app->getId());
        // The choice matters before an install, so it goes away when the app is both installed and
        // the user's own. An installed app that is not a user app still gets it.
        if (kind == "url" && isInstallable() && !(app->isInstalled() && user)) {
            addBrowserChoice(line2, l2);
        } else {
            second->setBounds(URect(0, 0, 200, 20));
            if (!app->getAddress().isEmpty())
                queryUpdateTime(line2);
        }
    }

    if (withDescription) {
        // The tooltip stands in for a missing description; if both are empty, an empty text is
        // still added under its id.
        UString description = app->getLocalizedDescription();
        if (description.isEmpty())
            description = app->getTooltip();
        UText* text = makeText(description, "AppDesc", "searchinfodesc");
        text->setAutoWrap(true);
        text->setPosition(1);
        text->setLeft(0)->setTop(0)->setToRight(0)->setToBottom(0);
        l3->addItem(text);
    }
    return block;
}

// Fills the radio in one of three ways: by product version for a Corbel app, by the supports list
// of the arguments, or with both browsers when there is no such list. A browser named in the
// arguments is applied last and replaces the preselected value.
void AppInfoView::addBrowserChoice(UGroup* line2, UFlowLayout* layout2)
{
    App* app = m_app;
    // Null when the app's arguments are missing or of another type; both strings are then empty
    // and the code goes on with its defaults.
    auto* args = dynamic_cast<LightArgsInfo*>(app->getArgsInfo(0, false));
    const UString browser = args ? args->browser.toLower() : UString();
    const UString supports = args ? args->supports.toLower() : UString();

    layout2->addItem(makeText(UString("OpenBy"), ""));
    auto* radio = new URadio(0, UString());
    radio->setItemSpace(6);
    if (app->isCorbel()) {
        radio->addItem(UString("ie"), UString("CORE-IE"));
        const UString version = app->getProductVersion();
        ULOG_DEBUG("TallisCloud version is %s", version.c_str());
        if (offersChromeCore(version))
            radio->addItem(UString("chrome"), UString("CORE-Chrome"));
        radio->setValue(UString("ie"));
    } else if (!supports.isEmpty()) {
        // Adds 1 for ie and 2 for chrome, so n below 2 means that chrome is not offered. With
        // "ie,chrome" and no preferred browser n is 3 and chrome is selected; with "ie" alone n is
        // 1 and ie is selected; with "ie,chrome" and the browser "ie" the named one wins.
        int n = 0;
        if (supports.indexOf(UString("ie"), 0, true) != -1) {
            radio->addItem(UString("ie"), UString("CORE-IE"));
            n += 1;
        }
        if (supports.indexOf(UString("chrome"), 0, true) != -1) {
            radio->addItem(UString("chrome"), UString("CORE-Chrome"));
            n += 2;
        }
        if (!browser.isEmpty() && supports.indexOf(browser, 0, true) != -1)
            radio->setValue(browser);
        else
            radio->setValue(UString(n < 2 ? "ie" : "chrome"));
    } else {
        radio->addItem(UString("ie"), UString("CORE-IE"));
        radio->addItem(UString("chrome"), UString("CORE-Chrome"));
        radio->setValue(UString("chrome"));
    }
    radio->setID(UString("openby"));
    layout2->placeItem(radio, 2, 0);
    // The radio sits in line2, so the captured row is the one that holds the shape being clicked.
    radio->addEventHandler("click", [this, line2](UShape* shape, void*) {
        showBrowserOptions(line2, shape->getValue());
        return 1;
    });

    // Only a browser named in the arguments is written to the model and gets its check boxes at
    // once. Otherwise openby is not set here, and an install that finds it empty adds no browser
    // parameters. "edge" is treated as chrome.
    if (browser == "ie") {
        radio->setValue(UString("ie"));
        setModelValue(this, "openby", "ie");
        showBrowserOptions(line2, UString("ie"));
    } else if (browser == "chrome" || browser == "edge") {
        radio->setValue(UString("chrome"));
        setModelValue(this, "openby", "chrome");
        showBrowserOptions(line2, UString("chrome"));
    }
}

// Swaps the check boxes behind the radio: trusted site and compatible mode for ie, flash for
// anything else. The presence of #trustedSite and #useFlash tells which set is shown, so a second
// call with the same browser adds nothing twice.
void AppInfoView::showBrowserOptions(UGroup* line, const UString& browser)
{
    if (!line)
        return;
    UFlowLayout* layout = line->getFlowLayout();
    const bool ie = browser == "ie";
    const auto bindBox = [this](UCheckBox* box) {
        box->addEventHandler("click", [this](UShape* shape, void* data) { return onControlChanged(shape, data); });
    };
    if (ie && !line->findChild(UString("#trustedSite"), false)) {
        controllerModel(this);
        layout->placeItem(makeSeparator("line"), 2, 0);
        auto* trusted = new UCheckBox(UString("TrustedSite"));
        trusted->setID(UString("trustedSite"));
        trusted->setPaddingRight(6);
        trusted->setValue(UString("1"));
        // The box and the model get the same preset, because the install reads the model: a user
        // who never touches the box still installs with the value shown.
        setModelValue(this, "trustedSite", "1");
        layout->placeItem(trusted, 2, 0);
        auto* compatible = new UCheckBox(UString("Compatible"));
        compatible->setID(UString("compatibleMode"));
        compatible->setValue(UString("1"));
        setModelValue(this, "compatibleMode", "1");
        layout->placeItem(compatible, 2, 0);
        bindBox(trusted);
        bindBox(compatible);
        layout->arrange();
    } else if (!ie && line->findChild(UString("#trustedSite"), false)) {
        // The separator goes together with its boxes, else a lone line would stay in the row. Each
        // shape is looked up afresh, and one that is missing is skipped.
        for (const char* id : {"#line", "#trustedSite", "#compatibleMode"})
            if (UShape* shape = line->findChild(UString(id), false))
                shape->deleteLater(0);
        line->relayout();
    }
    if (!ie && !line->findChild(UString("#useFlash"), false)) {
        // The separator has the same id as the row it is placed in. In buildLayout the browser
        // choice and the update time query exclude each other, so showUpdateTime, which looks for
        // #line2, does not meet this separator there; keep that in mind before combining the two.
        layout->placeItem(makeSeparator("line2"), 2, 0);
        auto* flash = new UCheckBox(UString("UseFlash"));
        flash->setID(UString("useFlash"));
        flash->setPaddingRight(6);
        // An app that is not a LightApp gives null here, and the box starts unticked.
        auto* light = dynamic_cast<LightApp*>(m_app);
        flash->setValue(UString(light && light->usesFlashBrowser(true) ? "1" : "0"));
        bindBox(flash);
        layout->placeItem(flash, 2, 0);
        layout->arrange();
        return;
    }
    if (ie && line->findChild(UString("#useFlash"), false)) {
        for (const char* id : {"#line2", "#useFlash"})
            if (UShape* shape = line->findChild(UString(id), false))
                shape->deleteLater(0);
        line->relayout();
    }
}

// Asks a worker for the descriptor's time and returns at once; the text appears later through
// showUpdateTime, if at all. Needs m_app to be set, which buildLayout has checked.
void AppInfoView::queryUpdateTime(UGroup*)
{
    UString url = m_app->getAddress();
    // An address ending in "/shop" becomes "/shop/app.esc", while one that already ends in ".esc"
    // is asked as it is.
    if (!url.endsWith(UString(".esc")))
        url = url + "/app.esc";
    // Only a web address is asked; the query leaves the task manager's one
    // thread (where hundreds of unreachable cards would hold the service calls
    // behind them) for the worker pool, and a card that died meanwhile sends
    // nothing.
    if (!Util::isWebAddress(url))
        return;
    ThreadPool* pool = AppContext::getInstance(true)->getThreadPool();
    if (!pool)
        return;
    // The worker gets the serial, the flag and the address, but not the card itself, which may be
    // deleted while the task waits or runs.
    const int serial = m_serial;
    // The shared pointer keeps the flag readable after the card that made it is gone.
    std::shared_ptr<std::atomic<bool>> alive = m_alive;
    pool->post([serial, alive, url] {
        if (!alive->load())
            return;
        // A time of 0 ends the task here, so the card gets no update line at all rather than a
        // wrong one.
        const int64_t fileTime = Util::getUrlLastModified(url);
        if (fileTime == 0)
            return;
        // The worker must not touch shapes, so the result is posted to the UI. The card is looked
        // up by serial there, which covers a card that died after the alive check above.
        BaseUI::post(
            [serial, fileTime] {
                if (AppInfoView* card = findBySerial(serial))
                    card->showUpdateTime(fileTime);
            },
            false);
    });
}

void AppInfoView::showUpdateTime(int64_t fileTime)
{
    if (!BaseUI::isObjectAlive(this, BaseUI::KindControllerView))
        return;
    // The row is searched again because the answer comes long after the layout was built; without
    // it there is nowhere to put the time, and the answer is dropped.
    auto* line2 = dynamic_cast<UGroup*>(findChild(UString("#line2"), true));
    if (!line2)
        return;
    // The file time is turned into Unix seconds first, the unit that formatTime is given here.
    const int64_t seconds = Util::fileTimeToUnixTime(static_cast<uint64_t>(fileTime));
    UText* text = makeText(ULocalization::tr(UString("UpdateTime")) + ":  "
                               + Util::formatTime(UString("%Y-%m-%d %H:%M:%S"), seconds),
                           "AppUpdateTiem");
    text->setFontSize(9);
    line2->getFlowLayout()->placeItem(text, 2, 0);
    // The text joins a row that was already laid out, so the row is arranged anew to give it a
    // place.
    line2->relayout();
}
