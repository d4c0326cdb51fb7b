#pragma once

#include "URect.h"
#include "UString.h"
#include "UWndHandle.h"

class UFont;
class UWnd;

// A native text field laid over a rectangle of a toolkit window's client area
// while a text shape is selected or edited. The field is the platform's (a
// GTK text view here); the handle names it until close.
//
// The window's platform half does the laying over: it installs a PlaceWidget
// function. Until it does, no field opens.
class UNativeEdit {
public:
    // Lays the platform's widget (a GtkWidget* here, which the window takes
    // into its widget tree) over the rectangle of the window's client area;
    // false when the window cannot hold it.
    using PlaceWidget = bool (*)(UWnd* wnd, void* widget, const URect& rect);
    static void setPlaceWidget(PlaceWidget place);
    // Lays the widget over the rectangle of an overlay container (a
    // GtkOverlay* over the client area), pinned to its top-left corner by
    // alignment and margins; what a PlaceWidget of a window whose client area
    // is an overlay does. False without an overlay.
    static bool placeInOverlay(void* overlay, void* widget, const URect& rect);

    struct Options {
        bool readOnly = true;
        bool multiLine = true;
    };

    // A field over the rectangle (client coordinates of the window) holding
    // the text in the font (the platform's default without one), with the
    // keyboard focus; 0 when the window has no native side to hold it.
    static UWndHandle open(UWnd* wnd, const URect& rect, const UString& text, const UFont* font,
                           const Options& options);
    // Gives the open field the keyboard focus.
    static void focus(UWndHandle edit);
    // The field's text.
    static UString getText(UWndHandle edit);
    // Destroys the field; an unknown handle is ignored.
    static void close(UWndHandle edit);
};
