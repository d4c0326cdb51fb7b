/*
 * Builds a window out of GTK widgets and drives it with window messages. A top-level window is a
 * GtkWindow holding an overlay with the frame's drawing area at the bottom and the client overlay,
 * with its canvas, on top; a child window is just a client overlay laid into that of its parent.
 * createNative sets this up, and the other methods check m_native and the widget they need before
 * they act. The client area is not stored but worked out from rect through WM_NCCALCSIZE. Posted
 * messages wait in a queue that an idle source empties, and a handler may destroy the window, so
 * code running after a sent message has to check again.
 */
#include "UWndNative.h"

#include "BaseUI.h"
#include "Log.h"
#include "NativeInput.h"
#include "SharedImages.h"
#include "UBitmap.h"
#include "UGroup.h"
#include "UNativeEdit.h"
#include "UPainter.h"

#include <gdk/gdkx.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

// The GTK side of UWnd: making, placing, showing and destroying the native
// window, painting requests, posted messages and the default handling of
// messages. The events themselves are turned into messages in UWndEvents.cpp.

namespace {

// The size a window gets when nobody gives it one.
constexpr int defaultWidth = 800;
constexpr int defaultHeight = 600;
// The width of the band along the edges of a sizing frame in which a press
// resizes the window.
constexpr int sizingBorder = 4;

// Every window shows the icon given to the first window created, as a window
// class keeps the icon it was registered with: one picture per size.
bool g_classRegistered = false;
// The pixbufs stay for the life of the program. GTK takes references of its own when a window is
// given the list, so windows may come and go without touching it.
GList* g_classIcon = nullptr;

// Converts the first frame by way of a cairo surface, because GDK then does the change from
// cairo's premultiplied pixels to the pixbuf's layout. The caller owns the result; a bitmap with
// no frame or no area gives null.
GdkPixbuf* pixbufOf(const UBitmap& bitmap)
{
    if (bitmap.getFrameCount() < 1 || bitmap.getWidth() < 1 || bitmap.getHeight() < 1)
        return nullptr;
    const UBitmap::Frame& frame = bitmap.getFrame(0);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, bitmap.getWidth(), bitmap.getHeight());
    auto* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    cairo_surface_flush(surface);
    // Copied row by row because a cairo row may be longer than the pixels in it. The source offset
    // counts pixels and the target offset bytes: row 2 of a bitmap 16 wide starts at pixel 32 and,
    // with a stride of 64, at byte 128.
    for (int y = 0; y < bitmap.getHeight(); ++y)
        std::copy_n(frame.pixels.data() + static_cast<size_t>(y) * bitmap.getWidth(), bitmap.getWidth(),
                    reinterpret_cast<uint32_t*>(data + static_cast<size_t>(y) * stride));
    // The pixels were written past cairo, which must be told before the surface is read again.
    cairo_surface_mark_dirty(surface);
    GdkPixbuf* pixbuf = gdk_pixbuf_get_from_surface(surface, 0, 0, bitmap.getWidth(), bitmap.getHeight());
    cairo_surface_destroy(surface);
    return pixbuf;
}

// Gives 0 when there is no X window: no widget, a widget not yet realized, or a GDK backend other
// than X11. createNative takes 0 as failure.
UWndHandle xidOf(GtkWidget* widget)
{
    GdkWindow* window = widget ? gtk_widget_get_window(widget) : nullptr;
    if (!window || !GDK_IS_X11_WINDOW(window))
        return 0;
    return static_cast<UWndHandle>(gdk_x11_window_get_xid(window));
}

// Whether the window manager maximises and minimises windows; without one
// (a bare X server) the windows do it themselves.
bool windowManagerKeepsStates()
{
    // One hint stands for both states: a window manager that lists vertical maximising is taken to
    // minimise as well. createNative stores the answer in emulateStates, and showNative chooses
    // its way by it.
    GdkScreen* screen = gdk_screen_get_default();
    return screen && GDK_IS_X11_SCREEN(screen) &&
           gdk_x11_screen_supports_net_wm_hint(screen, gdk_atom_intern_static_string("_NET_WM_STATE_MAXIMIZED_VERT"));
}

// The cache keeps the reference, so callers must not release the cursor. Null, for want of a
// display or of the name in the theme, makes gdk_window_set_cursor fall back to the parent
// window's cursor.
GdkCursor* namedCursor(const char* name)
{
    GdkDisplay* display = gdk_display_get_default();
    if (!display)
        return nullptr;
    // Made once per name and kept: the set of names is small and fixed.
    static std::vector<std::pair<std::string, GdkCursor*>> cursors;
    for (const auto& [cursorName, cursor] : cursors) {
        if (cursorName == name)
            return cursor;
    }
    GdkCursor* cursor = gdk_cursor_new_from_name(display, name);
    // A null cursor is stored too, so a name that the theme lacks is looked up only once.
    cursors.emplace_back(name, cursor);
    return cursor;
}

// Opposite edges and corners share one double arrow. Every other hit, the caption and the client
// area included, gets the plain arrow.
const char* cursorNameOfHit(int hit)
{
    switch (hit) {
    case HTLEFT:
    case HTRIGHT: return "ew-resize";
    case HTTOP:
    case HTBOTTOM: return "ns-resize";
    case HTTOPLEFT:
    case HTBOTTOMRIGHT: return "nwse-resize";
    case HTTOPRIGHT:
    case HTBOTTOMLEFT: return "nesw-resize";
    default: return "default";
    }
}

