/*
 * Places shapes one after another with a cursor that runs along the line and a right edge that
 * moves inwards as right-aligned items are taken off it. All placing goes through placeItem:
 * arrange resets the cursor and replays the children with their stored hints, while addItem and
 * addSpace continue from where the last item ended. placeItem writes the hints back to the shape,
 * which is what lets a later arrange repeat the same flow.
 */
#include "UFlowLayout.h"

#include "UGroup.h"
#include "USpace.h"

#include <algorithm>

U_IMPLEMENT_CLASS(UFlowLayout, ULayout)

namespace {

const UString newlineHint("newline");
const UString positionHint("position");

// Stores a hint, or removes it for 0, without touching an unchanged table (a
// change repaints the shape).
void writeHint(UShape* shape, const UString& name, int32_t value)
{
    const UValue current = shape->getOwnAttribute(name);
    if (value != 0) {
        // A hint of another kind is replaced by an int even if it would convert to the same
        // number.
        if (current.kind() != UValue::Int || current.toInt() != value)
            shape->setAttribute(name, UValue(value));
    } else if (current.kind() != UValue::Null) {
        shape->removeAttribute(name);
    }
}

} // namespace

UFlowLayout::UFlowLayout(const UString& name)
    : ULayout(name)
{
}

UFlowLayout::~UFlowLayout() = default;

void UFlowLayout::reset()
{
    m_x = unset;
    m_y = unset;
    m_right = unset;
    m_rightTop = unset;
    m_lineHeight = 0;
    m_lineCount = 0;
}

void UFlowLayout::arrange()
{
    reset();
    if (!m_owner)
        return;
    for (int32_t i = 0; i < m_owner->getChildCount(); ++i) {
        UShape* child = m_owner->getChild(i);
        placeItem(child, child->getAttribute(newlineHint).toInt(), child->getAttribute(positionHint).toInt());
    }
}

void UFlowLayout::addItem(UShape* shape)
{
    placeItem(shape, 0, 0);
}

void UFlowLayout::addSpace(int32_t width)
{
    auto* space = new USpace;
    space->setWidth(width);
    addItem(space);
    // Without an owner nothing adopted the spacer.
    if (!space->getParent())
        delete space;
}

void UFlowLayout::breakLine(int32_t contentLeft)
{
    ++m_lineCount;
    // An item 20 high at y 0 with a line space of 5 puts the next line at 25. m_right is not
    // touched; the callers break only when it is, or is about to be, the full content edge again.
    m_y += m_lineHeight + getLineSpace();
    m_x = contentLeft;
    m_lineHeight = 0;
}

void UFlowLayout::placeItem(UShape* shape, int32_t newline, int32_t position)
{
    if (!shape || !m_owner)
        return;
    // Such shapes neither move the cursor nor get hints written.
    if (shape->isHidden() || shape->getPosition() != 0) {
        ULayout::addItem(shape);
        return;
    }
    const URect content = getContentRect();
    if (m_x == unset) {
        m_x = content.left;
        m_y = content.top;
    }
    // An item that starts a new line is measured against the full width, not against what
    // right-aligned items left over on the old one.
    if (m_right == unset || newline == 1)
        m_right = content.right;
    m_rightTop = m_y;

    int32_t avail = std::max(0, m_right - m_x);
    const int32_t itemHeight = getItemHeight();
    const int32_t itemWidth = getItemWidth();
    int32_t h = 0;
    int32_t w = 0;
    // The width limit comes first: a text's natural size depends on it.
    const auto measure = [&] {
        // avail is captured by reference, so a second call after a line break measures with the
        // new width.
        shape->setMaxWidth(avail);
        h = itemHeight > 0 ? itemHeight : shape->getHeight();
        w = itemWidth > 0 ? itemWidth : shape->getWidth();
    };
    measure();

    URect rect;
    // With content from 0 to 200 and a right-aligned item of 60 plus a space of 5, m_right is 135;
    // an item 150 wide at x 0 then gets 0 to 135 instead of wrapping.
    if (avail < w && m_right != content.right) {
        // Right-aligned items took part of this line: squeezed into the gap.
        rect = URect(m_x, m_y, m_x + avail, m_y + h);
    } else if (position == 2) {
        int32_t fallbackWidth = avail;
        // Only a newline of 1 breaks the line for a right-aligned item; 0 does not wrap it.
        if (newline == 1) {
            breakLine(content.left);
            m_right = content.right;
            m_rightTop = m_y;
            fallbackWidth = std::max(0, content.right - content.left);
        }
        const int32_t width = w != 0 ? w : fallbackWidth;
        const int32_t height = h != 0 ? h : content.bottom - m_y;
        m_lineHeight = std::max(m_lineHeight, height);
        rect = URect(m_right - width, m_rightTop, m_right, m_rightTop + height);
        m_right -= getItemSpace() + width;
    } else if (position == 1) {
        if (newline == 1 || (newline == 0 && avail < w)) {
            breakLine(content.left);
            avail = std::max(0, m_right - content.left);
        }
        const int32_t remaining = content.bottom - m_y;
        int32_t width = avail;
        if (w != 0 && w <= avail) {
            // With 100 free and an item 40 wide the cursor moves by 30; the next item follows to
            // the right of the centred one.
            m_x += (avail - w) / 2;
            width = w;
        }
        const int32_t height = h != 0 && remaining >= h ? h : remaining;
        m_lineHeight = std::max(m_lineHeight, height);
        rect = URect(m_x, m_y, m_x + width, m_y + height);
        m_x += getItemSpace() + width;
    } else {
        if (newline == 1 || (newline == 0 && avail < w)) {
            breakLine(content.left);
            avail = std::max(0, m_right - content.left);
            // The new line may give the item another size (a text wraps at
            // the new width).
            measure();
        }
        const int32_t remaining = content.bottom - m_y;
        // An item without a width takes the rest of the line, and one still too wide is cut to it.
        // In the same way, an item without a height, or too tall, ends at the content's bottom.
        const int32_t width = w == 0 || avail < w ? avail : w;
        const int32_t height = h != 0 && remaining >= h ? h : remaining;
        m_lineHeight = std::max(m_lineHeight, height);
        rect = URect(m_x, m_y, m_x + width, m_y + height);
        m_x += getItemSpace() + width;
    }

    shape->setLayoutRect(rect);
    writeHint(shape, newlineHint, newline);
    writeHint(shape, positionHint, position);
    if (!shape->getParent())
        m_owner->addChild(shape, nullptr);
    shape->setLayoutLine(m_lineCount);
}
