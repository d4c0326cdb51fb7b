#include "PathRasters.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <unordered_map>

namespace {

// A raster kept for a path no larger than this (pixels) ...
constexpr double largestRaster = 128.0 * 128.0;
// ... and all rasters of a thread together; past it they are all dropped.
constexpr size_t rasterBudget = 1024 * 1024;

struct Raster {
    // Its pixel (0, 0) lies at (left, top) of the coordinates of the path it
    // was made from, whose whole-pixel origin was (originX, originY).
    cairo_surface_t* surface = nullptr;
    double left = 0;
    double top = 0;
    double width = 0;
    double height = 0;
    double originX = 0;
    double originY = 0;
};

struct Cache {
    std::unordered_map<std::string, Raster> rasters;
    size_t pixels = 0;

    ~Cache() { clear(); }
    void clear()
    {
        for (auto& [key, raster] : rasters)
            cairo_surface_destroy(raster.surface);
        rasters.clear();
        pixels = 0;
    }
};

Cache& cache()
{
    thread_local Cache rasters;
    return rasters;
}

// The box of the path's points and arc boxes; an arc lies inside its box.
bool boundsOf(const UPath& path, double& left, double& top, double& right, double& bottom)
{
    bool any = false;
    const auto add = [&](double x, double y) {
        left = any ? std::min(left, x) : x;
        top = any ? std::min(top, y) : y;
        right = any ? std::max(right, x) : x;
        bottom = any ? std::max(bottom, y) : y;
        any = true;
    };
    for (const UPath::Piece& piece : path.pieces()) {
        if (piece.kind == UPath::Piece::Line) {
            add(piece.a, piece.b);
            add(piece.c, piece.d);
        } else if (piece.kind == UPath::Piece::Arc) {
            add(piece.a, piece.b);
            add(piece.a + std::max(piece.c, 0.0), piece.b + std::max(piece.d, 0.0));
        }
    }
    return any;
}

// The style and the path's shape, its pieces taken relative to its
// whole-pixel origin: the same key for the path moved by whole pixels. Written
// as numbers of fixed places, a group of seven per piece (its kind first), each
// group copied in at once: a key is made for every path drawn.
std::string keyOf(const UPath& path, const PathRasters::Style& style, double originX, double originY)
{
    constexpr size_t pieceValues = 7;
    const double head[] = {style.stroke ? 1.0 : 0.0, static_cast<double>(style.argb), style.width,
                           static_cast<double>(style.dash)};
    std::string key;
    key.resize(sizeof head + path.pieces().size() * pieceValues * sizeof(double));
    char* at = key.data();
    std::memcpy(at, head, sizeof head);
    at += sizeof head;
    for (const UPath::Piece& piece : path.pieces()) {
        double values[pieceValues] = {static_cast<double>(piece.kind)};
        if (piece.kind == UPath::Piece::Line) {
            values[1] = piece.a - originX;
            values[2] = piece.b - originY;
            values[3] = piece.c - originX;
            values[4] = piece.d - originY;
        } else if (piece.kind == UPath::Piece::Arc) {
            values[1] = piece.a - originX;
            values[2] = piece.b - originY;
            values[3] = piece.c;
            values[4] = piece.d;
            values[5] = piece.start;
            values[6] = piece.sweep;
        }
        std::memcpy(at, values, sizeof values);
        at += sizeof values;
    }
    return key;
}

// Whether the context draws a path moved by whole pixels as the same pixels
// moved: a whole-pixel translation, unscaled pixels, the plain operator and
// antialiasing.
bool movesByWholePixels(cairo_t* cr)
{
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    if (m.xx != 1 || m.yy != 1 || m.xy != 0 || m.yx != 0 || m.x0 != std::floor(m.x0) || m.y0 != std::floor(m.y0))
        return false;
    double scaleX = 1;
    double scaleY = 1;
    cairo_surface_get_device_scale(cairo_get_target(cr), &scaleX, &scaleY);
    return scaleX == 1 && scaleY == 1 && cairo_get_operator(cr) == CAIRO_OPERATOR_OVER
           && cairo_get_antialias(cr) == CAIRO_ANTIALIAS_DEFAULT;
}

void paintPath(cairo_t* cr, bool stroke)
{
    if (stroke)
        cairo_stroke(cr);
    else
        cairo_fill(cr);
}

// Draws the path on the context, and keeps its raster unless it is too large.
void drawAndKeep(cairo_t* cr, const PathRasters::Style& style, std::string key, double originX, double originY,
                 const std::function<void(cairo_t*)>& render)
{
    render(cr);
    double x1;
    double y1;
    double x2;
    double y2;
    if (style.stroke)
        cairo_stroke_extents(cr, &x1, &y1, &x2, &y2);
    else
        cairo_fill_extents(cr, &x1, &y1, &x2, &y2);
    paintPath(cr, style.stroke);
    Raster raster;
    raster.left = std::floor(x1) - 1;
    raster.top = std::floor(y1) - 1;
    raster.width = std::ceil(x2) + 1 - raster.left;
    raster.height = std::ceil(y2) + 1 - raster.top;
    if (x2 <= x1 || y2 <= y1 || raster.width * raster.height > largestRaster)
        return;
    raster.originX = originX;
    raster.originY = originY;
    raster.surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(raster.width),
                                                static_cast<int>(raster.height));
    // The raster's coordinates are the path's own.
    cairo_surface_set_device_offset(raster.surface, -raster.left, -raster.top);
    cairo_t* own = cairo_create(raster.surface);
    render(own);
    paintPath(own, style.stroke);
    cairo_destroy(own);
    Cache& kept = cache();
    const auto pixels = static_cast<size_t>(raster.width * raster.height);
    if (kept.pixels + pixels > rasterBudget)
        kept.clear();
    kept.pixels += pixels;
    kept.rasters.emplace(std::move(key), raster);
}

} // namespace

bool PathRasters::draw(cairo_t* cr, const UPath& path, const Style& style, const std::function<void(cairo_t*)>& render)
{
    double left = 0;
    double top = 0;
    double right = 0;
    double bottom = 0;
    if (!boundsOf(path, left, top, right, bottom) || !movesByWholePixels(cr))
        return false;
    // A first guess at the size, so that large paths cost no key.
    const double reach = style.stroke ? std::max(style.width, 1.0) / 2 + 2 : 2;
    if ((right - left + 2 * reach) * (bottom - top + 2 * reach) > largestRaster)
        return false;
    const double originX = std::floor(left);
    const double originY = std::floor(top);
    std::string key = keyOf(path, style, originX, originY);
    Cache& kept = cache();
    const auto found = kept.rasters.find(key);
    if (found == kept.rasters.end()) {
        drawAndKeep(cr, style, std::move(key), originX, originY, render);
        return true;
    }
    const Raster& raster = found->second;
    const double dx = originX - raster.originX;
    const double dy = originY - raster.originY;
    cairo_save(cr);
    cairo_new_path(cr);
    cairo_rectangle(cr, raster.left + dx, raster.top + dy, raster.width, raster.height);
    cairo_set_source_surface(cr, raster.surface, dx, dy);
    cairo_fill(cr);
    cairo_restore(cr);
    return true;
}
