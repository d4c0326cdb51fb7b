#include "PaintNative.h"

#include "UBitmap.h"

#include <algorithm>
#include <cstdlib>

UMemDC::UMemDC(UPainter* target, const URect& rect)
    : m_native(std::make_unique<Native>())
    , m_target(target)
    , m_rect(rect)
{
    const int width = std::abs(rect.right - rect.left);
    const int height = std::abs(rect.bottom - rect.top);
    m_native->surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    // Drawing in the target's coordinates lands in the buffer.
    cairo_surface_set_device_offset(m_native->surface, -rect.left, -rect.top);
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
