#pragma once

#include <cstdint>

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

} // namespace MenuRows
