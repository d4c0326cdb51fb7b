/*
 * Paints a rectangle through one of two routes: plain rectangle calls while both radii are 0 or
 * less, or a rounded path kept between paints. paintBackground supplies the shape's own colours to
 * paintShape, which builds the path on demand, and onRectChanged drops it.
 */
#include "URectangle.h"

#include "UPainter.h"

U_IMPLEMENT_CLASS(URectangle, UShape)

namespace {

const UString rxName("RX");
const UString ryName("RY");

} // namespace

URectangle::URectangle(const UString& name)
    : UShape(name)
{
}

URectangle::~URectangle() = default;

bool URectangle::setRX(int32_t radius) { return setAttribute(rxName, UValue(radius)); }
int32_t URectangle::getRX() { return getAttribute(rxName).toInt(); }
bool URectangle::setRY(int32_t radius) { return setAttribute(ryName, UValue(radius)); }
int32_t URectangle::getRY() { return getAttribute(ryName).toInt(); }

void URectangle::paintBackground(UPainter& painter)
{
    paintShape(painter, static_cast<uint32_t>(getFill()), static_cast<uint32_t>(getStroke()));
}

void URectangle::paintShape(UPainter& painter, uint32_t fill, uint32_t stroke)
{
    const URect client = getClientRect();
    const int32_t rx = getRX();
    const int32_t ry = getRY();
    // One positive radius is enough to take the path route; the other is then passed on as it is,
    // even when 0.
    const bool rounded = rx > 0 || ry > 0;
    // Outside a window a layout rectangle arrives without onRectChanged: an
    // outline of other bounds is built again as well.
    if (m_outline && m_outlineRect != client)
        m_outline.reset();
    if (rounded && !m_outline) {
        m_outlineRect = client;
        // The outline spans the shape's width and height from the client
        // rectangle's corner.
        m_outline.emplace().addRoundedRect(client.left, client.top, getWidth(), getHeight(), rx, ry);
    }
    // A kept path is ignored once both radii are back at 0, so the corners turn square without the
    // path being dropped.
    const bool useOutline = rounded && m_outline;
    if (fill) {
        if (useOutline)
            painter.fillPath(*m_outline, fill);
        else
            painter.fillRect(client, fill);
    }
    if (stroke) {
        if (useOutline)
            painter.strokePath(*m_outline, stroke, getStrokeWidth());
        else
            painter.strokeRect(client, stroke, getStrokeWidth());
    }
}

void URectangle::onRectChanged()
{
    // This override replaces the base version, so it has to ask for the repaint itself.
    redraw(nullptr);
    m_outline.reset();
}
