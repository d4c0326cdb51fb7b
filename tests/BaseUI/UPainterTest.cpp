#include "UPainter.h"

#include "UBitmap.h"
#include "UFont.h"
#include "UITestSupport.h"
#include "UMemDC.h"
#include "UPath.h"
#include "UTextLayout.h"

#include <cairo.h>

#include <cstdlib>
#include <string>

using ui_test::Canvas;

namespace {

constexpr uint32_t white = 0xFFFFFFFFu;
constexpr uint32_t red = 0xFFFF0000u;
constexpr uint32_t black = 0xFF000000u;

// Counts the pixels of the area that are not white.
int inkIn(const Canvas& canvas, const URect& area)
{
    int ink = 0;
    for (int y = area.top; y < area.bottom; ++y) {
        for (int x = area.left; x < area.right; ++x)
            ink += canvas.at(x, y) != white ? 1 : 0;
    }
    return ink;
}

// The extent of the non-white pixels of the area.
URect inkBounds(const Canvas& canvas, const URect& area)
{
    URect r(area.right, area.bottom, area.left, area.top);
    for (int y = area.top; y < area.bottom; ++y) {
        for (int x = area.left; x < area.right; ++x) {
            if (canvas.at(x, y) != white) {
                r.left = std::min(r.left, x);
                r.top = std::min(r.top, y);
                r.right = std::max(r.right, x + 1);
                r.bottom = std::max(r.bottom, y + 1);
            }
        }
    }
    return r;
}

const UFont font("DejaVu Sans", 12);

TEST(UPainter, SaveRestoreKeepsClipAndTranslation)
{
    Canvas canvas;
    canvas.painter.save();
    canvas.painter.setTranslation(50, 50);
    canvas.painter.intersectClip(URect(0, 0, 10, 10));
    EXPECT_EQ(canvas.painter.getClipBounds(), URect(0, 0, 10, 10));
    canvas.painter.fillRect(URect(0, 0, 100, 100), red);
    canvas.painter.restore();
    EXPECT_EQ(canvas.at(55, 55), red);
    EXPECT_EQ(canvas.at(61, 61), white);
    canvas.painter.fillRect(URect(0, 0, 5, 5), red);
    EXPECT_EQ(canvas.at(2, 2), red);
    // A translation is set, not added.
    canvas.painter.setTranslation(10, 10);
    canvas.painter.setTranslation(100, 100);
    canvas.painter.fillRect(URect(0, 0, 2, 2), black);
    EXPECT_EQ(canvas.at(100, 100), black);
    EXPECT_EQ(canvas.at(110, 110), white);
}

TEST(UPainter, RoundedPathFillsInsideAndLeavesTheCornersOut)
{
    Canvas canvas;
    UPath path;
    const double x = 20, y = 20, w = 100, h = 60, r = 10;
    path.addArc(x, y, 2 * r, 2 * r, 180, 90);
    path.addLine(x + r, y, x + w - r, y);
    path.addArc(x + w - 2 * r, y, 2 * r, 2 * r, 270, 90);
    path.addLine(x + w, y + r, x + w, y + h - r);
    path.addArc(x + w - 2 * r, y + h - 2 * r, 2 * r, 2 * r, 0, 90);
    path.addLine(x + w - r, y + h, x + r, y + h);
    path.addArc(x, y + h - 2 * r, 2 * r, 2 * r, 90, 90);
    path.addLine(x, y + h - r, x, y + r);
    canvas.painter.fillPath(path, red);
    EXPECT_EQ(canvas.at(70, 50), red);
    EXPECT_EQ(canvas.at(21, 21), white);      // cut corner
    EXPECT_EQ(canvas.at(118, 78), white);
    EXPECT_EQ(canvas.at(60, 21), red);
}

// A rounded outline whose box starts at (x, y).
UPath roundedAt(double x, double y)
{
    UPath path;
    path.addArc(x, y, 12, 12, 180, 90);
    path.addLine(x + 6, y, x + 22, y);
    path.addArc(x + 16, y, 12, 12, 270, 90);
    path.addLine(x + 28, y + 6, x + 28, y + 24);
    path.addArc(x + 16, y + 18, 12, 12, 0, 90);
    path.addLine(x + 22, y + 30, x + 6, y + 30);
    path.addArc(x, y + 18, 12, 12, 90, 90);
    path.addLine(x, y + 24, x, y + 6);
    return path;
}

// A path drawn again moved by whole pixels (in its coordinates or by the
// translation) looks as it did the first time, in the place it was given,
// within its clip; another colour or pen is drawn as such.
TEST(UPainter, PathDrawnAgainElsewhereLooksAsTheFirstTime)
{
    // Colours no other test draws with, so that the first drawing is the
    // path's first anywhere.
    constexpr uint32_t fill = 0xFF2A5B8Cu;
    constexpr uint32_t stroke = 0xFFC8641Eu;
    constexpr uint32_t otherStroke = 0xFF1E8C3Cu;
    Canvas canvas(240, 120);
    const auto draw = [&](const UPath& path, uint32_t outline) {
        canvas.painter.fillPath(path, fill);
        canvas.painter.strokePath(path, outline, 2);
    };
    draw(roundedAt(10, 10), stroke);
    draw(roundedAt(70, 17), stroke);
    canvas.painter.save();
    canvas.painter.setTranslation(3, 0);
    draw(roundedAt(117, 45), stroke);    // lands at (120, 45)
    canvas.painter.restore();
    canvas.painter.save();
    canvas.painter.intersectClip(URect(185, 0, 240, 120));
    draw(roundedAt(180, 10), stroke);
    canvas.painter.restore();
    draw(roundedAt(10, 70), otherStroke);

    const auto channelsNear = [](uint32_t a, uint32_t b) {
        for (int shift = 0; shift < 32; shift += 8) {
            if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > 1)
                return false;
        }
        return true;
    };
    struct Copy {
        int dx;
        int dy;
        int clipLeft;
    };
    for (const Copy copy : {Copy {60, 7, 0}, Copy {110, 35, 0}, Copy {170, 0, 185}}) {
        SCOPED_TRACE(copy.dx);
        int differ = 0;
        for (int y = 5; y < 46; ++y) {
            for (int x = 5; x < 46; ++x) {
                const uint32_t first = canvas.at(x, y);
                const uint32_t again = canvas.at(x + copy.dx, y + copy.dy);
                const uint32_t expected = x + copy.dx < copy.clipLeft ? white : first;
                differ += channelsNear(again, expected) ? 0 : 1;
            }
        }
        EXPECT_EQ(differ, 0);
    }
    EXPECT_EQ(canvas.at(24, 25), fill);
    EXPECT_EQ(canvas.at(24, 10), stroke);
    EXPECT_EQ(canvas.at(24, 70), otherStroke);
    EXPECT_EQ(canvas.at(24, 85), fill);
}

