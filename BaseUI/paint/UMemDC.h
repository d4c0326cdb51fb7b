#pragma once

#include "URect.h"
#include "uptr.h"

#include <cstdint>

class UPainter;

// The off-screen buffer through which windows and groups paint: an image of
// the rectangle's size (32-bit ARGB, premultiplied), addressed in the target's
// coordinates, so that drawing at (rect.left, rect.top) lands on the buffer's
// first pixel. When destroyed with its flush flag set it copies itself onto
// the target.
class UMemDC {
public:
    // A new buffer for the rectangle of the target (null: a buffer of its own);
    // its pixels start transparent. The flush flag starts false.
    UMemDC(UPainter* target, const URect& rect);
    // A buffer of its own for the rectangle whose pixels go fastest onto the
    // painter's target: for a window, an image the display shares with this
    // program, so that copying it onto the window moves no pixels through the
    // connection. Its pixels start transparent.
    static uptr<UMemDC> compatibleWith(const UPainter& painter, const URect& rect);
    ~UMemDC();

    UMemDC(const UMemDC&) = delete;
    UMemDC& operator=(const UMemDC&) = delete;

    const URect& getRect() const { return m_rect; }
    UPainter* getTarget() const { return m_target; }
    bool getFlush() const { return m_flush; }
    void setFlush(bool flush) { m_flush = flush; }

    // The colour at a point of the target's coordinates, with straight alpha;
    // 0 outside the buffer.
    uint32_t getPixel(int x, int y) const;
    // Writes the buffer as a PNG file (for looking at a failing test).
    bool writePng(const char* path) const;

    // The platform's image (a cairo_surface_t*).
    void* nativeSurface() const;

private:
    struct Native;
    UMemDC(const URect& rect, const UPainter* compatible);

    uptr<Native> m_native;
    UPainter* m_target;
    URect m_rect;
    bool m_flush = false;
};
