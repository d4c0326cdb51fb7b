/*
 * Keeps the row of page tabs: a vector in screen order holds the keys and shapes, and the shapes
 * are also children of the bar. Clicks, menu commands and the toolkit's strip calls end in
 * raiseTabEvent, so closing is a round trip: the bar raises the event, and a tab leaves the vector
 * only through removeTab. Adding runs through makeTab, the added event, a relayout and then the
 * selection. The width that relayout computes is shared with makeTab and placeTab, so a tab added
 * or moved between two passes is placed with the last width.
 */
#include "TabbarView.h"

#include "BaseUI.h"
#include "UFlowLayout.h"
#include "UImage.h"
#include "UNativeMenu.h"
#include "UTab.h"
#include "UTabStrip.h"
#include "UWnd.h"
#include "tabParams.h"

#include <chrono>

U_IMPLEMENT_CLASS(TabbarView, UView)

namespace {

// The counter behind the page keys: the time in milliseconds at first use, one
// up at every addTab, so that two tabs of one millisecond differ.
int64_t nextPageCounter()
{
    static int64_t counter = std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count();
    return counter++;
}

constexpr int firstTabLeft = -TabbarView::leftOverhang;
constexpr int fittingTabWidth = 224;
constexpr uint32_t menuWindowStyle = WS_POPUP | WS_THICKFRAME;

} // namespace

// What the tabs need of their strip: the bar answers for them while it lives.
class TabbarView::Strip : public UTabStrip {
public:
    explicit Strip(TabbarView* bar)
        : m_bar(bar)
    {
    }
    UString getCurrentTabKey() override { return m_bar->getCurrentKey(); }
    void selectTab(const UString& key) override { m_bar->selectTab(key); }
    void showContextMenu(const UString& key) override { m_bar->showContextMenu(key); }
    bool hasTabEventCallback() override { return m_bar->hasTabEventCallback(); }
    void raiseTabEvent(int event, const UString& key, const UString* secondKey) override
    {
        UString second = secondKey ? *secondKey : UString();
        m_bar->raiseTabEvent(event, key, secondKey ? &second : nullptr);
    }

private:
    TabbarView* m_bar;
};

TabbarView::TabbarView()
    : UView(UString())
    , m_strip(std::make_unique<Strip>(this))
{
    setPointerEvents(UShape::PointerChildren);
    TabbarView* self = this;
    UTabStrip::setProvider([self]() -> UTabStrip* { return self->m_strip.get(); });
}

TabbarView::~TabbarView()
{
    // First of all, since the provider holds a bare pointer to this bar and would otherwise hand
    // out the strip of a destroyed object.
    UTabStrip::setProvider(nullptr);
    if (m_contextMenu && m_contextMenu->getHandle())
        m_contextMenu->destroyWindow();
    m_contextMenu.reset();
    m_tabEvent = nullptr;
}

// Multiplies by 33 and adds the next digit's character code, wrapping at 32 bits, then writes the
// result in hex. Counter 12 gives 49 * 33 + 50 = 1667, the key "683".
UString TabbarView::makePageKey(int64_t counter)
{
    const std::string text = std::to_string(counter);
    uint32_t hash = 0;
    for (char c : text)
        hash = hash * 33u + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(c)));
    return UString::format("%x", hash);
}

void TabbarView::raiseTabEvent(int event, const UString& key, void* data)
{
    // A copy: the callback may replace itself.
    const TabEventCallback callback = m_tabEvent;
    if (callback)
        callback(event, key, data);
}

int TabbarView::indexOf(const UString& pageKey) const
{
    for (size_t i = 0; i < m_tabs.size(); ++i) {
        if (m_tabs[i].pageKey == pageKey)
            return static_cast<int>(i);
    }
    return -1;
}

std::vector<UString> TabbarView::pageKeys() const
{
    std::vector<UString> keys;
    for (const Tab& tab : m_tabs)
        keys.push_back(tab.pageKey);
    return keys;
}

int TabbarView::barHeight()
{
    return std::abs(getRect().height());
}

void TabbarView::placeTab(UTab* tab, int index)
{
    tab->setLeft(firstTabLeft + index * (m_tabWidth - tabOverlap));
}

