#pragma once

#include "UShape.h"

// A horizontal or vertical line through the middle of the client rectangle:
// vertical when the rectangle is narrower than high. "LineColor" 0 (the
// default) draws no line; "DashStyle" above 0 dashes it. Both can come from
// the theme.
class ULine : public UShape {
    U_DECLARE_CLASS(ULine)
public:
    explicit ULine(const UString& styleName = UString());

    void paint(UPainter& painter) override;

    virtual bool setLineColor(int32_t argb);
    virtual int32_t getLineColor();
    virtual bool setDashStyle(int32_t style);
    virtual int32_t getDashStyle();
};
