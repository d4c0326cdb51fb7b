/*
 * Passes scrolling and resizing on to the list, the base class first so that the list reads the
 * new position and size. Content that is no MessagesView is left alone.
 */
#include "MessagesScrollView.h"

#include "MessagesView.h"
#include "UShapeNames.h"

MessagesScrollView::MessagesScrollView() = default;

MessagesScrollView::~MessagesScrollView() = default;

void MessagesScrollView::onAttributeChanged(const UString& name)
{
    UScrollView::onAttributeChanged(name);
    // The wheel, the thumb and the bar all move the position.
    if (name == UShapeNames::VScrollPos)
        showVisibleRows();
}

void MessagesScrollView::relayout()
{
    UScrollView::relayout();
    showVisibleRows();
}

void MessagesScrollView::showVisibleRows()
{
    if (auto* list = dynamic_cast<MessagesView*>(getContentView()))
        list->showVisibleRows();
}
