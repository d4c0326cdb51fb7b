#pragma once

#include "UPath.h"
#include "UShape.h"

#include <optional>

// A rectangle with optional rounded corners ("RX" and "RY", the horizontal
// and vertical corner radii), filled with "Fill" and outlined with "Stroke"
// and "StrokeWidth". The rounded outline is built at the first paint and kept
// until the bounds change (a radius change alone keeps it).
class URectangle : public UShape {
    U_DECLARE_CLASS(URectangle)
public:
    explicit URectangle(const UString& name = UString());
    ~URectangle() override;

    void paintBackground(UPainter& painter) override;
    // Redraws and drops the outline.
    void onRectChanged() override;

    virtual bool setRX(int32_t radius);
    virtual int32_t getRX();
    virtual bool setRY(int32_t radius);
    virtual int32_t getRY();

protected:
    // Fills and outlines the (rounded) rectangle in the given colours, 0 for
    // none: the rectangle's own look, or another drawn over the same outline.
    void paintShape(UPainter& painter, uint32_t fill, uint32_t stroke);

private:
    std::optional<UPath> m_outline;
    URect m_outlineRect;    // the client rectangle the outline was built in
};
