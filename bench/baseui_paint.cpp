// Painting a root group of 5,000 mixed shapes (rectangles, rounded
// rectangles, lines and texts) into a 1280 x 800 buffer, beside the same
// picture drawn straight with cairo and pango in the same run, in two kinds of
// paired runs that alternate which side goes first:
//  - cold, the first paint of a tree just built (nothing of the shapes kept:
//    fonts, outlines, text layouts and cuts are made), against straight
//    drawing that lays every text out once into a layout of its own;
//  - warm, repaints of the same tree, against straight drawing that keeps
//    those layouts (so each keeps what the other keeps).
// The anchor is given the texts as shown (cut with an ellipsis where they do
// not fit, by the toolkit's own rule, outside the clock). Every cold round
// paints labels never painted before. Both pictures are
// compared pixel by pixel after every cold pair and the last warm one; a
// channel may differ by 2 where a kept raster blends an edge. Caches of the
// process (glyphs, fonts, rasters of outlines) are warm on both sides.
// Then the cost of a hit test that reaches the deepest shape of the tree.
//
// The rounded rectangles and texts are the toolkit's own URectangle and
// UText, so that the tree, the styles, the shapes and the painter are what is
// measured.
//
//   build/bench/bench_baseui_paint [cold rounds] [warm frames] [hit tests]
#include "AppContext.h"
#include "BenchFigures.h"
#include "BaseUI.h"
#include "UGroup.h"
#include "ULine.h"
#include "UMemDC.h"
#include "UPainter.h"
#include "URectangle.h"
#include "UResourceStore.h"
#include "UText.h"
#include "UFont.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <chrono>
#include <memory>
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

// The labels are the numbers from `firstLabel`, a hundred of them, each on a
// dozen cells: a list of repeated labels, as views show them.
std::vector<Cell> makeCells(int firstLabel)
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
            cell.text = std::to_string(firstLabel + i % 100);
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
// Each text cell has a layout of its own, made at the first frame and kept.
void drawStraight(cairo_t* cr, PangoFontDescription* font, const std::vector<Cell>& cells,
                  const std::vector<std::string>& shown, std::vector<PangoLayout*>& layouts)
{
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_set_line_width(cr, 1);
    for (size_t i = 0; i < cells.size(); ++i) {
        const Cell& cell = cells[i];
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
            // Across the longer side, through the middle of the pixel.
            if (b.width() < b.height()) {
                const double x = b.left + b.width() / 2 + 0.5;
                cairo_move_to(cr, x, b.top);
                cairo_line_to(cr, x, b.bottom);
            } else {
                const double y = b.top + b.height() / 2 + 0.5;
                cairo_move_to(cr, b.left, y);
                cairo_line_to(cr, b.right, y);
            }
            setColor(cr, cell.fill);
            cairo_stroke(cr);
            break;
        }
        default: {
            PangoLayout*& layout = layouts[i];
            if (!layout) {
                layout = pango_cairo_create_layout(cr);
                pango_layout_set_font_description(layout, font);
                pango_layout_set_text(layout, shown[i].c_str(), -1);
            }
            PangoRectangle logical;
            pango_layout_get_pixel_extents(layout, nullptr, &logical);
            const double x = b.left + (b.width() - logical.width) / 2.0;
            const double y = b.top + (b.height() - logical.height) / 2.0;
            const bool fits = x + logical.x >= b.left && y + logical.y >= b.top
                && x + logical.x + logical.width <= b.right && y + logical.y + logical.height <= b.bottom;
            if (!fits) {
                cairo_save(cr);
                cairo_rectangle(cr, b.left, b.top, b.width(), b.height());
                cairo_clip(cr);
            }
            cairo_set_source_rgb(cr, 0, 0, 0);
            cairo_move_to(cr, x, y);
            pango_cairo_show_layout(cr, layout);
            if (!fits)
                cairo_restore(cr);
            break;
        }
        }
    }
}