// Writes edge only when it returns true, so a caller must test the result before reading it.
bool edgeOfHit(int hit, GdkWindowEdge& edge)
{
    switch (hit) {
    case HTLEFT: edge = GDK_WINDOW_EDGE_WEST; return true;
    case HTRIGHT: edge = GDK_WINDOW_EDGE_EAST; return true;
    case HTTOP: edge = GDK_WINDOW_EDGE_NORTH; return true;
    case HTBOTTOM: edge = GDK_WINDOW_EDGE_SOUTH; return true;
    case HTTOPLEFT: edge = GDK_WINDOW_EDGE_NORTH_WEST; return true;
    case HTTOPRIGHT: edge = GDK_WINDOW_EDGE_NORTH_EAST; return true;
    case HTBOTTOMLEFT: edge = GDK_WINDOW_EDGE_SOUTH_WEST; return true;
    case HTBOTTOMRIGHT: edge = GDK_WINDOW_EDGE_SOUTH_EAST; return true;
    default: return false;
    }
}

} // namespace

// Life of the native side.

UWnd::Native::~Native()
{
    teardown();
}

// The widgets go first, while the Native that their signal handlers were given is still alive;
// deleting it afterwards runs teardown. With destroyed set the widgets are already gone and must
// not be destroyed again.
void UWnd::NativeDeleter::operator()(Native* native) const
{
    if (native && native->outer() && !native->destroyed)
        gtk_widget_destroy(native->outer());
    delete native;
}

void UWnd::Native::dropPosted(uint32_t message)
{
    // Message 0 matches every entry. The idle source is left alone: if the queue ends up empty,
    // drainPosted finds that on its next turn and ends itself.
    std::erase_if(posted, [message](const Posted& entry) {
        if (message != 0 && entry.message != message)
            return false;
        // A queued function dies with its message.
        if (entry.message == WM_USER_RUN && entry.lParam)
            delete reinterpret_cast<std::function<void()>*>(entry.lParam);
        return true;
    });
}

// Cuts the ties through which GTK or GLib could still call back with this object. Each step tests
// or clears what it uses, so running it a second time does no harm.
void UWnd::Native::teardown()
{
    // SharedImages::prepare is given this same pointer in moveWindow and showNative, so it has to
    // be forgotten before the object is freed.
    SharedImages::forget(this);
    dropPosted(0);
    // The source carries this object as its data and would run drainPosted on freed memory.
    // Removing it from within its own callback is allowed; drainPosted then sees postSource at 0,
    // or the window gone, and stops.
    if (postSource) {
        g_source_remove(postSource);
        postSource = 0;
    }
    for (GtkWidget* widget : {toplevel, frame, frameArea, client, canvas}) {
        if (widget)
            g_signal_handlers_disconnect_by_data(widget, this);
    }
    // While the canvas holds the GTK grab, other widgets in its window group get no pointer or key
    // events, so it is given back before the pointer to the canvas is dropped.
    if (canvas && gtk_widget_has_grab(canvas))
        gtk_grab_remove(canvas);
    toplevel = frame = frameArea = client = canvas = nullptr;
}

// Finds the way back from a widget to its window by the entry that createNative puts on the
// canvas, the client overlay and the toplevel. A widget without the entry gives null.
UWnd::Native* UWnd::Native::ofWidget(GtkWidget* widget)
{
    return widget ? static_cast<Native*>(g_object_get_data(G_OBJECT(widget), "uwnd-native")) : nullptr;
}

namespace {

// Native text fields of texts and edits lie over the client area.
bool placeNativeControl(UWnd* wnd, void* widget, const URect& rect)
{
    return wnd && UNativeEdit::placeInOverlay(wnd->getNativeClientContainer(), widget, rect);
}

} // namespace