// Kept rasters stand only for the same outline and pen: a path of other
// corners, another size or a wider pen drawn after one in the same colours is
// rasterised as itself.
TEST(UPainter, PathOfAnotherShapeOrPenIsNotDrawnFromAKeptRaster)
{
    constexpr uint32_t fill = 0xFF5A2A8Cu;
    constexpr uint32_t stroke = 0xFF8C7A1Eu;
    Canvas canvas(200, 60);
    const auto rounded = [](double x, double radius, double width) {
        UPath path;
        path.addRoundedRect(x, 10, width, 30, radius, radius);
        return path;
    };
    canvas.painter.fillPath(rounded(10, 4, 30), fill);
    // Nearly square corners: the corner pixel is nearly filled.
    canvas.painter.fillPath(rounded(60, 0.5, 30), fill);
    // Wider: filled past the first one's width.
    canvas.painter.fillPath(rounded(110, 4, 40), fill);
    canvas.painter.strokePath(rounded(10, 4, 30), stroke, 1);
    canvas.painter.strokePath(rounded(160, 4, 30), stroke, 3);
    EXPECT_EQ(canvas.at(10, 10), white) << "the first path's rounded corner";
    EXPECT_LT(canvas.at(60, 10) >> 16 & 0xFF, 0xA0u) << "mostly the fill's red, not white";
    EXPECT_EQ(canvas.at(110 + 36, 25), fill);
    EXPECT_EQ(canvas.at(160 + 30 + 1, 25), stroke) << "the wider pen reaches past the thin one";
    EXPECT_EQ(canvas.at(10 + 30 + 1, 25), white);
}

