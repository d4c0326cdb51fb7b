#pragma once

#include "UString.h"

#include <memory>

// A font as the toolkit describes it: a family name, a size in points and a
// style. Faces that are not installed fall back to a similar one. The
// platform's form of the font is made on first use and shared by copies.
class UFont {
public:
    enum Style {
        Regular = 0,
        Bold = 1,
        Italic = 2,
    };

    // No font: drawing text with it draws nothing.
    UFont() = default;
    UFont(const UString& family, double sizePoints, int style = Regular);
    ~UFont();
    UFont(const UFont& other);
    UFont& operator=(const UFont& other);

    const UString& getFamily() const { return m_family; }
    double getSize() const { return m_size; }
    int getStyle() const { return m_style; }
    bool isBold() const { return (m_style & Bold) != 0; }
    bool isItalic() const { return (m_style & Italic) != 0; }
    // A size above 0: a font of no size cannot be made, so it draws nothing.
    bool isValid() const { return m_size > 0; }

    // The platform's description of the font (the painter's business).
    struct Native;
    const Native* native() const;

private:
    UString m_family;
    double m_size = 0;
    int m_style = Regular;
    mutable std::shared_ptr<Native> m_native;
};
