#pragma once

#include "UGeometry.h"
#include "UString.h"
#include "uptr.h"

#include <cstdint>
#include <vector>

class UBitmap;
class UFont;
class UMemDC;
class UPath;
class UTextLayout;

// How text sits in its rectangle: the horizontal alignment, the vertical one,
// wrapping and trimming.
struct UTextFormat {
    enum Align {
        Near = 0,
        Center = 1,
        Far = 2,
    };
    int alignment = Near;
    int lineAlignment = Near;
    // False keeps the text on one line.
    bool wrap = true;
    // Ends a text that does not fit with an ellipsis.
    bool ellipsis = false;
    // The ellipsis of a line that does not wrap follows the last whole word
    // that fits (the last character where words are single characters).
    bool wordEllipsis = false;
    // The distance between tab stops in pixels; 0 keeps the font's default.
    int tabStop = 0;

    bool operator==(const UTextFormat& other) const = default;
};

// Options of drawImage.
struct UImageOptions {
    // Opacity and brightness, 0..1; 1 leaves the pixels as they are.
    double alpha = 1.0;
    double bright = 1.0;
    // Smooth (bicubic-like) scaling instead of the default filter.
    bool highQuality = false;
};

// The toolkit's one door to drawing: every shape paints through a painter, and
// only its implementation (linux/, on cairo and pango) knows the platform. A
// painter holds a clip, a translation and a stack of saved states.
//
// Colours are ARGB values (0xAARRGGBB, straight alpha). Coordinates are in the
// painter's current translation. Fills cover whole pixels between integer
// coordinates; lines, outlines and strokes are centred on the pixel whose
// number the coordinate gives, so a one-pixel line at y = 10 covers exactly
// pixel row 10 (the geometry of a GDI+ pen).
//
// Line widths of 0 or less draw the thinnest line, one pixel wide.
// Dash styles: 0 solid, 1 dash, 2 dot, 3 dash-dot, 4 dash-dot-dot; the pattern
// scales with the line width.
class UPainter {
public:
    // Draws into the buffer, in the buffer's target coordinates.
    explicit UPainter(UMemDC& buffer);
    // Draws on a drawing context of the platform (a cairo_t* here), which the
    // caller keeps alive; its clip and transform are the starting state.
    static uptr<UPainter> fromNative(void* context);
    ~UPainter();

    UPainter(const UPainter&) = delete;
    UPainter& operator=(const UPainter&) = delete;

    // State: clip and translation.
    void save();
    void restore();
    // Replaces the translation (not added to the current one).
    void setTranslation(double dx, double dy);
    void translate(double dx, double dy);
    void resetTransform();
    // Narrows the clip to the rectangle (in current coordinates).
    void intersectClip(const URect& rect);
    void resetClip();
    // The clip's extent in current coordinates; empty when nothing can be drawn.
    URect getClipBounds() const;

    void fillRect(const URect& rect, uint32_t argb);
    void strokeRect(const URect& rect, uint32_t argb, double width, int dash = 0);
    void fillEllipse(const URectF& box, uint32_t argb);
    void strokeEllipse(const URectF& box, uint32_t argb, double width, int dash = 0);
    void drawLine(double x1, double y1, double x2, double y2, uint32_t argb, double width, int dash = 0);
    void fillPath(const UPath& path, uint32_t argb);
    void strokePath(const UPath& path, uint32_t argb, double width, int dash = 0);
    // A linear gradient over the rectangle, left to right (or top to bottom
    // when not horizontal).
    void fillGradient(const URect& rect, uint32_t fromArgb, uint32_t toArgb, bool horizontal);

    // Draws the source part of one frame of the image stretched over the
    // destination.
    void drawImage(const UBitmap& image, int frame, const URectF& destination, const URectF& source,
                   const UImageOptions& options = UImageOptions());
    // Copies the buffer's pixels over the area (target coordinates; the whole
    // buffer without one), replacing what was there.
    void drawBuffer(const UMemDC& buffer, const URect* area = nullptr);
    // Draws the whole buffer moved by (dx, dy) from its own place (target
    // coordinates, whatever the translation), over what is there, within the
    // clip: pictures of pages that slide.
    void drawBuffer(const UMemDC& buffer, int dx, int dy);

    // Text laid out in the rectangle and clipped to it. Nothing is drawn for an
    // invalid font.
    void drawText(const UString& text, const UFont& font, uint32_t argb, const URectF& rect, const UTextFormat& format);
    // The same, through a layout that is kept: laid out only when the text,
    // font, rectangle size or format differ from its last use.
    void drawText(UTextLayout& layout, const UString& text, const UFont& font, uint32_t argb, const URectF& rect,
                  const UTextFormat& format);
    // Lays the text out in the kept layout as drawText would draw it here, and
    // answers the size it takes (whole pixels); empty for an invalid font.
    URectF layoutText(UTextLayout& layout, const UString& text, const UFont& font, const URectF& rect,
                      const UTextFormat& format);
    // The size the text takes within the width (no limit when 0 or less).
    static URectF measureText(const UString& text, const UFont& font, double widthLimit, const UTextFormat& format);
    // Where the text, wrapped at word boundaries within the width and with its
    // first line starting `indent` further right, begins each line: byte
    // offsets into the text, the first 0. With breakWords a word longer than
    // its line is broken between characters; without, it stays whole and
    // overflows its line. One line (0) for an empty text, a width of 0 or
    // less, or an invalid font.
    static std::vector<int32_t> lineStarts(const UString& text, const UFont& font, double width, double indent,
                                           bool breakWords);
    // The text as a line that does not wrap shows it in the rectangle's width
    // with a word ellipsis, for drawing with the format (which has none): the
    // text itself when it fits as drawn here (the kept layout then holds it,
    // ready to draw), else cut as elideText cuts it. Answers are kept per
    // thread for the text, font, width and tab stops while the drawing
    // target's font settings stay: labels met again are not laid out to fit.
    UString fitText(UTextLayout& layout, const UString& text, const UFont& font, const URectF& rect,
                    const UTextFormat& format);
    // The text as a line that does not wrap shows it in the width with a word
    // ellipsis: itself when it fits, else cut after the last whole word that
    // fits with the ellipsis, paragraph by paragraph. Drawn without ellipsis,
    // the answer looks as drawText draws the text: shapes that paint the same
    // text again keep it.
    static UString elideText(const UString& text, const UFont& font, double width, const UTextFormat& format);

    // The platform's drawing context (a cairo_t*).
    void* nativeContext() const;

private:
    struct Native;
    explicit UPainter(uptr<Native> native);

    uptr<Native> m_native;
};
