#include "UWndNative.h"

#include "BaseUI.h"
#include "NativeInput.h"
#include "SharedImages.h"
#include "UPainter.h"

#include <gdk/gdkx.h>

#include <cmath>
#include <cstdlib>
#include <vector>

// GTK's events of a toolkit window, turned into its window messages.

namespace {

int floorOf(double value)
{
    return static_cast<int>(std::floor(value));
}

intptr_t sizeParam(int width, int height)
{
    return static_cast<intptr_t>((static_cast<uint32_t>(width) & 0xFFFF) | ((static_cast<uint32_t>(height) & 0xFFFF) << 16));
}

intptr_t hitParam(int hit, uint32_t mouseMessage)
{
    return static_cast<intptr_t>((static_cast<uint32_t>(hit) & 0xFFFF) | ((mouseMessage & 0xFFFF) << 16));
}

// Whether any toplevel of ours has the focus, as last told to the windows.
bool g_appActive = false;
guint g_appActiveCheck = 0;

// Tells every toplevel window when the program as a whole gains or loses the
// focus; checked after the focus settled, so that a move between two of our
// windows tells nothing.
gboolean checkAppActive(gpointer)
{
    g_appActiveCheck = 0;
    GList* windows = gtk_window_list_toplevels();
    std::vector<UWnd*> ours;
    bool active = false;
    for (GList* item = windows; item; item = item->next) {
        GtkWidget* widget = GTK_WIDGET(item->data);
        auto* wnd = static_cast<UWnd*>(g_object_get_data(G_OBJECT(widget), "uwnd-object"));
        if (!wnd)
            continue;
        ours.push_back(wnd);
        active = active || gtk_window_is_active(GTK_WINDOW(widget));
    }
    g_list_free(windows);
    if (active != g_appActive) {
        g_appActive = active;
        for (UWnd* wnd : ours) {
            // An earlier window's handler may have closed a later one.
            if (wnd->getHandle() && BaseUI::findWnd(wnd->getHandle()) == wnd)
                wnd->sendMessage(WM_ACTIVATEAPP, active ? 1 : 0, 0);
        }
    }
    return G_SOURCE_REMOVE;
}

} // namespace

void UWnd::Native::connect(Native* n)
{
    g_signal_connect(n->canvas, "draw", G_CALLBACK(onCanvasDraw), n);
    g_signal_connect(n->canvas, "button-press-event", G_CALLBACK(onCanvasButton), n);
    g_signal_connect(n->canvas, "button-release-event", G_CALLBACK(onCanvasButton), n);
    g_signal_connect(n->canvas, "motion-notify-event", G_CALLBACK(onCanvasMotion), n);
    g_signal_connect(n->canvas, "scroll-event", G_CALLBACK(onCanvasScroll), n);
    g_signal_connect(n->canvas, "focus-in-event", G_CALLBACK(onCanvasFocus), n);
    g_signal_connect(n->canvas, "focus-out-event", G_CALLBACK(onCanvasFocus), n);
    g_signal_connect(n->client, "get-child-position", G_CALLBACK(placeChild), n);
    g_signal_connect(n->outer(), "destroy", G_CALLBACK(onDestroy), n);
    g_signal_connect(n->outer(), "show", G_CALLBACK(onVisibility), n);
    g_signal_connect(n->outer(), "hide", G_CALLBACK(onVisibility), n);
    if (!n->toplevel)
        return;
    g_object_set_data(G_OBJECT(n->toplevel), "uwnd-object", n->owner);
    g_signal_connect(n->frameArea, "draw", G_CALLBACK(onFrameDraw), n);
    g_signal_connect(n->frameArea, "button-press-event", G_CALLBACK(onFrameButton), n);
    g_signal_connect(n->frameArea, "button-release-event", G_CALLBACK(onFrameButton), n);
    g_signal_connect(n->frameArea, "motion-notify-event", G_CALLBACK(onFrameMotion), n);
    g_signal_connect(n->frame, "get-child-position", G_CALLBACK(placeClient), n);
    g_signal_connect(n->toplevel, "delete-event", G_CALLBACK(onDelete), n);
    // Connected handlers run before GtkWindow's own, so Tab never reaches
    // GTK's focus chain.
    g_signal_connect(n->toplevel, "key-press-event", G_CALLBACK(onKey), n);
    g_signal_connect(n->toplevel, "key-release-event", G_CALLBACK(onKey), n);
    g_signal_connect(n->toplevel, "configure-event", G_CALLBACK(onConfigure), n);
    g_signal_connect(n->toplevel, "window-state-event", G_CALLBACK(onWindowState), n);
    g_signal_connect(n->toplevel, "leave-notify-event", G_CALLBACK(onLeave), n);
    // Right after the window grew, GTK has not yet given the frame area its
    // new size: a press or move on the new part of the band reaches the
    // window itself, and is the caption's all the same.
    g_signal_connect(n->toplevel, "button-press-event", G_CALLBACK(onToplevelButton), n);
    g_signal_connect(n->toplevel, "button-release-event", G_CALLBACK(onToplevelButton), n);
    g_signal_connect(n->toplevel, "motion-notify-event", G_CALLBACK(onToplevelMotion), n);
    g_signal_connect(n->toplevel, "notify::is-active", G_CALLBACK(onActiveChanged), n);
}

