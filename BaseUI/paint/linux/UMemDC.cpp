#include "PaintNative.h"

#include "SharedImages.h"

#include "UBitmap.h"

#include <algorithm>
#include <cstdlib>

namespace {

// An image of the size; like the painter's target's own images when there is
// a painter (an X window's are shared with the display where it can): the
// memory made ready for the window being painted, else the target's kind.
cairo_surface_t* makeImage(int width, int height, const UPainter* compatible)
{
    if (compatible) {
        cairo_surface_t* target = cairo_get_target(static_cast<cairo_t*>(compatible->nativeContext()));
        if (cairo_surface_t* shared = SharedImages::take(target, width, height))
            return shared;
        cairo_surface_t* image = cairo_surface_create_similar_image(target, CAIRO_FORMAT_ARGB32, width, height);
        if (image && cairo_surface_status(image) == CAIRO_STATUS_SUCCESS
            && cairo_surface_get_type(image) == CAIRO_SURFACE_TYPE_IMAGE)
            return image;
        if (image)
            cairo_surface_destroy(image);
    }
    return cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
}

} // namespace

UMemDC::UMemDC(UPainter* target, const URect& rect)
    : UMemDC(rect, nullptr)
{
    m_target = target;
}

UMemDC::UMemDC(const URect& rect, const UPainter* compatible)
    : m_native(std::make_unique<Native>())
    , m_target(nullptr)
    , m_rect(rect)
{
    const int width = std::abs(rect.right - rect.left);
    const int height = std::abs(rect.bottom - rect.top);
    m_native->surface = makeImage(width, height, compatible);
    // Drawing in the target's coordinates lands in the buffer.
    cairo_surface_set_device_offset(m_native->surface, -rect.left, -rect.top);
}

uptr<UMemDC> UMemDC::compatibleWith(const UPainter& painter, const URect& rect)
{
    return uptr<UMemDC>(new UMemDC(rect, &painter));
}

UMemDC::~UMemDC()
{
    if (m_target && m_flush)
        m_target->drawBuffer(*this);
    cairo_surface_destroy(m_native->surface);
}

uint32_t UMemDC::getPixel(int x, int y) const
{
    cairo_surface_t* surface = m_native->surface;
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS)
        return 0;
    const int px = x - m_rect.left;
    const int py = y - m_rect.top;
    if (px < 0 || py < 0 || px >= cairo_image_surface_get_width(surface) || py >= cairo_image_surface_get_height(surface))
        return 0;
    cairo_surface_flush(surface);
    const unsigned char* row = cairo_image_surface_get_data(surface) + py * cairo_image_surface_get_stride(surface);
    return UBitmap::unpremultiply(reinterpret_cast<const uint32_t*>(row)[px]);
}

bool UMemDC::writePng(const char* path) const
{
    return cairo_surface_write_to_png(m_native->surface, path) == CAIRO_STATUS_SUCCESS;
}

void* UMemDC::nativeSurface() const
{
    return m_native->surface;
}
