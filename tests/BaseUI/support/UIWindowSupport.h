#pragma once

// Helpers of the tests that open real windows: an X server of the test
// process's own, GDK input events synthesized for a window, the X server's
// own synthesized pointer (for what GDK does with the real pointer, such as
// moving a window by its caption), and screenshots.
#include "PrivateDisplay.h"
#include "UITestSupport.h"
#include "UWnd.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>

namespace ui_test {

inline GtkWidget* canvasOf(const UWnd& wnd)
{
    auto* client = static_cast<GtkWidget*>(wnd.getNativeClientContainer());
    return client ? gtk_bin_get_child(GTK_BIN(client)) : nullptr;
}

inline GdkDevice* pointerDevice()
{
    return gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default()));
}

inline GdkDevice* keyboardDevice()
{
    return gdk_seat_get_keyboard(gdk_display_get_default_seat(gdk_display_get_default()));
}

// Event times far apart, so that no two presses make a double click.
inline guint32 nextEventTime()
{
    static guint32 time = 1000;
    return time += 1000;
}

// GDK events for the client area of a window, at client coordinates, queued
// as the X server's would be; pumpPending delivers them.
class SyntheticInput {
public:
    explicit SyntheticInput(UWnd& wnd)
        : m_wnd(wnd)
    {
    }

    void press(int x, int y, guint button = 1) { button_(GDK_BUTTON_PRESS, x, y, button); }
    void release(int x, int y, guint button = 1) { button_(GDK_BUTTON_RELEASE, x, y, button); }
    void move(int x, int y)
    {
        GdkEvent* event = newEvent(GDK_MOTION_NOTIFY);
        event->motion.x = x;
        event->motion.y = y;
        const UPoint root = m_wnd.clientToScreen(UPoint {x, y});
        event->motion.x_root = root.x;
        event->motion.y_root = root.y;
        event->motion.state = static_cast<GdkModifierType>(m_buttons);
        put(event, pointerDevice());
    }
    // Wheel notches, away from the user for a positive count.
    void wheel(int x, int y, int notches)
    {
        for (int i = 0; i < std::abs(notches); ++i) {
            GdkEvent* event = newEvent(GDK_SCROLL);
            event->scroll.direction = notches > 0 ? GDK_SCROLL_UP : GDK_SCROLL_DOWN;
            event->scroll.x = x;
            event->scroll.y = y;
            const UPoint root = m_wnd.clientToScreen(UPoint {x, y});
            event->scroll.x_root = root.x;
            event->scroll.y_root = root.y;
            event->scroll.state = static_cast<GdkModifierType>(m_buttons);
            put(event, pointerDevice());
        }
    }
    // A key pressed and released on the window, with the modifiers held.
    void key(guint keyval, guint modifiers = 0)
    {
        for (const GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
            GtkWidget* top = gtk_widget_get_toplevel(canvasOf(m_wnd));
            GdkEvent* event = gdk_event_new(type);
            event->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(top)));
            event->key.send_event = TRUE;
            event->key.time = nextEventTime();
            event->key.keyval = keyval;
            event->key.state = modifiers;
            // Key bindings (Backspace, the arrows in a text field) match the
            // hardware key code, as the X server would send it.
            GdkKeymapKey* keys = nullptr;
            gint count = 0;
            if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(gdk_display_get_default()), keyval, &keys,
                                                  &count) &&
                count > 0) {
                event->key.hardware_keycode = static_cast<guint16>(keys[0].keycode);
                event->key.group = static_cast<guint8>(keys[0].group);
            }
            g_free(keys);
            gdk_event_set_device(event, keyboardDevice());
            gdk_event_put(event);
            gdk_event_free(event);
        }
    }