// Builds the widgets, realizes them to get an X window id, and only then attaches the handle,
// applies the size limits and shows the window. On failure it returns false, and a half-built
// native side is released again.
bool UWnd::createNative(uint32_t style, uint32_t exStyle, UWnd* parent, const ClassIcon& classIcon)
{
    UNativeEdit::setPlaceWidget(placeNativeControl);
    if (!gdk_display_get_default()) {
        ULOG_ERROR("No display: window \"%s\" is not created", getCaption().c_str());
        return false;
    }
    // Only the first call that gets past the display check sets the icon. The flag is set even if
    // no picture could be converted, so later windows do not try again with theirs.
    if (!g_classRegistered) {
        g_classRegistered = true;
        for (const std::shared_ptr<UBitmap>& size : classIcon) {
            if (GdkPixbuf* pixbuf = size ? pixbufOf(*size) : nullptr)
                g_classIcon = g_list_append(g_classIcon, pixbuf);
        }
    }
    const bool child = (style & WS_CHILD) != 0;
    Native* parentNative = parent ? parent->m_native.get() : nullptr;
    if (child && (!parentNative || !parentNative->client)) {
        ULOG_ERROR("A child window needs a parent window that exists");
        return false;
    }
    // A native side that is still alive is never replaced. One whose widgets were destroyed may
    // be, so the same UWnd can be created again.
    if (m_native && !m_native->destroyed && m_native->outer())
        return false;
    m_native.reset(new Native(this));
    Native* n = m_native.get();
    // These three bits describe the present state, not the style. getStyle adds them afresh from
    // the live window, and a stored copy would go stale.
    n->style = style & ~(WS_VISIBLE | WS_MINIMIZE | WS_MAXIMIZE);
    n->exStyle = exStyle;
    UWnd* owner = parent ? parent : BaseUI::getMainWnd();
    // The owner is kept as a handle and looked up by getOwner at each use, so no pointer to it can
    // be left dangling. 0 means no owner.
    n->ownerHandle = owner ? owner->m_handle : 0;
    n->emulateStates = !windowManagerKeepsStates();

    n->canvas = gtk_drawing_area_new();
    // A drawing area does not accept the keyboard focus by default, and without it the grabs in
    // showNative and setNativeFocus would have no effect.
    gtk_widget_set_can_focus(n->canvas, TRUE);
    gtk_widget_add_events(n->canvas, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_POINTER_MOTION_MASK |
                                         GDK_SCROLL_MASK | GDK_SMOOTH_SCROLL_MASK | GDK_FOCUS_CHANGE_MASK);
    n->client = gtk_overlay_new();
    // The canvas is the overlay's main child and fills it; text fields and child windows are added
    // as further layers above it.
    gtk_container_add(GTK_CONTAINER(n->client), n->canvas);
    g_object_set_data(G_OBJECT(n->canvas), "uwnd-native", n);
    g_object_set_data(G_OBJECT(n->client), "uwnd-native", n);

    if (child) {
        gtk_overlay_add_overlay(GTK_OVERLAY(parentNative->client), n->client);
        // Just the canvas is shown. The client overlay stays hidden until showNative, which for a
        // child window switches that widget alone.
        gtk_widget_show(n->canvas);
        Native::connect(n);
        // The client area is an X window of its own, so that another
        // program's window can be re-parented into it.
        gtk_widget_realize(n->canvas);
        GdkWindow* window = gtk_widget_get_window(n->canvas);
        if (window)
            gdk_window_ensure_native(window);
        // A child window's handle is the X window of its canvas, while a top-level window's is
        // that of the GtkWindow itself.
        n->handle = xidOf(n->canvas);
        // The id may go to another program at once (a page's browser draws into
        // it): the server must know the window before the id leaves.
        gdk_display_flush(gtk_widget_get_display(n->canvas));
    } else {
        n->toplevel = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        g_object_set_data(G_OBJECT(n->toplevel), "uwnd-native", n);
        GtkWindow* toplevel = GTK_WINDOW(n->toplevel);
        gtk_window_set_decorated(toplevel, FALSE);
        gtk_window_set_title(toplevel, getCaption().c_str());
        gtk_window_set_default_size(toplevel, defaultWidth, defaultHeight);
        // Matches the default size, so that the client area can be worked out before moveWindow is
        // first called.
        n->rect = URect(0, 0, defaultWidth, defaultHeight);
        if (g_classIcon)
            gtk_window_set_icon_list(toplevel, g_classIcon);
        if (owner && owner->m_native) {
            // The owner may itself be a child window, but GTK accepts only a toplevel here, so the
            // search climbs to the window that holds it.
            GtkWidget* ownerTop = gtk_widget_get_toplevel(owner->m_native->outer());
            if (GTK_IS_WINDOW(ownerTop)) {
                gtk_window_set_transient_for(toplevel, GTK_WINDOW(ownerTop));
                // Owned windows go with their owner.
                gtk_window_set_destroy_with_parent(toplevel, TRUE);
            }
        }
        if (exStyle & WS_EX_TOOLWINDOW) {
            gtk_window_set_skip_taskbar_hint(toplevel, TRUE);
            gtk_window_set_type_hint(toplevel, GDK_WINDOW_TYPE_HINT_UTILITY);
        }
        if (exStyle & WS_EX_TOPMOST)
            gtk_window_set_keep_above(toplevel, TRUE);
        // The frame's drawing area is the bottom layer and the client overlay lies over it, so the
        // frame shows only in the bands that the client area leaves free.
        n->frame = gtk_overlay_new();
        n->frameArea = gtk_drawing_area_new();
        gtk_widget_add_events(n->frameArea, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_POINTER_MOTION_MASK);
        gtk_container_add(GTK_CONTAINER(n->frame), n->frameArea);
        gtk_overlay_add_overlay(GTK_OVERLAY(n->frame), n->client);
        gtk_container_add(GTK_CONTAINER(n->toplevel), n->frame);
        gtk_widget_add_events(n->toplevel, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_POINTER_MOTION_MASK);
        // Shows what is inside but not the toplevel, so nothing appears on the screen before
        // showNative.
        gtk_widget_show_all(n->frame);
        Native::connect(n);
        // Realizing makes the X window without mapping it. The id is needed now for the handle,
        // and the class has to be set before mapping, as window managers read it at that moment.
        gtk_widget_realize(n->toplevel);
        n->handle = xidOf(n->toplevel);
        if (n->handle) {
            // The window class others may look for.
            Display* display = gdk_x11_display_get_xdisplay(gtk_widget_get_display(n->toplevel));
            XClassHint hint;
            // The hint only points at its strings, so this copy must live until XSetClassHint has
            // read them.
            std::string name = g_get_prgname() ? g_get_prgname() : "orvex";
            hint.res_name = name.data();
            hint.res_class = const_cast<char*>(kWindowClass);
            XSetClassHint(display, static_cast<Window>(n->handle), &hint);
        }
    }
    if (!n->handle) {
        ULOG_ERROR("The native window of \"%s\" could not be made", getCaption().c_str());
        // Releasing the native side also destroys the widgets made so far, through NativeDeleter.
        m_native.reset();
        return false;
    }
    attachHandle(n->handle);
    // Done before the first show, so that the limits already hold when the window is mapped.
    applySizeLimits();
    if (style & WS_VISIBLE)
        showNative(SW_SHOW);
    return true;
}

