#pragma once

#include "UGroup.h"
#include "UMenuItem.h"
#include "UPopupMenu.h"

#include <memory>
#include <vector>

class UScrollView;

// The in-window menu: a bordered box in a window's shape tree holding one
// 24 px text row per item and a 7 px line per separator, each row on a line
// of its own in the flow layout named by the menu's style name (a "menu" menu
// reads "UMenu$menu", "UFlowLayout$menu" and "UText$menu").
//
// A popup menu is placed over a host group (popup), takes the keyboard focus
// once it is in the window, and deletes itself after a click on an item (its
// "itemclick" handler has run by then) or when the focus moves to a shape
// outside it; its owner keeps no pointer to it. An embedded menu stays where
// its owner put it. A scrollable menu keeps its rows in a view inside a
// scroll view, so that a long list scrolls inside the box.
//
// "itemclick" is raised on the menu itself with the row's click data; the
// handler reads the chosen ID with getValue.
class UMenu : public UGroup, public UPopupMenu {
    U_DECLARE_CLASS(UMenu)
public:
    // "Width" 150, "Height" 200, "PointerEvents" 2 (the rows take the mouse).
    explicit UMenu(bool popup = true, const UString& styleName = UString("menu"), bool scrollable = false);
    ~UMenu() override;

    // Controller views make menus by class name and then set them up: a
    // non-zero type is a popup, the name is the style name, a non-zero value
    // makes the menu scrollable. Only before the menu is created.
    void setup(int32_t type, const UString& name, int32_t value) override;
    // Appends an item (an empty ID makes a separator); its row appears at
    // once when the menu is already created, else when it is.
    void addItem(const UString& id, const UString& text) override;
    // The layout's top and bottom margins plus, per item, the line space and
    // the row's height.
    int32_t getContentHeight() override;
    // Sets "Left", "Top" and the content height, then joins the host as its
    // last child (the host owns it from then on).
    void popup(int32_t x, int32_t y, UGroup* host) override;

    // The ID of the last clicked item; empty before any click.
    UString getValue() override;
    // The window may make the menu its focus shape.
    bool canFocus() override;
    // Builds the rows (inside a scroll view when scrollable); a popup takes
    // the focus.
    void onCreated() override;
    // Tells the parent; a popup deletes itself unless the focus went to one
    // of its own shapes.
    bool onFocusLost(UShape* newFocus) override;
    // A row was clicked: a popup hides, the row becomes the clicked one,
    // "itemclick" is raised, and a popup deletes itself afterwards. Answers 1.
    virtual int onItemClick(UShape* row, void* data);

    bool isPopup() const { return m_popup; }
    bool isScrollable() const { return m_scrollable; }
    // The group holding the rows: the menu, or the content view of its scroll
    // view; null until the menu is created.
    UGroup* getContentGroup() const { return m_contentGroup; }
    UScrollView* getScrollView() const { return m_scrollView; }
    const std::vector<uptr<UMenuItem>>& getItems() const { return m_items; }
    UShape* getClickedRow() const { return m_clickedRow; }

protected:
    // Builds the item's row in the content group, as wide as given, with the
    // style name; a separator is a thin grey line.
    void createRow(UMenuItem& item, int32_t width, const UString& styleName);
    // The width a row gets: the menu's width less the side margins of the
    // content group's layout.
    int32_t rowWidth();

    std::vector<uptr<UMenuItem>> m_items;
    bool m_popup;
    // The row of the last click (the selected row of a list); a row of this
    // menu, so it lives as long as the menu.
    UShape* m_clickedRow = nullptr;
    UGroup* m_contentGroup = nullptr;
    UScrollView* m_scrollView = nullptr;    // a child, owned through the child list
    bool m_scrollable;

private:
    // Lives exactly as long as the menu: a click's handler may delete it.
    std::shared_ptr<bool> m_life = std::make_shared<bool>(true);
};