// Ellipses (a row of page dots) drawn again moved by whole pixels look as the
// first one did; one of another size or pen is drawn as itself.
TEST(UPainter, EllipseDrawnAgainElsewhereLooksAsTheFirstTime)
{
    constexpr uint32_t fill = 0xFF3C8C5Au;
    constexpr uint32_t stroke = 0xFF8C3C6Eu;
    Canvas canvas(200, 60);
    const auto dot = [&](double x, double size, double pen) {
        canvas.painter.fillEllipse(URectF(x, 10, size, size), fill);
        canvas.painter.strokeEllipse(URectF(x, 10, size, size), stroke, pen);
    };
    dot(10, 12, 1);
    dot(40, 12, 1);
    dot(70, 20, 1);
    dot(110, 12, 5);
    int differ = 0;
    for (int y = 5; y < 30; ++y)
        for (int x = 5; x < 30; ++x)
            differ += canvas.at(x, y) == canvas.at(x + 30, y) ? 0 : 1;
    EXPECT_EQ(differ, 0);
    EXPECT_EQ(canvas.at(16, 16), fill);
    EXPECT_EQ(canvas.at(70 + 16, 20), fill) << "the larger dot is filled past the small one's size";
    EXPECT_EQ(canvas.at(110 + 13, 16), stroke) << "the wider pen reaches past the thin one";
    EXPECT_EQ(canvas.at(10 + 13, 16), white);
}

TEST(UPainter, TextIsDrawnInsideItsRectangleWithItsAlignment)
{
    Canvas canvas(400, 100);
    UTextFormat format;
    format.alignment = UTextFormat::Far;
    format.lineAlignment = UTextFormat::Center;
    format.wrap = false;
    canvas.painter.drawText("Orvex", font, black, URectF(0, 0, 300, 100), format);
    const URect ink = inkBounds(canvas, URect(0, 0, 400, 100));
    EXPECT_FALSE(ink.isEmpty());
    EXPECT_LE(ink.right, 300);
    EXPECT_GT(ink.left, 200);
    // Centred vertically: about as much room above as below.
    EXPECT_LT(std::abs((ink.top - 0) - (100 - ink.bottom)), 12);
}

TEST(UPainter, TextIsClippedToItsRectangle)
{
    Canvas canvas(400, 60);
    UTextFormat format;
    format.wrap = false;
    canvas.painter.drawText("A rather long line of text", font, black, URectF(10, 10, 60, 40), format);
    EXPECT_GT(inkIn(canvas, URect(10, 10, 70, 50)), 0);
    EXPECT_EQ(inkIn(canvas, URect(70, 0, 400, 60)), 0);
}

TEST(UPainter, MeasuringWrapsAtTheLimitAndMatchesDrawing)
{
    UTextFormat format;
    const URectF one = UPainter::measureText("Orvex workspace", font, 0, format);
    EXPECT_GT(one.width, 50);
    EXPECT_GT(one.height, 10);
    const URectF wrapped = UPainter::measureText("Orvex workspace", font, one.width / 2, format);
    EXPECT_LE(wrapped.width, one.width / 2 + 1);
    EXPECT_GT(wrapped.height, one.height);
    // What measuring promises is what drawing covers.
    Canvas canvas(400, 100);
    canvas.painter.drawText("Orvex workspace", font, black, URectF(0, 0, 400, 100), format);
    const URect ink = inkBounds(canvas, URect(0, 0, 400, 100));
    EXPECT_LE(ink.right, one.width + 1);
    EXPECT_LE(ink.bottom, one.height + 1);
    // No font, no text.
    EXPECT_EQ(UPainter::measureText("x", UFont(), 0, format).width, 0);
}

