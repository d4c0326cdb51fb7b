/*
 * Shows a push button through two child shapes, a rounded rectangle and a label, which exist from
 * onCreated on. The settings are attributes of the button itself, and setStyleState carries font
 * and colours from there to the children, replacing the colours by fixed greys while the button is
 * disabled. A change of text or of the disabled attribute comes through onAttributeChanged, and
 * relayout fits both children to the client area. Until the children exist these steps pass over
 * them, and onCreated picks up what was set before.
 */
#include "UButton.h"

#include "URectangle.h"
#include "UShapeNames.h"
#include "UText.h"

#include <cstdlib>

U_IMPLEMENT_CLASS(UButton, UGroup)

namespace P = UShapeNames;

namespace {

const UString textColorName("TextColor");
const UString defaultName("Default");
const UString cornerRadiusName("CornerRadius");
const UString fontName("Font");
const UString middle("middle");

// A disabled button, whatever its theme says.
constexpr int32_t disabledText = static_cast<int32_t>(0xFFA9A9A9u);
constexpr int32_t disabledFill = static_cast<int32_t>(0xFFD3D3D3u);
constexpr int32_t disabledStroke = static_cast<int32_t>(0xFFA9A9A9u);

constexpr int32_t naturalWidth = 84;
constexpr int32_t naturalHeight = 30;
constexpr int32_t labelMargin = 20;

} // namespace

UButton::UButton(const UString& text, const UString& styleName)
    : UGroup(styleName)
{
    if (styleName.isEmpty())
        setStyleEnabled(false);
    // Virtual calls made during construction resolve to this class, so an override of setText in a
    // derived class does not run here.
    setText(text);
    setPointerEvents(PointerSelf);
    setCornerRadius(2);
}

UButton::~UButton() = default;

bool UButton::setText(const UString& text) { return setAttribute(P::Text, UValue(text)); }
UString UButton::getText() { return getAttribute(P::Text).toString(); }
bool UButton::setTextColor(int32_t argb) { return setAttribute(textColorName, UValue(argb)); }
int32_t UButton::getTextColor() { return getAttribute(textColorName).toInt(); }
bool UButton::setDefault(bool isDefault) { return setAttribute(defaultName, UValue(isDefault)); }
bool UButton::isDefault() { return getAttribute(defaultName).toBool(); }
bool UButton::setCornerRadius(int32_t radius) { return setAttribute(cornerRadiusName, UValue(radius)); }
int32_t UButton::getCornerRadius() { return getAttribute(cornerRadiusName).toInt(); }

bool UButton::getActiveState()
{
    if (isDefault())
        return true;
    const UString id = getID();
    return id == "MB_OK" || id == "OK";
}

USize UButton::getNaturalSize()
{
    USize size {naturalWidth, naturalHeight};
    if (m_label) {
        const int32_t labelWidth = m_label->getNaturalSize().width;
        // The margin is added only past the limit: a label 84 wide keeps the button at 84, one 85
        // wide makes it 105.
        if (labelWidth > naturalWidth)
            size.width = labelWidth + labelMargin;
    }
    return size;
}

void UButton::paintBackground(UPainter&)
{
}

void UButton::onCreated()
{
    // Moving a created button to another group changes nothing.
    if (m_background)
        return;
    redraw(nullptr);
    // Read before the theme is on for a button without style name. Colours are
    // texts or numbers alike.
    const int32_t radius = getCornerRadius();
    const int32_t fill = getAttribute(P::Fill).toInt();
    const int32_t stroke = getAttribute(P::Stroke).toInt();
    const int32_t textColor = isDisabled() ? disabledText : getTextColor();

    auto* background = new URectangle(UString());
    background->setRX(radius);
    background->setRY(radius);
    background->setFill(fill);
    background->setStroke(stroke);
    background->setPointerEvents(PointerNone);
    m_background = background;
    addChild(background);

    auto* label = new UText(getText(), UString());
    label->setTextAnchor(middle);
    label->setLineAnchor(middle);
    label->setTextColor(textColor);
    label->setPointerEvents(PointerNone);
    m_label = label;
    addChild(label);

    // Both members must be set by now, because relayout places nothing while either is null and
    // setStyleState skips a missing child. The state comes last, so that its colours replace the
    // ones read above.
    relayout();
    setStyleState(StateNormal);
}

void UButton::relayout()
{
    UGroup::relayout();
    if (!m_background || !m_label)
        return;
    const URect client = getClientRect();
    // The area is moved to the origin and keeps its size: a client area from (3, 3) to (87, 33)
    // gives the background (0, 0) to (84, 30). The label starts at 1 with the same bottom, so it
    // is 29 high.
    const URect area(0, 0, client.width(), client.height());
    m_background->setBounds(area);
    m_label->setBounds(URect(area.left, area.top + 1, area.right, area.bottom));
}

void UButton::setStyleState(int state)
{
    // The base class takes the state first, because the attributes read below are answered for the
    // state just set.
    UGroup::setStyleState(state);
    const bool disabled = isDisabled();
    if (m_label) {
        const UValue font = getAttribute(fontName);
        // A state without a font leaves the label with the font it has.
        if (font.kind() != UValue::Null)
            m_label->applyFont(font);
        if (disabled) {
            m_label->setTextColor(disabledText);
        } else if (const int32_t color = getTextColor()) {
            m_label->setTextColor(color);
        }
    }
    if (m_background) {
        if (disabled) {
            m_background->setFill(disabledFill);
            m_background->setStroke(disabledStroke);
        } else {
            // The values as the theme entry of the new state gives them: colour
            // texts stay texts, read by the rectangle when it paints.
            const UValue fill = getAttribute(P::Fill);
            // Null means that the state gives no fill, and the rectangle then keeps its last one;
            // the outline follows the same rule.
            if (fill.kind() != UValue::Null)
                m_background->setAttribute(P::Fill, fill);
            const UValue stroke = getAttribute(P::Stroke);
            if (stroke.kind() != UValue::Null)
                m_background->setAttribute(P::Stroke, stroke);
        }
    }
}

void UButton::onAttributeChanged(const UString& name)
{
    UGroup::onAttributeChanged(name);
    // StateNormal serves both disabling and enabling, since setStyleState asks isDisabled itself.
    // A hover or press look in effect ends here.
    if (name == P::Disabled)
        setStyleState(StateNormal);
    else if (name == P::Text && m_label)
        m_label->setText(getText());
}
