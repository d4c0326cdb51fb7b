#include "PaintNative.h"
#include "PathRasters.h"
#include "SharedImages.h"

#include "UBitmap.h"
#include "UPath.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

void setColor(cairo_t* cr, uint32_t argb)
{
    cairo_set_source_rgba(cr, (argb >> 16 & 0xFF) / 255.0, (argb >> 8 & 0xFF) / 255.0, (argb & 0xFF) / 255.0,
                          (argb >> 24) / 255.0);
}

// The pen: width and dash pattern, the pattern's lengths in line widths. A
// width of 0 or less is the thinnest line, one pixel.
void setPen(cairo_t* cr, double width, int dash)
{
    if (width <= 0)
        width = 1;
    cairo_set_line_width(cr, width);
    const double unit = std::max(width, 1.0);
    std::vector<double> pattern;
    switch (dash) {
    case 1: pattern = {3, 1}; break;
    case 2: pattern = {1, 1}; break;
    case 3: pattern = {3, 1, 1, 1}; break;
    case 4: pattern = {3, 1, 1, 1, 1, 1}; break;
    default: break;
    }
    for (double& length : pattern)
        length *= unit;
    cairo_set_dash(cr, pattern.empty() ? nullptr : pattern.data(), static_cast<int>(pattern.size()), 0);
}

// Strokes are centred on pixels: coordinate n means the middle of pixel n.
constexpr double strokeOffset = 0.5;

void ellipsePath(cairo_t* cr, const URectF& box, double offset)
{
    cairo_new_path(cr);
    cairo_save(cr);
    cairo_translate(cr, box.x + offset + box.width / 2, box.y + offset + box.height / 2);
    cairo_scale(cr, box.width / 2, box.height / 2);
    cairo_arc(cr, 0, 0, 1, 0, 2 * std::numbers::pi);
    cairo_restore(cr);
}

void buildPath(cairo_t* cr, const UPath& path, double offset)
{
    cairo_new_path(cr);
    for (const UPath::Piece& piece : path.pieces()) {
        switch (piece.kind) {
        case UPath::Piece::Line:
            if (cairo_has_current_point(cr))
                cairo_line_to(cr, piece.a + offset, piece.b + offset);
            else
                cairo_move_to(cr, piece.a + offset, piece.b + offset);
            cairo_line_to(cr, piece.c + offset, piece.d + offset);
            break;
        case UPath::Piece::Arc: {
            const double start = piece.start * std::numbers::pi / 180;
            const double end = (piece.start + piece.sweep) * std::numbers::pi / 180;
            if (piece.c <= 0 || piece.d <= 0) {
                // A flat ellipse: its arc is the straight line between its ends.
                const double cx = piece.a + offset + piece.c / 2;
                const double cy = piece.b + offset + piece.d / 2;
                for (const double angle : {start, end}) {
                    const double x = cx + std::max(piece.c, 0.0) / 2 * std::cos(angle);
                    const double y = cy + std::max(piece.d, 0.0) / 2 * std::sin(angle);
                    if (cairo_has_current_point(cr))
                        cairo_line_to(cr, x, y);
                    else
                        cairo_move_to(cr, x, y);
                }
                break;
            }
            if (piece.c == piece.d) {
                // A circular arc needs no scaled coordinates.
                const double radius = piece.c / 2;
                const double cx = piece.a + offset + radius;
                const double cy = piece.b + offset + radius;
                if (piece.sweep >= 0)
                    cairo_arc(cr, cx, cy, radius, start, end);
                else
                    cairo_arc_negative(cr, cx, cy, radius, start, end);
                break;
            }
            cairo_save(cr);
            cairo_translate(cr, piece.a + offset + piece.c / 2, piece.b + offset + piece.d / 2);
            cairo_scale(cr, piece.c / 2, piece.d / 2);
            if (piece.sweep >= 0)
                cairo_arc(cr, 0, 0, 1, start, end);
            else
                cairo_arc_negative(cr, 0, 0, 1, start, end);
            cairo_restore(cr);
            break;
        }
        case UPath::Piece::Close:
            cairo_close_path(cr);
            break;
        }
    }
}

