#include "SharedImages.h"

#include <cairo-xlib.h>
#include <gdk/gdkx.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/mman.h>
#include <sys/shm.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <future>
#include <vector>

namespace {

// A shared memory segment mapped here and attached to a display. Removed as
// soon as it is mapped: it lives until the last process detaches it, so that
// nothing is left behind by a process that dies.
struct Segment {
    Display* display = nullptr;
    XShmSegmentInfo info {};
    size_t size = 0;
    // The request that attached it.
    unsigned long attached = 0;
};

bool makeSegment(Segment& segment, size_t size)
{
    const int id = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
    if (id < 0)
        return false;
    void* memory = shmat(id, nullptr, 0);
    // Linux lets the display attach a removed segment while we hold it.
    shmctl(id, IPC_RMID, nullptr);
    if (memory == reinterpret_cast<void*>(-1))
        return false;
    segment.info.shmid = id;
    segment.info.shmaddr = static_cast<char*>(memory);
    segment.info.readOnly = True;
    segment.size = size;
    return true;
}

// Attaches the segment to the display, without waiting for it.
void attach(Segment& segment, Display* display)
{
    GdkDisplay* gdkDisplay = gdk_x11_lookup_xdisplay(display);
    gdk_x11_display_error_trap_push(gdkDisplay);
    segment.attached = NextRequest(display);
    XShmAttach(display, &segment.info);
    gdk_x11_display_error_trap_pop_ignored(gdkDisplay);
    segment.display = display;
}

// Detaches the segment from the display (unless it closed meanwhile, which
// detached everything) and from this process.
void dropSegment(Segment& segment)
{
    if (segment.display && gdk_x11_lookup_xdisplay(segment.display)) {
        // The display attaches a removed segment only while we still hold
        // it: it must have done so before we let go.
        if (LastKnownRequestProcessed(segment.display) < segment.attached)
            XSync(segment.display, False);
        XShmDetach(segment.display, &segment.info);
        XFlush(segment.display);
    }
    if (segment.info.shmaddr)
        shmdt(segment.info.shmaddr);
    segment = Segment();
}

// Brings in every page of the memory (fresh pages read as zero).
void bringIn(void* memory, size_t size)
{
#ifdef MADV_POPULATE_WRITE
    if (madvise(memory, size, MADV_POPULATE_WRITE) == 0)
        return;
#endif
    const auto page = static_cast<size_t>(std::max(4096L, sysconf(_SC_PAGESIZE)));
    auto* bytes = static_cast<volatile unsigned char*>(memory);
    for (size_t at = 0; at < size; at += page)
        bytes[at] = 0;
}

// Whether the display can attach memory of this process: tried once per
// display with a small segment (a display on another machine, or in another
// IPC namespace, cannot).
bool displayShares(Display* display)
{
    static std::vector<std::pair<Display*, bool>> known;
    for (const auto& [seen, shares] : known) {
        if (seen == display)
            return shares;
    }
    bool shares = false;
    Segment probe;
    GdkDisplay* gdkDisplay = gdk_x11_lookup_xdisplay(display);
    if (gdkDisplay && XShmQueryExtension(display) && makeSegment(probe, 4096)) {
        gdk_x11_display_error_trap_push(gdkDisplay);
        probe.attached = NextRequest(display);
        XShmAttach(display, &probe.info);
        shares = gdk_x11_display_error_trap_pop(gdkDisplay) == 0;
        if (shares)
            probe.display = display;
        dropSegment(probe);
    }
    known.emplace_back(display, shares);
    return shares;
}

// A segment being brought in for a canvas. UI thread only.
struct Prepared {
    const void* canvas = nullptr;
    Segment segment;
    std::future<void> pages;
};
std::vector<Prepared> g_prepared;
// Segments dropped while their pages were still being brought in: released
// once the worker is done.
std::vector<Prepared> g_dropped;

const void* g_canvas = nullptr;

void releaseDropped(bool wait)
{
    std::erase_if(g_dropped, [wait](Prepared& dropped) {
        if (!wait && dropped.pages.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
            return false;
        dropped.pages.wait();
        dropSegment(dropped.segment);
        return true;
    });
}

// An image over a segment.
struct SharedImage {
    Segment segment;
    XImage* image = nullptr;
    // The request of the last put; the display has read the pixels once it
    // processed it.
    unsigned long lastPut = 0;
};

const cairo_user_data_key_t sharedKey {};

void releaseImage(void* data)
{
    auto* shared = static_cast<SharedImage*>(data);
    if (shared->image) {
        // The pixels are the segment's, not the image's to free.
        shared->image->data = nullptr;
        XDestroyImage(shared->image);
    }
    dropSegment(shared->segment);
    delete shared;
}

// Whether the image's pixels (32-bit ARGB, premultiplied, in this machine's
// byte order) go unchanged into the target's: a 24- or 32-bit drawable of
// 32-bit pixels, red, green and blue where ARGB32 has them.
bool takesArgbPixels(cairo_surface_t* target, Display* display)
{
    const int depth = cairo_xlib_surface_get_depth(target);
    if (depth != 24 && depth != 32)
        return false;
    const uint16_t probe = 1;
    const bool littleEndian = *reinterpret_cast<const uint8_t*>(&probe) == 1;
    if (ImageByteOrder(display) != (littleEndian ? LSBFirst : MSBFirst))
        return false;
    bool bits32 = false;
    int count = 0;
    if (XPixmapFormatValues* formats = XListPixmapFormats(display, &count)) {
        for (int i = 0; i < count; ++i) {
            if (formats[i].depth == depth)
                bits32 = formats[i].bits_per_pixel == 32;
        }
        XFree(formats);
    }
    if (!bits32)
        return false;
    const Visual* visual = cairo_xlib_surface_get_visual(target);
    return !visual || (visual->red_mask == 0xFF0000 && visual->green_mask == 0xFF00 && visual->blue_mask == 0xFF);
}

SharedImage* sharedOf(cairo_surface_t* image)
{
    return image ? static_cast<SharedImage*>(cairo_surface_get_user_data(image, &sharedKey)) : nullptr;
}

std::vector<Prepared>::iterator preparedFor(const void* canvas)
{
    return std::find_if(g_prepared.begin(), g_prepared.end(),
                        [canvas](const Prepared& prepared) { return prepared.canvas == canvas; });
}

} // namespace

void SharedImages::prepare(const void* canvas, int width, int height)
{
    releaseDropped(false);
    GdkDisplay* gdkDisplay = gdk_display_get_default();
    if (!canvas || width < 1 || height < 1 || !gdkDisplay || !GDK_IS_X11_DISPLAY(gdkDisplay))
        return;
    const size_t size = static_cast<size_t>(cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, width))
                        * static_cast<size_t>(height);
    const auto found = preparedFor(canvas);
    if (found != g_prepared.end() && found->segment.size >= size)
        return;
    for (Prepared& prepared : g_prepared)
        g_dropped.push_back(std::move(prepared));
    g_prepared.clear();
    Display* display = GDK_DISPLAY_XDISPLAY(gdkDisplay);
    Prepared prepared;
    if (!displayShares(display) || !makeSegment(prepared.segment, size))
        return;
    // Attached now, while the display has little to do; its pages come in on
    // the worker.
    attach(prepared.segment, display);
    prepared.canvas = canvas;
    prepared.pages = std::async(std::launch::async, bringIn, prepared.segment.info.shmaddr, size);
    g_prepared.push_back(std::move(prepared));
}

