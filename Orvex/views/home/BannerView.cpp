/*
 * Shows banners as pages that switch by timer or click, read from a cached JSON file with a
 * built-in banner put in front. parseBannerConfig fills a BannerConfig; reloadBanners or setConfig
 * makes it the view's m_config, and rebuild turns that list into pages and texts. setConfig only
 * stores, so a rebuild must follow before the new list shows. Several steps rely on list order:
 * the built-in banner sits at index 0, and texts are matched to pages by index.
 */
#include "BannerView.h"

#include "AppContext.h"
#include "AppManager.h"
#include "Log.h"
#include "MPTool.h"
#include "ServerInvoker.h"
#include "UFlowLayout.h"
#include "UImage.h"
#include "UImageManager.h"
#include "UJsonDocument.h"
#include "ULocalization.h"
#include "UText.h"
#include "UWnd.h"
#include "Util.h"

#include <algorithm>

U_IMPLEMENT_CLASS(BannerView, UPageView)

namespace {

// "show" and "forbiddenSystem": a text is false when empty, "false" or "0"
// (any case); a number or bool when 0. Null or absent keeps `current`.
bool readSwitch(const UValue& value, bool current)
{
    // Texts other than the three false ones count as true, so "no" and "00" switch on. An array or
    // object keeps `current`, as null does.
    switch (value.kind()) {
    case UValue::Null:
        return current;
    case UValue::String: {
        const UString text = value.toString().toLower();
        return !(text.isEmpty() || text == "false" || text == "0");
    }
    case UValue::Bool:
        return value.toBool();
    case UValue::Int:
    case UValue::Int64:
    case UValue::Double:
        return value.toBool();
    default:
        return current;
    }
}

UString textOf(UJsonObject* object, const char* key)
{
    const UValue value = object->get(UString(key));
    // A value of another kind is not converted: an "id" written as the number 12 reads as empty.
    return value.kind() == UValue::String ? value.toString() : UString();
}

} // namespace

// Each false answer comes before the config is first written, so a failed read leaves it
// untouched. Banners are appended, so a caller that wants only the file's own must pass an empty
// list. Keys the file lacks keep the config's present values.
bool parseBannerConfig(const UString& path, BannerConfig* config)
{
    if (!config || path.isEmpty() || Util::getPathType(path) != Util::PATH_FILE)
        return false;
    uptr<UJsonDocument> document = UJsonDocument::create();
    if (!document->load(path)) {
        ULOG_WARN("banner file %s is not JSON: the last banners stay", path.c_str());
        return false;
    }
    UJsonObject* root = document->getRootObject(false);
    if (!root) {
        ULOG_WARN("banner file %s holds no object: the last banners stay", path.c_str());
        return false;
    }
    if (UJsonObject* control = UJsonItem::asObject(root->get(UString("control")))) {
        config->show = readSwitch(control->get(UString("show")), config->show);
        const UValue style = control->get(UString("defaultStyle"));
        if (config->show && style.kind() != UValue::Null)
            config->defaultStyle = style.toString();
        config->forbiddenSystem = readSwitch(control->get(UString("forbiddenSystem")), config->forbiddenSystem);
    }
    // Hidden banners are still a successful read: the answer is true and no banner is added.
    if (!config->show)
        return true;
    UJsonArray* banners = UJsonItem::asArray(root->get(UString("banners")));
    if (!banners)
        return true;
    int skipped = 0;
    for (int i = 0; i < banners->size(); ++i) {
        UJsonObject* element = UJsonItem::asObject(banners->get(i));
        // An element that is no object is no banner.
        if (!element) {
            ++skipped;
            continue;
        }
        auto banner = std::make_shared<Banner>();
        banner->id = textOf(element, "id");
        banner->bannerurl = textOf(element, "bannerurl");
        banner->maintitle = textOf(element, "maintitle");
        banner->subtitle = textOf(element, "subtitle");
        banner->imageFile = textOf(element, "imageFile");
        config->banners.push_back(std::move(banner));
    }
    if (skipped > 0)
        ULOG_WARN("banner file %s: %d elements that are no banner left out", path.c_str(), skipped);
    return true;
}

BannerView::BannerView()
    : UPageView(UString())
    , m_config(std::make_shared<BannerConfig>())
{
}

