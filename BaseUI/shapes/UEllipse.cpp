/*
 * Paints an ellipse in the client rectangle, the fill first and the outline over it.
 */
#include "UEllipse.h"

#include "UPainter.h"

#include <cstdlib>

U_IMPLEMENT_CLASS(UEllipse, UShape)

UEllipse::UEllipse(const UString& styleName)
    : UShape(styleName)
{
}

void UEllipse::paintBackground(UPainter& painter)
{
    const URect r = getClientRect();
    const URectF box(r.left, r.top, std::abs(r.right - r.left), std::abs(r.bottom - r.top));
    // A colour of 0 means no fill, and likewise no outline below.
    if (const int32_t fill = getFill())
        painter.fillEllipse(box, static_cast<uint32_t>(fill));
    if (const int32_t stroke = getStroke())
        painter.strokeEllipse(box, static_cast<uint32_t>(stroke), getStrokeWidth());
}