// Destroys the outer widget, which takes the widgets inside it along. The Native object is not
// released here.
void UWnd::destroyNative()
{
    if (!m_native)
        return;
    Native* n = m_native.get();
    if (GtkWidget* outer = n->outer(); outer && !n->destroyed)
        gtk_widget_destroy(outer);
}

// Geometry.

URect UWnd::Native::clientRectFor(int width, int height) const
{
    // A child window has no frame, so its client area is the whole of it.
    if (!toplevel)
        return URect(0, 0, width, height);
    // The handler gets the window's rectangle in rect's coordinates and shrinks it in place; the
    // result is moved back to the window's own corner. For 800 by 600 at (100, 50) it sees (100,
    // 50, 900, 650); if it takes 30 off the top, the result is (0, 30, 800, 600). defaultProc
    // changes nothing, so by default the client area fills the window.
    URect proposed(rect.left, rect.top, rect.left + width, rect.top + height);
    owner->sendMessage(WM_NCCALCSIZE, 1, reinterpret_cast<intptr_t>(&proposed));
    return proposed.offsetBy(-rect.left, -rect.top);
}

URect UWnd::getClientRect() const
{
    if (!m_native)
        return URect();
    const Native* n = m_native.get();
    const URect client = n->clientRectFor(n->rect.width(), n->rect.height());
    // A window smaller than its frame would give a negative size: 20 high with 30 taken off the
    // top is -10, which becomes 0.
    return URect(0, 0, std::max(0, client.width()), std::max(0, client.height()));
}

URect UWnd::getWindowRect() const
{
    if (!m_native)
        return URect();
    const Native* n = m_native.get();
    if (n->toplevel) {
        // A window manager puts the window into a frame of its own and moves
        // the frame: the window learns its place from configure events only
        // now and then (GDK reads it at the time it handles an event, which
        // may be before the frame moved). Its place on the screen is asked
        // for while it is shown; its size comes with every configure event.
        if (!n->emulateStates && gtk_widget_get_mapped(n->toplevel)) {
            // Only the size comes from rect here; its left and top may be out of date under a
            // window manager.
            int x = 0;
            int y = 0;
            gdk_window_get_origin(gtk_widget_get_window(n->toplevel), &x, &y);
            return URect(x, y, x + n->rect.width(), y + n->rect.height());
        }
        return n->rect;
    }
    // A child window's rectangle is kept in its parent's client coordinates.
    if (UWnd* parent = getOwner()) {
        // The parent's clientToScreen may call getWindowRect in turn, so nested child windows are
        // resolved one level at a time up to the top-level window.
        const UPoint origin = parent->clientToScreen(UPoint {n->rect.left, n->rect.top});
        return URect(origin.x, origin.y, origin.x + n->rect.width(), origin.y + n->rect.height());
    }
    return n->rect;
}

UPoint UWnd::clientToScreen(const UPoint& point) const
{
    if (!m_native)
        return point;
    const Native* n = m_native.get();
    GdkWindow* window = n->canvas ? gtk_widget_get_window(n->canvas) : nullptr;
    if (window && gtk_widget_get_mapped(n->canvas)) {
        int x = 0;
        int y = 0;
        gdk_window_get_origin(window, &x, &y);
        return UPoint {point.x + x, point.y + y};
    }
    // Before the canvas is mapped the place is worked out from the stored rectangles. For a window
    // at (100, 50) whose client area starts 30 below its top, client point (10, 10) becomes (110,
    // 90).
    const URect window_ = getWindowRect();
    const URect client = n->clientRectFor(n->rect.width(), n->rect.height());
    return UPoint {point.x + window_.left + client.left, point.y + window_.top + client.top};
}

UPoint UWnd::screenToClient(const UPoint& point) const
{
    // The two coordinate systems differ by a shift only, so the screen position of the client
    // origin is enough to go back.
    const UPoint origin = clientToScreen(UPoint {0, 0});
    return UPoint {point.x - origin.x, point.y - origin.y};
}

void UWnd::moveWindow(const URect& rect)
{
    if (!m_native || !m_native->outer())
        return;
    Native* n = m_native.get();
    // Must be compared before rect is overwritten on the next line. rect takes the new value at
    // once, so the client size asked for below is already the new one.
    const bool resized = rect.width() != n->rect.width() || rect.height() != n->rect.height();
    n->rect = rect;
    if (n->toplevel) {
        // The memory of the first paint's buffer is made meanwhile, off this
        // thread.
        if (!m_clientPainted) {
            const URect client = getClientRect();
            SharedImages::prepare(n, client.width(), client.height());
        }
        gtk_window_move(GTK_WINDOW(n->toplevel), rect.left, rect.top);
        // GTK rejects sizes below 1, while rect keeps the size that was asked for.
        gtk_window_resize(GTK_WINDOW(n->toplevel), std::max(1, rect.width()), std::max(1, rect.height()));
        // The new size arrives with the configure event.
        return;
    }
    // A child window has no configure event to wait for: the parent overlay is made to lay out
    // again, and the new size is reported from here, but not after a mere move.
    gtk_widget_queue_resize(n->client);
    if (resized)
        n->sendSize();
}