private:
    GdkEvent* newEvent(GdkEventType type)
    {
        GdkEvent* event = gdk_event_new(type);
        event->any.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(canvasOf(m_wnd))));
        event->any.send_event = TRUE;
        if (type == GDK_MOTION_NOTIFY)
            event->motion.time = nextEventTime();
        else if (type == GDK_SCROLL)
            event->scroll.time = nextEventTime();
        else
            event->button.time = nextEventTime();
        return event;
    }
    void button_(GdkEventType type, int x, int y, guint button)
    {
        GdkEvent* event = newEvent(type);
        event->button.x = x;
        event->button.y = y;
        const UPoint root = m_wnd.clientToScreen(UPoint {x, y});
        event->button.x_root = root.x;
        event->button.y_root = root.y;
        event->button.button = button;
        // The state before the event, as the X server reports it.
        event->button.state = m_buttons;
        const guint mask = button == 1 ? GDK_BUTTON1_MASK : button == 3 ? GDK_BUTTON3_MASK : GDK_BUTTON2_MASK;
        if (type == GDK_BUTTON_PRESS)
            m_buttons |= mask;
        else
            m_buttons &= ~mask;
        put(event, pointerDevice());
    }
    static void put(GdkEvent* event, GdkDevice* device)
    {
        gdk_event_set_device(event, device);
        gdk_event_put(event);
        gdk_event_free(event);
    }

    UWnd& m_wnd;
    guint m_buttons = 0;
};

// Starts the toolkit with the shipped theme on the test's X server and shows
// the window at the screen rectangle with the keyboard focus; false when any
// step fails.
inline bool openFocusedWindow(UWnd& wnd, const URect& rect)
{
    if (!usePrivateDisplay())
        return false;
    useShippedTheme();
    BaseUI::getInstance()->init();
    if (!wnd.create(WS_POPUP, 0, nullptr))
        return false;
    wnd.moveWindow(rect);
    wnd.activate();
    return pumpUntil([&] {
        return wnd.isVisible() && wnd.getWindowRect() == rect && UWnd::getActiveWindowHandle() == wnd.getHandle();
    });
}

// The X server's own pointer: moves and button presses as a user makes them.
inline void xPointerMove(int x, int y)
{
    Display* display = gdk_x11_display_get_xdisplay(gdk_display_get_default());
    XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
    XFlush(display);
}

inline void xPointerButton(bool down, unsigned button = 1)
{
    Display* display = gdk_x11_display_get_xdisplay(gdk_display_get_default());
    XTestFakeButtonEvent(display, button, down ? True : False, CurrentTime);
    XFlush(display);
}

// The X server's own keyboard: any printable ASCII text, Shift held for the
// characters that need it; "\n" is Return.
inline void xTypeText(Display* display, const std::string& text)
{
    const KeyCode shift = XKeysymToKeycode(display, XK_Shift_L);
    for (const char c : text) {
        // Printable ASCII characters are their own key symbols.
        const KeySym symbol = c == '\n' ? XK_Return : static_cast<KeySym>(static_cast<unsigned char>(c));
        const KeyCode code = XKeysymToKeycode(display, symbol);
        const bool shifted = XkbKeycodeToKeysym(display, code, 0, 0) != symbol;
        if (shifted)
            XTestFakeKeyEvent(display, shift, True, CurrentTime);
        XTestFakeKeyEvent(display, code, True, CurrentTime);
        XTestFakeKeyEvent(display, code, False, CurrentTime);
        if (shifted)
            XTestFakeKeyEvent(display, shift, False, CurrentTime);
        XSync(display, False);
    }
}

// Counts the pointer events (moves, presses, releases) that GDK hands to GTK
// while it lives: GDK holds moves back until its next frame and sends only
// the last of those it holds, so a test driving the X server's pointer step
// by step waits for each step to be seen before it makes the next.
class PointerEventsSeen {
public:
    PointerEventsSeen() { gdk_event_handler_set(&PointerEventsSeen::handle, this, nullptr); }
    // GTK's own handler back.
    ~PointerEventsSeen()
    {
        gdk_event_handler_set([](GdkEvent* event, gpointer) { gtk_main_do_event(event); }, nullptr, nullptr);
    }
    PointerEventsSeen(const PointerEventsSeen&) = delete;
    PointerEventsSeen& operator=(const PointerEventsSeen&) = delete;

