#pragma once

#include "UScrollView.h"
#include "UString.h"

#include <functional>
#include <vector>

class App;
class UCheckBox;
class UControllerView;
class UPainter;
class USpace;
class UView;

// What the export and import pages share: a scrolling list of rows over a bar
// with "Select All" and the page's button, the rows' lists and the closing of
// the page's tab.
namespace apps_package_page {

// The page's scrolling list. It knows every app of the list but makes a row
// only once the row comes near the viewport: the rows are made in list order,
// down to a viewport's height below what is shown, and a spacer below the last
// row keeps the scroll extent that of the whole list. Scrolling further (by
// any means: the wheel, the bar, a position set) makes the next rows before
// they are painted; a row once made stays until the list is replaced.
class RowScrollView : public UScrollView {
public:
    // Makes the row of an app, not yet placed; the list places it on a new
    // line of the content's "dialog" flow, followed by a separator.
    using MakeRow = std::function<UView*(App*)>;

    explicit RowScrollView(MakeRow makeRow);
    ~RowScrollView() override;

    // Deletes the content's rows and takes the list; makes the rows in view
    // at once when the viewport has its size, else when it is first painted.
    // With allRows every row is made at once: for apps that a row must
    // follow from the start (a row not made does not hear of its app's end).
    void setApps(const std::vector<App*>& apps, bool allRows = false);
    const std::vector<App*>& apps() const { return m_apps; }
    // How many of the apps, from the first, have their row.
    size_t madeRows() const { return m_made; }
    // Makes the rows whose tops lie above the bottom (content coordinates);
    // true when it made any.
    bool makeRowsAbove(int32_t bottom);
    // Makes the rows that come into view first.
    void paint(UPainter& painter) override;

protected:
    // Tall enough for the rows of every app of the list.
    int32_t contentLayoutHeight() override;

private:
    // Makes the next app's row and its separator.
    void makeNextRow();
    // Moves the spacer below the last row, as tall as the missing rows.
    void placeSpacer();
    // The viewport's height; 0 while it has no size.
    int32_t viewportHeight();

    MakeRow m_makeRow;
    std::vector<App*> m_apps;
    size_t m_made = 0;
    UView* m_firstRow = nullptr;
    UView* m_lastRow = nullptr;
    UShape* m_lastSeparator = nullptr;
    USpace* m_spacer = nullptr;    // a child of the content while rows are missing
};

// Builds the page into the view (its controller's boxes then show in the
// view's window): the scroll view (up to 53 px above the
// bottom), the line and the 50 px bar with "SelectAll" (its "itemclick" calls
// selectAll with the box's state) and the default button of the text and ID
// on the right; answers the scroll view, whose content view holds the rows.
// The bar's flow is handed to addToBar for further items placed right of
// "Select All".
RowScrollView* build(UControllerView* view, const char* buttonText, const char* buttonId,
                     const std::function<void(bool)>& selectAll, const std::function<void(UView* bar)>& addToBar,
                     RowScrollView::MakeRow makeRow);

// The app list of a "refreshData" value; null for any other value.
const std::vector<App*>* appList(const void* pointer);

// Closes the tab of the key on a later pass of the loop, not inside the event
// that asks for it.
void closeTabLater(const UString& tabBarKey);

// The row's check box, right-aligned on the row's line, ticked when the row's
// app is marked "selected" already (Select All reached the app before its row
// was made).
UCheckBox* addRowBox(UView* row, App* app, const UString& text, int width, bool disabled,
                     const std::function<void(bool)>& changed);

// The app's "selected" mark.
bool isSelected(App* app);
void setSelected(App* app, bool selected);

} // namespace apps_package_page
