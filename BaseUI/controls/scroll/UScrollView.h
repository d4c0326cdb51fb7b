#pragma once

#include "UView.h"

// A fixed viewport over one content view that scrolls vertically. The scroll
// view sizes the content to the viewport's width and to the height its
// children need, keeps a strip of 15 px free at its right for the bar while
// the content is taller than the viewport, paints a slim rounded thumb in that
// strip, and scrolls by the wheel, by dragging the thumb and by clicks beside
// the thumb.
//
// The content view is an ordinary child (owned through the child list). The
// bar strip lies outside the content, so the mouse events that reach the
// scroll view itself are those of the strip; wheel turns over the content
// reach it because the content passes them to its parent.
//
// Nothing scrolls while the content fits: the wheel, the bar and the thumb do
// nothing then, and a relayout that finds the content fitting scrolls back to
// the top.
//
// It reports the class record of UView and has no record of its own.
class UScrollView : public UView {
public:
    // "VerticalScrollBar" 2; no content view yet.
    UScrollView();
    ~UScrollView() override;

    // Negative positions become 0, positions past a maximum above 0 that
    // maximum; otherwise (nothing to scroll yet) the position is kept as it is.
    bool setVScrollPos(int32_t pos) override;
    // The view and its content, then the thumb while the content overflows.
    void paint(UPainter& painter) override;
    // The wheel scrolls only while there is something to scroll, and then
    // never goes on to an outer scrollable shape.
    void scroll(int32_t delta) override;
    // Reserves the bar strip, lays the content out at the viewport's width
    // and makes its height the scroll extent; gives the strip back and
    // scrolls to the top when the content fits.
    void relayout() override;

    // Replaces the content (the old one is deleted) and takes the strip's
    // mouse events.
    void setContentView(UView* view);
    UView* getContentView() const { return m_content; }
    // Content height less the viewport's height; 0 when the content fits.
    int32_t getMaxScroll();
    // Where the thumb was last painted (parent's coordinates); empty while the
    // content fits.
    const URect& getThumbRect() const { return m_thumb; }

    // Not 0, with no horizontal bar: the content's height follows its
    // children.
    virtual bool setVerticalScrollBar(int32_t mode);
    virtual int32_t getVerticalScrollBar();
    // Not 0: the content's size is left to its owner; no horizontal bar is
    // drawn.
    virtual bool setHorizontalScrollBar(int32_t mode);
    virtual int32_t getHorizontalScrollBar();
    // When the content fits, stretch it to the viewport's width and a height
    // of 51200.
    virtual bool setAutoFitSize(bool autoFit);
    virtual bool getAutoFitSize();
    // The room left below the lowest child, 60 unless set: a page that a
    // docked box may lie over keeps room for it.
    void setBottomSpace(int32_t space) { m_bottomSpace = space; }
    int32_t getBottomSpace() const { return m_bottomSpace; }

protected:
    // The height the content is laid out in before its children's extent is
    // taken; children below it would be squeezed into its bottom edge.
    virtual int32_t contentLayoutHeight();

private:
    // Handlers of the strip's mouse events (point in window coordinates).
    int onBarClick(const UPoint& point);
    int onThumbDragStart(const UPoint& point);
    int onThumbDragging(const UPoint& point);
    int onThumbDragEnd();
    bool isDragging() const { return m_dragStart.x != 0 || m_dragStart.y != 0; }
    // Lays the content out at the width and answers the height it needs.
    int32_t fitContentHeight(int32_t width);

    UView* m_content = nullptr;    // a child, owned through the child list
    URect m_thumb;
    UPoint m_dragStart;    // (0, 0) while no drag is under way
    int32_t m_dragStartPos = 0;
    // "PaddingRight" as it was before the first layout; -1 until then.
    int32_t m_savedPaddingRight = -1;
    int32_t m_bottomSpace = 60;
};
