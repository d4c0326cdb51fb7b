#include "UText.h"

#include "AppContext.h"
#include "UJsonDocument.h"
#include "ULocalization.h"
#include "UNativeEdit.h"
#include "UShapeNames.h"
#include "UtilText.h"

#include <algorithm>
#include <memory>

U_IMPLEMENT_CLASS(UText, UShape)

namespace {

const UString textName("Text");
const UString textAnchorName("TextAnchor");
const UString lineAnchorName("LineAnchor");
const UString autoWrapName("AutoWrap");
const UString fontFamilyName("FontFamily");
const UString fontSizeName("FontSize");
const UString fontBoldName("FontBold");
const UString fontItalicName("FontItalic");
const UString textColorName("TextColor");
const UString passwordModeName("PasswordMode");
const UString fontName("Font");

const char* const defaultFamily = "Microsoft YaHei";
constexpr int32_t defaultSize = 10;
constexpr uint32_t black = 0xFF000000u;
constexpr uint32_t grey = 0xFF808080u;
// Stands for every narrow character when a text is measured (see measureText).
constexpr uint32_t wideStandIn = 0x745E;
// Wider than any window: the width limit of a text without "MaxWidth".
constexpr int32_t unlimitedWidth = 2048;

int alignmentOf(const UString& anchor)
{
    if (anchor == "middle")
        return UTextFormat::Center;
    if (anchor == "end")
        return UTextFormat::Far;
    return UTextFormat::Near;
}

// A font description as the theme holds it (an object of its document) or as
// a text holding a JSON object; the document keeps a parsed text alive.
struct FontDescription {
    uptr<UJsonDocument> document;
    UJsonObject* object = nullptr;

    explicit FontDescription(const UValue& value)
    {
        if (value.kind() == UValue::String) {
            document = UJsonDocument::create();
            if (document->parse(value.toString()))
                object = document->getRootObject(false);
        } else {
            object = UJsonItem::asObject(value);
        }
    }
};

// Calls f with each code point of the text.
template <typename F>
void forEachCodePoint(const UString& text, F f)
{
    const char* p = text.c_str();
    const char* end = p + text.byteLength();
    while (p < end) {
        const auto lead = static_cast<unsigned char>(*p);
        int length = 1;
        if (lead >= 0xF0)
            length = 4;
        else if (lead >= 0xE0)
            length = 3;
        else if (lead >= 0xC0)
            length = 2;
        f(UString::decodeUtf8Char(p));
        p += std::min<ptrdiff_t>(length, end - p);
    }
}

} // namespace

UText::UText(const UString& text, const UString& name)
    : UShape(name)
{
    if (!text.isEmpty())
        setText(text);
    setLineAnchor("middle");
}

UText::~UText()
{
    closeEditWindow();
}

// Properties.

bool UText::setText(const UString& text) { return setAttribute(textName, UValue(text)); }
UString UText::getText() { return getAttribute(textName).toString(); }
bool UText::setTextAnchor(const UString& anchor) { return setAttribute(textAnchorName, UValue(anchor)); }
UString UText::getTextAnchor() { return getAttribute(textAnchorName).toString(); }
bool UText::setLineAnchor(const UString& anchor) { return setAttribute(lineAnchorName, UValue(anchor)); }
UString UText::getLineAnchor() { return getAttribute(lineAnchorName).toString(); }
bool UText::setAutoWrap(bool wrap) { return setAttribute(autoWrapName, UValue(wrap)); }
bool UText::getAutoWrap() { return getAttribute(autoWrapName).toBool(); }
bool UText::setFontFamily(const UString& family) { return setAttribute(fontFamilyName, UValue(family)); }
UString UText::getFontFamily() { return getAttribute(fontFamilyName).toString(); }
bool UText::setFontSize(int32_t points) { return setAttribute(fontSizeName, UValue(points)); }
int32_t UText::getFontSize() { return getAttribute(fontSizeName).toInt(); }
bool UText::setFontBold(bool bold) { return setAttribute(fontBoldName, UValue(bold)); }
bool UText::getFontBold() { return getAttribute(fontBoldName).toBool(); }
bool UText::setFontItalic(bool italic) { return setAttribute(fontItalicName, UValue(italic)); }
bool UText::getFontItalic() { return getAttribute(fontItalicName).toBool(); }
bool UText::setTextColor(int32_t argb) { return setAttribute(textColorName, UValue(argb)); }
int32_t UText::getTextColor() { return getAttribute(textColorName).toInt(); }
bool UText::setPasswordMode(bool password) { return setAttribute(passwordModeName, UValue(password)); }
bool UText::getPasswordMode() { return getAttribute(passwordModeName).toBool(); }

