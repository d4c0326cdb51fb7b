#pragma once

#include "UFont.h"
#include "UPainter.h"
#include "UShape.h"
#include "UTextLayout.h"

#include <optional>

// The text shape: one localized string drawn in a font built from its
// properties, aligned horizontally ("TextAnchor") and vertically
// ("LineAnchor": "middle" centre, "end" far edge, anything else near edge)
// inside its client rectangle, optionally wrapped ("AutoWrap"), trimmed with
// an ellipsis at a word boundary (unless editable) or masked as a password
// (one "*" per character). Its natural size is the measured text.
//
// The font comes from "Font" (a JSON description {"Family", "Size", "Italic",
// "Bold", "Color"} as text or as an object of the theme) or, without one, from
// "FontFamily" ("Microsoft YaHei"), "FontSize" (10 points), "FontBold" and
// "FontItalic". It is built on first use and kept until a font property or the
// style state changes.
//
// beginEdit lays a read-only native text field over the shape, so that the
// user can select and copy the text; the shape paints no text meanwhile.
class UText : public UShape {
    U_DECLARE_CLASS(UText)
public:
    // "Text" is set when not empty; "LineAnchor" is "middle".
    explicit UText(const UString& text = UString(), const UString& name = UString());
    // Closes an open edit window.
    ~UText() override;

    // A font property change drops the cached font.
    void onAttributeChanged(const UString& name) override;
    // Drops the cached font unless editing (a theme state may change it).
    void setStyleState(int state) override;
    void paint(UPainter& painter) override;
    // Opens the read-only edit window over the area (window coordinates; the
    // client rectangle when the area is null), or focuses the open one; true.
    bool beginEdit(const URect& area) override;
    // Closes the edit window; true.
    bool endEdit(bool cancel) override;
    UWndHandle getEditWindow() override;
    // The text, so that controller views fill and read texts by ID.
    UString getValue() override;
    void setValue(const UString& value) override;
    bool isEditable() override;
    // The measured text within "MaxWidth" (2048 without one), at least 30 high.
    USize getNaturalSize() override;
    void onRemoved() override;
    bool onFocusLost(UShape* newFocus) override;

    virtual bool setText(const UString& text);
    virtual UString getText();
    virtual bool setTextAnchor(const UString& anchor);
    virtual UString getTextAnchor();
    virtual bool setLineAnchor(const UString& anchor);
    virtual UString getLineAnchor();
    virtual bool setAutoWrap(bool wrap);
    virtual bool getAutoWrap();
    virtual bool setFontFamily(const UString& family);
    virtual UString getFontFamily();
    virtual bool setFontSize(int32_t points);
    virtual int32_t getFontSize();
    virtual bool setFontBold(bool bold);
    virtual bool getFontBold();
    virtual bool setFontItalic(bool italic);
    virtual bool getFontItalic();
    virtual bool setTextColor(int32_t argb);
    virtual int32_t getTextColor();
    virtual bool setPasswordMode(bool password);
    virtual bool getPasswordMode();
    // Alignment, line alignment, wrapping and trimming from the properties.
    virtual UTextFormat setupStringFormat();

    // The cached font, built on first use; null when none could be made.
    const UFont* getFont();
    // Sets the separate font properties from a "Font"-style description (a
    // JSON text or an object of the theme); anything else changes nothing.
    UText* applyFont(const UValue& font);
    // (width, height) of the localized text laid out within the width limit.
    USize measureText(int32_t widthLimit);

protected:
    // The edit control of the controls sets it.
    bool m_editable = false;

private:
    UString localizedText();
    void closeEditWindow();
    void dropFont() { m_font.reset(); }

    std::optional<UFont> m_font;
    UWndHandle m_editWindow = 0;
    // What paint draws, worked out from the properties once per geometry
    // generation: a repaint of an unchanged text reads no property and cuts
    // no line again.
    struct PaintCache {
        uint64_t generation = 0;
        UString shown;
        UTextFormat format;
        uint32_t color = 0;
        URectF rect;
    } m_paintCache;
    // The last measured size, for the own stamp, width limit and translated
    // text it was measured with.
    struct MeasureCache {
        uint64_t stamp = 0;
        int32_t widthLimit = 0;
        // The localization's generation when the text was translated.
        uint64_t words = 0;
        UString text;
        USize size;
    } m_measureCache;
    // The drawn text laid out, kept across paints; made at the first paint.
    uptr<UTextLayout> m_layout;
};
