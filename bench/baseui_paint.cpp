// Full repaints of a root group of 5,000 mixed shapes (rectangles, rounded
// rectangles, lines and texts) into a 1280 x 800 buffer, beside the same
// primitives drawn straight with cairo and pango in the same run; then the
// cost of a hit test that reaches the deepest shape of the tree.
//
// The rounded rectangles and texts are the toolkit's own URectangle and
// UText, so that the tree, the styles, the shapes and the painter are what is
// measured.
#include "AppContext.h"
#include "BaseUI.h"
#include "UGroup.h"
#include "ULine.h"
#include "UMemDC.h"
#include "UPainter.h"
#include "URectangle.h"
#include "UResourceStore.h"
#include "UText.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <chrono>
#include <numbers>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int canvasWidth = 1280;
constexpr int canvasHeight = 800;
constexpr int columns = 100;
constexpr int rows = 50;
constexpr int cellWidth = canvasWidth / columns;    // 12
constexpr int cellHeight = canvasHeight / rows;     // 16
constexpr int nestingDepth = 8;
const char* const fontFamily = "DejaVu Sans";
constexpr int fontSize = 7;

struct Cell {
    int kind;    // 0 rectangle, 1 rounded rectangle, 2 line, 3 text
    URect bounds;
    uint32_t fill;
    uint32_t stroke;
    std::string text;
};

std::vector<Cell> makeCells()
{
    std::vector<Cell> cells;
    const uint32_t palette[] = {0xFFE60012u, 0xFF0052CCu, 0xFF36B37Eu, 0xFFFFAB00u, 0xFF6554C0u};
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            const int i = r * columns + c;
            Cell cell;
            cell.kind = i % 4;
            cell.bounds = URect(c * cellWidth + 1, r * cellHeight + 1, (c + 1) * cellWidth - 1, (r + 1) * cellHeight - 1);
            cell.fill = palette[i % 5];
            cell.stroke = palette[(i + 2) % 5];
            cell.text = std::to_string(i % 100);
            cells.push_back(cell);
        }
    }
    return cells;
}

// The tree: the root holds one group per row, each holding its row's cells;
// the last cell sits at the bottom of a chain of nested groups.
UShape* buildTree(UGroup& root, const std::vector<Cell>& cells)
{
    root.setBounds(URect(0, 0, canvasWidth, canvasHeight));
    UShape* deepest = nullptr;
    for (int r = 0; r < rows; ++r) {
        auto* row = new UGroup;
        row->setBounds(URect(0, r * cellHeight, canvasWidth, (r + 1) * cellHeight));
        root.addChild(row);
        for (int c = 0; c < columns; ++c) {
            const Cell& cell = cells[r * columns + c];
            const URect local = cell.bounds.offsetBy(0, -r * cellHeight);
            UShape* shape = nullptr;
            switch (cell.kind) {
            case 0: shape = new UShape; break;
            case 1: {
                auto* rounded = new URectangle;
                rounded->setRX(3);
                rounded->setRY(3);
                shape = rounded;
                break;
            }
            case 2: {
                auto* line = new ULine;
                line->setLineColor(int32_t(cell.fill));
                shape = line;
                break;
            }
            default: {
                auto* label = new UText(cell.text.c_str());
                label->setFontFamily(fontFamily);
                label->setFontSize(fontSize);
                label->setTextAnchor("middle");
                shape = label;
                break;
            }
            }
            if (cell.kind < 2) {
                shape->setFill(int32_t(cell.fill));
                shape->setStroke(int32_t(cell.stroke));
            }
            if (r == rows - 1 && c == columns - 1) {
                // The deepest shape: nestingDepth groups, each filling its parent.
                UGroup* parent = row;
                for (int d = 0; d < nestingDepth; ++d) {
                    auto* group = new UGroup;
                    if (d == 0)
                        group->setBounds(local);
                    parent->addChild(group);
                    parent = group;
                }
                shape->setBounds(URect(0, 0, local.width(), local.height()));
                parent->addChild(shape);
                deepest = shape;
            } else {
                shape->setBounds(local);
                row->addChild(shape);
            }
        }
    }
    return deepest;
}

void setColor(cairo_t* cr, uint32_t argb)
{
    cairo_set_source_rgba(cr, (argb >> 16 & 0xFF) / 255.0, (argb >> 8 & 0xFF) / 255.0, (argb & 0xFF) / 255.0,
                          (argb >> 24) / 255.0);
}

