#pragma once

#include "URect.h"

#include <cairo.h>

// Window buffers in memory shared with the X server, made ready before the
// window's first paint.
//
// A window's first paint needs a buffer of the whole client area, and the
// pages of fresh memory cost more to bring in than the painting of many
// shapes. Once a window not yet painted gets its size, a shared memory
// segment for its buffer is made and attached to the display, and a worker
// thread brings in every page while the UI thread goes on building, showing
// and mapping the window; the first paint then takes it, and copies it onto
// the window with a shared-memory put (the X server reads the pixels in
// place).
//
// Everything but the worker's part runs on the UI thread.
class SharedImages {
public:
    // Starts making the memory of a buffer of the size for the canvas (any
    // key naming a window's client area) on the default display. One canvas
    // has memory made at a time (a window built and left hidden holds no
    // buffer for long): what was made for another, or for a smaller size, is
    // dropped.
    static void prepare(const void* canvas, int width, int height);
    // Drops what was made for the canvas and not taken.
    static void forget(const void* canvas);

    // While one lives, buffers made for painting are for the canvas; null:
    // for none.
    class CanvasScope {
    public:
        explicit CanvasScope(const void* canvas);
        ~CanvasScope();
        CanvasScope(const CanvasScope&) = delete;
        CanvasScope& operator=(const CanvasScope&) = delete;

    private:
        const void* m_previous;
    };

    // An ARGB32 image of the size (transparent) over the memory made for the
    // current canvas, attached to the display of the target; null when none
    // was made, it is too small, or the target is not one the display can put
    // the image on: the caller makes an image its own way.
    static cairo_surface_t* take(cairo_surface_t* target, int width, int height);

    // Copies the image's part inside the rectangle (the context's user
    // coordinates, in which the image lies by its device offset) onto the
    // context's target, as the SOURCE operator would, within the context's
    // clip. False when the image is not one of these or the context does not
    // allow a plain copy (a scale, a clip that is not rectangles): the caller
    // copies it itself.
    static bool put(cairo_t* cr, cairo_surface_t* image, const URect& rect);

    // Waits until the display has read the image's last put, so that drawing
    // in it changes no pixels being copied. Nothing for other images.
    static void waitIdle(cairo_surface_t* image);
};