BannerView::~BannerView()
{
    // This calls the config's own reset, not the pointer's, so it acts on the very object a caller
    // of setConfig may still share.
    if (m_config)
        m_config->reset();
}

UString BannerView::cachePath()
{
    return ServerInvoker::getInstance()->getBannerCachePath();
}

bool BannerView::bannersForbidden()
{
    // Read at each call, so a changed registry value counts from the next load or reload. Only the
    // exact text "1" forbids.
    return MPTool::instance()->readRegistry(UString("BannerFlag"), UString("Orvex")).toString() == "1";
}

// Builds a separate config and leaves m_config alone. When the file cannot be read the result
// keeps its defaults, and the registry's ban empties only the list, not the switches read with it.
uptr<BannerConfig> BannerView::loadBanners()
{
    auto config = std::make_unique<BannerConfig>();
    parseBannerConfig(cachePath(), config.get());
    if (bannersForbidden())
        config->banners.clear();
    return config;
}

// Without `force`, a config given through setConfig stays in place and nothing is rebuilt. The
// registry's ban drops the published banners, but rebuild can still add the built-in one.
void BannerView::reloadBanners(bool force)
{
    if (!force && m_configApplied)
        return;
    if (bannersForbidden()) {
        m_config->banners.clear();
    } else {
        // A file that cannot be read keeps the banners shown last.
        BannerConfig read = *m_config;
        // The copy keeps the present switches as fallback for keys the file lacks; its list is
        // emptied because parsing appends.
        read.banners.clear();
        if (parseBannerConfig(cachePath(), &read))
            *m_config = read;
        else
            m_config->banners.erase(std::remove_if(m_config->banners.begin(), m_config->banners.end(),
                                                   [](const std::shared_ptr<Banner>& banner) {
                                                       // The built-in banner left by the last rebuild is
                                                       // known by its empty id and link and its picture
                                                       // name. It must go, since rebuild inserts a new one
                                                       // and the list would hold two. Both names are tested
                                                       // because the language may have changed in between.
                                                       return banner->bannerurl.isEmpty() && banner->id.isEmpty()
                                                           && (banner->imageFile == "banner"
                                                               || banner->imageFile == "banner_En");
                                                   }),
                                    m_config->banners.end());
    }
    rebuild();
}

void BannerView::setConfig(std::shared_ptr<BannerConfig> config)
{
    // Null becomes an empty config, because the other methods use m_config without a null test.
    m_config = config ? std::move(config) : std::make_shared<BannerConfig>();
    m_configApplied = true;
}

void BannerView::rebuild()
{
    // Each call inserts a built-in banner, so the list must hold none on entry. The texts come
    // last because they are added to the pages buildPages makes.
    addDefaultBanner();
    buildPages();
    relayout();
    addBannerTexts();
}

void BannerView::addDefaultBanner()
{
    if (m_config->forbiddenSystem)
        return;
    auto banner = std::make_shared<Banner>();
    ULocalization* localization = AppContext::getInstance(true)->getLocalization();
    const bool english = localization && localization->getLanguage() == "English";
    banner->imageFile = UString(english ? "banner_En" : "banner");
    // The front place matters: buildPages skips index 0 when published banners follow.
    m_config->banners.insert(m_config->banners.begin(), std::move(banner));
}

