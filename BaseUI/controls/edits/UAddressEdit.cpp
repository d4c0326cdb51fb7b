/*
 * Shares the width of one box between small shapes at both ends and an editable text in the
 * middle. layoutContent runs when a part is added or the bounds change; it places the parts in the
 * edit's own coordinates and leaves the rest as the text area, in the parent's coordinates.
 * Painting, hit testing and beginEdit work from those results, so a change to the layout reaches
 * all three.
 */
#include "UAddressEdit.h"

#include "UAddressHistory.h"
#include "UGroup.h"
#include "ULocalization.h"
#include "UPainter.h"
#include "UWnd.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

const UString marginLeftName("MarginLeft");
const UString marginRightName("MarginRight");

constexpr uint32_t grey = 0xFF808080u;
constexpr uint32_t black = 0xFF000000u;
constexpr int32_t controlInset = 4;


} // namespace

UAddressEdit::UAddressEdit(const UString& text, const UString& styleName)
    : UEdit(text, styleName)
{
}

UAddressEdit::~UAddressEdit()
{
    // The parts carry no window handle: their window learns of them here.
    if (UWnd* wnd = getWindow()) {
        for (UShape* part : m_leftParts)
            wnd->onShapeRemoved(part);
        for (UShape* part : m_rightParts)
            wnd->onShapeRemoved(part);
    }
}

bool UAddressEdit::setMarginLeft(int32_t margin) { return setAttribute(marginLeftName, UValue(margin)); }
int32_t UAddressEdit::getMarginLeft() { return getAttribute(marginLeftName).toInt(); }
bool UAddressEdit::setMarginRight(int32_t margin) { return setAttribute(marginRightName, UValue(margin)); }
int32_t UAddressEdit::getMarginRight() { return getAttribute(marginRightName).toInt(); }

void UAddressEdit::setLayoutRect(const URect& rect)
{
    // Passes over UEdit's version, which would move an open control to controlRect and so across
    // the parts; layoutContent moves it over the text area instead.
    UShape::setLayoutRect(rect);
}

void UAddressEdit::addLeftPart(UShape* part)
{
    if (!part || std::find(m_leftParts.begin(), m_leftParts.end(), part) != m_leftParts.end())
        return;
    m_leftParts.push_back(part);
    layoutContent();
}

void UAddressEdit::addRightPart(UShape* part)
{
    if (!part || std::find(m_rightParts.begin(), m_rightParts.end(), part) != m_rightParts.end())
        return;
    m_rightParts.push_back(part);
    layoutContent();
}

void UAddressEdit::onRectChanged()
{
    layoutContent();
    redraw(nullptr);
}

void UAddressEdit::placePart(UShape* part, int32_t& x, bool movingLeft, int32_t height, int32_t& avail)
{
    if (part->isHidden())
        return;
    // A part without a height, or taller than the edit, gets the edit's height less 2. In an edit
    // 30 high a part of 16 lies from 7 to 23, and one of 40 is cut to 28 and lies from 1 to 29.
    int32_t a = part->getHeight();
    if (a <= 0 || a > height)
        a = height - 2;
    const int32_t width = part->getWidth();
    // Moving left, x is the free right edge and steps back before the part is placed; moving
    // right, it steps past the part afterwards. Either way 1 px stays between neighbours.
    if (movingLeft)
        x -= width + 1;
    const auto top = static_cast<int32_t>(std::ceil((height - a) * 0.5));
    const URect rect(x, top, x + width, top + a);
    part->setLayoutRect(rect);
    if (!movingLeft)
        x += (rect.right - rect.left) + 1;
    avail -= width;
}

