/*
 * Defines the single instance of each property name that the header declares. Including that
 * header is what gives these constants external linkage: a const at namespace scope is otherwise
 * private to its own file, and users elsewhere would not link.
 */
#include "UShapeNames.h"

namespace UShapeNames {
const UString Active("Active");
const UString Actived("Actived");
const UString CursorID("CursorID");
const UString DashStyle("DashStyle");
const UString Disabled("Disabled");
const UString Fill("Fill");
const UString HScrollPos("HScrollPos");
const UString Height("Height");
const UString Hidden("Hidden");
const UString ID("ID");
const UString Left("Left");
const UString LineColor("LineColor");
const UString LinkTo("LinkTo");
const UString MaxWidth("MaxWidth");
const UString MinWidth("MinWidth");
const UString OutScrollable("OutScrollable");
const UString PaddingBottom("PaddingBottom");
const UString PaddingLeft("PaddingLeft");
const UString PaddingRight("PaddingRight");
const UString PaddingTop("PaddingTop");
const UString PointerEvents("PointerEvents");
const UString Position("Position");
const UString Scrollable("Scrollable");
const UString Shadow("Shadow");
const UString ShowIf("ShowIf");
const UString Stroke("Stroke");
const UString StrokeWidth("StrokeWidth");
// UText.cpp reads and writes this property through its own constant, so both texts must stay
// equal.
const UString Text("Text");
const UString ToBottom("ToBottom");
const UString ToRight("ToRight");
const UString Top("Top");
const UString UsableWidth("UsableWidth");
// The wheel code in UShapeInput.cpp animates this property through its own constant: a change to
// one text needs the same change there.
const UString VScrollPos("VScrollPos");
const UString Width("Width");
} // namespace UShapeNames