void BannerView::buildPages()
{
    const auto& banners = m_config->banners;
    if (banners.empty())
        return;
    const URect client = getClientRect();
    const int width = client.width();
    removeAllPages();
    UImageManager* images = UImageManager::instance();
    // With two or more banners the built-in one (always first) gets no page;
    // where it is forbidden, the first published banner is no stand-in and
    // keeps its page.
    const size_t first = banners.size() >= 2 && !m_config->forbiddenSystem ? 1 : 0;
    // With the built-in banner and two published ones, i runs over 1 and 2, giving two pages; the
    // built-in banner alone starts at 0 and gets its page.
    for (size_t i = first; i < banners.size(); ++i) {
        const std::shared_ptr<Banner>& banner = banners[i];
        if (!images || !images->hasImage(banner->imageFile))
            continue;
        auto* page = new UView(UString());
        page->setPointerEvents(0);
        auto* image = new UImage(banner->imageFile);
        image->setLeft(0)->setTop(1);
        image->setToRight(0);
        image->setToBottom(0);
        image->setFill(static_cast<int32_t>(image->samplePixel(5)));
        image->setCorner(UString("1,0,1,0"));
        image->setFade(255);
        image->setHole(false);
        image->setXTiled(false);
        image->setYTiled(false);
        // A picture narrower than the view, say 800 in a width of 1000, is repeated sideways from
        // the centre to fill it.
        if (image->getNaturalSize().width < width) {
            image->setXTiled(true);
            image->setCenter(true);
        }
        image->setAnchor(11);
        if (!banner->bannerurl.isEmpty()) {
            page->setPointerEvents(1);
            // Address and user id are copied into the handler, so it does not depend on the banner
            // list, which a reload may replace. The user id stays the one from when the page was
            // built.
            image->addEventHandler(
                UString("click"),
                [address = banner->bannerurl, userId = ServerInvoker::getInstance()->getUserId()](UShape*, void*) {
                    if (address.isEmpty())
                        return 1;
                    // Only web addresses leave the program, and never through a shell.
                    if (Util::isWebAddress(address))
                        MPTool::instance()->openUrlInBrowser(address, UString());
                    else
                        ULOG_WARN("banner link %s is no web address: not opened", Util::addressForLog(address).c_str());
                    AppManager::getInstance()->addUrlUsageRecord(31, userId, address);
                    return 1;
                });
        }
        // The picture has to be the first child: refreshCaption looks for it at index 0, and the
        // text box is added behind it.
        page->addChild(image);
        addPage(page);
    }
    refreshCaption();
    // The switching follows the pages there are now.
    restartAutoSwitch();
}

void BannerView::addBannerTexts()
{
    const auto& banners = m_config->banners;
    // Page i is taken to show banner i, which holds only if no banner was passed over. With three
    // banners and two pages the indexes would shift, so no texts are added.
    if (getPageCount() != static_cast<int32_t>(banners.size()))
        return;
    for (int32_t i = 0; i < getPageCount(); ++i) {
        auto* page = dynamic_cast<UGroup*>(getPage(i));
        if (!page)
            continue;
        const std::shared_ptr<Banner>& banner = banners[static_cast<size_t>(i)];
        // A banner without texts (the built-in one) gets no box.
        if (banner->maintitle.isEmpty() && banner->subtitle.isEmpty())
            continue;
        auto* box = new UView(UString());
        box->setPosition(1);
        box->setLeft(100)->setTop(50);
        box->setWidth(500);
        box->setHeight(150);
        page->addChild(box);
        UFlowLayout* flow = box->getFlowLayout(UString());
        if (!banner->maintitle.isEmpty())
            flow->addItem(new UText(banner->maintitle, UString("bannermain")));
        if (!banner->subtitle.isEmpty())
            flow->placeItem(new UText(banner->subtitle, UString("bannersub")), 1, 0);
    }
}

void BannerView::onCreated()
{
    UPageView::onCreated();
    setAutoSwitchInterval(switchIntervalMs);
    buildPages();
    // buildPages returns early on an empty list without starting the switching, so it is started
    // here as well.
    restartAutoSwitch();
    setPointerEvents(1);
    addEventHandler(UString("click"), [this](UShape*, void*) { return onClick(); });
}

int BannerView::onClick()
{
    const int32_t count = getPageCount();
    // Wraps at the end: with three pages, 0 goes to 1, 1 to 2 and 2 back to 0.
    const int32_t next = getCurrentIndex() < count - 1 ? getCurrentIndex() + 1 : 0;
    setCurrentPage(next);
    restartAutoSwitch();
    return 1;
}

bool BannerView::setCurrentPage(int32_t index)
{
    // A hidden view refuses the change, so it does not touch the title colour of a window showing
    // something else.
    if (isHidden())
        return false;
    if (!UPageView::setCurrentPage(index))
        return false;
    refreshCaption();
    return true;
}

void BannerView::refreshCaption()
{
    UWnd* wnd = getWindow();
    if (!wnd)
        return;
    auto* page = dynamic_cast<UGroup*>(UPageView::getPage(getCurrentIndex()));
    // The casts also cover a missing page or one without a picture; the title colour then stays as
    // it was.
    if (page && page->getChildCount() > 0 && dynamic_cast<UImage*>(page->getChild(0)))
        wnd->setTitleBackColor(static_cast<int32_t>(0xFFFFFFFF));
    if (wnd->getHandle())
        wnd->invalidateCaption();
}
