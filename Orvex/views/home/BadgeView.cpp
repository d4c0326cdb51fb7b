/*
 * Draws a count on a coloured disc and redraws only when the count changes. onCreated builds the
 * disc and the text once; refresh then copies m_count and its colour into them. A setValue before
 * onCreated only stores the count, which onCreated's own refresh shows.
 */
#include "BadgeView.h"

#include "UEllipse.h"
#include "ULayout.h"
#include "UText.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

U_IMPLEMENT_CLASS_WITH(BadgeView, UView, []() -> UObject* { return new BadgeView(0); })

BadgeView::BadgeView(int count)
    : UView(UString())
    , m_count(count)
{
}

BadgeView::~BadgeView() = default;

void BadgeView::setValue(const UString& value)
{
    // strtol: blanks skipped, an optional sign, 0 when no number starts the text.
    errno = 0;
    const long read = std::strtol(value.c_str(), nullptr, 10);
    // Where long has 64 bits, "3000000000" becomes INT_MAX (2147483647) instead of being cut to a
    // wrong count.
    const int count = read > INT_MAX ? INT_MAX : read < INT_MIN ? INT_MIN : static_cast<int>(read);
    if (count == m_count)
        return;
    m_count = count;
    refresh();
}

USize BadgeView::getNaturalSize()
{
    return USize {m_count <= 9 ? 16 : 26, 16};
}

void BadgeView::onCreated()
{
    UView::onCreated();
    ULayout* layout = getLayout(true, UString("ULayout"));
    setPointerEvents(UShape::PointerSelf);

    auto* disc = new UEllipse();
    disc->setLeft(0)->setTop(0)->setToRight(0)->setToBottom(0);
    disc->setPointerEvents(UShape::PointerNone);
    layout->addItem(disc);

    m_countText = new UText();
    m_countText->setLeft(1)->setTop(1)->setToRight(0)->setToBottom(0);
    m_countText->setTextAnchor(UString("middle"));
    m_countText->setFontSize(9);
    m_countText->setPointerEvents(UShape::PointerNone);
    m_countText->setTextColor(textColor);
    layout->addItem(m_countText);

    refresh();
}

void BadgeView::refresh()
{
    if (!m_countText)
        return;
    m_countText->setText(UString::format("%d", m_count));
    // No member holds the disc: it is found by its class name.
    if (UShape* disc = findChild(UString("UEllipse"), false))
        disc->setFill(m_count < 1 ? greenDisc : redDisc);
    // Going from 9 to 10 widens the natural size from 16 to 26, so the layout has to run again.
    relayout();
}