UString UText::getValue()
{
    return getText();
}

void UText::setValue(const UString& value)
{
    setText(value);
}

bool UText::isEditable()
{
    return m_editable;
}

void UText::onAttributeChanged(const UString& name)
{
    UShape::onAttributeChanged(name);
    if (name == fontSizeName || name == fontBoldName || name == fontItalicName || name == fontFamilyName)
        dropFont();
}

void UText::setStyleState(int state)
{
    UShape::setStyleState(state);
    if (!isEditing())
        dropFont();
}

// Font.

const UFont* UText::getFont()
{
    if (m_font)
        return &*m_font;
    UString family;
    int32_t size;
    bool italic;
    bool bold;
    const FontDescription description(getAttribute(fontName));
    if (description.object) {
        // A description stands alone: what it leaves out takes no default.
        const UJsonObject& font = *description.object;
        family = font.get("Family").toString();
        size = font.get("Size").toInt();
        italic = font.get("Italic").toBool();
        bold = font.get("Bold").toBool();
        if (const int32_t color = Util::parseColor(font.get("Color").toString()))
            setTextColor(color);
    } else {
        family = getFontFamily();
        if (family.isEmpty())
            family = defaultFamily;
        size = getFontSize();
        if (size == 0)
            size = defaultSize;
        italic = getFontItalic();
        bold = getFontBold();
    }
    const int style = (bold ? UFont::Bold : 0) | (italic ? UFont::Italic : 0);
    // An empty family is the generic sans-serif face; a face that is not
    // installed falls back through the font configuration.
    m_font.emplace(family, static_cast<double>(size), style);
    return &*m_font;
}

UText* UText::applyFont(const UValue& value)
{
    const FontDescription description(value);
    if (!description.object)
        return this;
    const UJsonObject& font = *description.object;
    setFontFamily(font.get("Family").toString());
    setFontSize(font.get("Size").toInt());
    setFontItalic(font.get("Italic").toBool());
    setFontBold(font.get("Bold").toBool());
    if (const int32_t color = Util::parseColor(font.get("Color").toString()))
        setTextColor(color);
    dropFont();
    return this;
}

// Layout, painting and measuring.

UTextFormat UText::setupStringFormat()
{
    UTextFormat format;
    format.alignment = alignmentOf(getTextAnchor());
    if (!isEditable()) {
        format.ellipsis = true;
        format.wordEllipsis = true;
    }
    format.lineAlignment = alignmentOf(getLineAnchor());
    format.wrap = getAutoWrap();
    return format;
}

UString UText::localizedText()
{
    const UString text = getText();
    if (text.isEmpty())
        return text;
    AppContext* context = AppContext::getInstance(false);
    ULocalization* localization = context ? context->getLocalization() : nullptr;
    return localization ? localization->translate(text) : text;
}

void UText::paint(UPainter& painter)
{
    UShape::paint(painter);
    if (isEditing())
        return;
    static const UFont noFont;
    const UFont* font = getFont();
    PaintCache& cache = m_paintCache;
    if (cache.generation != geometryGeneration()) {
        cache.generation = geometryGeneration();
        cache.shown = UString();
        const UString text = localizedText();
        if (!text.isEmpty()) {
            cache.format = setupStringFormat();
            cache.color = static_cast<uint32_t>(getTextColor());
            if (cache.color == 0)
                cache.color = isDisabled() ? grey : black;
            if (getPasswordMode())
                forEachCodePoint(text, [&cache](uint32_t) { cache.shown.append("*"); });
            else
                cache.shown = text;
            cache.rect = URectF::fromRect(getClientRect());
            // A line that does not wrap is cut once, here, and then drawn as
            // it is.
            if (cache.format.ellipsis && !cache.format.wrap && font) {
                cache.format.ellipsis = false;
                if (!m_layout)
                    m_layout = std::make_unique<UTextLayout>();
                cache.shown = painter.fitText(*m_layout, cache.shown, *font, cache.rect, cache.format);
            }
        }
    }
    if (cache.shown.isEmpty())
        return;
    if (!m_layout)
        m_layout = std::make_unique<UTextLayout>();
    painter.drawText(*m_layout, cache.shown, font ? *font : noFont, cache.color, cache.rect, cache.format);
}