UWnd* UWnd::getOwner() const
{
    return m_native && m_native->ownerHandle ? BaseUI::findWnd(m_native->ownerHandle) : nullptr;
}

// Takes the monitor at the centre of near, then the primary one, then the first. For near (1900,
// 0, 2100, 100) the point asked about is (2000, 50). With no display or monitor the rectangle is
// empty.
URect UWnd::getWorkArea(const URect* near)
{
    GdkDisplay* display = gdk_display_get_default();
    if (!display)
        return URect();
    GdkMonitor* monitor = nullptr;
    if (near)
        monitor = gdk_display_get_monitor_at_point(display, (near->left + near->right) / 2, (near->top + near->bottom) / 2);
    if (!monitor)
        monitor = gdk_display_get_primary_monitor(display);
    if (!monitor)
        monitor = gdk_display_get_monitor(display, 0);
    if (!monitor)
        return URect();
    GdkRectangle area;
    gdk_monitor_get_workarea(monitor, &area);
    return URect(area.x, area.y, area.x + area.width, area.y + area.height);
}

void UWnd::applySizeLimits()
{
    if (!m_native || !m_native->toplevel)
        return;
    UMinMaxInfo info;
    sendMessage(WM_GETMINMAXINFO, 0, reinterpret_cast<intptr_t>(&info));
    // The handler may have destroyed the window, so the native side is tested again before use.
    if (!m_native || !m_native->toplevel)
        return;
    GdkGeometry geometry {};
    // A minimum below 1 is raised to 1. The maximum counts only if both sides are given: 1200 by 0
    // sets no upper limit at all.
    geometry.min_width = std::max(1, info.minTrackWidth);
    geometry.min_height = std::max(1, info.minTrackHeight);
    int hints = GDK_HINT_MIN_SIZE;
    if (info.maxTrackWidth > 0 && info.maxTrackHeight > 0) {
        geometry.max_width = info.maxTrackWidth;
        geometry.max_height = info.maxTrackHeight;
        hints |= GDK_HINT_MAX_SIZE;
    }
    gtk_window_set_geometry_hints(GTK_WINDOW(m_native->toplevel), nullptr, &geometry,
                                  static_cast<GdkWindowHints>(hints));
}

// Style and state.

bool UWnd::isVisible() const
{
    if (!m_native || !m_native->outer())
        return false;
    const Native* n = m_native.get();
    if (n->toplevel)
        return gtk_widget_get_visible(n->toplevel) || n->minimized;
    // For a child window this also needs every widget above it to be visible, so hiding the parent
    // hides it too.
    return gtk_widget_is_visible(n->client);
}

bool UWnd::isClientOnScreen() const
{
    // Without a canvas the answer is true. Otherwise it asks for mapped, which is stricter than
    // the visible flag used by isVisible.
    if (!m_native || !m_native->canvas)
        return true;
    return gtk_widget_get_mapped(m_native->canvas);
}

bool UWnd::isMaximized() const
{
    return m_native && m_native->maximized;
}

bool UWnd::isMinimized() const
{
    return m_native && m_native->minimized;
}

uint32_t UWnd::getStyle() const
{
    if (!m_native)
        return 0;
    // Only lasting bits are stored and the state bits are added here. Passing the result back to
    // setStyle is harmless, since it strips them again.
    uint32_t style = m_native->style;
    if (isVisible())
        style |= WS_VISIBLE;
    if (m_native->minimized)
        style |= WS_MINIMIZE;
    if (m_native->maximized)
        style |= WS_MAXIMIZE;
    return style;
}

void UWnd::setStyle(uint32_t style)
{
    // Changes the stored bits only and neither shows nor maximises the window. WM_NCHITTEST reads
    // them at each call, so a new WS_THICKFRAME or WS_CAPTION works from the next hit test.
    if (m_native)
        m_native->style = style & ~(WS_VISIBLE | WS_MINIMIZE | WS_MAXIMIZE);
}

UWndHandle UWnd::getActiveWindowHandle()
{
    GList* windows = gtk_window_list_toplevels();
    UWndHandle active = 0;
    for (GList* item = windows; item; item = item->next) {
        GtkWidget* widget = GTK_WIDGET(item->data);
        if (gtk_window_is_active(GTK_WINDOW(widget)) && gtk_widget_get_realized(widget)) {
            const UWndHandle handle = xidOf(widget);
            // GTK's list also holds toplevels that are no UWnd, and these are passed over. If none
            // of ours is active the result is 0.
            if (BaseUI::findWnd(handle)) {
                active = handle;
                break;
            }
        }
    }
    // Frees the list alone; the windows in it still belong to GTK.
    g_list_free(windows);
    return active;
}

