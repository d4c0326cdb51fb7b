#pragma once

#include "UView.h"

class UPageView;
class URadio;

// The inbox panel that the main window's side panel shows: a head of text
// tabs ("Messages", shown "Trends") over a page view whose one page is a
// scroll view holding the message list (MessagesView with its own
// MessagesController). Built once, when the view first enters a window; the
// inbox module keeps it while it is hidden.
class InboxView : public UView {
public:
    InboxView();
    ~InboxView() override;

    // The head and the page view in the flow layout "sidebar" (theme
    // "UFlowLayout$sidebar").
    void onCreated() override;

    // Reloads the list of the current page: its controller runs "refreshData".
    // Nothing before the panel was built.
    void refreshData();

    URadio* getRadio() const { return m_radio; }
    UPageView* getPageView() const { return m_pageView; }

private:
    // Children, owned through the child list.
    URadio* m_radio = nullptr;
    UPageView* m_pageView = nullptr;
};