USize UText::measureText(int32_t widthLimit)
{
    // A layout asks for the same size several times while it places the text
    // (its height, then its width, then its rectangle): the answer holds while
    // the text's own properties and style stay, for the same width and the
    // same translated text. While no translation can have changed, the text
    // is not even translated again to be compared.
    MeasureCache& cache = m_measureCache;
    const uint64_t stamp = ownStamp();
    const uint64_t words = ULocalization::generation();
    if (cache.stamp == stamp && cache.widthLimit == widthLimit && cache.words == words)
        return cache.size;
    const UString text = localizedText();
    if (cache.stamp == stamp && cache.widthLimit == widthLimit && cache.text == text) {
        cache.words = words;
        return cache.size;
    }
    // A text with any wide character or line break is measured as if every
    // narrow character were an ideograph: the generous size then holds the
    // text in any face the fallback picks.
    bool plain = true;
    forEachCodePoint(text, [&plain](uint32_t c) {
        if (c > 256 || c == '\n' || c == '\r')
            plain = false;
    });
    UString measured;
    if (plain) {
        measured = text;
    } else {
        forEachCodePoint(text, [&measured](uint32_t c) {
            measured.append(c <= 256 && c != '\n' && c != '\r' ? wideStandIn : c);
        });
    }
    static const UFont noFont;
    const UFont* font = getFont();
    const URectF size = UPainter::measureText(measured, font ? *font : noFont, widthLimit, setupStringFormat());
    // The layout area is the width limit wide: a line that does not wrap is
    // trimmed to it.
    const double width = std::min(size.width, static_cast<double>(std::max(widthLimit, 0)));
    cache.stamp = stamp;
    cache.widthLimit = widthLimit;
    cache.words = words;
    cache.text = text;
    cache.size = USize {static_cast<int32_t>(width) + 1, static_cast<int32_t>(size.height) + 1};
    return cache.size;
}

USize UText::getNaturalSize()
{
    const int32_t maxWidth = getMaxWidth();
    USize size = measureText(maxWidth >= 1 ? maxWidth : unlimitedWidth);
    size.height = std::max(size.height, 30);
    return size;
}

// Selecting text in a native field.

bool UText::beginEdit(const URect& area)
{
    if (m_editWindow) {
        UNativeEdit::focus(m_editWindow);
        return true;
    }
    const URect around = getRect().inflatedBy(5, 5);
    redraw(&around);
    URect rect = area;
    if (rect.isNull())
        rect = toWindowRect(getClientRect());
    const UFont* font = getFont();
    m_editWindow = UNativeEdit::open(getWindow(), rect, getText(), font, UNativeEdit::Options());
    return true;
}

void UText::closeEditWindow()
{
    if (!m_editWindow)
        return;
    UNativeEdit::close(m_editWindow);
    m_editWindow = 0;
    const URect around = getRect().inflatedBy(5, 5);
    redraw(&around);
}

bool UText::endEdit(bool)
{
    if (m_editWindow) {
        closeEditWindow();
    } else {
        const URect around = getRect().inflatedBy(5, 5);
        redraw(&around);
    }
    return true;
}

UWndHandle UText::getEditWindow()
{
    return m_editWindow;
}

bool UText::onFocusLost(UShape*)
{
    closeEditWindow();
    return true;
}

void UText::onRemoved()
{
    UShape::onRemoved();
    if (isEditing())
        closeEditWindow();
}