void UWnd::showNative(int showCommand)
{
    if (!m_native || !m_native->outer())
        return;
    Native* n = m_native.get();
    // A child window knows only shown and hidden: each command but SW_HIDE shows it.
    if (!n->toplevel) {
        gtk_widget_set_visible(n->client, showCommand != SW_HIDE);
        return;
    }
    GtkWindow* window = GTK_WINDOW(n->toplevel);
    // Kept because the switch below may clear the flag, and the end of the method needs to know
    // what it was.
    const bool wasMinimized = n->minimized;
    switch (showCommand) {
    case SW_HIDE:
        gtk_widget_hide(n->toplevel);
        return;
    case SW_SHOWMINIMIZED:
        if (n->emulateStates) {
            // Set before hiding, so that isVisible still answers true to handlers that run during
            // the hide. quietVisibility is raised just around it to mark the change as minimising
            // and not as a real hide.
            n->minimized = true;
            n->quietVisibility = true;
            gtk_widget_hide(n->toplevel);
            n->quietVisibility = false;
            n->sendSize();
        } else {
            gtk_widget_show(n->toplevel);
            // With a window manager this is only a request, which may be carried out later or not
            // at all, so minimized and maximized are not written on these paths.
            gtk_window_iconify(window);
        }
        return;
    case SW_SHOWMAXIMIZED:
        if (n->emulateStates) {
            // The size to return to is saved only on the way into the maximised state. A second
            // maximise would otherwise store the work area itself as restoreRect.
            if (!n->maximized) {
                n->restoreRect = n->rect;
                n->maximized = true;
            }
            n->minimized = false;
            moveWindow(getWorkArea(&n->rect));
        } else {
            gtk_window_maximize(window);
        }
        break;
    case SW_RESTORE:
    case SW_SHOWNORMAL:
        // A minimised window comes back as it was before, maximised or not;
        // any other is restored from its maximised size.
        if (n->emulateStates) {
            // A maximised window that was minimised takes two restores to get back to restoreRect:
            // the first clears minimized and leaves it maximised, the second moves it.
            if (n->minimized) {
                n->minimized = false;
            } else if (n->maximized) {
                n->maximized = false;
                moveWindow(n->restoreRect);
            }
        } else if (n->minimized) {
            gtk_window_deiconify(window);
        } else {
            gtk_window_unmaximize(window);
        }
        break;
    default:
        break;
    }
    const bool firstShow = !gtk_widget_get_visible(n->toplevel);
    // The memory of the first paint's buffer is made meanwhile, off this
    // thread.
    if (!m_clientPainted && !n->minimized) {
        const URect client = getClientRect();
        SharedImages::prepare(n, client.width(), client.height());
    }
    // Coming back from the minimised state is marked in the same way as going into it.
    n->quietVisibility = wasMinimized;
    gtk_widget_show(n->toplevel);
    n->quietVisibility = false;
    // firstShow is true for any show out of the hidden state, not just the first. A widget that
    // already has the focus in this window keeps it.
    if (firstShow && !gtk_window_get_focus(window))
        gtk_widget_grab_focus(n->canvas);
    // Holds at once in the emulated case, where the switch has cleared the flag. With a window
    // manager the flag is not cleared here, so no size is sent from this place.
    if (wasMinimized && !n->minimized)
        n->sendSize();
}

void UWnd::raiseNative()
{
    // The time of the event being handled lets a window manager that guards against focus stealing
    // accept the request; outside an event it is 0, the current time.
    if (m_native && m_native->toplevel)
        gtk_window_present_with_time(GTK_WINDOW(m_native->toplevel), gtk_get_current_event_time());
}

// Start-up notices (the freedesktop start-up notification).

UString UWnd::launchStartupId()
{
    // GDK takes DESKTOP_STARTUP_ID out of the environment when it opens the
    // display (the programs this one starts must not end the notice), and
    // keeps it until the first window shown ends it.
    GdkDisplay* display = gdk_display_get_default();
    if (display && GDK_IS_X11_DISPLAY(display)) {
        const gchar* id = gdk_x11_display_get_startup_notification_id(display);
        if (id && *id)
            return UString(id);
    }
    // Asked when GDK has no id to give or the display is not X11. The first variable that is set
    // and not empty wins, and with none the result is empty.
    for (const char* name : {"DESKTOP_STARTUP_ID", "XDG_ACTIVATION_TOKEN"}) {
        const char* id = std::getenv(name);
        if (id && *id)
            return UString(id);
    }
    return UString();
}

void UWnd::takeStartupId(const UString& startupId)
{
    if (startupId.isEmpty() || !g_utf8_validate(startupId.c_str(), -1, nullptr) || !m_native || !m_native->toplevel)
        return;
    GdkWindow* window = gtk_widget_get_window(m_native->toplevel);
    if (!window || !GDK_IS_X11_WINDOW(window))
        return;
    // A launcher's id ends in "_TIME" and the X server time of the user's action.
    const std::string& id = startupId.str();
    // The last mark counts, as the text before it is free and could contain one too. The 5 skips
    // the mark itself: "app-42_TIME123456" gives 123456.
    const size_t mark = id.rfind("_TIME");
    if (mark != std::string::npos) {
        const unsigned long long time = std::strtoull(id.c_str() + mark + 5, nullptr, 10);
        // X server times have 32 bits. strtoull returns 0 when no digits follow and its largest
        // value on overflow, and both are left out; a user time of 0 would also ask for the window
        // not to get the focus.
        if (time > 0 && time <= 0xFFFFFFFFull)
            gdk_x11_window_set_user_time(window, static_cast<guint32>(time));
    }
}

