#pragma once

#include "UPath.h"

#include <cairo.h>

#include <cstdint>
#include <functional>

// Rasters of small filled or outlined paths, kept to be drawn again at other
// whole-pixel places. Views show many shapes of one outline and colours
// (tiles, buttons, rounded backgrounds), and rasterising a curved path costs
// far more than copying its pixels. A path moved by whole pixels rasterises to
// the same pixels moved, so a kept raster stands for it exactly (but for the
// rounding of the blending at the edges).
//
// One cache per thread, emptied when it outgrows its budget.
class PathRasters {
public:
    struct Style {
        bool stroke = false;
        uint32_t argb = 0;
        double width = 0;
        int dash = 0;
    };
    // Draws the path in the style through a kept raster when the context
    // allows (whole-pixel translation only, the plain operator, a small
    // path). render builds the path and sets the colour and pen on the
    // context given; it draws the first time and makes the raster. False when
    // nothing was drawn: the caller draws the path itself.
    static bool draw(cairo_t* cr, const UPath& path, const Style& style,
                     const std::function<void(cairo_t*)>& render);
};