void SharedImages::forget(const void* canvas)
{
    const auto found = preparedFor(canvas);
    if (found != g_prepared.end()) {
        g_dropped.push_back(std::move(*found));
        g_prepared.erase(found);
    }
    releaseDropped(false);
}

SharedImages::CanvasScope::CanvasScope(const void* canvas)
    : m_previous(g_canvas)
{
    g_canvas = canvas;
}

SharedImages::CanvasScope::~CanvasScope()
{
    g_canvas = m_previous;
}

cairo_surface_t* SharedImages::take(cairo_surface_t* target, int width, int height)
{
    if (!g_canvas || width < 1 || height < 1)
        return nullptr;
    const auto found = preparedFor(g_canvas);
    if (found == g_prepared.end())
        return nullptr;
    Prepared prepared = std::move(*found);
    g_prepared.erase(found);
    prepared.pages.wait();
    const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, width);
    const size_t needed = static_cast<size_t>(stride) * static_cast<size_t>(height);
    Display* display = prepared.segment.display;
    if (prepared.segment.size < needed || stride != width * 4 || cairo_surface_get_type(target) != CAIRO_SURFACE_TYPE_XLIB
        || cairo_xlib_surface_get_display(target) != display || !takesArgbPixels(target, display)) {
        dropSegment(prepared.segment);
        return nullptr;
    }
    auto* shared = new SharedImage;
    shared->segment = prepared.segment;
    Visual* visual = cairo_xlib_surface_get_visual(target);
    if (!visual)
        visual = DefaultVisual(display, DefaultScreen(display));
    shared->image = XShmCreateImage(display, visual, static_cast<unsigned>(cairo_xlib_surface_get_depth(target)),
                                    ZPixmap, shared->segment.info.shmaddr, &shared->segment.info,
                                    static_cast<unsigned>(width), static_cast<unsigned>(height));
    cairo_surface_t* image =
        cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(shared->segment.info.shmaddr),
                                            CAIRO_FORMAT_ARGB32, width, height, stride);
    if (!shared->image || shared->image->bytes_per_line != stride || cairo_surface_status(image) != CAIRO_STATUS_SUCCESS
        || cairo_surface_set_user_data(image, &sharedKey, shared, releaseImage) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(image);
        releaseImage(shared);
        return nullptr;
    }
    return image;
}

