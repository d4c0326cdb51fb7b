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
    const URect client = getClientRect();
    const int32_t rx = getRX();
    const int32_t ry = getRY();
    const bool rounded = rx > 0 || ry > 0;
    // Outside a window a layout rectangle arrives without onRectChanged: an
    // outline of other bounds is built again as well.
    if (m_outline && m_outlineRect != client)
        m_outline.reset();
    if (rounded && !m_outline) {
        m_outlineRect = client;
        // The outline spans the shape's width and height from the client
        // rectangle's corner; the last side is left open.
        const double x = client.left;
        const double y = client.top;
        const double w = getWidth();
        const double h = getHeight();
        UPath& path = m_outline.emplace();
        path.addArc(x, y, 2 * rx, 2 * ry, 180, 90);
        path.addLine(x + rx, y, x + w - rx, y);
        path.addArc(x + w - 2 * rx, y, 2 * rx, 2 * ry, 270, 90);
        path.addLine(x + w, y + ry, x + w, y + h - ry);
        path.addArc(x + w - 2 * rx, y + h - 2 * ry, 2 * rx, 2 * ry, 0, 90);
        path.addLine(x + w - rx, y + h, x + rx, y + h);
        path.addArc(x, y + h - 2 * ry, 2 * rx, 2 * ry, 90, 90);
        path.addLine(x, y + ry, x, y + h - ry);
    }
    const bool useOutline = rounded && m_outline;
    if (const int32_t fill = getFill()) {
        if (useOutline)
            painter.fillPath(*m_outline, static_cast<uint32_t>(fill));
        else
            painter.fillRect(client, static_cast<uint32_t>(fill));
    }
    if (const int32_t stroke = getStroke()) {
        if (useOutline)
            painter.strokePath(*m_outline, static_cast<uint32_t>(stroke), getStrokeWidth());
        else
            painter.strokeRect(client, static_cast<uint32_t>(stroke), getStrokeWidth());
    }
}

void URectangle::onRectChanged()
{
    redraw(nullptr);
    m_outline.reset();
}