// One measuring layout per thread, on a context like the painters' own, so
// that measuring and drawing agree.
PangoLayout* measuringLayout()
{
    struct Measurer {
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
        cairo_t* cr = cairo_create(surface);
        PangoLayout* layout = pango_cairo_create_layout(cr);
        ~Measurer()
        {
            g_object_unref(layout);
            cairo_destroy(cr);
            cairo_surface_destroy(surface);
        }
    };
    thread_local Measurer measurer;
    return measurer.layout;
}

// Counts the changes of the drawing context below on this thread: what was
// measured on it holds while the count stays.
thread_local uint64_t g_contextChanges = 0;

// The context of the kept text layouts: one per thread, brought in line with
// the target before a layout is used on it. Only a change of the target's
// scale, rotation or font settings changes the context (and lays the layouts
// out again): translations do not matter to a layout.
PangoContext* drawingContext(cairo_t* cr)
{
    struct Context {
        PangoContext* context = pango_font_map_create_context(pango_cairo_font_map_get_default());
        cairo_font_options_t* options = cairo_font_options_create();
        cairo_font_options_t* seen = cairo_font_options_create();
        cairo_matrix_t matrix {};
        bool updated = false;
        ~Context()
        {
            cairo_font_options_destroy(seen);
            cairo_font_options_destroy(options);
            g_object_unref(context);
        }
    };
    thread_local Context shared;
    cairo_surface_get_font_options(cairo_get_target(cr), shared.seen);
    cairo_font_options_t* own = cairo_font_options_create();
    cairo_get_font_options(cr, own);
    cairo_font_options_merge(shared.seen, own);
    cairo_font_options_destroy(own);
    cairo_matrix_t matrix;
    cairo_get_matrix(cr, &matrix);
    const cairo_matrix_t& last = shared.matrix;
    if (!shared.updated || !cairo_font_options_equal(shared.seen, shared.options) || matrix.xx != last.xx
        || matrix.yx != last.yx || matrix.xy != last.xy || matrix.yy != last.yy) {
        pango_cairo_update_context(cr, shared.context);
        ++g_contextChanges;
        std::swap(shared.options, shared.seen);
        shared.matrix = matrix;
        shared.updated = true;
    }
    return shared.context;
}

// The kept layout set up for the text in the rectangle, laid out again only
// when something it was made for differs.
PangoLayout* layOut(cairo_t* cr, UTextLayout::Native& n, const UString& text, const UFont& font, const URectF& rect,
                    const UTextFormat& format)
{
    PangoContext* context = drawingContext(cr);
    // A layout made on another thread's context starts again on this one.
    if (n.layout && pango_layout_get_context(n.layout) != context) {
        g_object_unref(n.layout);
        n.layout = nullptr;
        n.made = false;
    }
    if (!n.layout)
        n.layout = pango_layout_new(context);
    if (n.made && n.text == text && n.font.getFamily() == font.getFamily() && n.font.getSize() == font.getSize()
        && n.font.getStyle() == font.getStyle() && n.width == rect.width && n.height == rect.height
        && n.format == format)
        return n.layout;
    PangoLayout* layout = n.layout;
    PaintText::prepare(layout, text, font, rect.width, format);
    if (format.ellipsis && format.wordEllipsis && !format.wrap && rect.width > 0
        && pango_layout_is_ellipsized(layout)) {
        const UString cut = PaintText::cutAtWords(layout, text, rect.width, PaintText::ellipsisWidth(layout));
        PaintText::prepare(layout, cut, font, rect.width, format);
    }
    // A wrapping text that runs out of height ends with an ellipsis on its last
    // visible line.
    if (format.ellipsis && format.wrap && rect.height > 0)
        pango_layout_set_height(layout, static_cast<int>(rect.height * PANGO_SCALE));
    n.made = true;
    n.text = text;
    n.font = font;
    n.width = rect.width;
    n.height = rect.height;
    n.format = format;
    return layout;
}