    int count() const { return m_moves + m_presses + m_releases; }
    // Those of one kind: GDK_MOTION_NOTIFY, GDK_BUTTON_PRESS or GDK_BUTTON_RELEASE.
    int count(GdkEventType type) const
    {
        return type == GDK_MOTION_NOTIFY    ? m_moves
               : type == GDK_BUTTON_PRESS   ? m_presses
               : type == GDK_BUTTON_RELEASE ? m_releases
                                            : 0;
    }

private:
    static void handle(GdkEvent* event, gpointer data)
    {
        auto* self = static_cast<PointerEventsSeen*>(data);
        switch (event->type) {
        case GDK_MOTION_NOTIFY: ++self->m_moves; break;
        case GDK_BUTTON_PRESS: ++self->m_presses; break;
        case GDK_BUTTON_RELEASE: ++self->m_releases; break;
        default: break;
        }
        gtk_main_do_event(event);
    }

    int m_moves = 0;
    int m_presses = 0;
    int m_releases = 0;
};

// Waits until the X server has made its events of everything sent so far and
// the UI thread has handled them: a user's next move comes after the program
// saw the last one.
inline void xSettle()
{
    gdk_display_sync(gdk_display_get_default());
    pumpPending();
}

// The X server's pointer driven as a user drives it, over windows of the
// program: each move, press and release is made once the program has seen the
// one before. A window manager holds a press on a window back until it has
// focused and raised the window (it grabs the button and freezes the pointer,
// then replays the press to the window); events made meanwhile queue up behind
// the press, and a second click made then may come out of order or never reach
// the window. Each step answers false when the program did not see it.
class XPointerSteps {
public:
    // Nothing to await where the pointer already is: the server sends no move.
    bool moveTo(int x, int y)
    {
        gint atX = 0;
        gint atY = 0;
        gdk_device_get_position(pointerDevice(), nullptr, &atX, &atY);
        if (atX == x && atY == y)
            return true;
        return step(GDK_MOTION_NOTIFY, [&] { xPointerMove(x, y); });
    }
    bool press(unsigned button = 1)
    {
        return step(GDK_BUTTON_PRESS, [&] { xPointerButton(true, button); });
    }
    bool release(unsigned button = 1)
    {
        return step(GDK_BUTTON_RELEASE, [&] { xPointerButton(false, button); });
    }
    bool click(int x, int y, unsigned button = 1) { return moveTo(x, y) && press(button) && release(button); }

private:
    bool step(GdkEventType seenAs, const std::function<void()>& make)
    {
        const int before = m_seen.count(seenAs);
        make();
        xSettle();
        return pumpUntil([&] { return m_seen.count(seenAs) > before; });
    }

    PointerEventsSeen m_seen;
};

// The screen's pixel at (x, y) as the X server shows it, 0xAARRGGBB.
inline uint32_t screenPixel(int x, int y)
{
    gdk_display_sync(gdk_display_get_default());
    GdkPixbuf* shot = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), x, y, 1, 1);
    if (!shot)
        return 0;
    const guchar* p = gdk_pixbuf_get_pixels(shot);
    const uint32_t argb = 0xFF000000u | (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
    g_object_unref(shot);
    return argb;
}

// How many pixels of the screen rectangle pass the test, each as 0xAARRGGBB as
// the X server shows it.
inline int countScreenPixels(const URect& rect, const std::function<bool(uint32_t)>& test)
{
    gdk_display_sync(gdk_display_get_default());
    GdkPixbuf* shot = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), rect.left, rect.top,
                                                 std::max(1, rect.width()), std::max(1, rect.height()));
    if (!shot)
        return 0;
    const int stride = gdk_pixbuf_get_rowstride(shot);
    const int channels = gdk_pixbuf_get_n_channels(shot);
    const guchar* pixels = gdk_pixbuf_get_pixels(shot);
    int count = 0;
    for (int y = 0; y < gdk_pixbuf_get_height(shot); ++y)
        for (int x = 0; x < gdk_pixbuf_get_width(shot); ++x) {
            const guchar* p = pixels + y * stride + x * channels;
            count += test(0xFF000000u | (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2]) ? 1 : 0;
        }
    g_object_unref(shot);
    return count;
}

} // namespace ui_test
