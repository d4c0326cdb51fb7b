/*
 * Sets up Pango layouts for text and shortens text that is too wide for a given width. prepare
 * gives a layout its font, text, width, wrapping, alignment and tabs. ellipsisWidth and cutAtWords
 * measure with a layout that already has its font, and they overwrite its text, width and
 * ellipsize mode, so prepare must run again before that layout can stand for its full text.
 */
#include "PaintNative.h"

#include <algorithm>
#include <string>

UTextLayout::UTextLayout()
    : m_native(std::make_unique<Native>())
{
}

UTextLayout::~UTextLayout() = default;

UTextLayout::Native::~Native()
{
    if (layout)
        g_object_unref(layout);
}

void PaintText::prepare(PangoLayout* layout, const UString& text, const UFont& font, double width,
                        const UTextFormat& format)
{
    pango_layout_set_font_description(layout, font.native()->description);
    pango_layout_set_text(layout, text.c_str(), text.byteLength());
    // A width of 0 or less means no limit, and so does a format with neither wrapping nor
    // ellipsis. Pango counts 1024 units to the pixel, so a limit of 200 is passed as 204800; -1
    // turns the limit off.
    const bool limited = width > 0 && (format.wrap || format.ellipsis);
    pango_layout_set_width(layout, limited ? static_cast<int>(width * PANGO_SCALE) : -1);
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    pango_layout_set_ellipsize(layout, format.ellipsis && limited ? PANGO_ELLIPSIZE_END : PANGO_ELLIPSIZE_NONE);
    // A negative height counts lines per paragraph: with ellipsis on, -1 keeps one line of each,
    // so ellipsis wins over wrapping.
    pango_layout_set_height(layout, -1);
    pango_layout_set_indent(layout, 0);
    PangoAlignment alignment = PANGO_ALIGN_LEFT;
    if (format.alignment == UTextFormat::Center)
        alignment = PANGO_ALIGN_CENTER;
    else if (format.alignment == UTextFormat::Far)
        alignment = PANGO_ALIGN_RIGHT;
    pango_layout_set_alignment(layout, alignment);
    // A layout may be set up again for another text: tabs are set or reset
    // every time.
    if (format.tabStop > 0) {
        PangoTabArray* tabs = pango_tab_array_new_with_positions(1, TRUE, PANGO_TAB_LEFT, format.tabStop);
        // The layout takes its own copy of the tabs, so the array is freed here.
        pango_layout_set_tabs(layout, tabs);
        pango_tab_array_free(tabs);
    } else {
        pango_layout_set_tabs(layout, nullptr);
    }
}

namespace {

const char ellipsis[] = "\u2026";

} // namespace

int PaintText::ellipsisWidth(PangoLayout* layout)
{
    pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_NONE);
    pango_layout_set_width(layout, -1);
    pango_layout_set_text(layout, ellipsis, -1);
    int width = 0;
    pango_layout_get_pixel_size(layout, &width, nullptr);
    return width;
}

UString PaintText::cutAtWords(PangoLayout* layout, const UString& text, double width, int ellipsisWidth)
{
    pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_NONE);
    std::string result;
    const std::string& all = text.str();
    size_t start = 0;
    // The test admits start equal to the size, so the empty paragraph after a final line break is
    // visited and "a\n" keeps its break.
    while (start <= all.size()) {
        size_t end = all.find('\n', start);
        if (end == std::string::npos)
            end = all.size();
        const std::string paragraph = all.substr(start, end - start);
        pango_layout_set_width(layout, -1);
        pango_layout_set_text(layout, paragraph.c_str(), static_cast<int>(paragraph.size()));
        int used = 0;
        pango_layout_get_pixel_size(layout, &used, nullptr);
        if (used <= width) {
            result += paragraph;
        } else {
            // Wrapped at words (at characters inside a word longer than the
            // line), the first line is what fits before the ellipsis.
            pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
            // With width 100 and an ellipsis of 12, the line wraps at 88 pixels, or 90112 units.
            // The floor of 1 matters because a negative width would switch wrapping off and keep
            // the whole paragraph.
            pango_layout_set_width(layout, std::max(1, static_cast<int>((width - ellipsisWidth) * PANGO_SCALE)));
            PangoLayoutLine* first = pango_layout_get_line_readonly(layout, 0);
            // Pango gives the line length in bytes, which is what substr counts here.
            std::string kept = paragraph.substr(0, first ? static_cast<size_t>(first->length) : 0);
            while (!kept.empty() && (kept.back() == ' ' || kept.back() == '\t'))
                kept.pop_back();
            result += kept;
            result += ellipsis;
        }
        if (end == all.size())
            break;
        result += '\n';
        start = end + 1;
    }
    return UString(result);
}