// Painting.

gboolean UWnd::Native::onCanvasDraw(GtkWidget*, cairo_t* cr, gpointer data)
{
    auto* n = static_cast<Native*>(data);
    GdkRectangle clip;
    if (!gdk_cairo_get_clip_rectangle(cr, &clip))
        return TRUE;
    UWnd* wnd = n->owner;
    const std::weak_ptr<UWnd*> life = wnd->m_life;
    const uptr<UPainter> painter = UPainter::fromNative(cr);
    n->clientPainter = painter.get();
    n->paintArea = URect(clip.x, clip.y, clip.x + clip.width, clip.y + clip.height);
    // A top-level window's first buffer may be the memory made for it when
    // it got its size.
    const SharedImages::CanvasScope canvas(n->toplevel ? n : nullptr);
    wnd->sendMessage(WM_ERASEBKGND, reinterpret_cast<uintptr_t>(painter.get()), 0);
    if (!life.expired())
        wnd->sendMessage(WM_PAINT);
    if (!life.expired() && wnd->m_native.get() == n)
        n->clientPainter = nullptr;
    return TRUE;
}

gboolean UWnd::Native::onFrameDraw(GtkWidget*, cairo_t* cr, gpointer data)
{
    auto* n = static_cast<Native*>(data);
    UWnd* wnd = n->owner;
    const std::weak_ptr<UWnd*> life = wnd->m_life;
    const uptr<UPainter> painter = UPainter::fromNative(cr);
    n->nonClientPainter = painter.get();
    wnd->sendMessage(WM_NCPAINT);
    if (!life.expired() && wnd->m_native.get() == n)
        n->nonClientPainter = nullptr;
    return TRUE;
}

// Mouse over the client area.

gboolean UWnd::Native::onCanvasButton(GtkWidget* widget, GdkEventButton* event, gpointer data)
{
    // The window class has no double clicks: GDK's second and third press
    // events are not messages.
    if (event->type != GDK_BUTTON_PRESS && event->type != GDK_BUTTON_RELEASE)
        return TRUE;
    auto* n = static_cast<Native*>(data);
    const bool down = event->type == GDK_BUTTON_PRESS;
    uint32_t message;
    switch (event->button) {
    case 1: message = down ? WM_LBUTTONDOWN : WM_LBUTTONUP; break;
    case 2: message = down ? WM_MBUTTONDOWN : WM_MBUTTONUP; break;
    case 3: message = down ? WM_RBUTTONDOWN : WM_RBUTTONUP; break;
    default: return FALSE;
    }
    NativeInput::noteEvent(reinterpret_cast<GdkEvent*>(event));
    UWnd* wnd = n->owner;
    const std::weak_ptr<UWnd*> life = wnd->m_life;
    if (down) {
        GtkWidget* top = gtk_widget_get_toplevel(widget);
        if (GTK_IS_WINDOW(top) && !gtk_window_is_active(GTK_WINDOW(top))) {
            const int answer = wnd->sendMessage(WM_MOUSEACTIVATE, 0, hitParam(HTCLIENT, message));
            if (life.expired())
                return TRUE;
            if (answer == MA_ACTIVATE)
                gtk_window_present_with_time(GTK_WINDOW(top), event->time);
        }
    }
    wnd->sendMessage(message, NativeInput::mouseKeys(), makePointParam(floorOf(event->x), floorOf(event->y)));
    return TRUE;
}

gboolean UWnd::Native::onCanvasMotion(GtkWidget*, GdkEventMotion* event, gpointer data)
{
    auto* n = static_cast<Native*>(data);
    NativeInput::noteEvent(reinterpret_cast<GdkEvent*>(event));
    UWnd* wnd = n->owner;
    const std::weak_ptr<UWnd*> life = wnd->m_life;
    wnd->sendMessage(WM_MOUSEMOVE, NativeInput::mouseKeys(), makePointParam(floorOf(event->x), floorOf(event->y)));
    // The cursor follows the hover shape the move just found.
    if (!life.expired() && wnd->m_handle)
        wnd->sendMessage(WM_SETCURSOR, wnd->m_handle, hitParam(HTCLIENT, WM_MOUSEMOVE));
    return TRUE;
}

