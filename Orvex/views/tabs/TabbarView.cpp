#include "TabbarView.h"

U_IMPLEMENT_CLASS(TabbarView, UView)

TabbarView::TabbarView()
    : UView(UString())
{
    setPointerEvents(UShape::PointerChildren);
}

TabbarView::~TabbarView() = default;

void TabbarView::raiseTabEvent(int event, const UString& key, void* data)
{
    // A copy: the callback may replace itself.
    const TabEventCallback callback = m_tabEvent;
    if (callback)
        callback(event, key, data);
}

void TabbarView::selectTab(const UString& key)
{
    UString before = m_currentKey;
    m_currentKey = key;
    raiseTabEvent(EventSelect, key, &before);
}

void TabbarView::dropCurrentTab()
{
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