// The answers of fitText on this thread, by text, font, width, tab stops and
// wrapping, for the drawing context as it was when they were made.
struct FittedTexts {
    // Past this many answers they are all dropped.
    static constexpr size_t budget = 8192;
    std::unordered_map<std::string, UString> shown;
    uint64_t contextChanges = 0;
};

FittedTexts& fittedTexts()
{
    thread_local FittedTexts fitted;
    if (fitted.contextChanges != g_contextChanges) {
        fitted.shown.clear();
        fitted.contextChanges = g_contextChanges;
    }
    return fitted;
}

// A key of the font alone, and of a text fitted in a width in it.
std::string fontKey(const UFont& font)
{
    const double size = font.getSize();
    const int style = font.getStyle();
    std::string key(font.getFamily().str());
    key.push_back('\0');
    key.append(reinterpret_cast<const char*>(&size), sizeof size);
    key.append(reinterpret_cast<const char*>(&style), sizeof style);
    return key;
}

std::string fitKey(const UString& text, const UFont& font, double width, const UTextFormat& format)
{
    std::string key = fontKey(font);
    key.append(reinterpret_cast<const char*>(&width), sizeof width);
    key.append(reinterpret_cast<const char*>(&format.tabStop), sizeof format.tabStop);
    // What decides the width the text is laid out in.
    key.push_back(static_cast<char>((format.wrap ? 1 : 0) | (format.ellipsis ? 2 : 0)));
    key.append(text.str());
    return key;
}

// The width of the ellipsis in the font on the measuring layout, measured once.
int ellipsisWidth(PangoLayout* measuring, const UFont& font)
{
    thread_local std::unordered_map<std::string, int> widths;
    std::string key = fontKey(font);
    const auto found = widths.find(key);
    if (found != widths.end())
        return found->second;
    const int width = PaintText::ellipsisWidth(measuring);
    if (widths.size() >= 256)
        widths.clear();
    widths.emplace(std::move(key), width);
    return width;
}

// Where an unlimited layout (no width) starts so that it sits aligned in the
// width it has.
double alignedOffset(int alignment, double room, double used)
{
    if (alignment == UTextFormat::Center)
        return (room - used) / 2;
    if (alignment == UTextFormat::Far)
        return room - used;
    return 0;
}

} // namespace

UPainter::Native::~Native()
{
    if (cr) {
        if (borrowed)
            cairo_restore(cr);
        cairo_destroy(cr);
    }
}

UPainter::UPainter(uptr<Native> native)
    : m_native(std::move(native))
{
    cairo_get_matrix(m_native->cr, &m_native->base);
}

UPainter::UPainter(UMemDC& buffer)
    : UPainter([&buffer] {
        auto native = std::make_unique<Native>();
        // The display may still be reading a buffer it shares.
        SharedImages::waitIdle(static_cast<cairo_surface_t*>(buffer.nativeSurface()));
        native->cr = cairo_create(static_cast<cairo_surface_t*>(buffer.nativeSurface()));
        return native;
    }())
{
}

uptr<UPainter> UPainter::fromNative(void* context)
{
    auto native = std::make_unique<Native>();
    native->cr = cairo_reference(static_cast<cairo_t*>(context));
    native->borrowed = true;
    cairo_save(native->cr);
    return uptr<UPainter>(new UPainter(std::move(native)));
}

UPainter::~UPainter() = default;

void UPainter::save()
{
    cairo_save(m_native->cr);
}

void UPainter::restore()
{
    cairo_restore(m_native->cr);
}

void UPainter::setTranslation(double dx, double dy)
{
    cairo_set_matrix(m_native->cr, &m_native->base);
    cairo_translate(m_native->cr, dx, dy);
}

void UPainter::translate(double dx, double dy)
{
    cairo_translate(m_native->cr, dx, dy);
}

void UPainter::resetTransform()
{
    cairo_set_matrix(m_native->cr, &m_native->base);
}