TEST(UPainter, ChineseTextHasGlyphs)
{
    UTextFormat format;
    Canvas canvas(200, 60);
    canvas.painter.drawText("应用市场", UFont("Noto Sans CJK SC", 14), black, URectF(0, 0, 200, 60), format);
    EXPECT_GT(inkIn(canvas, URect(0, 0, 200, 60)), 50);
}

TEST(UPainter, EllipsisEndsATextThatDoesNotFit)
{
    UTextFormat format;
    format.wrap = false;
    format.ellipsis = true;
    Canvas trimmed(300, 40);
    trimmed.painter.drawText("An overly long title that cannot fit", font, black, URectF(0, 0, 120, 40), format);
    const URect ink = inkBounds(trimmed, URect(0, 0, 300, 40));
    EXPECT_LE(ink.right, 120);
    // The ellipsis ends the line near the right edge instead of a cut glyph.
    EXPECT_GT(ink.right, 90);
}

// A label fitted to a width is itself when it fits and is cut as elideText
// cuts it when it does not, the first time and every time after (when the
// answer is kept), whatever other labels came between.
TEST(UPainter, FittedTextIsWholeOrCutAsElideTextCutsIt)
{
    UTextFormat drawn;
    drawn.wrap = false;
    const struct {
        const char* text;
        double width;
    } cases[] = {
        {"Open", 200},
        {"Install the workspace now", 200},
        {"Install the workspace now", 90},
        {"Install the workspace now", 40},
        {"Unbreakableword", 30},
        {"two\nparagraphs that are long", 60},
        {"", 50},
    };
    Canvas canvas(300, 40);
    for (int pass = 0; pass < 2; ++pass) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.text) + " in " + std::to_string(c.width));
            UTextLayout layout;
            const UString fitted = canvas.painter.fitText(layout, c.text, font, URectF(0, 0, c.width, 20), drawn);
            const URectF natural = UPainter::measureText(c.text, font, 0, drawn);
            if (natural.width <= c.width)
                EXPECT_EQ(fitted, c.text);
            else
                EXPECT_EQ(fitted, UPainter::elideText(c.text, font, c.width, drawn));
        }
    }
    // Another font or width is another answer.
    UTextLayout layout;
    EXPECT_EQ(canvas.painter.fitText(layout, "Install the workspace now", UFont("DejaVu Sans", 6), URectF(0, 0, 200, 20),
                                     drawn),
              "Install the workspace now");
}

