/*
 * Fills a row of tabs and a stack of pages from a category list that can arrive twice, first from
 * the disk cache and then from the service. onCreated makes the two empty widgets and sends the
 * read to a worker, which hands the parsed list back to the UI thread. onCachedList shows it and
 * asks the service when the list is empty or stale; onServiceList stores the answer and rebuilds
 * only if its text differs from that of the list held so far. Both results come through closures
 * that test m_life on arrival, since the view may have died meanwhile.
 */
#include "AppCategoryView.h"

#include "AppCategoryPageView.h"
#include "AppContext.h"
#include "BaseUI.h"
#include "Log.h"
#include "MarketAppInfoController.h"
#include "ServerInvoker.h"
#include "ThreadPool.h"
#include "UFlowLayout.h"
#include "UNaviRadio.h"
#include "UPageView.h"
#include "UtilFile.h"
#include "UtilText.h"

#include <string>
#include <utility>

namespace {

// Serves as the tab's id, its label and the id of its page.
const UString minePage("Mine");

// The separators of the file and the escape itself, percent-encoded.
std::string encodeField(const UString& field)
{
    // Escaping "%" as well keeps the encoding reversible: a name holding the literal text "%2C" is
    // written "%252C" and decodes to "%2C" again, not to a comma.
    std::string out;
    for (const char c : field.str()) {
        switch (c) {
        case '%':
            out += "%25";
            break;
        case ',':
            out += "%2C";
            break;
        case ';':
            out += "%3B";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// Empty parts are kept: "7,Tools;" split at ";" gives "7,Tools" and "", and an empty text gives
// one empty part.
std::vector<std::string> split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            return parts;
        start = end + 1;
    }
}

} // namespace

AppCategoryView::AppCategoryView() = default;

AppCategoryView::~AppCategoryView()
{
    // Expired before the base class is torn down, so that a continuation arriving later finds the
    // view gone.
    m_life.reset();
}

UString AppCategoryView::getCachePath()
{
    return AppContext::getInstance(true)->getWorkPath() + "/temp/store/" + "category";
}

UString AppCategoryView::formatCategories(const std::vector<uptr<CategoryInfo>>& categories)
{
    std::string text;
    for (const uptr<CategoryInfo>& category : categories) {
        if (!category)
            continue;
        text += encodeField(category->id) + "," + encodeField(category->name) + ";";
    }
    return UString(text);
}

std::vector<uptr<CategoryInfo>> AppCategoryView::parseCategories(const UString& text)
{
    std::vector<uptr<CategoryInfo>> categories;
    if (text.isEmpty())
        return categories;
    for (const std::string& part : split(text.str(), ';')) {
        const std::vector<std::string> fields = split(part, ',');
        // The ";" after the last entry leaves an empty final part, which splits into one field and
        // is dropped here.
        if (fields.size() != 2)
            continue;
        auto category = std::make_unique<CategoryInfo>();
        // Decoded only after both splits, so that a comma or semicolon inside a name is not taken
        // for a separator.
        category->id = Util::percentDecode(UString(fields[0]));
        category->name = Util::percentDecode(UString(fields[1]));
        categories.push_back(std::move(category));
    }
    return categories;
}

int AppCategoryView::onEvent(const UString& name, const UValue& value)
{
    return UControllerView::onEvent(name, value);
}

void AppCategoryView::onCreated()
{
    UControllerView::onCreated();
    ULOG_DEBUG("AppCategoryView oncreated start!");
    UFlowLayout* flow = getFlowLayout(UString());
    m_tabs = new UNaviRadio(2);
    flow->addItem(m_tabs);
    m_pages = new UPageView();
    m_pages->setPageIndicatorHidden(true);
    flow->placeItem(m_pages, 1, 0);
    m_cachePath = getCachePath();

    ThreadPool* pool = AppContext::getInstance(true)->getThreadPool();
    const std::weak_ptr<char> life = m_life;
    // The worker gets copies and touches no member of the view; "this" is used only back on the UI
    // thread, after the test of life.
    const UString path = m_cachePath;
    const bool posted = pool && pool->post([this, life, path] {
        // Held by a shared pointer because the entries are move-only: the closure stays copyable
        // and the list can still be moved out at the end.
        auto list = std::make_shared<std::vector<uptr<CategoryInfo>>>();
        if (!path.isEmpty() && Util::getPathType(path) == 1)
            *list = parseCategories(Util::readFile(path, -1));
        const bool fresh = !MarketAppInfoController::isCacheFileExpired(path);
        BaseUI::post(
            [this, life, list, fresh] {
                if (!life.expired())
                    onCachedList(std::move(*list), fresh);
            },
            false);
    });
    if (!posted)
        ULOG_DEBUG("app store categories not read: the worker pool is stopping");
}

void AppCategoryView::onCachedList(std::vector<uptr<CategoryInfo>>&& list, bool fresh)
{
    m_categories = std::move(list);
    if (!m_categories.empty()) {
        build(m_categories);
        if (fresh)
            return;
    }
    // Reached with an empty list whatever the file's age, and with a stale one, which stays on
    // show until the answer comes.
    askService();
}

void AppCategoryView::askService()
{
    const std::weak_ptr<char> life = m_life;
    ServerInvoker::getInstance()->asyncGetAppTypeExt([this, life](int code, std::vector<uptr<CategoryInfo>>& list) {
        if (!life.expired())
            onServiceList(code, list);
    });
}

void AppCategoryView::onServiceList(int code, std::vector<uptr<CategoryInfo>>& list)
{
    // False when the cache gave nothing: no tab exists yet, so each branch below that keeps the
    // old list must still build once.
    const bool shown = m_tabs && m_tabs->getItemCount() > 0;
    if (code != 0) {
        // The user's own apps do not need the service.
        if (!shown)
            build({});
        return;
    }
    const UString text = formatCategories(list);
    // Written even when nothing changed: the answer is as good as new.
    if (!m_cachePath.isEmpty())
        Util::writeFile(text, m_cachePath);
    // Both lists are compared in their encoded form, so order, ids and names count and nothing
    // else. Two empty lists are equal too, and then the build leaves just the "Mine" tab.
    if (text == formatCategories(m_categories)) {
        if (!shown)
            build(m_categories);
        return;
    }
    // The old tabs and pages go first, as build only appends.
    removeAll();
    m_categories = std::move(list);
    build(m_categories);
}

void AppCategoryView::removeAll()
{
    m_pages->removeAllPages();
    // Removes the first tab until none is left, since the count shrinks with each removal.
    while (m_tabs->getItemCount() > 0)
        m_tabs->removeItem(m_tabs->getItem(0)->id);
    // Drops the old selection, so that the next addCategory can select its tab.
    m_tabs->setValue(UString());
}

void AppCategoryView::build(const std::vector<uptr<CategoryInfo>>& list)
{
    addCategory(minePage, minePage, false);
    for (const uptr<CategoryInfo>& category : list)
        if (category)
            addCategory(category->id, category->name, true);
    m_pages->setPageRadio(m_tabs);
    m_tabs->relayout();
}

void AppCategoryView::addCategory(const UString& id, const UString& text, bool market)
{
    m_tabs->addItem(id, text, 0);
    auto* page = new AppCategoryPageView();
    // Page and tab carry the same id.
    page->setID(id);
    page->setSinglePage(false);
    if (market)
        page->setAttribute(UString("market"), UValue(true));
    m_pages->addPage(page);
    // Only the first tab added to an unselected row is selected; build adds "Mine" first, so the
    // row opens there.
    if (m_tabs->getSelectedIndex() == -1)
        m_tabs->setValue(id);
}
