#pragma once

#include "UString.h"

#include <functional>
#include <vector>

class App;
class UCheckBox;
class UControllerView;
class UView;

// What the export and import pages share: a scrolling list of rows over a bar
// with "Select All" and the page's button, the rows' lists and the closing of
// the page's tab.
namespace apps_package_page {

// Builds the page into the view: the scroll view (up to 53 px above the
// bottom), the line and the 50 px bar with "SelectAll" (its "itemclick" calls
// selectAll with the box's state) and the default button of the text and ID
// on the right; answers the content view of the scroll view. The bar's flow
// is handed to addToBar for further items placed right of "Select All".
UView* build(UControllerView* view, const char* buttonText, const char* buttonId,
             const std::function<void(bool)>& selectAll, const std::function<void(UView* bar)>& addToBar);

// Deletes the content's rows and adds one row per app, each followed by a
// separator, on new lines of the content's "dialog" flow.
void fillRows(UView* content, const std::vector<App*>& apps, const std::function<UView*(App*)>& makeRow,
              std::vector<UView*>& rows);

// The app list of a "refreshData" value; null for any other value.
const std::vector<App*>* appList(const void* pointer);

// Closes the tab of the key on a later pass of the loop, not inside the event
// that asks for it.
void closeTabLater(const UString& tabBarKey);

// The row's check box, right-aligned on the row's line.
UCheckBox* addRowBox(UView* row, const UString& text, int width, const std::function<void(bool)>& changed);

} // namespace apps_package_page
