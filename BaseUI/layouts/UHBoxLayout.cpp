/*
 * Lays out all visible children of the owner in one row, in two passes. The first settles each
 * child's width and leaves it on the child as its usable width; the second reads that back while
 * moving along the row and sets the layout rectangles. Both arrange and addItem run the whole of
 * it, so the result depends on the current children and not on earlier calls.
 */
#include "UHBoxLayout.h"

#include "UGroup.h"
#include "USpace.h"

#include <cmath>
#include <cstdlib>
#include <vector>

U_IMPLEMENT_CLASS(UHBoxLayout, ULayout)

namespace {

const UString positionHint("position");

constexpr int32_t alignTop = 16;
constexpr int32_t alignBottom = 32;
constexpr int32_t alignCentre = 64;

} // namespace

UHBoxLayout::UHBoxLayout(const UString& name)
    : ULayout(name)
{
}

UHBoxLayout::~UHBoxLayout() = default;

void UHBoxLayout::arrange()
{
    reset();
    layoutRow();
}

void UHBoxLayout::addItem(UShape* shape)
{
    if (!shape || !m_owner)
        return;
    // The shape has to be among the owner's children before layoutRow, which walks that list.
    ULayout::addItem(shape);
    // Overwrites a hint the shape already had; another alignment has to be set after adding and
    // takes effect at the next layout.
    shape->setAttribute(positionHint, UValue(alignCentre));
    if (!shape->isHidden())
        layoutRow();
}

void UHBoxLayout::layoutRow()
{
    if (!m_owner)
        return;
    const int32_t marginLeft = getMarginLeft();
    const int32_t marginRight = getMarginRight();
    const int32_t marginTop = getMarginTop();
    const int32_t marginBottom = getMarginBottom();
    const int32_t itemSpace = getItemSpace();
    const int32_t count = m_owner->getChildCount();

    // Widths. The margins come off once more than getContentRect took them.
    const URect inner = getContentRect().inflatedBy(-1, -1);
    int32_t free = std::abs(inner.right - inner.left) - marginLeft - marginRight;
    std::vector<UShape*> stretching;
    for (int32_t i = 0; i < count; ++i) {
        UShape* child = m_owner->getChild(i);
        if (child->isHidden())
            continue;
        const int32_t width = child->getWidth();
        const int32_t minWidth = child->getMinWidth();
        const int32_t maxWidth = child->getMaxWidth();
        int32_t usable;
        if (width >= 1) {
            // A maximum below 1 means no maximum. The child starts from its minimum, or from a
            // default without one, and grows later.
            usable = width;
        } else if (maxWidth < 1 || minWidth < maxWidth) {
            if (minWidth >= 1)
                usable = minWidth;
            else
                usable = child->getClass() == USpace::staticClass() ? 0 : 10;
            stretching.push_back(child);
        } else {
            // A minimum that is not below the maximum leaves no range to stretch in, so the child
            // stays at the minimum.
            usable = minWidth;
        }
        free -= usable;
        if (i > 0)
            free -= itemSpace;
        child->setUsableWidth(usable);
    }
    // The stretching children share what is left; one that reaches its
    // maximum leaves the share to the others. The remainder of the division
    // stays unused.
    while (free > 0 && !stretching.empty()) {
        const int32_t share = free / static_cast<int32_t>(stretching.size());
        bool capped = false;
        for (auto it = stretching.begin(); it != stretching.end();) {
            UShape* child = *it;
            const int32_t maxWidth = child->getMaxWidth();
            const int32_t usable = child->getUsableWidth();
            if (maxWidth >= 1 && usable + share > maxWidth) {
                child->setUsableWidth(maxWidth);
                // Can add to the free width: a child that started at 10 with a maximum of 5 gives
                // 5 back.
                free -= maxWidth - usable;
                it = stretching.erase(it);
                capped = true;
            } else {
                ++it;
            }
        }
        if (!capped) {
            for (UShape* child : stretching)
                child->setUsableWidth(child->getUsableWidth() + share);
            break;
        }
    }

    // Positions.
    const URect content = getContentRect();
    const int32_t availHeight = std::abs(content.bottom - content.top) - marginTop - marginBottom;
    const bool leftToRight = m_direction != RightToLeft;
    int32_t x = leftToRight ? content.left + marginLeft : content.right - marginRight;
    for (int32_t n = 0; n < count; ++n) {
        // From the right, the last child is placed first, so the children keep their left-to-right
        // order and the row is packed against the right edge.
        UShape* child = m_owner->getChild(leftToRight ? n : count - 1 - n);
        if (child->isHidden())
            continue;
        const int32_t h = child->getHeight();
        // A child without a height fills the row between the margins.
        const int32_t itemHeight = h != 0 ? h : availHeight;
        const int32_t usable = child->getUsableWidth();
        if (!leftToRight)
            x -= usable;
        const UValue hint = child->getAttribute(positionHint);
        const int32_t align = hint.kind() == UValue::Null ? alignCentre : hint.toInt();
        int32_t top;
        if (align == alignTop)
            top = content.top + marginTop;
        else if (align == alignBottom)
            top = content.bottom - marginBottom - itemHeight;
        else if (availHeight < itemHeight)
            top = content.top + marginTop;
        else
            top = static_cast<int32_t>(std::ceil((content.top + marginTop) + (availHeight - itemHeight) * 0.5));
        child->setLayoutRect(URect(x, top, x + usable, top + itemHeight));
        if (leftToRight)
            x += usable + itemSpace + 1;
        else
            x -= itemSpace + 1;
    }
}
