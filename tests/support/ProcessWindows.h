#pragma once

// The mapped top-level window of a process on an X server, found by the
// process id the window carries (_NET_WM_PID): for tests and benchmarks that
// start a program and watch what it shows. Polling calls share the caller's
// connection. Under a window manager a program's top-level window lies inside
// the manager's frame, a child of the root: the search looks one level down.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <sys/types.h>

namespace x11_test {

namespace detail {

inline bool carriesPid(Display* display, Window window, pid_t pid)
{
    const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
    Atom type;
    int format;
    unsigned long items;
    unsigned long after;
    unsigned char* data = nullptr;
    bool carries = false;
    if (XGetWindowProperty(display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after, &data)
            == Success && data && items == 1)
        carries = static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data)) == pid;
    if (data)
        XFree(data);
    return carries;
}

inline bool viewable(Display* display, Window window)
{
    XWindowAttributes attributes;
    return XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable;
}

// The viewable window of the process among the children of `parent`, looking
// `depth` levels further down below windows that are not the process's.
inline Window findIn(Display* display, Window parent, pid_t pid, int depth)
{
    Window root;
    Window up;
    Window* children = nullptr;
    unsigned count = 0;
    Window found = 0;
    if (!XQueryTree(display, parent, &root, &up, &children, &count))
        return 0;
    for (unsigned i = 0; i < count && !found; ++i) {
        if (carriesPid(display, children[i], pid)) {
            if (viewable(display, children[i]))
                found = children[i];
        } else if (depth > 0 && viewable(display, children[i])) {
            found = findIn(display, children[i], pid, depth - 1);
        }
    }
    if (children)
        XFree(children);
    return found;
}

} // namespace detail

// The process's viewable top-level window, or 0.
inline Window windowOfProcess(Display* display, pid_t pid)
{
    return detail::findIn(display, DefaultRootWindow(display), pid, 1);
}

} // namespace x11_test
