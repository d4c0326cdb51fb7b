/*
 * Keeps a font as family, size and style, and builds its Pango description only when native() is
 * first called.
 */
#include "PaintNative.h"

#include "UFontAliases.h"

UFont::Native::~Native()
{
    if (description)
        pango_font_description_free(description);
}

UFont::UFont(const UString& family, double sizePoints, int style)
    : m_family(family)
    , m_size(sizePoints)
    , m_style(style)
{
}

UFont::~UFont() = default;

// A copy shares a description already built; before that, each copy builds its own.
UFont::UFont(const UFont& other) = default;

UFont& UFont::operator=(const UFont& other) = default;

const UFont::Native* UFont::native() const
{
    if (!m_native) {
        // Loads the alias rules on the first call only, before this description can be used for
        // layout.
        UFontAliases::install();
        auto native = std::make_shared<Native>();
        native->description = pango_font_description_new();
        // An empty family lets fontconfig choose its default sans-serif face.
        pango_font_description_set_family(native->description, m_family.isEmpty() ? "sans-serif" : m_family.c_str());
        // Pango counts in 1/1024 point; adding 0.5 rounds, so 9.7 points (9932.8) become 9933, not
        // 9932.
        pango_font_description_set_size(native->description, static_cast<gint>(m_size * PANGO_SCALE + 0.5));
        pango_font_description_set_weight(native->description, isBold() ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
        pango_font_description_set_style(native->description, isItalic() ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
        m_native = std::move(native);
    }
    return m_native.get();
}
