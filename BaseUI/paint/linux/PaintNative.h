#pragma once

// The cairo and pango forms behind the painter, its buffers and its fonts;
// shared by their implementations only.
#include "UFont.h"
#include "UMemDC.h"
#include "UPainter.h"
#include "UTextLayout.h"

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
    // The layout of texts drawn without one of their own, made on the first.
    uptr<UTextLayout> layout;
    ~Native();
};

struct UTextLayout::Native {
    // On the UI thread's drawing context, made on first use.
    PangoLayout* layout = nullptr;
    // What the layout was made for; no text yet while the font is invalid.
    bool made = false;
    UString text;
    UFont font;
    double width = 0;
    double height = 0;
    UTextFormat format;
    ~Native();
};

// The text layout steps the painter and the kept layouts share.
namespace PaintText {
// Sets the layout up for the text, the font, the width and the format.
void prepare(PangoLayout* layout, const UString& text, const UFont& font, double width, const UTextFormat& format);
// The width of an ellipsis in the layout's font, whole pixels.
int ellipsisWidth(PangoLayout* layout);
// The text cut after the last whole word that fits in the width together
// with an ellipsis (ellipsisWidth of the layout) paragraph by paragraph; a
// paragraph that fits stays whole. The layout holds the text in its font and
// is left with the last paragraph.
UString cutAtWords(PangoLayout* layout, const UString& text, double width, int ellipsisWidth);
} // namespace PaintText
