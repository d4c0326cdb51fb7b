#pragma once

#include "URect.h"

#include <cstdint>

// The small value types of the toolkit's geometry, beside URect: a point in
// window coordinates, an integer size, and the floating-point rectangle the
// painter takes for text and images.

struct UPoint {
    int32_t x = 0;
    int32_t y = 0;
    bool operator==(const UPoint& other) const { return x == other.x && y == other.y; }
};

struct USize {
    int32_t width = 0;
    int32_t height = 0;
    bool operator==(const USize& other) const { return width == other.width && height == other.height; }
};

struct URectF {
    URectF() = default;
    URectF(double x_, double y_, double width_, double height_)
        : x(x_), y(y_), width(width_), height(height_)
    {
    }
    // (left, top, width, height) of an integer rectangle.
    static URectF fromRect(const URect& r) { return URectF(r.left, r.top, r.right - r.left, r.bottom - r.top); }

    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
};
