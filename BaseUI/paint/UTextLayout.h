#pragma once

#include "uptr.h"

// A text laid out once and kept for drawing (UPainter::drawText and
// layoutText with a layout): a shape that paints the same text again does not
// lay it out again. The layout is made again only when the text, the font,
// the size of the rectangle or the format differs from the last use, or when
// the font settings of the drawing target change.
//
// UI thread only, as the shapes that keep one.
class UTextLayout {
public:
    UTextLayout();
    ~UTextLayout();

    UTextLayout(const UTextLayout&) = delete;
    UTextLayout& operator=(const UTextLayout&) = delete;

    // The platform's layout and what it was made for (the painter's business).
    struct Native;
    Native& native() const { return *m_native; }

private:
    uptr<Native> m_native;
};