UTab* TabbarView::makeTab(const tabParams& params, int index)
{
    auto* tab = new UTab();
    tab->setIndex(index);
    tab->setID(params.pageKey);
    tab->setTabID(params.pageKey);
    tab->setTitle(params.title);
    // In a bar 40 high the tab is 30 high with its top at 11, so its lower edge lies one pixel
    // below the bar's.
    const int height = barHeight() - 10;
    tab->setWidth(m_tabWidth)->setHeight(height);
    tab->setTop(barHeight() - height + 1);
    placeTab(tab, index);
    tab->setPosition(1);
    tab->setPointerEvents(UShape::PointerSelf);
    if (!params.icon.isEmpty())
        tab->setIcon(params.icon);
    tab->setHidden(!params.showPage);
    tab->setActivated(params.selectTab);
    // Below the new-tab button, which lies over the last tab's right end: a click on the
    // button's "+" is the button's, not the tab's.
    addChild(tab, m_newTabButton);
    const UString key = params.pageKey;
    if (UImage* close = tab->getCloseButton()) {
        close->addEventHandler(UString("click"), [this, key](UShape*, void*) {
            bool reselect = true;
            raiseTabEvent(EventClose, key, &reselect);
            return 1;
        });
    }
    return tab;
}

// Looks for an open tab by tab key first, then by page key, and makes a new one only when both
// miss. In each case params.pageKey names the tab on return.
int TabbarView::addTab(tabParams& params)
{
    const UString newKey = makePageKey(nextPageCounter());
    if (!params.tabKey.isEmpty()) {
        for (const Tab& tab : m_tabs) {
            if (tab.tabKey == params.tabKey) {
                params.pageKey = tab.pageKey;
                if (params.selectTab)
                    selectTab(tab.pageKey);
                return 1;
            }
        }
    }
    if (!params.pageKey.isEmpty()) {
        const int index = indexOf(params.pageKey);
        if (index >= 0) {
            Tab& tab = m_tabs[static_cast<size_t>(index)];
            tab.tabKey = params.tabKey;
            if (!params.title.isEmpty())
                tab.shape->setTitle(params.title);
            if (!params.icon.isEmpty())
                tab.shape->setIcon(params.icon);
            if (params.selectTab)
                selectTab(tab.pageKey);
            return 0;
        }
    }
    // A page key that matched no tab is replaced as well, so a new tab is known only by the key
    // made here.
    params.pageKey = newKey;
    if (params.title.isEmpty())
        params.title = UString("PageLoading");
    const int index = tabCount();
    if (m_tabWidth == 0)
        m_tabWidth = fullTabWidth;
    UTab* shape = makeTab(params, index);
    m_tabs.push_back(Tab {params.tabKey, params.pageKey, shape});
    updateNewTabButton();
    // The tab is already in the list, so the callback can find it. It gets the request itself, and
    // what it changes in showPage or selectTab counts below.
    raiseTabEvent(EventUpdated, params.pageKey, &params);
    relayout();
    if (params.showPage && params.selectTab)
        selectTab(params.pageKey);
    return 0;
}

// Only answers a key: it neither raises an event nor changes the current key, so selecting is up
// to the caller. Of A, B, C, taking out B answers C and taking out C answers B; taking out the
// only tab answers an empty key.
UString TabbarView::removeTab(const UString& pageKey)
{
    const int index = indexOf(pageKey);
    UString next;
    if (index >= 0) {
        UTab* shape = m_tabs[static_cast<size_t>(index)].shape;
        m_tabs.erase(m_tabs.begin() + index);
        // After the erase, index is the first follower; only the tabs from there on move up, at
        // the width of the last relayout.
        for (size_t i = static_cast<size_t>(index); i < m_tabs.size(); ++i) {
            m_tabs[i].shape->setIndex(static_cast<int32_t>(i));
            placeTab(m_tabs[i].shape, static_cast<int>(i));
        }
        removeChild(shape);
        delete shape;
        if (static_cast<size_t>(index) < m_tabs.size())
            next = m_tabs[static_cast<size_t>(index)].pageKey;
        else if (index > 0)
            next = m_tabs[static_cast<size_t>(index - 1)].pageKey;
    }
    if (next.isEmpty() && !m_tabs.empty())
        next = m_tabs.front().pageKey;
    updateNewTabButton();
    return next;
}

