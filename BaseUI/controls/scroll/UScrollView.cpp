/*
 * The view scrolls one content view vertically and draws its own thumb instead of using a separate
 * bar shape. relayout measures the content and stores its size; getMaxScroll derives the scroll
 * range from that size, and the limits, the wheel, the painting and the mouse handlers all ask it.
 * paint also records the thumb's rectangle in m_thumb, which the click and drag handlers test
 * against, so they react to the thumb as last painted. Handlers change only the scroll position,
 * and the thumb follows at the next paint.
 */
#include "UScrollView.h"

#include "UPainter.h"
#include "UPath.h"
#include "URectangle.h"

#include <algorithm>
#include <cstdlib>

namespace {

const UString verticalScrollBarName("VerticalScrollBar");
const UString horizontalScrollBarName("HorizontalScrollBar");
const UString autoFitSizeName("AutoFitSize");

// The strip kept free for the bar, and the height the content is given while
// it lays its children out.
constexpr int32_t barWidth = 15;
constexpr int32_t layoutHeight = 51200;
constexpr uint32_t thumbColor = 0xFFD3D3D3u;
constexpr double thumbRadius = 4;

const UPoint* pointOf(void* data)
{
    return static_cast<const UPoint*>(data);
}

} // namespace

UScrollView::UScrollView()
    : UView(UString())
{
    setVerticalScrollBar(2);
}

UScrollView::~UScrollView() = default;

bool UScrollView::setVerticalScrollBar(int32_t mode) { return setAttribute(verticalScrollBarName, UValue(mode)); }
int32_t UScrollView::getVerticalScrollBar() { return getAttribute(verticalScrollBarName).toInt(); }
bool UScrollView::setHorizontalScrollBar(int32_t mode) { return setAttribute(horizontalScrollBarName, UValue(mode)); }
int32_t UScrollView::getHorizontalScrollBar() { return getAttribute(horizontalScrollBarName).toInt(); }
bool UScrollView::setAutoFitSize(bool autoFit) { return setAttribute(autoFitSizeName, UValue(autoFit)); }
bool UScrollView::getAutoFitSize() { return getAttribute(autoFitSizeName).toBool(); }

void UScrollView::setContentView(UView* view)
{
    m_content = view;
    if (view) {
        // The view is detached before the children are cleared, so setting the same content again
        // keeps it alive to be added back below.
        view->setPointerEvents(PointerSelf);
        // Set again, the view must not go with the old children.
        if (view->getParent() == this)
            removeChild(view);
    }
    removeAllChildren(false);
    // The old content went with the children; a fresh one has nothing left
    // of an earlier thumb or drag.
    m_thumb = URect();
    m_dragStart = UPoint();
    if (view)
        addChild(view);
    setScrollable(true);
    setPointerEvents(PointerBounds);
    addEventHandler("click", [this](UShape*, void* data) { return data ? onBarClick(*pointOf(data)) : 1; });
    addEventHandler("dragstart",
                    [this](UShape*, void* data) { return data ? onThumbDragStart(*pointOf(data)) : 1; });
    addEventHandler("dragging", [this](UShape*, void* data) { return data ? onThumbDragging(*pointOf(data)) : 1; });
    addEventHandler("dragend", [this](UShape*, void*) { return onThumbDragEnd(); });
}

int32_t UScrollView::getMaxScroll()
{
    if (!m_content)
        return 0;
    // Content 1200 high in a viewport of 300 can scroll by 900; content that fits gives 0, which
    // the other methods read as nothing to scroll.
    const int32_t overflow = getContentSize().height - std::abs(getClientRect().height());
    return overflow < 1 ? 0 : overflow;
}

bool UScrollView::setVScrollPos(int32_t pos)
{
    if (pos < 0) {
        pos = 0;
    } else {
        const int32_t max = getMaxScroll();
        if (max > 0 && pos > max)
            pos = max;
    }
    return UView::setVScrollPos(pos);
}

void UScrollView::scroll(int32_t delta)
{
    // The wheel is ignored while the content fits, so it can't pull fitting content away from the
    // top.
    if (getMaxScroll() > 0)
        UView::scroll(delta);
}

int32_t UScrollView::fitContentHeight(int32_t width)
{
    // A tall viewport first, so that the content lays its children out at the
    // width without squeezing them; its own background follows its size and
    // is no content, nor are hidden children (a layout leaves them where they
    // were).
    m_content->setBounds(URect(0, 0, width, std::max(layoutHeight, contentLayoutHeight())));
    const URectangle* background = m_content->getBackgroundRect();
    // Starting from 0 means that content without a visible child measures just m_bottomSpace.
    int32_t bottom = 0;
    for (int32_t i = 0; i < m_content->getChildCount(); ++i) {
        UShape* child = m_content->getChild(i);
        if (child == background || child->isHidden())
            continue;
        bottom = std::max(bottom, child->getRect().bottom);
    }
    return bottom + m_bottomSpace;
}

int32_t UScrollView::contentLayoutHeight()
{
    return layoutHeight;
}

