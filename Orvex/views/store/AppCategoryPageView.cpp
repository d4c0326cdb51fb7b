/*
 * Fills a store page with app cards taken from one of three lists, chosen by the page's ID and its
 * "market" attribute. Activation while no list is set starts a load; for "Mine" and market pages a
 * worker first reads the cache file and a UI task installs what it found before the service is
 * asked. Each list setter removes the old cards, swaps the list and the count under the lock and
 * rebuilds the pages, for which createItem turns a list slot into a card. relayout fixes the card
 * width, from which countItemsPerPage works out how many cards fit.
 */
#include "AppCategoryPageView.h"

#include "App.h"
#include "AppCategoryItemView.h"
#include "AppContext.h"
#include "AppManager.h"
#include "BaseUI.h"
#include "Log.h"
#include "MarketAppInfoController.h"
#include "Plugin.h"
#include "ServerInvoker.h"
#include "ThreadPool.h"
#include "UFlowLayout.h"
#include "UJsonDocument.h"
#include "UtilFile.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace {

const UString flowName("appcategory");
const UString minePage("Mine");
const UString pluginPage("Plugin");

// The apps of a cache file's "extinfo"; none for a file that does not load
// or holds no such array.
std::vector<uptr<App>> readCachedApps(const UString& path, bool market)
{
    std::vector<uptr<App>> apps;
    uptr<UJsonDocument> document = UJsonDocument::create();
    if (!document->load(path))
        return apps;
    UJsonObject* root = document->getRootObject();
    UJsonArray* list = root ? UJsonItem::asArray(root->get(UString("extinfo"))) : nullptr;
    if (!list)
        return apps;
    AppManager* manager = AppManager::getInstance();
    if (market)
        manager->parseMarketAppList(list, apps);
    else
        manager->parseAppList(list, apps);
    return apps;
}

bool fileExists(const UString& path)
{
    return Util::getPathType(path) == 1;
}

// A move-only list through the UI queue's copyable functions.
template <class T>
std::shared_ptr<std::vector<uptr<T>>> held(std::vector<uptr<T>>& list)
{
    // Leaves the caller's vector empty; copies of the returned pointer share the one list.
    return std::make_shared<std::vector<uptr<T>>>(std::move(list));
}

// Null for a null page as well as for one that is not a UGroup, so callers need only this one
// check.
UFlowLayout* flowOf(UShape* page)
{
    auto* group = dynamic_cast<UGroup*>(page);
    return group ? group->getFlowLayout(flowName) : nullptr;
}

} // namespace

AppCategoryPageView::AppCategoryPageView() = default;

AppCategoryPageView::~AppCategoryPageView()
{
    // Expires the token first, so that load results still queued for the UI thread are dropped.
    // The cards must be cleared in this body: members are destroyed before the base class, so
    // cards left in the base would outlive the lists they point into.
    m_life.reset();
    // The cards first: they refer to the objects the lists keep.
    clearItems();
}

// The answer holds for the rest of the calling task, because the page is destroyed on the same UI
// thread.
bool AppCategoryPageView::alive(const std::weak_ptr<char>& life)
{
    return !life.expired();
}

void AppCategoryPageView::setSinglePage(bool single)
{
    setAttribute(UString("SinglePage"), UValue(single));
}

bool AppCategoryPageView::isSinglePage()
{
    return getAttribute(UString("SinglePage"), UValue(false)).toBool();
}

UString AppCategoryPageView::requestTypeFor(const UString& pageId)
{
    if (pageId == "Mine")
        return UString("ALL");
    if (pageId == "VELLUM")
        return UString("LIGHT");
    return pageId;
}

int32_t AppCategoryPageView::getLoadedCount()
{
    std::lock_guard hold(m_listLock);
    return m_itemCount;
}

// --- Loading ---

