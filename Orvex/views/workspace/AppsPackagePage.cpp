#include "AppsPackagePage.h"

#include "App.h"
#include "BaseUI.h"
#include "MainTabManager.h"
#include "UButton.h"
#include "UCheckBox.h"
#include "UController.h"
#include "UControllerView.h"
#include "UFlowLayout.h"
#include "ULine.h"
#include "USpace.h"
#include "UView.h"

#include <algorithm>
#include <climits>

namespace apps_package_page {

namespace {

const UString selectedKey("selected");
const UString dialogFlow("dialog");

} // namespace

// --- The lazily filled list ---

RowScrollView::RowScrollView(MakeRow makeRow)
    : m_makeRow(std::move(makeRow))
{
}

RowScrollView::~RowScrollView()
{
    // Taken out of the content while rows were made, the spacer has no owner.
    if (m_spacer && !m_spacer->getParent())
        delete m_spacer;
}

int32_t RowScrollView::viewportHeight()
{
    return std::abs(getClientRect().height());
}

void RowScrollView::setApps(const std::vector<App*>& apps, bool allRows)
{
    UView* content = getContentView();
    if (!content)
        return;
    if (m_spacer && !m_spacer->getParent())
        delete m_spacer;
    m_spacer = nullptr;
    content->removeAllChildren(false);
    m_apps = apps;
    m_made = 0;
    m_firstRow = m_lastRow = nullptr;
    m_lastSeparator = nullptr;
    if (allRows) {
        makeRowsAbove(INT_MAX);
        relayout();
        return;
    }
    const int32_t height = viewportHeight();
    if (height == 0)
        return;    // the first paint makes the rows in view
    makeRowsAbove(getVScrollPos() + 2 * height);
    relayout();
}

void RowScrollView::makeNextRow()
{
    UView* content = getContentView();
    // The rows follow each other on the flow; the spacer stays below them.
    if (m_spacer && m_spacer->getParent() == content)
        content->removeChild(m_spacer);
    UFlowLayout* flow = content->getFlowLayout(dialogFlow);
    UView* row = m_makeRow(m_apps[m_made]);
    flow->placeItem(row, 1, 0);
    auto* separator = new ULine(UString("separator"));
    flow->placeItem(separator, 1, 0);
    if (!m_firstRow)
        m_firstRow = row;
    m_lastRow = row;
    m_lastSeparator = separator;
    ++m_made;
}

int32_t RowScrollView::contentLayoutHeight()
{
    const int32_t base = UScrollView::contentLayoutHeight();
    if (m_made < 2)
        return base;
    // The rows' extent when all are made, and room for the last one.
    const int64_t first = m_firstRow->getRect().top;
    const int64_t span = m_lastRow->getRect().top - first;
    const int64_t pitch = span / static_cast<int64_t>(m_made - 1);
    const int64_t need = first + pitch * static_cast<int64_t>(m_apps.size() + 1);
    return static_cast<int32_t>(std::clamp<int64_t>(need, base, INT_MAX / 2));
}

bool RowScrollView::makeRowsAbove(int32_t bottom)
{
    UView* content = getContentView();
    if (!content)
        return false;
    // The first rows go into an empty content of the viewport's size: the
    // flow needs the height the list will take.
    const URect area = content->getRect();
    const int32_t tall = contentLayoutHeight();
    if (std::abs(area.height()) < tall && m_made == 0)
        content->setBounds(URect(0, 0, std::abs(area.width()), tall));
    bool made = false;
    // Two rows at least: their distance tells the spacer's height.
    while (m_made < m_apps.size() && (m_made < 2 || m_lastSeparator->getRect().bottom < bottom)) {
        makeNextRow();
        made = true;
    }
    if (made)
        placeSpacer();
    return made;
}

void RowScrollView::placeSpacer()
{
    UView* content = getContentView();
    const size_t missing = m_apps.size() - m_made;
    if (missing == 0) {
        if (m_spacer && m_spacer->getParent() == content)
            content->removeChild(m_spacer);
        delete m_spacer;
        m_spacer = nullptr;
        return;
    }
    if (!m_lastRow)
        return;
    // Rows are alike: a missing one takes the distance from one row's top
    // to the next's.
    const int32_t top = m_lastSeparator->getRect().bottom;
    int64_t height = 0;
    if (m_made >= 2) {
        const int64_t span = m_lastRow->getRect().top - m_firstRow->getRect().top;
        height = span * static_cast<int64_t>(missing) / static_cast<int64_t>(m_made - 1);
    } else {
        height = static_cast<int64_t>(missing) * (top - m_lastRow->getRect().top);
    }
    if (!m_spacer) {
        m_spacer = new USpace();
        // Its own geometry, out of the rows' flow.
        m_spacer->setPosition(1);
    }
    m_spacer->setBounds(URect(0, top, 1, top + static_cast<int32_t>(std::min<int64_t>(height, INT_MAX / 2))));
    if (m_spacer->getParent() != content)
        content->getFlowLayout(dialogFlow)->placeItem(m_spacer, 0, 0);
}

void RowScrollView::paint(UPainter& painter)
{
    // Whatever moved the position (wheel, bar, thumb, a caller), the rows
    // about to show exist before the content is painted.
    if (m_made < m_apps.size() && !isHidden()) {
        const int32_t height = viewportHeight();
        if (height > 0 && makeRowsAbove(getVScrollPos() + 2 * height))
            relayout();
    }
    UScrollView::paint(painter);
}

// --- The page ---

RowScrollView* build(UControllerView* view, const char* buttonText, const char* buttonId,
                     const std::function<void(bool)>& selectAll, const std::function<void(UView* bar)>& addToBar,
                     RowScrollView::MakeRow makeRow)
{
    // The page's boxes show in the tab's window.
    if (UController* controller = view->getController(false))
        controller->setWindow(view->getWindow());
    view->getLayout(true, UString("ULayout"));
    auto* scroll = new RowScrollView(std::move(makeRow));
    view->addChild(scroll);
    scroll->setLeft(0)->setToRight(0)->setTop(0)->setToBottom(53);

    auto* line = new ULine();
    line->setLineColor(static_cast<int32_t>(0xFFD3D3D3));
    view->addChild(line);
    line->setLeft(0)->setToRight(0)->setToBottom(50)->setHeight(3);

    auto* bar = new UView();
    view->addChild(bar);
    bar->setLeft(0)->setToRight(0)->setToBottom(0)->setHeight(50);
    UFlowLayout* flow = bar->getFlowLayout();
    flow->setMarginLeft(40);
    flow->setMarginRight(40);
    flow->setMarginTop(10);

    auto* all = new UCheckBox(UString("SelectAll"));
    all->addEventHandler(UString("itemclick"), [selectAll](UShape* shape, void*) {
        selectAll(shape->getValue() == "1");
        return 1;
    });
    flow->addItem(all);

    auto* button = new UButton(UString(buttonText));
    button->setID(UString(buttonId));
    button->setDefault(true);
    flow->placeItem(button, 2, 2);
    if (addToBar)
        addToBar(bar);

    scroll->setContentView(new UView());
    return scroll;
}

const std::vector<App*>* appList(const void* pointer)
{
    return static_cast<const std::vector<App*>*>(pointer);
}

void closeTabLater(const UString& tabBarKey)
{
    const UString key = tabBarKey;
    BaseUI::post(
        [key] {
            if (MainTabManager* tabs = MainTabManager::getInstance())
                tabs->closeTab(key);
        },
        false);
}

UCheckBox* addRowBox(UView* row, App* app, const UString& text, int width, bool disabled,
                     const std::function<void(bool)>& changed)
{
    auto* box = new UCheckBox(text);
    box->setWidth(width)->setHeight(26);
    box->addEventHandler(UString("itemclick"), [changed](UShape* shape, void*) {
        changed(shape->getValue() == "1");
        return 1;
    });
    if (disabled)
        box->setDisabled(true);
    else if (isSelected(app))
        box->setValue(UString("true"));
    row->getFlowLayout(UString("searchitem"))->placeItem(box, 0, 2);
    return box;
}

bool isSelected(App* app)
{
    return app && app->getAttribute(selectedKey, UValue(false)).toBool();
}

void setSelected(App* app, bool selected)
{
    if (app)
        app->setAttribute(selectedKey, UValue(selected));
}

} // namespace apps_package_page