gboolean UWnd::Native::onCanvasScroll(GtkWidget*, GdkEventScroll* event, gpointer data)
{
    auto* n = static_cast<Native*>(data);
    int delta = 0;
    switch (event->direction) {
    case GDK_SCROLL_UP: delta = WHEEL_DELTA; break;
    case GDK_SCROLL_DOWN: delta = -WHEEL_DELTA; break;
    case GDK_SCROLL_SMOOTH:
        // A smooth step of 1 is a notch; away from the user is positive.
        delta = static_cast<int>(std::lround(-event->delta_y * WHEEL_DELTA));
        break;
    default: break;
    }
    if (delta == 0)
        return TRUE;
    NativeInput::noteEvent(reinterpret_cast<GdkEvent*>(event));
    n->owner->sendMessage(WM_MOUSEWHEEL, makeWheelParam(delta, NativeInput::mouseKeys()),
                          makePointParam(floorOf(event->x_root), floorOf(event->y_root)));
    return TRUE;
}

gboolean UWnd::Native::onCanvasFocus(GtkWidget*, GdkEventFocus* event, gpointer data)
{
    auto* n = static_cast<Native*>(data);
    n->owner->sendMessage(event->in ? WM_SETFOCUS : WM_KILLFOCUS);
    return FALSE;
}

// Mouse over the caption band and frame.

gboolean UWnd::Native::onFrameButton(GtkWidget*, GdkEventButton* event, gpointer data)
{
    if (event->type != GDK_BUTTON_PRESS && event->type != GDK_BUTTON_RELEASE)
        return TRUE;
    auto* n = static_cast<Native*>(data);
    if (event->button < 1 || event->button > 3)
        return FALSE;
    NativeInput::noteEvent(reinterpret_cast<GdkEvent*>(event));
    UWnd* wnd = n->owner;
    const std::weak_ptr<UWnd*> life = wnd->m_life;
    const UPoint screen {floorOf(event->x_root), floorOf(event->y_root)};
    const intptr_t point = makePointParam(screen.x, screen.y);
    const int hit = wnd->sendMessage(WM_NCHITTEST, 0, point);
    if (life.expired() || hit == HTCLIENT)
        return TRUE;
    // Indexed by button - 1: left, middle, right.
    static const uint32_t downs[] = {WM_NCLBUTTONDOWN, WM_NCMBUTTONDOWN, WM_NCRBUTTONDOWN};
    static const uint32_t ups[] = {WM_NCLBUTTONUP, WM_NCMBUTTONUP, WM_NCRBUTTONUP};
    static const uint32_t doubles[] = {WM_NCLBUTTONDBLCLK, WM_NCMBUTTONDBLCLK, WM_NCRBUTTONDBLCLK};
    const guint index = event->button - 1;
    uint32_t message = ups[index];
    if (event->type == GDK_BUTTON_RELEASE)
        n->movePending = false;
    if (event->type == GDK_BUTTON_PRESS) {
        // A second press soon enough and near enough is a double click, in
        // place of the press (the third press starts over).
        int doubleTime = 400;
        int doubleDistance = 5;
        g_object_get(gtk_settings_get_default(), "gtk-double-click-time", &doubleTime, "gtk-double-click-distance",
                     &doubleDistance, nullptr);
        const bool isDouble = n->lastNcPressButton == event->button && n->lastNcPressTime != 0 &&
                              event->time - n->lastNcPressTime <= static_cast<guint32>(doubleTime) &&
                              std::abs(screen.x - n->lastNcPressPoint.x) <= doubleDistance &&
                              std::abs(screen.y - n->lastNcPressPoint.y) <= doubleDistance;
        message = isDouble ? doubles[index] : downs[index];
        n->lastNcPressTime = isDouble ? 0 : event->time;
        n->lastNcPressPoint = screen;
        n->lastNcPressButton = event->button;
    }
    wnd->sendMessage(message, static_cast<uintptr_t>(hit), point);
    return TRUE;
}

