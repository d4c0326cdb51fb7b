/*
 * Makes the group that holds a menu's rows, puts rows into it and works out its margins and
 * height. A caller makes the group first and then places its rows there one by one. The group's
 * style name picks the flow layout, so it has to be set before. Nothing is kept between calls: the
 * scroll view goes back to the caller, who passes it in again with a row.
 */
#include "MenuRows.h"

#include "UFlowLayout.h"
#include "UGroup.h"
#include "ULine.h"
#include "UScrollView.h"
#include "UView.h"

namespace {

constexpr int32_t separatorColor = static_cast<int32_t>(0xFFD3D3D3u);

} // namespace

namespace MenuRows {

UShape* makeSeparator(int32_t width, int32_t height)
{
    auto* line = new ULine(UString());
    line->setLineColor(separatorColor);
    line->setWidth(width);
    line->setHeight(height);
    return line;
}

void place(UGroup* content, UShape* row, UScrollView* scrollView)
{
    if (UFlowLayout* layout = content->getFlowLayout(content->getStyleName())) {
        if (content->getChildCount() == 0)
            layout->addItem(row);
        else
            layout->placeItem(row, 1, 0);
    }
    // The layout may have given the row its parent already; this keeps it from being added twice,
    // and covers a group without a layout.
    if (!row->getParent())
        content->addChild(row);
    if (scrollView)
        scrollView->relayout();
}

UGroup* makeContent(UGroup* box, bool scrollable, UScrollView*& scrollView)
{
    // Without scrolling, scrollView keeps the value the caller gave it.
    if (!scrollable)
        return box;
    auto* content = new UView(box->getStyleName());
    scrollView = new UScrollView;
    scrollView->setContentView(content);
    if (UFlowLayout* layout = box->getFlowLayout(box->getStyleName()))
        layout->placeItem(scrollView, 2, 1);
    if (!scrollView->getParent())
        box->addChild(scrollView);
    return content;
}

int32_t sideMargins(UGroup* content)
{
    UFlowLayout* layout = content ? content->getFlowLayout(content->getStyleName()) : nullptr;
    return layout ? layout->getMarginLeft() + layout->getMarginRight() : 0;
}

int32_t contentHeight(UFlowLayout* layout, const std::vector<uptr<UMenuItem>>& items, int32_t itemHeight,
                      int32_t separatorHeight)
{
    int32_t height = 0;
    int32_t lineSpace = 0;
    if (layout) {
        height = layout->getMarginTop() + layout->getMarginBottom();
        lineSpace = layout->getLineSpace();
    }
    // The line space counts for the first item too. With margins 5 and 5, line space 2, heights 24
    // and 7, two texts and a separator make 10 + 26 + 26 + 9 = 71.
    for (const uptr<UMenuItem>& item : items)
        height += lineSpace + (item->isSeparator() ? separatorHeight : itemHeight);
    return height;
}

} // namespace MenuRows
