#pragma once

#include "ULayout.h"

// One row. Children with a width of their own get it; the others stretch and
// share what is left (within their minimum and maximum widths), spacers from
// 0 and other shapes from 10 pixels. Each child is aligned vertically by its
// int hint "position": 16 top, 32 bottom, anything else centred.
//
// Every addItem lays out the whole row again.
class UHBoxLayout : public ULayout {
    U_DECLARE_CLASS(UHBoxLayout)
public:
    enum Direction {
        LeftToRight = 1,
        RightToLeft = 2,
    };

    explicit UHBoxLayout(const UString& name = UString());
    ~UHBoxLayout() override;

    // reset, then the row.
    void arrange() override;
    // Adopts the shape, gives it the hint 64 (centred) and lays the row out
    // again unless the shape is hidden.
    void addItem(UShape* shape) override;

    // Set by the owner; nothing in the layout changes it.
    int getDirection() const { return m_direction; }
    void setDirection(int direction) { m_direction = direction; }

private:
    // Widths first (fixed, then the stretching ones share the rest), then
    // positions in the direction.
    void layoutRow();

    int m_direction = LeftToRight;
};