void TabbarView::updateNewTabButton()
{
    if (m_newTabButton)
        m_newTabButton->setHidden(tabCount() >= maxTabs);
}

// Does not check that the key belongs to a tab: the key becomes current and the event goes out all
// the same. Selecting the current key again also raises the event, with that same key as the old
// one.
void TabbarView::selectTab(const UString& key)
{
    if (key.isEmpty())
        return;
    if (UTab* current = findTab(m_currentKey)) {
        current->setActivated(false);
        current->setActive(false);
    }
    const UString before = m_currentKey;
    if (key != m_currentKey) {
        m_currentKey = key;
        for (int32_t i = 0; i < getChildCount(); ++i)
            getChild(i)->setActive(false);
    }
    if (UTab* tab = findTab(key)) {
        tab->setActivated(true);
        tab->setActive(true);
    }
    UString previous = before;
    raiseTabEvent(EventSelect, key, &previous);
}

void TabbarView::dropCurrentTab()
{
    for (const Tab& tab : m_tabs)
        tab.shape->setActivated(false);
    // Without the test a second call in a row would overwrite the remembered key with the empty
    // one.
    if (!m_currentKey.isEmpty())
        m_previousKey = m_currentKey;
    m_currentKey = UString();
}

void TabbarView::restorePreviousTab()
{
    if (!m_previousKey.isEmpty())
        selectTab(m_previousKey);
}

void TabbarView::forgetPreviousTab()
{
    m_previousKey = UString();
}

UString TabbarView::getPageKey(const UString& tabKey) const
{
    for (const Tab& tab : m_tabs) {
        if (tab.tabKey == tabKey)
            return tab.pageKey;
    }
    return UString();
}

UTab* TabbarView::findTab(const UString& pageKey)
{
    if (pageKey.isEmpty())
        return nullptr;
    return dynamic_cast<UTab*>(findChild("UTab#" + pageKey, false));
}

void TabbarView::onCreated()
{
    UView::onCreated();
    // A bar that already has a button of this ID gets none here; m_newTabButton then stays null,
    // which is why its users test it.
    if (findChild(UString("Button#btnNewPage"), false))
        return;
    m_newTabButton = new UImage(UString("newtabpage"));
    m_newTabButton->setID(UString("newtabpage"));
    m_newTabButton->setPosition(1);
    m_newTabButton->setToBottom(5);
    m_newTabButton->setPointerEvents(UShape::PointerSelf);
    getFlowLayout(UString())->addItem(m_newTabButton);
    m_newTabButton->addEventHandler(UString("click"), [this](UShape*, void*) {
        int zero = 0;
        raiseTabEvent(EventNewTab, UString(), &zero);
        return 1;
    });
    updateNewTabButton();
}

void TabbarView::relayout()
{
    // The widths first, then one pass of the layout: it lays out again each
    // tab whose rectangle changed (a tab laid out apart would be laid out once
    // more by the next pass, its layout rectangle being behind).
    const int width = std::abs(getRect().width());
    const int count = tabCount();
    const int oldWidth = m_tabWidth;
    // 224 is the step between full tabs, 240 less the overlap of 16. In a bar 1200 wide five tabs
    // need 1136 of 1184 and stay full; six would need 1360, so each gets 1168 / 6 + 16 = 210, the
    // remainder of the division being dropped.
    if (count * fittingTabWidth + tabOverlap <= width - tabOverlap)
        m_tabWidth = fullTabWidth;
    else
        m_tabWidth = (width - 32) / count + tabOverlap;
    // The second test catches the first pass, when addTab has already preset m_tabWidth to 240 and
    // the old and new widths can be equal.
    const bool resized = m_tabWidth != oldWidth || m_laidOutWidth != m_tabWidth;
    if (resized) {
        for (int i = 0; i < count; ++i) {
            UTab* tab = m_tabs[static_cast<size_t>(i)].shape;
            tab->setWidth(m_tabWidth);
            placeTab(tab, i);
        }
        m_laidOutWidth = m_tabWidth;
    }
    UView::relayout();
    // Outside a window the layout tells no shape of its new rectangle.
    if (resized && !getWindowHandle()) {
        for (const Tab& tab : m_tabs)
            tab.shape->relayout();
    }
    // The last tab ends at (width - 16) * count - 8, so the button starts 12 pixels before that
    // end: at 1100 for five tabs of 240, the last of which ends at 1112.
    if (m_newTabButton)
        m_newTabButton->setLeft((m_tabWidth - tabOverlap) * count - 20);
}

