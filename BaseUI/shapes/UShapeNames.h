/*
 * Declares shared constants for property names, so that a misspelled name fails to compile instead
 * of addressing a different property. Each is defined once in UShapeNames.cpp, and all including
 * files refer to that one object. Initialization order between source files is not fixed, so the
 * initializer of a global elsewhere must not count on them being constructed yet.
 */
#pragma once

#include "UString.h"

// The property names the shapes read and write, made once: a property read
// then costs no text construction.
namespace UShapeNames {
extern const UString Active;
extern const UString Actived;
extern const UString CursorID;
extern const UString DashStyle;
extern const UString Disabled;
extern const UString Fill;
extern const UString HScrollPos;
extern const UString Height;
extern const UString Hidden;
extern const UString ID;
extern const UString Left;
extern const UString LineColor;
extern const UString LinkTo;
extern const UString MaxWidth;
extern const UString MinWidth;
extern const UString OutScrollable;
extern const UString PaddingBottom;
extern const UString PaddingLeft;
extern const UString PaddingRight;
extern const UString PaddingTop;
extern const UString PointerEvents;
extern const UString Position;
extern const UString Scrollable;
extern const UString Shadow;
extern const UString ShowIf;
extern const UString Stroke;
extern const UString StrokeWidth;
extern const UString Text;
extern const UString ToBottom;
extern const UString ToRight;
extern const UString Top;
extern const UString UsableWidth;
extern const UString VScrollPos;
extern const UString Width;
} // namespace UShapeNames