bool SharedImages::put(cairo_t* cr, cairo_surface_t* image, const URect& rect)
{
    SharedImage* shared = sharedOf(image);
    cairo_surface_t* target = cairo_get_target(cr);
    if (!shared || cairo_surface_get_type(target) != CAIRO_SURFACE_TYPE_XLIB)
        return false;
    Display* display = shared->segment.display;
    if (cairo_xlib_surface_get_display(target) != display || !takesArgbPixels(target, display))
        return false;
    // A plain copy needs whole-pixel translations only.
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    double scaleX = 1;
    double scaleY = 1;
    cairo_surface_get_device_scale(target, &scaleX, &scaleY);
    double targetX = 0;
    double targetY = 0;
    cairo_surface_get_device_offset(target, &targetX, &targetY);
    double imageX = 0;
    double imageY = 0;
    cairo_surface_get_device_offset(image, &imageX, &imageY);
    const auto whole = [](double value) { return value == std::floor(value); };
    if (m.xx != 1 || m.yy != 1 || m.xy != 0 || m.yx != 0 || scaleX != 1 || scaleY != 1 || !whole(m.x0) || !whole(m.y0)
        || !whole(targetX) || !whole(targetY) || !whole(imageX) || !whole(imageY))
        return false;
    cairo_rectangle_list_t* clips = cairo_copy_clip_rectangle_list(cr);
    if (clips->status != CAIRO_STATUS_SUCCESS) {
        cairo_rectangle_list_destroy(clips);
        return false;
    }
    // The parts to copy: the rectangle within the image and each clip
    // rectangle, in user coordinates.
    const auto originX = static_cast<int>(-imageX);
    const auto originY = static_cast<int>(-imageY);
    const URect area = URect(std::min(rect.left, rect.right), std::min(rect.top, rect.bottom),
                             std::max(rect.left, rect.right), std::max(rect.top, rect.bottom))
                           .intersected(URect(originX, originY, originX + cairo_image_surface_get_width(image),
                                              originY + cairo_image_surface_get_height(image)));
    std::vector<URect> parts;
    bool plain = true;
    for (int i = 0; i < clips->num_rectangles && plain; ++i) {
        const cairo_rectangle_t& c = clips->rectangles[i];
        plain = whole(c.x) && whole(c.y) && whole(c.width) && whole(c.height);
        const URect part = area.intersected(URect(static_cast<int>(c.x), static_cast<int>(c.y),
                                                  static_cast<int>(c.x + c.width), static_cast<int>(c.y + c.height)));
        if (part.width() > 0 && part.height() > 0)
            parts.push_back(part);
    }
    cairo_rectangle_list_destroy(clips);
    if (!plain)
        return false;
    // What cairo still holds for the target goes first.
    cairo_surface_flush(target);
    const Drawable drawable = cairo_xlib_surface_get_drawable(target);
    GC gc = XCreateGC(display, drawable, 0, nullptr);
    const int toX = static_cast<int>(m.x0 + targetX);
    const int toY = static_cast<int>(m.y0 + targetY);
    for (const URect& part : parts) {
        XShmPutImage(display, drawable, gc, shared->image, part.left - originX, part.top - originY, part.left + toX,
                     part.top + toY, static_cast<unsigned>(part.width()), static_cast<unsigned>(part.height()), False);
        shared->lastPut = NextRequest(display) - 1;
    }
    XFreeGC(display, gc);
    cairo_surface_mark_dirty(target);
    return true;
}

void SharedImages::waitIdle(cairo_surface_t* image)
{
    SharedImage* shared = sharedOf(image);
    if (!shared || shared->lastPut == 0)
        return;
    if (LastKnownRequestProcessed(shared->segment.display) < shared->lastPut)
        XSync(shared->segment.display, False);
    shared->lastPut = 0;
}
