#include "ToolbarButton.h"

#include "UImage.h"
#include "UText.h"

namespace {

// Between the icon and the label, and the button's width beyond both.
constexpr int32_t iconGap = 4;
constexpr int32_t extraWidth = 6;

} // namespace

ToolbarButton::ToolbarButton(const UString& iconName, const UString& textKey)
    : UView(UString("toolbarbutton"))
    , m_iconName(iconName)
    , m_textKey(textKey)
{
    // Where the theme gives toolbar buttons a fill of their own, that comes first.
    setFill(static_cast<int32_t>(0xFFADD8E6u));
}

ToolbarButton::~ToolbarButton() = default;

void ToolbarButton::onCreated()
{
    UView::onCreated();
    setPointerEvents(PointerSelf);
    setPaddingLeft(2);
    setPaddingRight(2);
    getLayout(true, UString("ULayout"));

    auto* icon = new UImage(m_iconName);
    icon->setPointerEvents(PointerNone);
    addChild(icon);
    const int32_t iconWidth = icon->getNaturalSize().width;
    icon->setLeft(0)->setTop(0)->setToBottom(0)->setWidth(iconWidth);

    auto* label = new UText(m_textKey);
    label->setPointerEvents(PointerNone);
    addChild(label);
    const int32_t textWidth = label->getNaturalSize().width;
    label->setLeft(iconWidth + iconGap)->setTop(0)->setToBottom(0)->setWidth(textWidth);

    setWidth(textWidth + iconWidth + extraWidth);
}