gboolean UWnd::Native::onFrameMotion(GtkWidget*, GdkEventMotion* event, gpointer data)
{
    auto* n = static_cast<Native*>(data);
    NativeInput::noteEvent(reinterpret_cast<GdkEvent*>(event));
    if (n->movePending) {
        // The caption was pressed: moving on with the button held moves the
        // window, from the press point.
        int threshold = 8;
        g_object_get(gtk_settings_get_default(), "gtk-dnd-drag-threshold", &threshold, nullptr);
        const guint mask = n->moveButton == 1 ? GDK_BUTTON1_MASK : n->moveButton == 2 ? GDK_BUTTON2_MASK : GDK_BUTTON3_MASK;
        if (!(event->state & mask)) {
            n->movePending = false;
        } else if (std::abs(floorOf(event->x_root) - n->movePoint.x) > threshold ||
                   std::abs(floorOf(event->y_root) - n->movePoint.y) > threshold) {
            n->movePending = false;
            gtk_window_begin_move_drag(GTK_WINDOW(n->toplevel), static_cast<gint>(n->moveButton), n->movePoint.x,
                                       n->movePoint.y, event->time);
            return TRUE;
        }
    }
    UWnd* wnd = n->owner;
    const std::weak_ptr<UWnd*> life = wnd->m_life;
    const intptr_t point = makePointParam(floorOf(event->x_root), floorOf(event->y_root));
    const int hit = wnd->sendMessage(WM_NCHITTEST, 0, point);
    if (life.expired())
        return TRUE;
    wnd->sendMessage(WM_NCMOUSEMOVE, static_cast<uintptr_t>(hit), point);
    if (!life.expired() && wnd->m_handle)
        wnd->sendMessage(WM_SETCURSOR, wnd->m_handle, hitParam(hit, WM_MOUSEMOVE));
    return TRUE;
}

// The pointer leaving the window. A window manager grabs the pointer around
// a click, to focus and raise the window: X then reports a leave and an enter
// of the grab between the press and the release while the pointer stays where
// it is; neither is the pointer leaving. Nor is a move into a window inside
// (a child window, another program's embedded window). A move between the
// caption and the client area is told by the motion on the other part.
gboolean UWnd::Native::onLeave(GtkWidget* widget, GdkEventCrossing* event, gpointer data)
{
    const bool inside = event->x >= 0 && event->y >= 0 && event->x < gtk_widget_get_allocated_width(widget) &&
                        event->y < gtk_widget_get_allocated_height(widget);
    if (event->mode != GDK_CROSSING_NORMAL || event->detail == GDK_NOTIFY_INFERIOR || inside)
        return FALSE;
    UWnd* wnd = static_cast<Native*>(data)->owner;
    const std::weak_ptr<UWnd*> life = wnd->m_life;
    wnd->sendMessage(WM_NCMOUSELEAVE);
    if (!life.expired())
        wnd->sendMessage(WM_MOUSELEAVE);
    return FALSE;
}

gboolean UWnd::Native::onToplevelButton(GtkWidget* widget, GdkEventButton* event, gpointer data)
{
    // Only the window's own events: those of its widgets come here unhandled.
    if (event->window != gtk_widget_get_window(widget))
        return FALSE;
    return onFrameButton(widget, event, data);
}

gboolean UWnd::Native::onToplevelMotion(GtkWidget* widget, GdkEventMotion* event, gpointer data)
{
    if (event->window != gtk_widget_get_window(widget))
        return FALSE;
    return onFrameMotion(widget, event, data);
}

// Keyboard.

gboolean UWnd::Native::onKey(GtkWidget*, GdkEventKey* event, gpointer data)
{
    auto* n = static_cast<Native*>(data);
    NativeInput::noteEvent(reinterpret_cast<GdkEvent*>(event));
    const bool down = event->type == GDK_KEY_PRESS;
    const uint32_t virtualKey = NativeInput::virtualKeyOf(event);
    GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(n->toplevel));
    Native* target = focus ? ofWidget(focus) : n;
    if (target && focus && focus != target->canvas)
        target = nullptr;
    if (!target) {
        // A native control laid over a shape has the focus and takes its
        // keys. Tab goes to it alone (it hands Tab to its window itself),
        // never to GTK's focus chain.
        if (virtualKey == VK_TAB) {
            gtk_window_propagate_key_event(GTK_WINDOW(n->toplevel), event);
            return TRUE;
        }
        return FALSE;
    }
    if (virtualKey == 0)
        return TRUE;
    // Repeat count 1, the key code, and for a release the previous-state and
    // transition bits.
    intptr_t lParam = 1 | (static_cast<intptr_t>(event->hardware_keycode & 0xFF) << 16);
    if (!down)
        lParam |= (intptr_t(1) << 30) | (intptr_t(1) << 31);
    target->owner->sendMessage(down ? WM_KEYDOWN : WM_KEYUP, virtualKey, lParam);
    // Every key of a focused window is its own: GTK's key bindings would move
    // the focus between widgets.
    return TRUE;
}

