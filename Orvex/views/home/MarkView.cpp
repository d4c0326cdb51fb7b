/*
 * Holds the disc's text apart from the badge's count and copies it into the badge's text shape on
 * refresh; text set before that shape exists is kept.
 */
#include "MarkView.h"

#include "UText.h"

U_IMPLEMENT_CLASS(MarkView, BadgeView)

MarkView::MarkView(const UString& text)
    : BadgeView(0)
    , m_markText(text)
{
}

MarkView::~MarkView() = default;

void MarkView::setValue(const UString& value)
{
    m_markText = value;
    refresh();
}

void MarkView::refresh()
{
    if (!m_countText)
        return;
    m_countText->setText(m_markText);
    if (UShape* disc = findChild(UString("UEllipse"), false))
        disc->setFill(greyDisc);
    relayout();
}

USize MarkView::getMarkSize()
{
    return USize {24, 24};
}