void AppCategoryPageView::onActivated()
{
    ULOG_DEBUG("AppCategoryPageView::onActivated start!");
    UDynaPageView::onActivated();
    // Only -1 means not loaded. An empty list sets the count to 0 and is not asked for again,
    // while a market request that fails without a cached list leaves -1, so the next activation
    // tries again.
    if (getLoadedCount() == -1) {
        const UString id = getID();
        const UString type = requestTypeFor(id);
        if (id == minePage)
            loadMine(ServerInvoker::getCategoryCachePath(type));
        else if (id == pluginPage)
            loadPlugins();
        else
            loadMarket(type, ServerInvoker::getCategoryCachePath(type));
    }
    ULOG_DEBUG("AppCategoryPageView::onActivated end!");
}

void AppCategoryPageView::loadMine(const UString& cachePath)
{
    ThreadPool* pool = AppContext::getInstance(true)->getThreadPool();
    const std::weak_ptr<char> life = m_life;
    // Passed by value through the worker into the UI task, so that the request starts only after
    // the cached list has been set; an older cached list can then not overwrite the service's
    // answer.
    const auto ask = [this, life] {
        ServerInvoker::getInstance()->asyncListAppByType(UString("ALL"), [this, life](int code,
                                                                                      std::vector<uptr<App>>& apps) {
            if (!alive(life))
                return;
            // A failure leaves a list that is shown; with none yet, the
            // user's own apps still show.
            if (code == 0 || getLoadedCount() == -1)
                setMineApps(code == 0 ? std::move(apps) : std::vector<uptr<App>>());
        });
    };
    // The worker does not touch the page: it works on captured copies and only hands the pointer
    // on to the UI task, which checks the token before using it. A missing pool counts as not
    // posted.
    const bool posted = pool && pool->post([this, life, cachePath, ask] {
        std::shared_ptr<std::vector<uptr<App>>> cached;
        if (fileExists(cachePath)) {
            std::vector<uptr<App>> apps = readCachedApps(cachePath, false);
            cached = held(apps);
        }
        BaseUI::post(
            [this, life, cached, ask] {
                if (!alive(life))
                    return;
                // The captured pointer is const here but the list behind it is not, so the apps
                // can be moved out. An absent file leaves it null and skips this step; an
                // unreadable one gives an empty list.
                if (cached)
                    setMineApps(std::move(*cached));
                ask();
            },
            false);
    });
    if (!posted)
        ULOG_DEBUG("store page Mine not loaded: the worker pool is stopping");
}

void AppCategoryPageView::loadMarket(const UString& requestType, const UString& cachePath)
{
    ThreadPool* pool = AppContext::getInstance(true)->getThreadPool();
    const std::weak_ptr<char> life = m_life;
    const bool posted = pool && pool->post([this, life, requestType, cachePath] {
        std::shared_ptr<std::vector<uptr<App>>> cached;
        if (fileExists(cachePath)) {
            std::vector<uptr<App>> apps = readCachedApps(cachePath, true);
            cached = held(apps);
        }
        const bool stale = MarketAppInfoController::isCacheFileExpired(cachePath);
        BaseUI::post(
            [this, life, cached, stale, requestType, cachePath] {
                if (!alive(life))
                    return;
                if (cached) {
                    ULOG_DEBUG("setMarketApps start!");
                    setMarketApps(std::move(*cached));
                    ULOG_DEBUG("setMarketApps end!");
                }
                // A cache that has not expired ends the load here, without a request to the
                // service.
                if (!stale)
                    return;
                ServerInvoker::getInstance()->asyncListMarketAppType(
                    requestType, cachePath,
                    [this, life, requestType](int code, UString typeId, std::vector<uptr<App>>& apps) {
                        // A failed request keeps whatever is shown. The answer must also name the
                        // type that was asked for: the page "VELLUM" asks for "LIGHT", so the
                        // comparison is with "LIGHT", not with the page's ID.
                        if (code != 0 || !alive(life) || typeId != requestType)
                            return;
                        setMarketApps(std::move(apps));
                    });
            },
            false);
    });
    if (!posted)
        ULOG_DEBUG("store page %s not loaded: the worker pool is stopping", requestType.c_str());
}