void TabbarView::showContextMenu(const UString& pageKey)
{
    // Built once and used again; the first string of an item is the ID that onMenuCommand
    // compares.
    if (!m_contextMenu) {
        m_contextMenu = std::make_unique<UNativeMenu>(this);
        m_contextMenu->addItem(UString("CloseTab"), UString("CloseCurTab"));
        m_contextMenu->addItem(UString(), UString());
        m_contextMenu->addItem(UString("CloseTabOther"), UString("CloseOtherTabs"));
        m_contextMenu->addItem(UString("CloseTabLeft"), UString("CloseLeftTabs"));
        m_contextMenu->addItem(UString("CloseTabRight"), UString("CloseRightTabs"));
    }
    m_menuKey = pageKey;
    if (!m_contextMenu->getHandle())
        m_contextMenu->create(menuWindowStyle, 0, nullptr);
    int position = indexOf(pageKey);
    const int count = tabCount();
    // An unknown key counts as lying past the last tab, which disables closing to the right.
    if (position < 0)
        position = count;
    m_contextMenu->setItemDisabled(UString("CloseTabLeft"), position < 1);
    m_contextMenu->setItemDisabled(UString("CloseTabRight"), position >= count - 1);
    m_contextMenu->setItemDisabled(UString("CloseTabOther"), count < 2);
    // Below the clicked tab: the toolkit tells the cursor only to its windows.
    UPoint at;
    if (UWnd* wnd = BaseUI::findWnd(getWindowHandle())) {
        const URect window = wnd->getWindowRect();
        UTab* tab = findTab(pageKey);
        const URect rect = tab ? tab->getRect() : getRect();
        at = UPoint {window.left + rect.left + 16, window.top + rect.bottom};
    }
    m_contextMenu->popup(at.x, at.y);
}

void TabbarView::onMenuClosed()
{
    int zero = 0;
    raiseTabEvent(EventMenu, m_menuKey, &zero);
}

void TabbarView::onMenuCommand(const UString& id, const UString&)
{
    // A copy, since a callback below may open the menu for another tab and change m_menuKey.
    const UString clicked = m_menuKey;
    if (id == "CloseTab") {
        bool reselect = true;
        raiseTabEvent(EventClose, clicked, &reselect);
        return;
    }
    const int index = indexOf(clicked);
    // The keys are gathered before any closing event goes out, because the owner may take tabs out
    // of m_tabs while it handles one. With an unknown clicked key the list stays empty.
    std::vector<UString> keys;
    if (id == "CloseTabLeft") {
        for (int i = 0; i < index; ++i)
            keys.push_back(m_tabs[static_cast<size_t>(i)].pageKey);
    } else if (id == "CloseTabRight") {
        if (index >= 0) {
            for (int i = tabCount() - 1; i > index; --i)
                keys.push_back(m_tabs[static_cast<size_t>(i)].pageKey);
        }
    } else if (id == "CloseTabOther") {
        if (index >= 0) {
            for (int i = tabCount() - 1; i >= 0; --i) {
                if (i != index)
                    keys.push_back(m_tabs[static_cast<size_t>(i)].pageKey);
            }
        }
    } else {
        return;
    }
    // The closing events ask for no new selection, so when the current tab is among them the
    // clicked one, which stays, is selected first.
    for (const UString& key : keys) {
        if (key == m_currentKey) {
            selectTab(clicked);
            break;
        }
    }
    closeTabs(keys);
}

void TabbarView::closeTabs(const std::vector<UString>& keys)
{
    for (const UString& key : keys) {
        bool reselect = false;
        raiseTabEvent(EventClose, key, &reselect);
    }
}
