#pragma once

// The GTK side of a toolkit window, shared by its implementation files.
//
// A top-level window is an undecorated GtkWindow holding an overlay whose
// bottom layer (the frame area) is the non-client part: the caption band and
// the frame are painted there and its mouse events are the caption's
// messages. The client area lies over it at the rectangle WM_NCCALCSIZE
// gives. The client area is an overlay too: its drawing area (the canvas) is
// painted from the root group, and child windows and native controls lie over
// it. A child window is only such a client overlay, placed in its parent's.
#include "UWnd.h"

#include <gtk/gtk.h>

#include <deque>
#include <memory>

struct UWnd::Native {
    struct Posted {
        uint32_t message;
        uintptr_t wParam;
        intptr_t lParam;
    };

    explicit Native(UWnd* wnd)
        : owner(wnd)
    {
    }
    ~Native();

    UWnd* owner;
    UWndHandle handle = 0;
    GtkWidget* toplevel = nullptr;     // GtkWindow; null for a child window
    GtkWidget* frame = nullptr;        // GtkOverlay filling the top-level window
    GtkWidget* frameArea = nullptr;    // GtkDrawingArea under the client area
    GtkWidget* client = nullptr;       // GtkOverlay of the client area
    GtkWidget* canvas = nullptr;       // GtkDrawingArea of the client area
    UWndHandle ownerHandle = 0;        // the owner, or a child window's parent
    uint32_t style = 0;
    uint32_t exStyle = 0;
    // The window rectangle: screen coordinates of a top-level window, the
    // parent's client coordinates of a child window.
    URect rect;
    bool maximized = false;
    bool minimized = false;
    // Without a window manager that maximises and minimises, the window does
    // it itself: the rectangle to come back to, and a minimised window is
    // hidden.
    bool emulateStates = false;
    URect restoreRect;
    bool destroyed = false;
    // Set while minimising or restoring hides or shows the window.
    bool quietVisibility = false;

    // While the platform repaints: the painters and the area (client
    // coordinates) being painted.
    UPainter* clientPainter = nullptr;
    URect paintArea;
    UPainter* nonClientPainter = nullptr;

    // Queued messages, drained one per main-loop turn.
    std::deque<Posted> posted;
    guint postSource = 0;

    // The last WM_SIZE sent, so that only changes are sent.
    int lastSizeType = -1;
    int lastWidth = -1;
    int lastHeight = -1;

    // The caption's own double-click recognition (GDK's double-click events
    // are not used: the client area has none).
    guint32 lastNcPressTime = 0;
    UPoint lastNcPressPoint;
    guint lastNcPressButton = 0;
    // A press on the caption moves the window once the mouse moves on with
    // the button held (so that a double click stays a double click).
    bool movePending = false;
    UPoint movePoint;
    guint moveButton = 0;

    // The outer widget: the GtkWindow, or a child window's overlay.
    GtkWidget* outer() const { return toplevel ? toplevel : client; }
    // The client rectangle inside a window of this size, by WM_NCCALCSIZE,
    // relative to the window's top-left corner.
    URect clientRectFor(int width, int height) const;
    // Sends WM_SIZE when the size or the size type differs from the last sent.
    void sendSize();
    // Disconnects every handler of ours, drops the queued messages and forgets
    // the widgets. Safe to call more than once.
    void teardown();
    // Drops queued messages (freeing a queued function) of that number, or all
    // with 0.
    void dropPosted(uint32_t message);

    // Event handlers (the implementation of the messages of UWndMessages.h).
    static void connect(Native* native);
    static gboolean onCanvasDraw(GtkWidget* widget, cairo_t* cr, gpointer data);
    static gboolean onFrameDraw(GtkWidget* widget, cairo_t* cr, gpointer data);
    static gboolean onCanvasButton(GtkWidget* widget, GdkEventButton* event, gpointer data);
    static gboolean onCanvasMotion(GtkWidget* widget, GdkEventMotion* event, gpointer data);
    static gboolean onCanvasScroll(GtkWidget* widget, GdkEventScroll* event, gpointer data);
    static gboolean onCanvasFocus(GtkWidget* widget, GdkEventFocus* event, gpointer data);
    static gboolean onFrameButton(GtkWidget* widget, GdkEventButton* event, gpointer data);
    static gboolean onFrameMotion(GtkWidget* widget, GdkEventMotion* event, gpointer data);
    static gboolean onLeave(GtkWidget* widget, GdkEventCrossing* event, gpointer data);
    static gboolean onToplevelButton(GtkWidget* widget, GdkEventButton* event, gpointer data);
    static gboolean onToplevelMotion(GtkWidget* widget, GdkEventMotion* event, gpointer data);
    static gboolean onKey(GtkWidget* widget, GdkEventKey* event, gpointer data);
    static gboolean onDelete(GtkWidget* widget, GdkEvent* event, gpointer data);
    static gboolean onConfigure(GtkWidget* widget, GdkEventConfigure* event, gpointer data);
    static gboolean onWindowState(GtkWidget* widget, GdkEventWindowState* event, gpointer data);
    static void onActiveChanged(GObject* object, GParamSpec* spec, gpointer data);
    static void onVisibility(GtkWidget* widget, gpointer data);
    static void onDestroy(GtkWidget* widget, gpointer data);
    static gboolean placeClient(GtkOverlay* overlay, GtkWidget* widget, GdkRectangle* allocation, gpointer data);
    static gboolean placeChild(GtkOverlay* overlay, GtkWidget* widget, GdkRectangle* allocation, gpointer data);
    static gboolean drainPosted(gpointer data);

    // The window of a widget of ours: its canvas or client overlay.
    static Native* ofWidget(GtkWidget* widget);
};