void freeLayouts(std::vector<PangoLayout*>& layouts)
{
    for (PangoLayout*& layout : layouts) {
        if (layout)
            g_object_unref(layout);
        layout = nullptr;
    }
}

// Pixels whose channels differ by more than the tolerance.
long differingPixels(cairo_surface_t* a, cairo_surface_t* b, int tolerance)
{
    cairo_surface_flush(a);
    cairo_surface_flush(b);
    const unsigned char* pa = cairo_image_surface_get_data(a);
    const unsigned char* pb = cairo_image_surface_get_data(b);
    const int strideA = cairo_image_surface_get_stride(a);
    const int strideB = cairo_image_surface_get_stride(b);
    long count = 0;
    for (int y = 0; y < canvasHeight; ++y) {
        for (int x = 0; x < canvasWidth * 4; x += 4) {
            for (int c = 0; c < 4; ++c) {
                if (std::abs(pa[y * strideA + x + c] - pb[y * strideB + x + c]) > tolerance) {
                    ++count;
                    break;
                }
            }
        }
    }
    return count;
}

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

} // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
    const int frames = argc > 2 ? std::max(1, std::atoi(argv[2])) : 40;
    const int hits = argc > 3 ? std::atoi(argv[3]) : 20000;
    // The application context keeps its data in a folder of its own here.
    const std::filesystem::path home =
        std::filesystem::temp_directory_path() / ("orvex-bench-paint-" + std::to_string(getpid()));
    std::filesystem::create_directories(home);
    setenv("XDG_DATA_HOME", home.c_str(), 1);
    AppContext::getInstance()->setResourceStore(UResourceStore::createFromResource(UResourceStore::MainArchiveId));
    BaseUI::getInstance();

    // Every cold round has labels of its own, never painted before: no answer
    // kept by the toolkit for a label helps its first paint.
    std::vector<Cell> cells = makeCells(0);
    // The texts as the toolkit shows them, cut by its own rule where they do
    // not fit: the picture the anchor draws.
    std::vector<std::string> shown(cells.size());
    const auto useLabels = [&](int firstLabel) {
        cells = makeCells(firstLabel);
        const UFont font(fontFamily, fontSize);
        UTextFormat format;
        format.alignment = UTextFormat::Center;
        format.lineAlignment = UTextFormat::Center;
        format.wrap = false;
        format.ellipsis = true;
        format.wordEllipsis = true;
        for (size_t i = 0; i < cells.size(); ++i) {
            if (cells[i].kind == 3)
                shown[i] = UPainter::elideText(UString(cells[i].text), font, cells[i].bounds.width(), format).str();
        }
    };

    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, canvasWidth, canvasHeight);
    cairo_t* cr = cairo_create(surface);
    PangoFontDescription* font = pango_font_description_new();
    pango_font_description_set_family(font, fontFamily);
    pango_font_description_set_size(font, static_cast<int>(fontSize * PANGO_SCALE));
    std::vector<PangoLayout*> layouts(cells.size(), nullptr);

    // A tree built for painting; a window handle without a window: the group
    // paints into its buffer without a dirty-rectangle test, every frame whole.
    UShape* deepest = nullptr;
    const auto newTree = [&] {
        auto root = std::make_unique<UGroup>();
        deepest = buildTree(*root, cells);
        root->setWindow(0x1, false);
        return root;
    };
    const auto paintOurs = [](UGroup& root) {
        const auto start = Clock::now();
        UMemDC* buffer = root.paintToBuffer(nullptr);
        cairo_surface_flush(static_cast<cairo_surface_t*>(buffer->nativeSurface()));
        return secondsSince(start);
    };
    const auto paintStraight = [&] {
        const auto start = Clock::now();
        drawStraight(cr, font, cells, shown, layouts);
        cairo_surface_flush(surface);
        return secondsSince(start);
    };
    const auto ourSurface = [](UGroup& root) {
        return static_cast<cairo_surface_t*>(root.paintToBuffer(nullptr)->nativeSurface());
    };
    long worstDifference = 0;

    // Warm-up of both: fonts, glyph caches, rasters of outlines.
    useLabels(0);
    {
        auto root = newTree();
        paintOurs(*root);
        paintStraight();
        freeLayouts(layouts);
    }

    // Cold: a new tree, new labels and new layouts every round.
    std::vector<double> coldOurs, coldStraight;
    for (int round = 0; round < rounds; ++round) {
        useLabels(1000 + 100 * round);
        auto root = newTree();
        if (round % 2 == 0) {
            coldOurs.push_back(paintOurs(*root));
            coldStraight.push_back(paintStraight());
        } else {
            coldStraight.push_back(paintStraight());
            coldOurs.push_back(paintOurs(*root));
        }
        worstDifference = std::max(worstDifference, differingPixels(ourSurface(*root), surface, 2));
        freeLayouts(layouts);
    }

    // Warm: one tree, one set of layouts, painted again and again.
    useLabels(0);
    auto root = newTree();
    paintOurs(*root);
    paintStraight();
    std::vector<double> warmOurs, warmStraight;
    for (int i = 0; i < frames; ++i) {
        if (i % 2 == 0) {
            warmOurs.push_back(paintOurs(*root));
            warmStraight.push_back(paintStraight());
        } else {
            warmStraight.push_back(paintStraight());
            warmOurs.push_back(paintOurs(*root));
        }
    }
    worstDifference = std::max(worstDifference, differingPixels(ourSurface(*root), surface, 2));
    // Both pictures as PNG files, to look at a difference.
    if (const char* folder = std::getenv("ORVEX_BENCH_PICTURES")) {
        cairo_surface_write_to_png(ourSurface(*root), (std::string(folder) + "/toolkit.png").c_str());
        cairo_surface_write_to_png(surface, (std::string(folder) + "/straight.png").c_str());
    }

    // Hit test at the deepest shape.
    const URect target = deepest->toWindowRect(deepest->getRect());
    const UPoint point {(target.left + target.right) / 2, (target.top + target.bottom) / 2};
    if (root->hitTest(point) != deepest)
        std::printf("warning: the hit test did not reach the deepest shape\n");
    int found = 0;
    const auto hitStart = Clock::now();
    for (int i = 0; i < hits; ++i)
        found += root->hitTest(point) == deepest ? 1 : 0;
    const double hitSeconds = secondsSince(hitStart);

    const auto ms = [](const std::vector<double>& seconds) {
        std::vector<double> values;
        for (double s : seconds)
            values.push_back(1000 * s);
        return figureOf(values).text("%.2f");
    };
    const Figure coldRatio = pairedRatio(coldOurs, coldStraight);
    const Figure warmRatio = pairedRatio(warmOurs, warmStraight);
    std::printf("shapes: %d (depth of the deepest: %d), %zu texts\n", rows * columns, nestingDepth + 2,
                static_cast<size_t>(std::count_if(cells.begin(), cells.end(), [](const Cell& c) { return c.kind == 3; })));
    std::printf("pictures: %ld pixels differ by more than 2 in a channel (worst of all compared)\n", worstDifference);
    std::printf("cold, first paint (%d rounds): toolkit %s ms, straight %s ms, ratio %s (goal <= 1.5)\n", rounds,
                ms(coldOurs).c_str(), ms(coldStraight).c_str(), coldRatio.text("%.2f").c_str());
    std::printf("warm, repaint (%d frames):     toolkit %s ms, straight %s ms, ratio %s\n", frames,
                ms(warmOurs).c_str(), ms(warmStraight).c_str(), warmRatio.text("%.2f").c_str());
    std::printf("hit test, deepest:    %8.2f us (%d of %d found)\n", 1e6 * hitSeconds / hits, found, hits);
    std::printf("ratio: %.2f\n", coldRatio.median);

    root.reset();
    freeLayouts(layouts);
    pango_font_description_free(font);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    BaseUI::destroyInstance();
    std::filesystem::remove_all(home);
    return worstDifference == 0 ? 0 : 1;
}
