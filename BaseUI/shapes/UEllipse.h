#pragma once

#include "UShape.h"

// A shape whose background is an ellipse in its client rectangle, filled with
// "Fill" and outlined with "Stroke" and "StrokeWidth".
class UEllipse : public UShape {
    U_DECLARE_CLASS(UEllipse)
public:
    explicit UEllipse(const UString& styleName = UString());

    void paintBackground(UPainter& painter) override;
};