void UWnd::endStartupNotice(const UString& startupId)
{
    GdkDisplay* display = gdk_display_get_default();
    if (startupId.isEmpty() || !display || !g_utf8_validate(startupId.c_str(), -1, nullptr))
        return;
    gdk_display_notify_startup_complete(display, startupId.c_str());
    // The message could otherwise wait in the connection's buffer until something else sends it.
    gdk_display_flush(display);
}

// Painting.

void UWnd::invalidateNative(const URect* rect)
{
    if (!m_native || !m_native->canvas)
        return;
    if (rect) {
        // An empty rectangle repaints nothing, whereas a null one repaints the whole canvas.
        // Either way the drawing is only queued and comes later, unless paintPendingNow runs it.
        const URect r = *rect;
        if (!r.isEmpty())
            gtk_widget_queue_draw_area(m_native->canvas, r.left, r.top, r.width(), r.height());
    } else {
        gtk_widget_queue_draw(m_native->canvas);
    }
}

const UPainter* UWnd::getClientRepaintPainter() const
{
    return m_native ? m_native->clientPainter : nullptr;
}

UPainter* UWnd::getClientPainter(URect& area) const
{
    // There is a painter only while clientPainter is set. When null is returned, area is left as
    // it was.
    if (!m_native || !m_native->clientPainter)
        return nullptr;
    area = m_native->paintArea;
    return m_native->clientPainter;
}

bool UWnd::paintPendingNow()
{
    // False means that the canvas cannot be drawn on now. True says that the update was run, not
    // that anything was pending. Message handlers run inside it, so m_native is not used
    // afterwards.
    if (!m_native || !m_native->canvas || !gtk_widget_is_drawable(m_native->canvas))
        return false;
    GdkWindow* window = gtk_widget_get_window(m_native->canvas);
    // The platform's repaint of what is pending runs now and sends WM_PAINT.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gdk_window_process_updates(window, FALSE);
    G_GNUC_END_IGNORE_DEPRECATIONS
    return true;
}

UPainter* UWnd::getNonClientPainter() const
{
    return m_native ? m_native->nonClientPainter : nullptr;
}

void UWnd::invalidateNonClient()
{
    if (m_native && m_native->frameArea)
        gtk_widget_queue_draw(m_native->frameArea);
}

void* UWnd::getNativeClientContainer() const
{
    return m_native ? m_native->client : nullptr;
}

// Input helpers.

void UWnd::setCapture(bool capture)
{
    if (!m_native || !m_native->canvas)
        return;
    // Captures are not counted: however often it was set, one setCapture(false) ends it.
    GtkWidget* canvas = m_native->canvas;
    if (capture && !gtk_widget_has_grab(canvas))
        gtk_grab_add(canvas);
    else if (!capture && gtk_widget_has_grab(canvas))
        gtk_grab_remove(canvas);
}

void UWnd::setNativeFocus()
{
    if (m_native && m_native->canvas && !gtk_widget_has_focus(m_native->canvas))
        gtk_widget_grab_focus(m_native->canvas);
}

void UWnd::setNativeCursor(uint32_t cursorId)
{
    if (!m_native || !m_native->canvas)
        return;
    GdkWindow* window = gtk_widget_get_window(m_native->canvas);
    if (window)
        gdk_window_set_cursor(window, namedCursor(cursorId == IDC_HAND ? "pointer" : "default"));
}

bool UWnd::isKeyDown(uint32_t virtualKey) const
{
    return NativeInput::isKeyDown(virtualKey);
}

UPoint UWnd::getCursorPos() const
{
    return NativeInput::cursorPos();
}

// Posted messages.

bool UWnd::postMessage(uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    if (!m_native || !m_native->outer() || m_native->destroyed)
        return false;
    Native* n = m_native.get();
    // A false return above means the message was not queued, so a function sent with WM_USER_RUN
    // still belongs to the caller. Once queued, it is freed by dropPosted if the message is
    // dropped.
    n->posted.push_back(Native::Posted {message, wParam, lParam});
    // One source serves the whole queue. Its priority is that of input events and above that of
    // redrawing, so posted messages do not wait for the program to be idle.
    if (!n->postSource)
        n->postSource = g_idle_add_full(G_PRIORITY_DEFAULT, Native::drainPosted, n, nullptr);
    return true;
}

gboolean UWnd::Native::drainPosted(gpointer data)
{
    auto* n = static_cast<Native*>(data);
    // The queue may have been emptied by dropPosted since the last turn.
    if (n->posted.empty()) {
        n->postSource = 0;
        return G_SOURCE_REMOVE;
    }
    // One message a turn, as a message loop takes them, so that input and
    // painting go on between them.
    const Posted message = n->posted.front();
    n->posted.pop_front();
    UWnd* wnd = n->owner;
    // Tells after the call whether the UWnd still exists. The test below must keep its order: wnd
    // is touched only if alive, and n only if it is still that window's native side.
    const std::weak_ptr<UWnd*> life = wnd->m_life;
    wnd->sendMessage(message.message, message.wParam, message.lParam);
    // The window may be gone now, its native side with it (and this source
    // removed).
    if (life.expired() || !wnd->m_native || wnd->m_native.get() != n || n->postSource == 0)
        return G_SOURCE_REMOVE;
    // If the handler posted more, postSource was still set and no second source was made; this one
    // goes on with them.
    if (n->posted.empty()) {
        n->postSource = 0;
        return G_SOURCE_REMOVE;
    }
    return G_SOURCE_CONTINUE;
}