void UScrollView::relayout()
{
    // -1 means not saved yet. The padding is saved only once because this method changes it: read
    // again on a later pass, it could already include the strip and grow by 15 each time. A
    // padding of 8 thus gives 23 on every pass.
    if (m_savedPaddingRight == -1)
        m_savedPaddingRight = getPaddingRight();
    setPaddingRight(m_savedPaddingRight + barWidth);
    UView::relayout();

    const URect client = getClientRect();
    const int32_t width = std::abs(client.width());
    const int32_t height = std::abs(client.height());
    if (m_content) {
        const int32_t children = m_content->getChildCount();
        // The background rectangle is a child too, so content holding nothing else still counts as
        // empty and simply fills the viewport, which leaves no overflow.
        const bool empty =
            children == 0 || (children == 1 && m_content->getChild(0) == m_content->getBackgroundRect());
        if (empty) {
            m_content->setBounds(URect(0, 0, width, height));
            setContentSize(width, height);
        } else if (getVerticalScrollBar() != 0 && getHorizontalScrollBar() == 0 && width != 0) {
            const int32_t contentHeight = fitContentHeight(width);
            m_content->setBounds(URect(0, 0, width, contentHeight));
            setContentSize(width, contentHeight);
        }
        if (getContentSize().height > height) {
            // The strip stays. Content that shrank below the position would
            // show nothing but its end: the position follows it.
            const int32_t max = getMaxScroll();
            if (getVScrollPos() > max)
                setVScrollPos(max);
            return;
        }
    }
    // Everything fits, so the strip is given back and the position returns to the top. With
    // "AutoFitSize" the content is then widened to the client width, while the content size used
    // for scrolling stays as measured.
    setPaddingRight(m_savedPaddingRight);
    if (m_content && getAutoFitSize())
        m_content->setBounds(URect(0, 0, std::abs(getClientRect().width()), layoutHeight));
    setVScrollPos(0);
}

void UScrollView::paint(UPainter& painter)
{
    UView::paint(painter);
    const int32_t max = getMaxScroll();
    if (max <= 0 || isHidden()) {
        // An empty thumb makes the click and drag start handlers return early, so a place where
        // the bar used to be doesn't react.
        m_thumb = URect();
        return;
    }
    const URect r = getRect();
    const double contentHeight = getContentSize().height;
    // Pulled past either end by the wheel, the thumb stays at that end.
    const int32_t pos = std::clamp(getVScrollPos(), 0, max);
    const int32_t track = std::abs(r.bottom - r.top);
    // The thumb takes the same share of the track as the visible part takes of the content. With
    // content 1200, viewport and track 300 and max 900, length is 0.25 * 300 = 75. At position 450
    // the top is 2 + 112 = 114 below the view's top, and the drawn thumb is 71 high, as 4 pixels
    // go to the gaps at the ends.
    const auto length = static_cast<int32_t>((1 - max / contentHeight) * track);
    const int32_t top = r.top + 2 + static_cast<int32_t>(static_cast<double>(track - length) * pos / max);
    m_thumb = URect(r.right - 10, top, r.right - 2, top + length - 4);
    UPath path;
    path.addRoundedRect(m_thumb.left, m_thumb.top, m_thumb.width(), m_thumb.height(), thumbRadius, thumbRadius);
    painter.fillPath(path, thumbColor);
}

int UScrollView::onThumbDragStart(const UPoint& point)
{
    if (m_thumb.isNull() || getMaxScroll() <= 0)
        return 1;
    // The thumb is stored in the view's own coordinates while the mouse point is in window
    // coordinates, so it's converted before the test.
    const URect thumb = toWindowRect(m_thumb);
    if (point.x >= thumb.left && point.x <= thumb.right && point.y >= thumb.top && point.y <= thumb.bottom) {
        m_dragStart = point;
        m_dragStartPos = getVScrollPos();
    }
    return 1;
}

int UScrollView::onThumbDragging(const UPoint& point)
{
    if (!isDragging() || point.y == m_dragStart.y)
        return 1;
    const int32_t max = getMaxScroll();
    // The thumb's free travel; none (the thumb fills the track) moves nothing.
    const int32_t travel = std::abs(getClientRect().height()) - m_thumb.height();
    if (max <= 0 || travel <= 0)
        return 1;
    const int32_t moved = point.y - m_dragStart.y;
    // Measured from where the drag began, not from the last event, so rounding doesn't add up.
    // With travel 229 and max 900, moving 50 pixels gives 196; from a start of 450 the position
    // becomes 646.
    const int32_t pos = static_cast<int32_t>(static_cast<double>(moved) / travel * max) + m_dragStartPos;
    setVScrollPos(std::clamp(pos, 0, max));
    return 1;
}

int UScrollView::onThumbDragEnd()
{
    m_dragStart = UPoint();
    return 1;
}

int UScrollView::onBarClick(const UPoint& point)
{
    const int32_t max = getMaxScroll();
    if (max <= 0 || m_thumb.isNull())
        return 1;
    const URect thumb = toWindowRect(m_thumb);
    // Clicks outside the thumb's column belong to the content and are left alone, as are clicks on
    // the thumb itself further down.
    if (point.x < thumb.left || point.x > thumb.right)
        return 1;
    int32_t distance;
    // The distance runs from the click to the nearer edge of the thumb and is negative above it,
    // so the thumb moves just far enough to reach the click, not by a whole page.
    if (point.y > 0 && point.y < thumb.top)
        distance = point.y - thumb.top;
    else if (point.y > thumb.bottom)
        distance = point.y - thumb.bottom;
    else
        return 1;
    const int32_t viewport = std::abs(getClientRect().height());
    const double contentHeight = getContentSize().height;
    const auto length = static_cast<int32_t>((1 - max / contentHeight) * viewport);
    const int32_t travel = viewport - length;
    if (travel <= 0)
        return 1;
    // With viewport 300, length 75 and max 900, a click 45 below the thumb scrolls by 45 / 225 *
    // 900 = 180. setVScrollPos limits the sum to the range from 0 to max.
    setVScrollPos(static_cast<int32_t>(static_cast<double>(distance) / travel * max) + getVScrollPos());
    return 1;
}
