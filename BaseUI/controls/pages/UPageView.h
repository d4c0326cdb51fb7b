#pragma once

#include "UControllerView.h"

#include <vector>

class URadio;
class USlideTransition;

// A container that shows one of its pages at a time over its whole client
// area. A switch slides the old page out and the new one in over 500 ms; a
// row of dots at the bottom shows the current page and switches when one is
// clicked; the wheel moves to the next or previous page; an optional timer
// moves on by itself; a bound radio's items act as tabs for the pages.
//
// Pages are children of the view (owned through the child list) and are kept
// in a list in the order they were added. The first page added shows, later
// ones stay hidden until switched to. A switch is complete when setCurrentPage
// returns: the slide only paints pictures of the two pages taken at that
// moment, while the view takes no input.
//
// The page's controller view is the page itself when it is a controller view,
// else its only child when that is one; it is told onActivated when its page
// shows and endAllEdits when its page leaves.
//
// UI thread only; the timers die with the view.
class UPageView : public UControllerView {
    U_DECLARE_CLASS(UPageView)
public:
    // Slide length and the wheel's wait.
    static constexpr int32_t slideMs = 500;
    static constexpr uint32_t wheelDelayMs = 100;

    // "PageAnimation" 1, "PointerEvents" 1.
    explicit UPageView(const UString& name = UString());
    // Kills the timers; the pages go with the children.
    ~UPageView() override;

    // Next or previous page by the wheel, or the content's scrolling with
    // "NotChangeByWheel".
    void scroll(int32_t delta) override;
    void onCreated() override;
    void relayout() override;
    // The window is the active one, the view shows, and "PageAnimation" is
    // not 0.
    bool isInActiveWindow() override;
    // While a slide runs it is painted in place of the pages.
    void paint(UPainter& painter) override;
    // No page takes the mouse while a slide runs.
    UShape* hitTest(const UPoint& point) override;

    virtual bool setPageIndicatorHidden(bool hidden);
    virtual bool getPageIndicatorHidden();
    virtual bool setPageAnimation(int32_t animation);
    virtual int32_t getPageAnimation();
    virtual bool setNotChangeByWheel(bool notChange);
    virtual bool getNotChangeByWheel();
    // Appends the page (hidden unless it is the first) as a child.
    virtual void addPage(UShape* page);
    // Deletes the page at the index at once; the current index is clamped on
    // its next read.
    virtual void removePage(int32_t index);
    virtual void removeAllPages();
    // False for the current index, one out of range, or a missing page.
    virtual bool setCurrentPage(int32_t index);
    // 0 without pages; otherwise the current index, lowered to the last page.
    virtual int32_t getCurrentIndex();
    virtual int32_t getPageCount();
    // Null out of range.
    virtual UShape* getPage(int32_t index);
    // The bound radio, then the dots, follow the current index.
    virtual void updatePageIndicator();

    // The current page over the client area, shown; null without one.
    UShape* layoutCurrentPage();
    // Binds the radio (not owned): its "itemclick" switches pages.
    void setPageRadio(URadio* radio);
    // Starts the repeating switch of the interval anew (none below 1 ms or
    // with fewer than two pages).
    void restartAutoSwitch();

    // The dots strip, null with fewer than two pages.
    UView* getIndicator() const { return m_indicator; }
    URadio* getPageRadio() const { return m_radio; }
    bool isSliding() const;
    const USlideTransition* getSlide() const { return m_slide.get(); }
    uint32_t getAutoSwitchTimer() const { return m_autoSwitchTimer; }
    bool hasPendingWheelSwitch() const { return m_pendingWheel != 0; }

    // The controller view of a page (see above), or null.
    static UControllerView* pageControllerView(UShape* page);

protected:
    // Subclasses set the interval before they call restartAutoSwitch.
    void setAutoSwitchInterval(int32_t intervalMs) { m_autoSwitchInterval = intervalMs; }
    int32_t getAutoSwitchInterval() const { return m_autoSwitchInterval; }

    std::vector<UShape*> m_pages;
    int32_t m_currentIndex = 0;

private:
    int onIndicatorClick(UShape* dot);
    int onRadioItemClick(UShape* radio);
    bool onAutoSwitchTick();
    // A one-shot wait, then the next or previous page while the view lives.
    void queueWheelSwitch(bool next);
    void onWheelNext();
    void onWheelPrevious();

    // A child of the view, owned through the child list.
    UView* m_indicator = nullptr;
    URadio* m_radio = nullptr;
    uint32_t m_autoSwitchTimer = 0;
    int32_t m_autoSwitchInterval = 0;
    uint32_t m_pendingWheel = 0;
    uptr<USlideTransition> m_slide;
};