void UAddressEdit::layoutContent()
{
    const URect r = getRect();
    const int32_t width = std::abs(r.right - r.left);
    const int32_t height = getHeight();
    const int32_t marginLeft = getMarginLeft();
    int32_t avail = width - marginLeft - getMarginRight();
    int32_t x = marginLeft;
    for (UShape* part : m_leftParts)
        placePart(part, x, false, height, avail);
    // With a left margin of 5 and one part 20 wide, x goes from 5 to 26, and the text starts 31 px
    // from the edit's left edge.
    const int32_t afterLeft = x;
    // The right parts are placed from the edge inwards in reverse, so that they read in list order
    // from left to right. The right margin narrows only the text area.
    x = width;
    for (auto it = m_rightParts.rbegin(); it != m_rightParts.rend(); ++it)
        placePart(*it, x, true, height, avail);
    // The left margin counts twice: before the first part and again between
    // the parts and the text.
    m_textArea.left = r.left + marginLeft + afterLeft;
    m_textArea.right = m_textArea.left + avail;
    m_textArea.top = r.top;
    m_textArea.bottom = r.bottom;
    if (UEditControl* control = getControl()) {
        URect place = toWindowRect(m_textArea);
        place = URect(place.left + controlInset, place.top + controlInset, place.right - controlInset,
                      place.bottom - controlInset);
        control->move(place);
        control->focus();
    }
}

UShape* UAddressEdit::hitTest(const UPoint& point)
{
    const URect area = toWindowRect(getPointerEvents() == PointerBounds ? getRect() : UEdit::getClientRect());
    if (point.x < area.left || point.x > area.right || point.y < area.top || point.y > area.bottom)
        return nullptr;
    // The parts lie in coordinates of the edit, so the point is made relative to its origin before
    // they are asked.
    const UPoint origin = getWindowOrigin();
    const UPoint inside {point.x - origin.x, point.y - origin.y};
    for (const std::vector<UShape*>* parts : {&m_leftParts, &m_rightParts}) {
        for (UShape* part : *parts) {
            if (UShape* hit = part->hitTest(inside))
                return hit;
        }
    }
    return this;
}

bool UAddressEdit::beginEdit(const URect&)
{
    URect area = m_textArea;
    if (UGroup* parent = getParent()) {
        const UPoint origin = parent->getWindowOrigin();
        area = area.offsetBy(origin.x, origin.y);
    }
    // This rectangle counts only when the control is opened: UEdit just focuses one that is
    // already open, and layoutContent is what moves it.
    UEdit::beginEdit(URect(area.left + 4, area.top + 2, area.right - 10, area.bottom - 5));
    // The platform's completion over the user's own address history.
    if (UEditControl* control = getControl(); control && !m_historyFolder.isEmpty())
        control->setCompletions(UAddressHistory(m_historyFolder).load());
    return true;
}

bool UAddressEdit::endEdit(bool cancel)
{
    // Before the edit ends: its "endEdit" handlers may delete it.
    if (!cancel && !m_historyFolder.isEmpty()) {
        if (UEditControl* control = getControl())
            UAddressHistory(m_historyFolder).add(control->getText(5119));
    }
    return UEdit::endEdit(cancel);
}

void UAddressEdit::paint(UPainter& painter)
{
    // The plain shape's paint, so that the text is drawn once, by paintTextArea and inside the
    // text area only.
    UShape::paint(painter);
    paintTextArea(painter);
    const UPoint origin = getWindowOrigin();
    painter.save();
    painter.setTranslation(origin.x, origin.y);
    for (UShape* part : m_leftParts)
        part->paint(painter);
    for (UShape* part : m_rightParts)
        part->paint(painter);
    painter.restore();
}

void UAddressEdit::paintTextArea(UPainter& painter)
{
    const UFont* font = getFont();
    if (!font)
        return;
    const URectF area = URectF::fromRect(m_textArea);
    const UString text = ULocalization::tr(getText());
    if (!text.isEmpty() && !isEditing()) {
        UTextFormat format = setupStringFormat();
        format.ellipsis = true;
        format.wordEllipsis = true;
        // A colour of 0 counts as not set, so a fully transparent black cannot be asked for this
        // way.
        uint32_t color = static_cast<uint32_t>(getTextColor());
        if (color == 0)
            color = isDisabled() ? grey : black;
        UString shown = text;
        if (getPasswordMode()) {
            shown = UString();
            for (int i = 0; i < text.length(); ++i)
                shown.append("*");
        }
        painter.drawText(shown, *font, color, area, format);
        return;
    }
    // While editing neither text nor placeholder is painted, as the control lies over the area.
    if (getText().isEmpty() && !isEditing()) {
        const UString placeholder = ULocalization::tr(getPlaceholder());
        if (placeholder.isEmpty())
            return;
        UTextFormat format;
        format.lineAlignment = UTextFormat::Center;
        painter.drawText(placeholder, *font, grey, area, format);
    }
}
