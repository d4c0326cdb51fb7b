// Finding the top-level window of a process on the X11 desktop: the window manager's client
// list when there is one, then the root window's other children, matched by _NET_WM_PID.
#include "Utilities.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Windows can vanish while we look at them, which Xlib reports through the one handler of
// the process; the default one would end the process. During a search our handler takes the
// errors of our own connection and hands every other one (the toolkit's) to the handler that
// was installed before. The handler is swapped in per search, since the toolkit may install
// its own at any time; searches are serialised for that.
std::mutex g_searchMutex;
Display* g_searchDisplay = nullptr;
XErrorHandler g_previousHandler = nullptr;

int ignoreOwnErrors(Display* display, XErrorEvent* event)
{
    if (display == g_searchDisplay)
        return 0;
    return g_previousHandler ? g_previousHandler(display, event) : 0;
}

// One connection of our own, opened on first use and kept: searches come in loops (an
// activation polls for about two minutes), and a connection per search would make the X
// server accept and drop one client every few milliseconds. A connection that failed to
// open is tried again at the next search.
Display* g_connection = nullptr;

class Connection {
public:
    Connection()
        : m_lock(g_searchMutex)
    {
        if (!g_connection)
            g_connection = XOpenDisplay(nullptr);
        m_display = g_connection;
        if (!m_display)
            return;
        g_searchDisplay = m_display;
        g_previousHandler = XSetErrorHandler(ignoreOwnErrors);
    }
    ~Connection()
    {
        if (!m_display)
            return;
        // Errors of this search arrive before the handler is given back.
        XSync(m_display, False);
        XSetErrorHandler(g_previousHandler);
        g_searchDisplay = nullptr;
        g_previousHandler = nullptr;
    }
    Display* display() const { return m_display; }

private:
    std::lock_guard<std::mutex> m_lock;
    Display* m_display = nullptr;
};

// The values of a CARDINAL/WINDOW/ATOM list property (32-bit items come as longs).
std::vector<unsigned long> listProperty(Display* display, Window window, Atom property, Atom type)
{
    std::vector<unsigned long> values;
    Atom actualType = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, property, 0, 1 << 16, False, type, &actualType, &format, &count, &after,
                           &data)
            == Success
        && data && format == 32) {
        const auto* items = reinterpret_cast<const unsigned long*>(data);
        values.assign(items, items + count);
    }
    if (data)
        XFree(data);
    return values;
}

struct Finder {
    Display* display;
    Atom pidAtom, clientListAtom, typeAtom, normalAtom, dialogAtom;

    explicit Finder(Display* d)
        : display(d)
        , pidAtom(XInternAtom(d, "_NET_WM_PID", False))
        , clientListAtom(XInternAtom(d, "_NET_CLIENT_LIST", False))
        , typeAtom(XInternAtom(d, "_NET_WM_WINDOW_TYPE", False))
        , normalAtom(XInternAtom(d, "_NET_WM_WINDOW_TYPE_NORMAL", False))
        , dialogAtom(XInternAtom(d, "_NET_WM_WINDOW_TYPE_DIALOG", False))
    {
    }

    // The managed windows first, then the root window's other children: a
    // manager lists only the windows it manages, never one its program keeps
    // hidden (which can be shown or embedded all the same). Under a manager the
    // root's children are mostly its frames, which carry no process id.
    std::vector<Window> topLevels()
    {
        const Window root = DefaultRootWindow(display);
        std::vector<Window> windows;
        for (unsigned long id : listProperty(display, root, clientListAtom, XA_WINDOW))
            windows.push_back(static_cast<Window>(id));
        const std::size_t managed = windows.size();
        Window rootReturn = 0, parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        // Children come bottom to top; the search goes from the top, as a desktop shows them.
        if (XQueryTree(display, root, &rootReturn, &parent, &children, &count) && children) {
            for (unsigned int i = count; i-- > 0;) {
                if (std::find(windows.begin(), windows.begin() + managed, children[i]) == windows.begin() + managed)
                    windows.push_back(children[i]);
            }
        }
        if (children)
            XFree(children);
        return windows;
    }

    // The counterpart of a window with a system menu: one declared a normal or dialog
    // window, not a menu, tooltip or splash, nor a toolkit's hidden helper window.
    // A window of no declared type is a normal one once it is shown: some toolkits
    // (Java's) declare the type only to a window manager, and the helper windows
    // (a client leader) have none either but are never shown.
    bool isApplicationWindow(Window window)
    {
        const std::vector<unsigned long> types = listProperty(display, window, typeAtom, XA_ATOM);
        if (types.empty()) {
            XWindowAttributes attributes;
            return XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable
                   && !attributes.override_redirect;
        }
        for (unsigned long type : types)
            if (type == normalAtom || type == dialogAtom)
                return true;
        return false;
    }

    // One enumeration; stops early once `deadline` (when set) has passed.
    Window find(uint32_t pid, bool visibleOnly, bool styleMask, const Clock::time_point* deadline)
    {
        for (Window window : topLevels()) {
            if (deadline && Clock::now() > *deadline)
                break;
            const std::vector<unsigned long> pids = listProperty(display, window, pidAtom, XA_CARDINAL);
            if (pids.empty() || pids[0] != pid)
                continue;
            if (visibleOnly) {
                XWindowAttributes attributes;
                if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable)
                    continue;
            }
            if (styleMask && !isApplicationWindow(window))
                continue;
            return window;
        }
        return 0;
    }
};

} // namespace

namespace Utilities {

WindowHandle findProcessWindow(uint32_t processId, uint32_t timeoutMs, bool visibleOnly)
{
    if (processId == 0)
        return 0;
    Connection connection;
    if (!connection.display())
        return 0;
    Finder finder(connection.display());
    const Clock::time_point start = Clock::now();
    const Clock::time_point deadline = start + std::chrono::milliseconds(timeoutMs);
    Window found = finder.find(processId, visibleOnly, true, timeoutMs ? &deadline : nullptr);
    if (found || timeoutMs == 0)
        return found;
    for (;;) {
        if (Clock::now() > deadline)
            return 0;
        if ((found = finder.find(processId, visibleOnly, false, nullptr)))
            return found;
        if (Clock::now() > deadline)
            return 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if ((found = finder.find(processId, visibleOnly, true, nullptr)))
            return found;
    }
}

} // namespace Utilities