// The top-level window.

gboolean UWnd::Native::onDelete(GtkWidget*, GdkEvent*, gpointer data)
{
    auto* n = static_cast<Native*>(data);
    n->owner->sendMessage(WM_CLOSE);
    // The window closes itself (or refuses): GTK must not destroy it.
    return TRUE;
}

gboolean UWnd::Native::onConfigure(GtkWidget*, GdkEventConfigure* event, gpointer data)
{
    auto* n = static_cast<Native*>(data);
    n->rect = URect(event->x, event->y, event->x + event->width, event->y + event->height);
    n->sendSize();
    return FALSE;
}

gboolean UWnd::Native::onWindowState(GtkWidget*, GdkEventWindowState* event, gpointer data)
{
    auto* n = static_cast<Native*>(data);
    if (n->emulateStates)
        return FALSE;
    n->maximized = (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
    n->minimized = (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
    n->sendSize();
    return FALSE;
}

void UWnd::Native::onActiveChanged(GObject* object, GParamSpec*, gpointer data)
{
    auto* n = static_cast<Native*>(data);
    n->owner->sendMessage(WM_NCACTIVATE, gtk_window_is_active(GTK_WINDOW(object)) ? 1 : 0, 0);
    if (!g_appActiveCheck)
        g_appActiveCheck = g_idle_add(checkAppActive, nullptr);
}

void UWnd::Native::onVisibility(GtkWidget* widget, gpointer data)
{
    auto* n = static_cast<Native*>(data);
    // Minimising and restoring hide and show a window without a window
    // manager; they are no showing or hiding of the window.
    if (n->quietVisibility)
        return;
    n->owner->sendMessage(WM_SHOWWINDOW, gtk_widget_get_visible(widget) ? 1 : 0, 0);
}

void UWnd::Native::sendSize()
{
    const int type = minimized ? SIZE_MINIMIZED : maximized ? SIZE_MAXIMIZED : SIZE_RESTORED;
    int width = 0;
    int height = 0;
    if (type != SIZE_MINIMIZED) {
        const URect client = clientRectFor(rect.width(), rect.height());
        width = std::max(0, client.width());
        height = std::max(0, client.height());
    }
    if (type == lastSizeType && width == lastWidth && height == lastHeight)
        return;
    lastSizeType = type;
    lastWidth = width;
    lastHeight = height;
    owner->sendMessage(WM_SIZE, static_cast<uintptr_t>(type), sizeParam(width, height));
}

// Layout of the overlays.

gboolean UWnd::Native::placeClient(GtkOverlay* overlay, GtkWidget* widget, GdkRectangle* allocation, gpointer data)
{
    auto* n = static_cast<Native*>(data);
    if (widget != n->client)
        return FALSE;
    GtkAllocation frame;
    gtk_widget_get_allocation(GTK_WIDGET(overlay), &frame);
    const URect client = n->clientRectFor(frame.width, frame.height);
    allocation->x = client.left;
    allocation->y = client.top;
    allocation->width = std::max(0, client.width());
    allocation->height = std::max(0, client.height());
    return TRUE;
}

gboolean UWnd::Native::placeChild(GtkOverlay*, GtkWidget* widget, GdkRectangle* allocation, gpointer)
{
    Native* child = ofWidget(widget);
    if (!child || child->client != widget)
        return FALSE;
    allocation->x = child->rect.left;
    allocation->y = child->rect.top;
    allocation->width = std::max(0, child->rect.width());
    allocation->height = std::max(0, child->rect.height());
    return TRUE;
}

// Destruction, however it comes: destroyWindow, the owner's or parent's
// destruction, or the object's deletion.

void UWnd::Native::onDestroy(GtkWidget*, gpointer data)
{
    auto* n = static_cast<Native*>(data);
    if (n->destroyed)
        return;
    n->destroyed = true;
    UWnd* wnd = n->owner;
    const std::weak_ptr<UWnd*> life = wnd->m_life;
    const UWndHandle handle = n->handle;
    // WM_DESTROY while the handle is still registered.
    if (handle && BaseUI::findWnd(handle) == wnd)
        wnd->sendMessage(WM_DESTROY);
    if (life.expired() || wnd->m_native.get() != n)
        return;
    n->teardown();
    if (handle && wnd->m_handle == handle)
        wnd->detachHandle();
    else if (handle && BaseUI::findWnd(handle) == wnd)
        BaseUI::unregisterWnd(handle);
    n->handle = 0;
    n->lastSizeType = -1;
}
