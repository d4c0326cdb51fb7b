/*
 * Finds and drives another program's top-level window through Xlib. Finding is handed to
 * Utilities, while the visibility test, showing and activation share one display connection. Those
 * three take g_displayMutex, fetch the connection from display(), and hold an ErrorGuard around
 * their requests. The mutex matters twice: it protects the connection and its flag, and it keeps
 * guards from overlapping, since Xlib has one error handler for the whole process.
 */
#include "ProcessWindow.h"

#include "Utilities.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <cstdlib>
#include <mutex>

namespace {

// One display connection for these questions, opened on first use.
std::mutex g_displayMutex;
Display* g_display = nullptr;
bool g_tried = false;

int ignoreError(Display*, XErrorEvent*)
{
    return 0;
}

// A window may vanish between two questions; Xlib's default handler would end the program
// on the error that follows, so errors are ignored while this guard lives.
class ErrorGuard {
public:
    explicit ErrorGuard(Display* dpy)
        : m_display(dpy)
        , m_previous(dpy ? XSetErrorHandler(ignoreError) : nullptr)
    {
    }
    ~ErrorGuard()
    {
        if (m_display) {
            // X errors arrive later than the requests that caused them. The sync brings them in
            // while ignoreError is still installed; without it they would reach the restored
            // handler.
            XSync(m_display, False);
            XSetErrorHandler(m_previous);
        }
    }

private:
    Display* m_display;
    XErrorHandler m_previous;
};

Display* display()
{
    if (!g_tried) {
        // Set before the attempt, so a failed open is remembered and not tried again. The caller
        // must hold g_displayMutex.
        g_tried = true;
        if (getenv("DISPLAY"))
            g_display = XOpenDisplay(nullptr);
    }
    return g_display;
}

bool isMinimised(Display* dpy, Window window)
{
    const Atom state = XInternAtom(dpy, "_NET_WM_STATE", False);
    const Atom hidden = XInternAtom(dpy, "_NET_WM_STATE_HIDDEN", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    bool minimised = false;
    // Reads up to 64 atoms. A window without the property leaves data null and counts as not
    // minimised. Xlib hands out 32-bit format items as longs, which is why the buffer can be read
    // as Atoms.
    if (XGetWindowProperty(dpy, window, state, 0, 64, False, XA_ATOM, &type, &format, &count, &after,
                           &data) == Success && data) {
        const Atom* atoms = reinterpret_cast<Atom*>(data);
        for (unsigned long i = 0; i < count; ++i)
            minimised = minimised || atoms[i] == hidden;
        XFree(data);
    }
    return minimised;
}

void sendActivate(Display* dpy, Window window)
{
    XEvent event = {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(dpy, "_NET_ACTIVE_WINDOW", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = 2; // from a pager: the request is the user's
    event.xclient.data.l[1] = CurrentTime;
    // The message goes to the root window with the substructure masks, which is where a window
    // manager listens for such requests.
    XSendEvent(dpy, DefaultRootWindow(dpy), False, SubstructureRedirectMask | SubstructureNotifyMask,
               &event);
    XRaiseWindow(dpy, window);
    XFlush(dpy);
}

} // namespace

UProcess::WindowHandle ProcessWindow::find(unsigned processId)
{
    // One search, hidden windows included (they can be shown).
    return Utilities::findProcessWindow(processId, 0, false);
}

bool ProcessWindow::isVisible(UProcess::WindowHandle window)
{
    std::lock_guard<std::mutex> lock(g_displayMutex);
    Display* dpy = display();
    if (!dpy || !window)
        return false;
    // Declared after the lock, so it is destroyed first and the old handler is back before another
    // thread can enter.
    ErrorGuard guard(dpy);
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(dpy, window, &attributes))
        return false;
    // A minimised window is normally unmapped, so the map state alone would report it as not
    // visible.
    return attributes.map_state == IsViewable || isMinimised(dpy, window);
}

bool ProcessWindow::show(UProcess::WindowHandle window)
{
    std::lock_guard<std::mutex> lock(g_displayMutex);
    Display* dpy = display();
    if (!dpy || !window)
        return false;
    ErrorGuard guard(dpy);
    XWindowAttributes attributes;
    if (XGetWindowAttributes(dpy, window, &attributes) && attributes.map_state == IsUnmapped)
        XMapWindow(dpy, window);
    sendActivate(dpy, window); // also restores a minimised window
    return true;
}

void ProcessWindow::activate(UProcess::WindowHandle window)
{
    std::lock_guard<std::mutex> lock(g_displayMutex);
    Display* dpy = display();
    if (!dpy || !window)
        return;
    ErrorGuard guard(dpy);
    sendActivate(dpy, window);
}
