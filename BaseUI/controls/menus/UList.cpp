/*
 * Keeps a list of text rows that can be filtered, removed and selected, on top of the menu's items
 * and rows. Filtering only hides rows and never drops items, so a later filter can bring them
 * back. The count of shown rows is kept beside the rows' own hidden flags, and filtering and
 * removal update both before the layout runs again. A click moves the selected style and then
 * raises the event.
 */
#include "UList.h"

#include "UFlowLayout.h"
#include "UScrollView.h"
#include "UShapeNames.h"

#include <algorithm>

U_IMPLEMENT_CLASS(UList, UMenu)

namespace {

const UString listRowId("_List_");
const UString listStyle("list");
const UString selectedStyle("selected");
const UString itemClick("itemclick");

constexpr int32_t rowHeight = 24;

// The row's own "Hidden" flag: isHidden also answers for a hidden list.
bool hiddenItself(UShape* row)
{
    return row->getOwnAttribute(UShapeNames::Hidden).toBool();
}

} // namespace

UList::UList(const UString& styleName, bool scrollable)
    : UMenu(false, styleName, scrollable)
{
    getFlowLayout(listStyle);
}

UList::~UList() = default;

void UList::addItem(const UString& text)
{
    UMenu::addItem(listRowId, text);
}

std::vector<UShape*> UList::rows() const
{
    std::vector<UShape*> result;
    for (const uptr<UMenuItem>& item : m_items) {
        // An item has no row until the menu is created, so before that the result is empty.
        if (item->row)
            result.push_back(item->row);
    }
    return result;
}

int32_t UList::getVisibleRowCount() const
{
    // A negative count means that no filter has run yet: then the items themselves are counted,
    // with or without a row.
    return m_visibleRows >= 0 ? m_visibleRows : static_cast<int32_t>(m_items.size());
}

void UList::filter(const UString& text)
{
    m_visibleRows = 0;
    const std::vector<UShape*> all = rows();
    for (auto it = all.rbegin(); it != all.rend(); ++it) {
        UShape* row = *it;
        const bool keep = text.isEmpty() || row->getValue().indexOf(text, 0, false) >= 0;
        row->setHidden(!keep);
        if (keep)
            ++m_visibleRows;
    }
    UFlowLayout* layout = getFlowLayout(listStyle);
    int32_t height = 0;
    // With margins 3 and 3, line space 2 and four rows shown, the height is 6 + (2 + 24) * 4 =
    // 110.
    if (layout)
        height = layout->getMarginTop() + layout->getMarginBottom() + (layout->getLineSpace() + rowHeight) * m_visibleRows;
    if (m_visibleRows == 0) {
        setHidden(true);
    } else {
        setHidden(false);
        setHeight(height);
    }
    // The shown rows close up; in a scrollable list the scroll view lays its
    // content out again.
    if (m_scrollView)
        m_scrollView->relayout();
    else if (layout)
        layout->arrange();
}

bool UList::removeRow(UShape* row)
{
    // The test for null matters: items that have no row yet would otherwise match a null argument.
    auto it = std::find_if(m_items.begin(), m_items.end(), [row](const uptr<UMenuItem>& item) { return row && item->row == row; });
    if (it == m_items.end())
        return false;
    // The item does not own its row, so the row is still valid here and is deleted further down.
    m_items.erase(it);
    if (m_clickedRow == row)
        m_clickedRow = nullptr;
    // The flag has to be read before the row is deleted. An unfiltered list stays at -1, since its
    // count follows the items.
    if (m_visibleRows > 0 && !hiddenItself(row))
        --m_visibleRows;
    if (UGroup* parent = row->getParent())
        parent->removeChild(row);
    delete row;
    if (m_scrollView)
        m_scrollView->relayout();
    else if (UFlowLayout* layout = getFlowLayout(listStyle))
        layout->arrange();
    return true;
}

UString UList::getItemValue(int32_t index)
{
    if (index < 0)
        return UString();
    int32_t count = 0;
    for (UShape* row : rows()) {
        if (hiddenItself(row))
            continue;
        // Hidden rows take no index: with A hidden and B and C shown, index 1 gives C.
        if (++count == index + 1)
            return row->getValue();
    }
    return UString();
}

int UList::onItemClick(UShape* row, void* data)
{
    if (m_clickedRow && m_clickedRow != row)
        m_clickedRow->setStyleName(listStyle);
    if (row)
        row->setStyleName(selectedStyle);
    m_clickedRow = row;
    // Raised last, so that a handler already finds the new row in getSelectedRow.
    fireEvent(itemClick, data);
    return 1;
}