void AppCategoryPageView::loadPlugins()
{
    const std::weak_ptr<char> life = m_life;
    // The packages the service offers, if any: the local plug-ins show anyway.
    ServerInvoker::getInstance()->asyncLoadAllExtPackages([this, life](int, std::vector<uptr<Plugin>>& packages) {
        if (alive(life))
            setPlugins(std::move(packages));
    });
}

// --- The lists ---

void AppCategoryPageView::setMineApps(std::vector<uptr<App>>&& listed)
{
    std::lock_guard hold(m_listLock);
    // The cards go before the apps they show.
    clearItems();
    // Destroys the apps of the previous list, to which m_mineList still points until the next line
    // clears it. The lock keeps other readers out in between.
    m_mineApps = std::move(listed);
    m_mineList.clear();
    m_listedIds.clear();
    for (const uptr<App>& app : m_mineApps) {
        if (!app)
            continue;
        m_listedIds.push_back(app->getId());
        m_mineList.push_back(Entry {app.get(), UString()});
    }
    // Adds the user's own apps the service did not list, by id only. If the service lists A and B
    // and the user has B, C and an internal D, the entries become A, B and C, and the count is 3.
    AppManager::getInstance()->forEachUserApp([this](App* app) {
        if (!app || app->getInternal())
            return true;
        const UString id = app->getId();
        if (std::find(m_listedIds.begin(), m_listedIds.end(), id) == m_listedIds.end())
            m_mineList.push_back(Entry {nullptr, id});
        return true;
    });
    m_itemCount = static_cast<int32_t>(m_mineList.size());
    reloadPages();
}

void AppCategoryPageView::setMarketApps(std::vector<uptr<App>>&& apps)
{
    std::lock_guard hold(m_listLock);
    clearItems();
    m_marketList = std::move(apps);
    // Null entries are counted as well, since a slot's index is the card's index; createItem
    // returns null for such a slot.
    m_itemCount = static_cast<int32_t>(m_marketList.size());
    reloadPages();
}

void AppCategoryPageView::setPlugins(std::vector<uptr<Plugin>>&& packages)
{
    std::lock_guard hold(m_listLock);
    clearItems();
    m_packages = std::move(packages);
    m_pluginList.clear();
    for (const uptr<Plugin>& package : m_packages)
        if (package)
            m_pluginList.push_back(Entry {package.get(), UString()});
    // Every local plug-in, also one the service listed.
    AppManager::getInstance()->forEachPlugin([this](Plugin* plugin) {
        if (plugin)
            m_pluginList.push_back(Entry {nullptr, plugin->getId()});
        return true;
    });
    // Ids are not compared as they are for "Mine": packages P and Q with local plug-ins Q and R
    // give 4 entries, Q being there twice.
    m_itemCount = static_cast<int32_t>(m_pluginList.size());
    reloadPages();
}

// --- Pages and cards ---

uptr<UGroup> AppCategoryPageView::createPage(int32_t)
{
    auto page = std::make_unique<UControllerView>();
    // The same name flowOf looks up later. Until the first relayout has set m_cardWidth the flow
    // keeps its own item width.
    UFlowLayout* flow = page->getFlowLayout(flowName);
    // Every page is as wide as the current one: its cards are made at the
    // width the next relayout gives them, so that it leaves them as they are.
    if (m_cardWidth > 0)
        flow->setItemWidth(m_cardWidth);
    return page;
}