// The same frame drawn straight: the geometry is known, nothing is looked up.
void drawStraight(cairo_t* cr, PangoLayout* layout, const std::vector<Cell>& cells)
{
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_set_line_width(cr, 1);
    for (const Cell& cell : cells) {
        const URect& b = cell.bounds;
        switch (cell.kind) {
        case 0:
            cairo_rectangle(cr, b.left - 1, b.top - 1, b.width() + 1, b.height() + 1);
            setColor(cr, cell.fill);
            cairo_fill(cr);
            cairo_rectangle(cr, b.left + 0.5, b.top + 0.5, b.width(), b.height());
            setColor(cr, cell.stroke);
            cairo_stroke(cr);
            break;
        case 1: {
            const double rx = 3;
            const auto outline = [&](double o) {
                const double x = b.left + o, y = b.top + o, w = b.width(), h = b.height();
                cairo_new_path(cr);
                cairo_arc(cr, x + rx, y + rx, rx, std::numbers::pi, 1.5 * std::numbers::pi);
                cairo_arc(cr, x + w - rx, y + rx, rx, 1.5 * std::numbers::pi, 2 * std::numbers::pi);
                cairo_arc(cr, x + w - rx, y + h - rx, rx, 0, 0.5 * std::numbers::pi);
                cairo_arc(cr, x + rx, y + h - rx, rx, 0.5 * std::numbers::pi, std::numbers::pi);
                cairo_close_path(cr);
            };
            outline(0);
            setColor(cr, cell.fill);
            cairo_fill(cr);
            outline(0.5);
            setColor(cr, cell.stroke);
            cairo_stroke(cr);
            break;
        }
        case 2: {
            const double y = b.top + b.height() / 2 + 0.5;
            cairo_move_to(cr, b.left, y);
            cairo_line_to(cr, b.right, y);
            setColor(cr, cell.fill);
            cairo_stroke(cr);
            break;
        }
        default: {
            pango_layout_set_text(layout, cell.text.c_str(), -1);
            int w, h;
            pango_layout_get_pixel_size(layout, &w, &h);
            cairo_set_source_rgb(cr, 0, 0, 0);
            cairo_move_to(cr, b.left + (b.width() - w) / 2.0, b.top + (b.height() - h) / 2.0);
            pango_cairo_show_layout(cr, layout);
            break;
        }
        }
    }
}

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

} // namespace

int main(int argc, char** argv)
{
    const int frames = argc > 1 ? std::atoi(argv[1]) : 40;
    // The application context keeps its data in a folder of its own here.
    const std::filesystem::path home =
        std::filesystem::temp_directory_path() / ("orvex-bench-paint-" + std::to_string(getpid()));
    std::filesystem::create_directories(home);
    setenv("XDG_DATA_HOME", home.c_str(), 1);
    AppContext::getInstance()->setResourceStore(UResourceStore::createFromResource(UResourceStore::MainArchiveId));
    BaseUI::getInstance();

    const std::vector<Cell> cells = makeCells();
    UGroup root;
    UShape* deepest = buildTree(root, cells);
    // A window handle without a window: the group paints into its buffer
    // without a dirty-rectangle test, every frame whole.
    root.setWindow(0x1, false);

    // Straight cairo and pango.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, canvasWidth, canvasHeight);
    cairo_t* cr = cairo_create(surface);
    PangoLayout* layout = pango_cairo_create_layout(cr);
    PangoFontDescription* font = pango_font_description_new();
    pango_font_description_set_family(font, fontFamily);
    pango_font_description_set_size(font, static_cast<int>(fontSize * PANGO_SCALE));
    pango_layout_set_font_description(layout, font);

    // Warm-up of both: fonts, glyph caches, the buffer.
    drawStraight(cr, layout, cells);
    root.paintToBuffer(nullptr);

    // Interleaved, so that both see the same machine load.
    double straightSeconds = 0;
    double toolkitSeconds = 0;
    for (int i = 0; i < frames; ++i) {
        auto start = Clock::now();
        drawStraight(cr, layout, cells);
        cairo_surface_flush(surface);
        straightSeconds += secondsSince(start);
        start = Clock::now();
        UMemDC* buffer = root.paintToBuffer(nullptr);
        cairo_surface_flush(static_cast<cairo_surface_t*>(buffer->nativeSurface()));
        toolkitSeconds += secondsSince(start);
    }

    // Hit test at the deepest shape.
    const URect target = deepest->toWindowRect(deepest->getRect());
    const UPoint point {(target.left + target.right) / 2, (target.top + target.bottom) / 2};
    if (root.hitTest(point) != deepest)
        std::printf("warning: the hit test did not reach the deepest shape\n");
    const int hits = argc > 2 ? std::atoi(argv[2]) : 20000;
    int found = 0;
    const auto hitStart = Clock::now();
    for (int i = 0; i < hits; ++i)
        found += root.hitTest(point) == deepest ? 1 : 0;
    const double hitSeconds = secondsSince(hitStart);

    std::printf("shapes: %d (depth of the deepest: %d)\n", rows * columns, nestingDepth + 2);
    std::printf("straight cairo/pango: %8.1f frames/s  %8.2f ms/frame\n", frames / straightSeconds,
                1000 * straightSeconds / frames);
    std::printf("toolkit root group:   %8.1f frames/s  %8.2f ms/frame\n", frames / toolkitSeconds,
                1000 * toolkitSeconds / frames);
    std::printf("hit test, deepest:    %8.2f us (%d of %d found)\n", 1e6 * hitSeconds / hits, found, hits);
    std::printf("ratio: %.2f\n", toolkitSeconds / straightSeconds);

    pango_font_description_free(font);
    g_object_unref(layout);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    BaseUI::destroyInstance();
    std::filesystem::remove_all(home);
    return 0;
}
