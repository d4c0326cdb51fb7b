#pragma once

// The cairo and pango forms behind the painter, its buffers and its fonts;
// shared by their implementations only.
#include "UFont.h"
#include "UMemDC.h"
#include "UPainter.h"

#include <cairo.h>
#include <pango/pangocairo.h>

struct UMemDC::Native {
    cairo_surface_t* surface = nullptr;
};

struct UFont::Native {
    PangoFontDescription* description = nullptr;
    ~Native();
};

struct UPainter::Native {
    cairo_t* cr = nullptr;
    // The context's matrix when the painter began: translations are set
    // relative to it.
    cairo_matrix_t base {};
    // A native context gets its own state saved and restored around the
    // painter's life.
    bool borrowed = false;
    // Made on the first text and kept, so that texts do not each make one.
    PangoLayout* layout = nullptr;
    // The matrix the layout was last updated for.
    cairo_matrix_t layoutMatrix {};
    ~Native();
};