void UWnd::removePostedMessages(uint32_t message)
{
    if (m_native)
        m_native->dropPosted(message);
}

// The default handling.

int UWnd::defaultProc(uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    Native* n = m_native.get();
    switch (message) {
    case WM_CLOSE:
        // Without a handle there is nothing left to destroy.
        if (m_handle)
            destroyWindow();
        return 0;
    case WM_ERASEBKGND:
        if (auto* painter = reinterpret_cast<UPainter*>(wParam))
            painter->fillRect(getClientRect(), 0xFFFFFFFFu);
        // Reports the background as erased, here filled with opaque white.
        return 1;
    case WM_NCPAINT:
        if (n && n->nonClientPainter) {
            // The bands around the client area, which covers the rest.
            const URect window = getWindowRect();
            const URect c = n->clientRectFor(window.width(), window.height());
            // Top and bottom run the full width, left and right only the height of the client
            // area, so no corner is filled twice. For 800 by 600 with client (4, 30, 796, 596)
            // these are 800 by 30, 800 by 4 and two of 4 by 566.
            const URect bands[] = {URect(0, 0, window.width(), c.top), URect(0, c.bottom, window.width(), window.height()),
                                   URect(0, c.top, c.left, c.bottom), URect(c.right, c.top, window.width(), c.bottom)};
            for (const URect& band : bands) {
                if (!band.isEmpty())
                    n->nonClientPainter->fillRect(band, 0xFFFFFFFFu);
            }
        }
        return 0;
    case WM_NCHITTEST: {
        if (!n || !n->toplevel)
            return HTCLIENT;
        const URect window = getWindowRect();
        // lParam holds a screen position; from here on x and y count from the window's corner.
        const int x = lowWordOf(lParam) - window.left;
        const int y = highWordOf(lParam) - window.top;
        const URect client = n->clientRectFor(window.width(), window.height());
        // Tested first, so the sizing band exists only where the frame shows. The right and bottom
        // edges no longer belong to the client area.
        if (x >= client.left && x < client.right && y >= client.top && y < client.bottom)
            return HTCLIENT;
        if ((getStyle() & WS_THICKFRAME) && !n->maximized) {
            const bool left = x < sizingBorder;
            // In a window 800 wide the right band begins at x 796. Point (797, 2) is both right
            // and top and so gives HTTOPRIGHT.
            const bool right = x >= window.width() - sizingBorder;
            const bool top = y < sizingBorder;
            const bool bottom = y >= window.height() - sizingBorder;
            if (top)
                return left ? HTTOPLEFT : right ? HTTOPRIGHT : HTTOP;
            if (bottom)
                return left ? HTBOTTOMLEFT : right ? HTBOTTOMRIGHT : HTBOTTOM;
            if (left)
                return HTLEFT;
            if (right)
                return HTRIGHT;
        }
        // WS_CAPTION is made of two bits, so both have to be set. As the sizing edges were tested
        // before, the topmost 4 rows of a sizing frame resize the window and do not count as
        // caption.
        if ((getStyle() & WS_CAPTION) == WS_CAPTION && y < client.top)
            return HTCAPTION;
        return HTBORDER;
    }
    case WM_NCLBUTTONDOWN: {
        if (!n || !n->toplevel)
            return 0;
        const int hit = static_cast<int>(wParam);
        // The press that started it, when there is one.
        int button = 1;
        guint32 time = gtk_get_current_event_time();
        // This is a copy and has to be freed. Button 1 is assumed if the message did not come from
        // a press.
        GdkEvent* event = gtk_get_current_event();
        if (event && (event->type == GDK_BUTTON_PRESS))
            button = static_cast<int>(event->button.button);
        if (event)
            gdk_event_free(event);
        const int x = lowWordOf(lParam);
        const int y = highWordOf(lParam);
        GdkWindowEdge edge;
        if (hit == HTCAPTION && !n->maximized) {
            // Only notes where and with which button the caption was pressed; unlike the resize
            // below, no drag is started in this call. A maximised window is not moved.
            n->movePending = true;
            n->movePoint = UPoint {x, y};
            n->moveButton = static_cast<guint>(button);
        } else if (edgeOfHit(hit, edge) && (getStyle() & WS_THICKFRAME)) {
            // Hands the resize over to the window manager, which needs the button to know which
            // release ends it. x and y are screen coordinates, as GDK expects.
            gtk_window_begin_resize_drag(GTK_WINDOW(n->toplevel), edge, button, x, y, time);
        }
        return 0;
    }
    case WM_SETCURSOR: {
        if (!n)
            return 0;
        const int hit = lowWordOf(lParam);
        // The frame has a widget of its own, so its cursor is set there and the one on the canvas
        // stays. A child window has no frame area, and then nothing is set.
        GtkWidget* widget = hit == HTCLIENT ? n->canvas : n->frameArea;
        GdkWindow* window = widget ? gtk_widget_get_window(widget) : nullptr;
        if (window)
            gdk_window_set_cursor(window, namedCursor(cursorNameOfHit(hit)));
        return 0;
    }
    case WM_GETMINMAXINFO:
        if (auto* info = reinterpret_cast<UMinMaxInfo*>(lParam)) {
            // The same lower bound as in applySizeLimits. The maximum is left as the caller set
            // it.
            info->minTrackWidth = 1;
            info->minTrackHeight = 1;
        }
        return 0;
    default:
        return 0;
    }
}
