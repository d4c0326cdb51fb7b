#pragma once

#include "UMenu.h"

// An embedded, selectable list built on the menu: its rows show texts, the
// clicked row is marked with the "selected" style, the rows can be narrowed
// to those containing a text (the list shrinks to them, and hides when none
// is left), and the owner reads the text of the n-th row still shown. Every
// row carries the ID "_List_"; "itemclick" handlers read the clicked row's
// text from getSelectedRow (or getItemValue).
//
// Whatever its style name, the list's own layout is the "list" flow layout,
// and a row that loses the selection goes back to the "list" style.
class UList : public UMenu {
    U_DECLARE_CLASS(UList)
public:
    explicit UList(const UString& styleName = UString("list"), bool scrollable = false);
    ~UList() override;

    using UMenu::addItem;
    // Adds a row showing the text.
    void addItem(const UString& text);
    // Shows only the rows whose text contains the text (case matters; an
    // empty text shows every row), sizes the list to them, hides it when none
    // is left.
    void filter(const UString& text);
    // The text of the index-th row still shown (from 0), or an empty text.
    UString getItemValue(int32_t index);
    // Takes the row's item out of the list and deletes the row; the rows left
    // close up. False for a row of no item of this list.
    bool removeRow(UShape* row);
    // The rows the last filter left shown; every row before any filter.
    int32_t getVisibleRowCount() const;
    UShape* getSelectedRow() const { return m_clickedRow; }

    // Marks the row selected (the old one goes back to "list") and raises
    // "itemclick"; a list never hides or deletes itself.
    int onItemClick(UShape* row, void* data) override;

private:
    // The rows of the content group, in order.
    std::vector<UShape*> rows() const;

    int32_t m_visibleRows = -1;
};
