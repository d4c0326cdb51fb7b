#include "MenuRows.h"

#include "UFlowLayout.h"
#include "UGroup.h"
#include "ULine.h"
#include "UScrollView.h"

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
    if (!row->getParent())
        content->addChild(row);
    if (scrollView)
        scrollView->relayout();
}

} // namespace MenuRows
