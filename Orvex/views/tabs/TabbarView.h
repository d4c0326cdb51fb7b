#pragma once

#include "UView.h"

#include <functional>

// The tab strip in the main window's caption: one tab per open page, the
// current one marked. It tells its owner about what happens through the
// tab-event callback (event, tab key, data):
//   0 close   data: bool* whether another tab is selected afterwards (null: true)
//   1 count   data: int* the number of tabs left
//   3 select  data: UString* the key of the tab current before
//   4 new tab, 6 menu: no data
//   7 updated data: tabParams* of the page that was opened again
// It keeps the current tab's key and the key of the tab that was current
// before the home view came forward, so that going back can bring it again.
//
// UI thread only.
class TabbarView : public UView {
    U_DECLARE_CLASS(TabbarView)
public:
    // Tab events.
    enum TabEvent {
        EventClose = 0,
        EventCount = 1,
        EventSelect = 3,
        EventNewTab = 4,
        EventMenu = 6,
        EventUpdated = 7,
    };
    using TabEventCallback = std::function<void(int event, const UString& key, void* data)>;

    TabbarView();
    ~TabbarView() override;

    void setTabEventCallback(TabEventCallback callback) { m_tabEvent = std::move(callback); }
    bool hasTabEventCallback() const { return static_cast<bool>(m_tabEvent); }
    // Calls the owner's callback; nothing without one.
    void raiseTabEvent(int event, const UString& key, void* data);

    // The current tab's key; empty while the home view shows.
    const UString& getCurrentKey() const { return m_currentKey; }
    // Makes the tab current and tells the owner (select, with the old key).
    virtual void selectTab(const UString& key);
    // No tab is current any more; the one that was is kept as the previous tab.
    virtual void dropCurrentTab();
    // Brings the previous tab back as the current one (nothing without one).
    virtual void restorePreviousTab();
    virtual void forgetPreviousTab();
    const UString& getPreviousKey() const { return m_previousKey; }

private:
    TabEventCallback m_tabEvent;
    UString m_currentKey;
    UString m_previousKey;
};
