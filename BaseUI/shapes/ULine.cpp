/*
 * Strokes one straight line across the middle of the client rectangle, over the background and
 * frame that UShape::paint draws first; colour and dash style come through the shape's int cache.
 */
#include "ULine.h"

#include "UPainter.h"
#include "UShapeNames.h"

#include <cstdlib>

U_IMPLEMENT_CLASS(ULine, UShape)

ULine::ULine(const UString& styleName)
    : UShape(styleName)
{
}

bool ULine::setLineColor(int32_t argb) { return setAttribute(UShapeNames::LineColor, UValue(argb)); }
int32_t ULine::getLineColor() { return cachedInt(CacheLineColor, UShapeNames::LineColor); }
bool ULine::setDashStyle(int32_t style) { return setAttribute(UShapeNames::DashStyle, UValue(style)); }
int32_t ULine::getDashStyle() { return cachedInt(CacheDashStyle, UShapeNames::DashStyle); }

void ULine::paint(UPainter& painter)
{
    UShape::paint(painter);
    const int32_t color = getLineColor();
    if (color == 0)
        return;
    const int32_t dash = getDashStyle();
    const URect r = getClientRect();
    const int32_t w = std::abs(r.right - r.left);
    const int32_t h = std::abs(r.bottom - r.top);
    // A square counts as horizontal, because only w < h turns the line upright. A client rectangle
    // from (0, 0) to (4, 20) gives w 4 and h 20, so the line runs at x = 2.
    if (w < h) {
        const int32_t x = r.left + w / 2;
        painter.drawLine(x, r.top, x, r.bottom, static_cast<uint32_t>(color), getStrokeWidth(), dash > 0 ? dash : 0);
    } else {
        const int32_t y = r.top + h / 2;
        painter.drawLine(r.left, y, r.right, y, static_cast<uint32_t>(color), getStrokeWidth(), dash > 0 ? dash : 0);
    }
}