// A kept layout drawn again and again with other texts, fonts, rectangles
// and formats draws each as a text without a kept layout draws it.
TEST(UPainter, KeptLayoutDrawsEachChangeAsAFreshLayoutDoes)
{
    UTextFormat plain;
    plain.wrap = false;
    UTextFormat trimmed = plain;
    trimmed.ellipsis = true;
    trimmed.wordEllipsis = true;
    UTextFormat centred = plain;
    centred.alignment = UTextFormat::Center;
    UTextFormat wrapping;
    wrapping.ellipsis = true;
    struct Step {
        const char* text;
        UFont font;
        URectF rect;
        UTextFormat format;
    };
    const Step steps[] = {
        {"Orvex", font, URectF(0, 0, 300, 40), plain},
        {"Orvex", font, URectF(0, 0, 300, 40), plain},    // the same again
        {"Orvex workspace", font, URectF(0, 0, 300, 40), plain},
        {"Orvex workspace", UFont("DejaVu Sans", 16, UFont::Bold), URectF(0, 0, 300, 40), plain},
        {"Orvex workspace", UFont("DejaVu Sans", 16, UFont::Bold), URectF(10, 5, 90, 40), trimmed},
        {"Orvex workspace", UFont("DejaVu Sans", 16, UFont::Bold), URectF(10, 5, 200, 40), trimmed},
        {"Orvex workspace", UFont("DejaVu Sans", 16, UFont::Bold), URectF(10, 5, 200, 40), centred},
        {"Orvex workspace in two lines", font, URectF(0, 0, 110, 60), wrapping},
        {"Orvex workspace in two lines", font, URectF(0, 0, 110, 25), wrapping},
    };
    UTextLayout kept;
    for (size_t i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE(i);
        const Step& step = steps[i];
        Canvas painted(320, 80);
        painted.painter.drawText(kept, step.text, step.font, black, step.rect, step.format);
        Canvas expected(320, 80);
        expected.painter.drawText(step.text, step.font, black, step.rect, step.format);
        int differ = 0;
        for (int y = 0; y < 80; ++y) {
            for (int x = 0; x < 320; ++x)
                differ += painted.at(x, y) != expected.at(x, y) ? 1 : 0;
        }
        EXPECT_EQ(differ, 0);
        EXPECT_GT(inkIn(painted, URect(0, 0, 320, 80)), 20);
        // What layoutText answers is the size the drawn text takes.
        const URectF size = painted.painter.layoutText(kept, step.text, step.font, step.rect, step.format);
        const URect ink = inkBounds(painted, URect(0, 0, 320, 80));
        EXPECT_LE(ink.width(), size.width + 1);
    }
}

TEST(UPainter, ImageIsScaledWithAlphaAndBrightness)
{
    // A 2 x 2 opaque red image.
    std::vector<UBitmap::Frame> frames(1);
    frames[0].pixels.assign(4, red);
    UBitmap image(2, 2, std::move(frames));
    Canvas canvas(100, 40);
    canvas.painter.drawImage(image, 0, URectF(0, 0, 20, 20), URectF(0, 0, 2, 2));
    EXPECT_EQ(canvas.at(10, 10), red);
    EXPECT_EQ(canvas.at(25, 10), white);
    UImageOptions half;
    half.alpha = 0.5;
    canvas.painter.drawImage(image, 0, URectF(30, 0, 20, 20), URectF(0, 0, 2, 2), half);
    const uint32_t faded = canvas.at(40, 10);
    EXPECT_NEAR(int(faded >> 8 & 0xFF), 128, 2);    // white half through
    EXPECT_EQ(faded >> 16 & 0xFF, 0xFFu);
    UImageOptions dim;
    dim.bright = 0.5;
    canvas.painter.drawImage(image, 0, URectF(60, 0, 20, 20), URectF(0, 0, 2, 2), dim);
    const uint32_t dimmed = canvas.at(70, 10);
    EXPECT_NEAR(int(dimmed >> 16 & 0xFF), 128, 2);
    EXPECT_EQ(dimmed >> 24, 0xFFu);
    // A frame that does not exist draws nothing.
    canvas.painter.drawImage(image, 3, URectF(0, 20, 20, 20), URectF(0, 0, 2, 2));
    EXPECT_EQ(canvas.at(10, 30), white);
}

TEST(UPainter, PainterOnANativeContextLeavesItsStateAsItWas)
{
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 20, 20);
    cairo_t* cr = cairo_create(surface);
    cairo_translate(cr, 5, 5);
    {
        uptr<UPainter> painter = UPainter::fromNative(cr);
        painter->setTranslation(1, 1);    // relative to the context's own
        painter->fillRect(URect(0, 0, 2, 2), red);
    }
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    EXPECT_EQ(m.x0, 5);
    cairo_surface_flush(surface);
    const auto* data = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(surface));
    const int stride = cairo_image_surface_get_stride(surface) / 4;
    EXPECT_EQ(data[6 * stride + 6], red);
    EXPECT_EQ(data[5 * stride + 5], 0u);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}

} // namespace
