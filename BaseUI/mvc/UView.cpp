/*
 * Builds a view's optional decorations in onCreated and keeps them in step with the view
 * afterwards. Two remembered child pointers, for the rounded background and the placeholder text,
 * steer the other methods: relayout and setStyleState act on the background, and addChild drops
 * the placeholder. Both are null until onCreated sets them and again after removeAllChildren, so
 * they are tested before use.
 */
#include "UView.h"

#include "UFlowLayout.h"
#include "URectangle.h"
#include "UShapeNames.h"
#include "UText.h"

U_IMPLEMENT_CLASS(UView, UGroup)

namespace P = UShapeNames;

namespace {

const UString placeholderName("Placeholder");
const UString cornerRadiusName("CornerRadius");
const UString inAnimationName("InAnimation");

// A disabled view's rounded background, whatever its own colours.
constexpr uint32_t disabledFill = 0xFFD3D3D3u;
constexpr uint32_t disabledStroke = 0xFFA9A9A9u;
constexpr uint32_t placeholderColor = 0xFF808080u;

} // namespace

UView::UView(const UString& name)
    : UGroup(name)
{
}

UView::~UView() = default;

bool UView::setInAnimation(bool inAnimation)
{
    // Setting the present value again announces nothing but still answers true.
    if (m_inAnimation != inAnimation) {
        m_inAnimation = inAnimation;
        onPropertyEvent(inAnimationName);
    }
    return true;
}

bool UView::getInAnimation()
{
    return m_inAnimation;
}

void UView::setPlaceholder(const UString& text)
{
    setAttribute(placeholderName, UValue(text));
}

UString UView::getPlaceholder()
{
    return getAttribute(placeholderName).toString();
}

void UView::setCornerRadius(int32_t radius)
{
    setAttribute(cornerRadiusName, UValue(radius));
}

int32_t UView::getCornerRadius()
{
    return cachedInt(CacheCornerRadius, cornerRadiusName);
}

void UView::onCreated()
{
    redraw(nullptr);
    const int32_t radius = getCornerRadius();
    if (radius > 0) {
        auto* background = new URectangle(UString());
        background->setRX(radius);
        background->setRY(radius);
        // Colour texts ("#rrggbb", names) and numbers alike.
        background->setFill(getAttribute(P::Fill).toInt());
        background->setStroke(getAttribute(P::Stroke).toInt());
        background->setPointerEvents(PointerNone);
        m_background = background;
        // Must come before the placeholder is made: addChild would take a later background for the
        // first real child and delete the placeholder.
        addChild(background);
    }
    const UString placeholder = getPlaceholder();
    if (!placeholder.isEmpty()) {
        auto* text = new UText(placeholder, UString());
        text->setID("placeholder");
        text->setPosition(1);
        text->setLeft(0)->setTop(0)->setToRight(0)->setToBottom(0);
        text->setTextColor(static_cast<int32_t>(placeholderColor));
        text->setFontSize(12);
        text->setAutoWrap(true);
        text->setTextAnchor("middle");
        text->setLineAnchor("middle");
        // Known as the placeholder before it arrives, so that addChild keeps it.
        m_placeholder = text;
        if (UFlowLayout* layout = getFlowLayout(UString()))
            layout->addItem(text);
        else
            addChild(text);
    }
    // Comes last because it needs the finished rectangle: a view that is already disabled gets its
    // grey here, over the colours set above.
    setStyleState(StateNormal);
}

void UView::addChild(UShape* child, UShape* before)
{
    if (m_placeholder && child != m_placeholder) {
        UText* placeholder = m_placeholder;
        // Cleared first, so that nothing run by the removal finds a pointer to a text about to be
        // deleted.
        m_placeholder = nullptr;
        placeholder->removeFromParent();
        delete placeholder;
    }
    UGroup::addChild(child, before);
}

void UView::removeAllChildren(bool deleteLayout)
{
    UGroup::removeAllChildren(deleteLayout);
    if (ULayout* layout = getLayout(false))
        layout->reset();
    // The base call has emptied the child list that owned both, so later relayouts and state
    // changes must not reach them.
    m_placeholder = nullptr;
    m_background = nullptr;
}

void UView::relayout()
{
    UGroup::relayout();
    if (m_background) {
        // Only the size counts, as the rectangle starts at the view's own origin: a client area
        // from (10, 20) to (110, 70) gives 0, 0, 100, 50.
        const URect client = getClientRect();
        m_background->setBounds(URect(0, 0, client.width(), client.height()));
    }
}

void UView::setStyleState(int state)
{
    // UShape turns a normal state into active for an "Active" view, stores it
    // and redraws unless editing.
    UGroup::setStyleState(state);
    if (!m_background)
        return;
    if (isDisabled()) {
        m_background->setFill(static_cast<int32_t>(disabledFill));
        m_background->setStroke(static_cast<int32_t>(disabledStroke));
        return;
    }
    const UValue fill = getAttribute(P::Fill);
    // A null value means there is no colour to apply, so the rectangle keeps its present one.
    if (fill.kind() != UValue::Null)
        m_background->setAttribute(P::Fill, fill);
    const UValue stroke = getAttribute(P::Stroke);
    if (stroke.kind() != UValue::Null)
        m_background->setAttribute(P::Stroke, stroke);
}

void UView::paintBackground(UPainter& painter)
{
    if (getCornerRadius() == 0)
        UGroup::paintBackground(painter);
}

bool UView::endEdit(bool cancel)
{
    // Children before the one that refuses have already been asked and are not restored. A child
    // that is neither a view nor editing is passed over.
    for (int32_t i = 0; i < getChildCount(); ++i) {
        UShape* child = getChild(i);
        if (child->isKindOf(UView::staticClass()) || child->isEditing()) {
            if (!child->endEdit(cancel))
                return false;
        }
    }
    return true;
}