void UPainter::intersectClip(const URect& rect)
{
    cairo_t* cr = m_native->cr;
    cairo_new_path(cr);
    cairo_rectangle(cr, rect.left, rect.top, std::abs(rect.right - rect.left), std::abs(rect.bottom - rect.top));
    cairo_clip(cr);
}

void UPainter::resetClip()
{
    cairo_reset_clip(m_native->cr);
}

URect UPainter::getClipBounds() const
{
    double x1, y1, x2, y2;
    cairo_clip_extents(m_native->cr, &x1, &y1, &x2, &y2);
    URect r(static_cast<int32_t>(std::floor(x1)), static_cast<int32_t>(std::floor(y1)),
            static_cast<int32_t>(std::ceil(x2)), static_cast<int32_t>(std::ceil(y2)));
    return r.isEmpty() ? URect() : r;
}

void UPainter::fillRect(const URect& rect, uint32_t argb)
{
    cairo_t* cr = m_native->cr;
    cairo_new_path(cr);
    cairo_rectangle(cr, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
    setColor(cr, argb);
    cairo_fill(cr);
}

void UPainter::strokeRect(const URect& rect, uint32_t argb, double width, int dash)
{
    cairo_t* cr = m_native->cr;
    cairo_new_path(cr);
    cairo_rectangle(cr, rect.left + strokeOffset, rect.top + strokeOffset, rect.right - rect.left,
                    rect.bottom - rect.top);
    setColor(cr, argb);
    setPen(cr, width, dash);
    cairo_stroke(cr);
}

// An ellipse as a path of one whole arc, the key of its kept raster: a page's
// row of indicator dots, say, rasterises one dot and copies it.
UPath ellipseKey(const URectF& box)
{
    UPath path;
    path.addArc(box.x, box.y, box.width, box.height, 0, 360);
    return path;
}

void UPainter::fillEllipse(const URectF& box, uint32_t argb)
{
    if (box.width <= 0 || box.height <= 0)
        return;
    cairo_t* cr = m_native->cr;
    const auto render = [&](cairo_t* target) {
        ellipsePath(target, box, 0);
        setColor(target, argb);
    };
    if (PathRasters::draw(cr, ellipseKey(box), PathRasters::Style {false, argb, 0, 0}, render))
        return;
    render(cr);
    cairo_fill(cr);
}

void UPainter::strokeEllipse(const URectF& box, uint32_t argb, double width, int dash)
{
    if (box.width <= 0 || box.height <= 0)
        return;
    cairo_t* cr = m_native->cr;
    const auto render = [&](cairo_t* target) {
        ellipsePath(target, box, strokeOffset);
        setColor(target, argb);
        setPen(target, width, dash);
    };
    if (PathRasters::draw(cr, ellipseKey(box), PathRasters::Style {true, argb, width, dash}, render))
        return;
    render(cr);
    cairo_stroke(cr);
}

void UPainter::drawLine(double x1, double y1, double x2, double y2, uint32_t argb, double width, int dash)
{
    cairo_t* cr = m_native->cr;
    // Across the line the pixel centre; along a straight line the ends stay on
    // pixel edges, so that a line from x1 to x2 covers pixels x1 to x2 - 1.
    const double dx = x1 == x2 || y1 != y2 ? strokeOffset : 0;
    const double dy = y1 == y2 || x1 != x2 ? strokeOffset : 0;
    cairo_new_path(cr);
    cairo_move_to(cr, x1 + dx, y1 + dy);
    cairo_line_to(cr, x2 + dx, y2 + dy);
    setColor(cr, argb);
    setPen(cr, width, dash);
    cairo_stroke(cr);
}

void UPainter::fillPath(const UPath& path, uint32_t argb)
{
    cairo_t* cr = m_native->cr;
    const auto render = [&](cairo_t* target) {
        buildPath(target, path, 0);
        setColor(target, argb);
    };
    if (PathRasters::draw(cr, path, PathRasters::Style {false, argb, 0, 0}, render))
        return;
    render(cr);
    cairo_fill(cr);
}

void UPainter::strokePath(const UPath& path, uint32_t argb, double width, int dash)
{
    cairo_t* cr = m_native->cr;
    const auto render = [&](cairo_t* target) {
        buildPath(target, path, strokeOffset);
        setColor(target, argb);
        setPen(target, width, dash);
    };
    if (PathRasters::draw(cr, path, PathRasters::Style {true, argb, width, dash}, render))
        return;
    render(cr);
    cairo_stroke(cr);
}

void UPainter::fillGradient(const URect& rect, uint32_t fromArgb, uint32_t toArgb, bool horizontal)
{
    cairo_t* cr = m_native->cr;
    cairo_pattern_t* pattern = horizontal ? cairo_pattern_create_linear(rect.left, 0, rect.right, 0)
                                          : cairo_pattern_create_linear(0, rect.top, 0, rect.bottom);
    const auto stop = [pattern](double at, uint32_t argb) {
        cairo_pattern_add_color_stop_rgba(pattern, at, (argb >> 16 & 0xFF) / 255.0, (argb >> 8 & 0xFF) / 255.0,
                                          (argb & 0xFF) / 255.0, (argb >> 24) / 255.0);
    };
    stop(0, fromArgb);
    stop(1, toArgb);
    cairo_new_path(cr);
    cairo_rectangle(cr, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
    cairo_set_source(cr, pattern);
    cairo_fill(cr);
    cairo_pattern_destroy(pattern);
}

void UPainter::drawImage(const UBitmap& image, int frame, const URectF& destination, const URectF& source,
                         const UImageOptions& options)
{
    if (frame < 0 || frame >= image.getFrameCount() || destination.width <= 0 || destination.height <= 0
        || source.width <= 0 || source.height <= 0)
        return;
    const UBitmap::Frame& pixels = image.getFrame(frame);
    const int width = image.getWidth();
    const int height = image.getHeight();
    if (pixels.pixels.size() < size_t(width) * size_t(height))
        return;
    // The frame's pixels are already cairo's layout; the surface only borrows them.
    cairo_surface_t* surface = cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(const_cast<uint32_t*>(pixels.pixels.data())), CAIRO_FORMAT_ARGB32, width,
        height, width * 4);
    cairo_t* cr = m_native->cr;
    cairo_save(cr);
    cairo_new_path(cr);
    cairo_rectangle(cr, destination.x, destination.y, destination.width, destination.height);
    cairo_clip(cr);
    const bool dimmed = options.bright < 1.0;
    if (dimmed)
        cairo_push_group(cr);
    cairo_translate(cr, destination.x, destination.y);
    cairo_scale(cr, destination.width / source.width, destination.height / source.height);
    // A part of the image is drawn from a surface of that part alone, so that
    // stretching it never blends in the pixels around it (nine-grid pieces).
    const bool whole = source.x == 0 && source.y == 0 && source.width == width && source.height == height;
    cairo_surface_t* part = whole ? nullptr
                                  : cairo_surface_create_for_rectangle(surface, source.x, source.y, source.width,
                                                                       source.height);
    cairo_set_source_surface(cr, part ? part : surface, 0, 0);
    cairo_pattern_t* pattern = cairo_get_source(cr);
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
    cairo_pattern_set_filter(pattern, options.highQuality ? CAIRO_FILTER_BEST : CAIRO_FILTER_GOOD);
    if (dimmed) {
        cairo_paint(cr);
        // Scales red, green and blue; alpha stays.
        cairo_set_operator(cr, CAIRO_OPERATOR_ATOP);
        cairo_set_source_rgba(cr, 0, 0, 0, 1.0 - std::max(0.0, options.bright));
        cairo_paint(cr);
        cairo_pop_group_to_source(cr);
    }
    if (options.alpha >= 1.0)
        cairo_paint(cr);
    else
        cairo_paint_with_alpha(cr, std::max(0.0, options.alpha));
    cairo_restore(cr);
    if (part)
        cairo_surface_destroy(part);
    cairo_surface_destroy(surface);
}

void UPainter::drawBuffer(const UMemDC& buffer, const URect* area)
{
    const URect r = area ? *area : buffer.getRect();
    cairo_t* cr = m_native->cr;
    cairo_save(cr);
    cairo_set_matrix(cr, &m_native->base);
    cairo_new_path(cr);
    if (SharedImages::put(cr, static_cast<cairo_surface_t*>(buffer.nativeSurface()), r)) {
        cairo_restore(cr);
        return;
    }
    cairo_rectangle(cr, std::min(r.left, r.right), std::min(r.top, r.bottom), std::abs(r.right - r.left),
                    std::abs(r.bottom - r.top));
    // Cleared, then the buffer over it: the same as copying it in, but a copy
    // (the SOURCE operator) from an image onto a window of its own X window
    // (a child window hosting another program) leaves that window unpainted.
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    cairo_fill_preserve(cr);
    cairo_set_source_surface(cr, static_cast<cairo_surface_t*>(buffer.nativeSurface()), 0, 0);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    cairo_fill(cr);
    cairo_restore(cr);
}

void UPainter::drawBuffer(const UMemDC& buffer, int dx, int dy)
{
    const URect r = buffer.getRect();
    cairo_t* cr = m_native->cr;
    cairo_save(cr);
    cairo_set_matrix(cr, &m_native->base);
    cairo_translate(cr, dx, dy);
    cairo_new_path(cr);
    cairo_rectangle(cr, std::min(r.left, r.right), std::min(r.top, r.bottom), std::abs(r.right - r.left),
                    std::abs(r.bottom - r.top));
    cairo_set_source_surface(cr, static_cast<cairo_surface_t*>(buffer.nativeSurface()), 0, 0);
    cairo_fill(cr);
    cairo_restore(cr);
}

void UPainter::drawText(const UString& text, const UFont& font, uint32_t argb, const URectF& rect,
                        const UTextFormat& format)
{
    if (text.isEmpty() || !font.isValid())
        return;
    if (!m_native->layout)
        m_native->layout = std::make_unique<UTextLayout>();
    drawText(*m_native->layout, text, font, argb, rect, format);
}

void UPainter::drawText(UTextLayout& layout, const UString& text, const UFont& font, uint32_t argb,
                        const URectF& rect, const UTextFormat& format)
{
    if (text.isEmpty() || !font.isValid())
        return;
    cairo_t* cr = m_native->cr;
    PangoLayout* pango = layOut(cr, layout.native(), text, font, rect, format);
    PangoRectangle logical;
    pango_layout_get_pixel_extents(pango, nullptr, &logical);
    const bool limited = pango_layout_get_width(pango) >= 0;
    const double x = rect.x + (limited ? 0 : alignedOffset(format.alignment, rect.width, logical.width));
    const double y = rect.y + alignedOffset(format.lineAlignment, rect.height, logical.height);
    // The text is clipped to its rectangle; a text whose lines lie inside needs
    // no clip (measuring the ink would cost more than the clip).
    const bool fits = x + logical.x >= rect.x && y + logical.y >= rect.y
                      && x + logical.x + logical.width <= rect.x + rect.width
                      && y + logical.y + logical.height <= rect.y + rect.height;
    if (!fits) {
        cairo_save(cr);
        cairo_new_path(cr);
        cairo_rectangle(cr, rect.x, rect.y, rect.width, rect.height);
        cairo_clip(cr);
    }
    setColor(cr, argb);
    cairo_move_to(cr, x, y);
    pango_cairo_show_layout(cr, pango);
    if (!fits)
        cairo_restore(cr);
}

URectF UPainter::layoutText(UTextLayout& layout, const UString& text, const UFont& font, const URectF& rect,
                            const UTextFormat& format)
{
    if (!font.isValid())
        return URectF();
    PangoLayout* pango = layOut(m_native->cr, layout.native(), text, font, rect, format);
    int width = 0;
    int height = 0;
    pango_layout_get_pixel_size(pango, &width, &height);
    return URectF(0, 0, width, height);
}

URectF UPainter::measureText(const UString& text, const UFont& font, double widthLimit, const UTextFormat& format)
{
    if (!font.isValid())
        return URectF();
    UTextFormat measuring = format;
    measuring.ellipsis = false;
    // Layouts measure the same texts again and again (every tab of a bar, each
    // time the bar is laid out): the answers are kept. The measuring layout's
    // context never changes, so an answer holds as long as the fonts do.
    thread_local std::unordered_map<std::string, URectF> measured;
    std::string key = fitKey(text, font, widthLimit, measuring);
    key.push_back(static_cast<char>(measuring.alignment));
    const auto found = measured.find(key);
    if (found != measured.end())
        return found->second;
    PangoLayout* layout = measuringLayout();
    PaintText::prepare(layout, text, font, widthLimit, measuring);
    PangoRectangle logical;
    pango_layout_get_pixel_extents(layout, nullptr, &logical);
    const URectF size(0, 0, logical.width, logical.height);
    if (measured.size() >= FittedTexts::budget)
        measured.clear();
    measured.emplace(std::move(key), size);
    return size;
}

std::vector<int32_t> UPainter::lineStarts(const UString& text, const UFont& font, double width, double indent,
                                          bool breakWords)
{
    std::vector<int32_t> starts {0};
    if (text.isEmpty() || !font.isValid() || width <= 0)
        return starts;
    PangoLayout* layout = measuringLayout();
    UTextFormat wrapping;
    wrapping.wrap = true;
    PaintText::prepare(layout, text, font, width, wrapping);
    if (!breakWords)
        pango_layout_set_wrap(layout, PANGO_WRAP_WORD);
    pango_layout_set_indent(layout, static_cast<int>(std::max(0.0, indent) * PANGO_SCALE));
    const int count = pango_layout_get_line_count(layout);
    for (int i = 1; i < count; ++i) {
        const PangoLayoutLine* line = pango_layout_get_line_readonly(layout, i);
        if (line && line->start_index > starts.back())
            starts.push_back(line->start_index);
    }
    // The measuring layout serves every measure after this one.
    pango_layout_set_indent(layout, 0);
    return starts;
}

UString UPainter::elideText(const UString& text, const UFont& font, double width, const UTextFormat& format)
{
    if (text.isEmpty() || !font.isValid() || width <= 0)
        return text;
    PangoLayout* layout = measuringLayout();
    UTextFormat line = format;
    line.wrap = false;
    line.ellipsis = true;
    PaintText::prepare(layout, text, font, width, line);
    if (!pango_layout_is_ellipsized(layout))
        return text;
    return PaintText::cutAtWords(layout, text, width, ellipsisWidth(layout, font));
}

UString UPainter::fitText(UTextLayout& layout, const UString& text, const UFont& font, const URectF& rect,
                          const UTextFormat& format)
{
    if (!font.isValid())
        return text;
    // The context first: a change of it drops the answers made on it before.
    drawingContext(m_native->cr);
    FittedTexts& fitted = fittedTexts();
    std::string key = fitKey(text, font, rect.width, format);
    const auto found = fitted.shown.find(key);
    if (found != fitted.shown.end())
        return found->second;
    // Laid out as drawn first: a line that fits its width is never cut, so
    // only a longer one is measured for the cut.
    PangoLayout* pango = layOut(m_native->cr, layout.native(), text, font, rect, format);
    int width = 0;
    pango_layout_get_pixel_size(pango, &width, nullptr);
    UString shown = width > rect.width ? elideText(text, font, rect.width, format) : text;
    if (fitted.shown.size() >= FittedTexts::budget)
        fitted.shown.clear();
    fitted.shown.emplace(std::move(key), shown);
    return shown;
}

void* UPainter::nativeContext() const
{
    return m_native->cr;
}