uptr<UShape> AppCategoryPageView::createItem(int32_t index)
{
    // The mutex has to be recursive: getItemCount, called below, locks it again.
    std::lock_guard hold(m_listLock);
    // While nothing is loaded, index 0 gives a loading placeholder, although getItemCount reports
    // 0 then.
    if (m_itemCount < 0) {
        if (index != 0)
            return nullptr;
        auto placeholder = std::make_unique<UView>();
        placeholder->setPlaceholder(UString("PageLoading"));
        return placeholder;
    }
    if (index < 0 || index >= getItemCount())
        return nullptr;
    const auto slot = static_cast<size_t>(index);
    AppManager* manager = AppManager::getInstance();
    App* app = nullptr;
    bool owned = false;
    if (getID() == pluginPage) {
        if (slot >= m_pluginList.size())
            return nullptr;
        const Entry& entry = m_pluginList[slot];
        // An entry without a kept object is looked up by id now, so a plug-in that has left the
        // catalogue since the list was built gets no card.
        app = entry.kept ? entry.kept : manager->findPlugin(entry.localId);
    } else if (getAttribute(UString("market"), UValue(false)).toBool()) {
        if (slot >= m_marketList.size() || !m_marketList[slot])
            return nullptr;
        // The slot gives up its app, and the owned flag passed to setApp makes the card
        // responsible for it. In the other two branches the flag stays false, because the page's
        // lists or the catalogue keep the object.
        app = m_marketList[slot].release();
        owned = true;
    } else {
        if (slot >= m_mineList.size())
            return nullptr;
        const Entry& entry = m_mineList[slot];
        app = entry.kept ? entry.kept : manager->findUserApp(entry.localId);
    }
    if (!app)
        return nullptr;
    auto card = std::make_unique<AppCategoryItemView>();
    card->setApp(app, owned);
    return card;
}

int32_t AppCategoryPageView::getItemCount()
{
    std::lock_guard hold(m_listLock);
    return std::max(0, m_itemCount);
}

int32_t AppCategoryPageView::getPageCount()
{
    return isSinglePage() ? 1 : UDynaPageView::getPageCount();
}

bool AppCategoryPageView::setCurrentPage(int32_t index)
{
    // Without a slide the switch has laid the page out already.
    const bool slides = isInActiveWindow();
    UDynaPageView::setCurrentPage(index);
    if (slides)
        relayout();
    return true;
}

void AppCategoryPageView::relayout()
{
    // Without a current page or its flow only the width step is skipped; the paged relayout below
    // still runs.
    if (UFlowLayout* flow = flowOf(layoutCurrentPage())) {
        const int32_t minWidth = flow->getAttribute(UString("ItemMinWidth")).toInt();
        if (minWidth > 0) {
            const int32_t space = flow->getItemSpace();
            const int32_t w = std::abs(flow->getContentRect().width());
            // As many columns as fit at the minimum width. With a content width of 1000, a minimum
            // of 300 and a space of 10 that is 1000 / 310 = 3.
            int32_t columns = minWidth + space > 0 ? w / (minWidth + space) : 1;
            const int32_t count = getLoadedCount();
            if (count < columns)
                columns = count;
            // The row is shared out evenly: 1000 / 3 - 10 = 323 for three columns, or 490 when
            // only two cards are listed. The lower bound of 1 covers a count of 0 or -1 and a row
            // narrower than one card; in that last case the minimum width wins on the next line.
            const int32_t width = w / std::max(columns, 1) - space;
            m_cardWidth = std::max(minWidth, width);
            flow->setItemWidth(m_cardWidth);
        }
    }
    // Runs after the width is set, because countItemsPerPage reads the flow's item width.
    UDynaPageView::relayout();
}

int32_t AppCategoryPageView::countItemsPerPage(const URect& content)
{
    UFlowLayout* flow = flowOf(layoutCurrentPage());
    if (!flow)
        return 0;
    // The last card of a row or column needs no gap after it, so one space is added to the content
    // size before dividing. A width of 1000 with cards of 323 and a space of 10 gives 1010 / 333 =
    // 3 columns; a height of 500 with cards of 120 and a line space of 10 gives 510 / 130 = 3
    // rows, so 9 cards. A page too small for one card still counts one.
    const int32_t lineSpace = flow->getLineSpace();
    const int32_t itemSpace = flow->getItemSpace();
    const int32_t rowHeight = flow->getItemHeight() + lineSpace;
    const int32_t columnWidth = flow->getItemWidth() + itemSpace;
    const int32_t rows = rowHeight > 0 ? std::max(1, (std::abs(content.height()) + lineSpace) / rowHeight) : 1;
    const int32_t columns =
        columnWidth > 0 ? std::max(1, (std::abs(content.width()) + itemSpace) / columnWidth) : 1;
    return rows * columns;
}
