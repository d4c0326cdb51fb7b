#pragma once

#include "UNativeMenuHandler.h"
#include "UView.h"

#include <functional>
#include <memory>
#include <vector>

class UImage;
class UNativeMenu;
class UTab;
struct tabParams;

// The strip of tabs in the main window's caption: one tab (UTab) per open
// page, the new-tab button and a context menu to close tabs. It makes the page
// key of every new page, keeps the tabs' order and the current tab, and tells
// its owner everything through the tab-event callback (event, page key, data):
//   0 close   data: bool* whether another tab is selected afterwards (null: true)
//   1 count   data: int* the number of tabs left (the tab manager sends it)
//   3 select  data: UString* the key of the tab current before
//   4 new tab data: int* 0
//   6 menu    the context menu closed; data: int* 0
//   7 added   data: tabParams* of the request
// It neither opens nor closes pages: the owner turns the events into calls of
// the tab manager. It keeps the key of the tab that was current before the
// home view came forward, so that going back can bring it again.
//
// Tab i sits at -24 + i * (width - 16): neighbours overlap by 16 pixels. Tabs
// are 240 wide while they fit, else share the bar. With 40 tabs the new-tab
// button hides.
//
// UI thread only.
class TabbarView : public UView, public UNativeMenuHandler {
    U_DECLARE_CLASS(TabbarView)
public:
    enum TabEvent {
        EventClose = 0,
        EventCount = 1,
        EventSelect = 3,
        EventNewTab = 4,
        EventMenu = 6,
        EventUpdated = 7,
    };
    using TabEventCallback = std::function<void(int event, const UString& key, void* data)>;

    static constexpr int maxTabs = 40;
    static constexpr int fullTabWidth = 240;
    static constexpr int tabOverlap = 16;
    // How far the first tab (and the new-tab button beside no tab) reaches left of the bar.
    static constexpr int leftOverhang = 24;

    TabbarView();
    ~TabbarView() override;

    void setTabEventCallback(TabEventCallback callback) { m_tabEvent = std::move(callback); }
    bool hasTabEventCallback() const { return static_cast<bool>(m_tabEvent); }
    // Calls the owner's callback; nothing without one.
    void raiseTabEvent(int event, const UString& key, void* data);

    // 1 when a tab of the request's tab key exists (the request's pageKey then
    // names it), else 0 (a new tab, or the tab of the request's pageKey).
    virtual int addTab(tabParams& params);
    // Takes the tab out; answers the key to select next: the tab that followed,
    // else the one before, else the first.
    virtual UString removeTab(const UString& pageKey);
    // Makes the tab current and tells the owner (select, with the old key).
    virtual void selectTab(const UString& key);
    // No tab is current any more; the one that was is kept as the previous tab.
    virtual void dropCurrentTab();
    void clearSelection() { dropCurrentTab(); }
    // Brings the previous tab back as the current one (nothing without one).
    virtual void restorePreviousTab();
    virtual void forgetPreviousTab();
    // The page key of the first tab of the tab key; "" when none.
    UString getPageKey(const UString& tabKey) const;
    UTab* findTab(const UString& pageKey);
    virtual void showContextMenu(const UString& pageKey);
    // Event 0 without reselecting, for each key in order.
    void closeTabs(const std::vector<UString>& keys);
    void onMenuCommand(const UString& id, const UString& context) override;
    void onMenuClosed() override;

    void onCreated() override;
    void relayout() override;

    const UString& getCurrentKey() const { return m_currentKey; }
    const UString& getPreviousKey() const { return m_previousKey; }
    int getTabWidth() const { return m_tabWidth; }
    int tabCount() const { return static_cast<int>(m_tabs.size()); }
    // The page keys in screen order.
    std::vector<UString> pageKeys() const;
    UImage* getNewTabButton() const { return m_newTabButton; }
    UNativeMenu* getContextMenu() const { return m_contextMenu.get(); }
    // The next page key that addTab makes, from the counter.
    static UString makePageKey(int64_t counter);

private:
    struct Tab {
        UString tabKey;
        UString pageKey;
        UTab* shape = nullptr;
    };
    class Strip;

    int indexOf(const UString& pageKey) const;
    UTab* makeTab(const tabParams& params, int index);
    void placeTab(UTab* tab, int index);
    void updateNewTabButton();
    int barHeight();

    TabEventCallback m_tabEvent;
    std::vector<Tab> m_tabs;
    UString m_currentKey;
    UString m_previousKey;
    int m_tabWidth = 0;
    int m_laidOutWidth = 0;
    UImage* m_newTabButton = nullptr;
    uptr<UNativeMenu> m_contextMenu;
    UString m_menuKey;
    std::unique_ptr<Strip> m_strip;
};
