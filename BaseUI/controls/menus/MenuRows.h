#pragma once

#include "UMenuItem.h"
#include "uptr.h"

#include <cstdint>
#include <vector>

class UFlowLayout;
class UGroup;
class UScrollView;
class UShape;

// What the in-window menus and the native popup menus share in building their
// rows.
namespace MenuRows {

// A separator row: a light grey line of the width and height, unstyled.
UShape* makeSeparator(int32_t width, int32_t height);

// Adds the row to the content group through the group's flow layout, each row
// on a line of its own, and has the scroll view around the content (when
// there is one) lay it out again.
void place(UGroup* content, UShape* row, UScrollView* scrollView);

// The group the rows go in: the box itself, or, when scrollable, a view of
// the box's style name inside a new scroll view that joins the box's flow
// (scrollView is set to it).
UGroup* makeContent(UGroup* box, bool scrollable, UScrollView*& scrollView);

// The left and right margins of the content group's flow layout; 0 without
// a group.
int32_t sideMargins(UGroup* content);

// The layout's top and bottom margins plus, per item, the line space and the
// row's height.
int32_t contentHeight(UFlowLayout* layout, const std::vector<uptr<UMenuItem>>& items, int32_t itemHeight,
                      int32_t separatorHeight);

} // namespace MenuRows
