// Embedding on X11 through its own XCB connection: XCB reports the errors of each
// request to its caller (a window may vanish at any time) instead of through the one
// process-wide handler Xlib has, which the toolkit owns. One thread per process waits
// for the structure events of the pages and the embedded windows: a page that changes
// size resizes its windows, and a window that goes is forgotten.
#include "WindowEmbedder.h"

#include "Utilities.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

namespace {

class Embedder {
public:
    // The process's embedder, made on first use and kept to the end: its thread
    // waits on the connection for as long as the process lives.
    static Embedder* instance()
    {
        static Embedder* embedder = new Embedder;
        return embedder->m_connection ? embedder : nullptr;
    }

    bool exists(xcb_window_t window) { return geometry(window, nullptr, nullptr); }

    xcb_window_t parentOf(xcb_window_t window)
    {
        xcb_query_tree_reply_t* reply = xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, window), nullptr);
        if (!reply)
            return 0;
        const xcb_window_t parent = reply->parent;
        std::free(reply);
        return parent;
    }

    bool geometry(xcb_window_t window, int* width, int* height)
    {
        xcb_get_geometry_reply_t* reply =
            xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, window), nullptr);
        if (!reply)
            return false;
        if (width)
            *width = reply->width;
        if (height)
            *height = reply->height;
        std::free(reply);
        return true;
    }

    bool embed(xcb_window_t window, xcb_window_t page)
    {
        std::lock_guard lock(m_mutex);
        int width = 0, height = 0;
        if (!window || !page || window == page || !exists(window) || !geometry(page, &width, &height))
            return false;
        // Our structure events on both: the page's size and either's end.
        if (!check(xcb_change_window_attributes_checked(m_connection, page, XCB_CW_EVENT_MASK, &kStructure))
            || !check(xcb_change_window_attributes_checked(m_connection, window, XCB_CW_EVENT_MASK, &kStructure)))
            return false;
        withdrawFromManager(window);
        if (!moveInto(window, page, width, height))
            return false;
        // Done before the caller goes on: it may look at the window tree next.
        syncRequests();
        forgetLocked(window);
        m_children[page].insert(window);
        m_pages[window] = page;
        return true;
    }

    bool release(xcb_window_t page, bool show)
    {
        std::lock_guard lock(m_mutex);
        std::set<xcb_window_t> children;
        auto found = m_children.find(page);
        if (found != m_children.end()) {
            children = found->second;
            m_children.erase(found);
        } else if (const xcb_window_t child = firstChild(page)) {
            // A window its own program put into the page (a Java client does).
            children.insert(child);
        }
        if (children.empty())
            return false;
        const uint32_t none = XCB_EVENT_MASK_NO_EVENT;
        for (xcb_window_t child : children) {
            m_pages.erase(child);
            xcb_change_window_attributes(m_connection, child, XCB_CW_EVENT_MASK, &none);
            if (!show)
                xcb_unmap_window(m_connection, child);
            // A mapped window stays mapped through the move: shown, it is at
            // once a top-level window of the desktop.
            xcb_reparent_window(m_connection, child, m_root, 0, 0);
            if (show)
                xcb_map_window(m_connection, child);
        }
        xcb_change_window_attributes(m_connection, page, XCB_CW_EVENT_MASK, &none);
        // Done before the caller destroys the page: the windows must be out of it.
        syncRequests();
        return true;
    }

    // The child on top of the window's children; 0 when it has none.
    xcb_window_t firstChild(xcb_window_t window)
    {
        xcb_query_tree_reply_t* reply = xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, window), nullptr);
        if (!reply)
            return 0;
        const int count = xcb_query_tree_children_length(reply);
        // Children come bottom to top.
        const xcb_window_t child = count > 0 ? xcb_query_tree_children(reply)[count - 1] : 0;
        std::free(reply);
        return child;
    }

    bool focus(xcb_window_t window)
    {
        if (!check(xcb_set_input_focus_checked(m_connection, XCB_INPUT_FOCUS_PARENT, window, XCB_CURRENT_TIME)))
            return false;
        const uint32_t above = XCB_STACK_MODE_ABOVE;
        xcb_configure_window(m_connection, window, XCB_CONFIG_WINDOW_STACK_MODE, &above);
        xcb_flush(m_connection);
        return true;
    }

    bool markToolWindow(xcb_window_t window)
    {
        const xcb_atom_t type = atom("_NET_WM_WINDOW_TYPE"), utility = atom("_NET_WM_WINDOW_TYPE_UTILITY");
        const xcb_atom_t state = atom("_NET_WM_STATE"), skipTaskbar = atom("_NET_WM_STATE_SKIP_TASKBAR");
        if (!type || !utility || !state || !skipTaskbar)
            return false;
        if (!check(xcb_change_property_checked(m_connection, XCB_PROP_MODE_REPLACE, window, type, XCB_ATOM_ATOM, 32, 1,
                                               &utility)))
            return false;
        // Added to the states the window has; the window manager reads them when it maps it.
        return check(xcb_change_property_checked(m_connection, XCB_PROP_MODE_APPEND, window, state, XCB_ATOM_ATOM, 32,
                                                 1, &skipTaskbar));
    }

private:
    static constexpr uint32_t kStructure = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    // How long a window manager gets to let a window go.
    static constexpr int kWithdrawMs = 2000;

    Embedder()
    {
        if (!std::getenv("DISPLAY"))
            return;
        int screenNumber = 0;
        xcb_connection_t* connection = xcb_connect(nullptr, &screenNumber);
        if (xcb_connection_has_error(connection)) {
            xcb_disconnect(connection);
            return;
        }
        xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
        for (int i = 0; i < screenNumber && screens.rem; ++i)
            xcb_screen_next(&screens);
        if (!screens.rem) {
            xcb_disconnect(connection);
            return;
        }
        m_root = screens.data->root;
        xcb_intern_atom_reply_t* atom =
            xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, 8, "WM_STATE"), nullptr);
        if (atom) {
            m_wmState = atom->atom;
            std::free(atom);
        }
        m_connection = connection;
        std::thread([this] { watch(); }).detach();
    }

    bool check(xcb_void_cookie_t cookie)
    {
        xcb_generic_error_t* error = xcb_request_check(m_connection, cookie);
        if (!error)
            return true;
        std::free(error);
        return false;
    }

    xcb_atom_t atom(const char* name)
    {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            m_connection, xcb_intern_atom(m_connection, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
        const xcb_atom_t found = reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
        std::free(reply);
        return found;
    }

    // A mapped window is unmapped by the server for the move and mapped again.
    bool moveInto(xcb_window_t window, xcb_window_t page, int width, int height)
    {
        if (!check(xcb_reparent_window_checked(m_connection, window, page, 0, 1)))
            return false;
        resize(window, width, height);
        xcb_map_window(m_connection, window);
        return true;
    }

    // A window manager that manages the window (it framed it, or gave it a
    // WM_STATE) is asked to let it go first, as a program withdraws its own
    // window: unmapped, with the synthetic UnmapNotify on the root that tells
    // the manager so. Taken while managed, the window would stay decorated on
    // the desktop until the manager noticed, or be framed again by a manager
    // that still had its map request to handle. Waits a short while for the
    // manager to give it back to the root window.
    void withdrawFromManager(xcb_window_t window)
    {
        if (!isManaged(window))
            return;
        xcb_unmap_window(m_connection, window);
        xcb_unmap_notify_event_t unmap = {};
        unmap.response_type = XCB_UNMAP_NOTIFY;
        unmap.event = m_root;
        unmap.window = window;
        unmap.from_configure = 0;
        xcb_send_event(m_connection, 0, m_root,
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&unmap));
        xcb_flush(m_connection);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWithdrawMs);
        while (isManaged(window) && exists(window) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }

    bool isManaged(xcb_window_t window)
    {
        const xcb_window_t parent = parentOf(window);
        if (parent != 0 && parent != m_root)
            return true;
        // WM_STATE: a CARD32 state (0 withdrawn, 1 normal, 3 iconic) and an icon window.
        xcb_get_property_reply_t* reply = xcb_get_property_reply(
            m_connection, xcb_get_property(m_connection, 0, window, m_wmState, m_wmState, 0, 2), nullptr);
        if (!reply)
            return false;
        bool managed = false;
        if (reply->format == 32 && xcb_get_property_value_length(reply) >= 4)
            managed = *static_cast<const uint32_t*>(xcb_get_property_value(reply)) != 0;
        std::free(reply);
        return managed;
    }

    // Waits until the server has handled every request sent so far.
    void syncRequests()
    {
        std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
    }

    void resize(xcb_window_t window, int width, int height)
    {
        // One pixel below the page's top edge: the page's own top line stays visible.
        const uint32_t values[] = {0, 1, static_cast<uint32_t>(width > 0 ? width : 1),
                                   static_cast<uint32_t>(height > 1 ? height - 1 : 1)};
        xcb_configure_window(m_connection, window,
                             XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH
                                 | XCB_CONFIG_WINDOW_HEIGHT,
                             values);
    }

    void forgetLocked(xcb_window_t window)
    {
        auto page = m_pages.find(window);
        if (page != m_pages.end()) {
            auto children = m_children.find(page->second);
            if (children != m_children.end()) {
                children->second.erase(window);
                if (children->second.empty())
                    m_children.erase(children);
            }
            m_pages.erase(page);
        }
    }

    void watch()
    {
        while (xcb_generic_event_t* event = xcb_wait_for_event(m_connection)) {
            handle(event);
            std::free(event);
        }
    }

    void handle(xcb_generic_event_t* event)
    {
        std::lock_guard lock(m_mutex);
        switch (event->response_type & 0x7F) {
        case XCB_CONFIGURE_NOTIFY: {
            const auto* configure = reinterpret_cast<xcb_configure_notify_event_t*>(event);
            // Structure events come for the window itself and, as the event window,
            // for nothing else here: only a page's own size counts.
            if (configure->event != configure->window)
                break;
            auto children = m_children.find(configure->window);
            if (children != m_children.end()) {
                for (xcb_window_t child : children->second)
                    resize(child, configure->width, configure->height);
                xcb_flush(m_connection);
                break;
            }
            // An embedded window that placed or sized itself (a toolkit still
            // setting the bounds it chose before the page took it) fills its
            // page again.
            auto page = m_pages.find(configure->window);
            int width = 0, height = 0;
            if (page == m_pages.end() || !geometry(page->second, &width, &height))
                break;
            if (configure->x != 0 || configure->y != 1 || configure->width != std::max(width, 1)
                || configure->height != std::max(height - 1, 1)) {
                resize(configure->window, width, height);
                xcb_flush(m_connection);
            }
            break;
        }
        case XCB_DESTROY_NOTIFY: {
            const auto* destroyed = reinterpret_cast<xcb_destroy_notify_event_t*>(event);
            forgetLocked(destroyed->window);
            auto children = m_children.find(destroyed->window);
            if (children != m_children.end()) {
                for (xcb_window_t child : children->second)
                    m_pages.erase(child);
                m_children.erase(children);
            }
            break;
        }
        case XCB_REPARENT_NOTIFY: {
            const auto* moved = reinterpret_cast<xcb_reparent_notify_event_t*>(event);
            auto page = m_pages.find(moved->window);
            if (page == m_pages.end() || page->second == moved->parent)
                break;
            // The event may be an old one (the manager giving the window back to
            // the root before we took it): where the window is now counts.
            const xcb_window_t home = page->second;
            const xcb_window_t parent = parentOf(moved->window);
            if (parent == home)
                break;
            // Moved into another window while it lives in a page: a window manager
            // that still had the program's request to show the window on the
            // desktop framed it after we took it. It comes back into its page.
            // Given back to the desktop, it is the desktop's.
            int width = 0, height = 0;
            if (parent != 0 && parent != m_root && geometry(home, &width, &height)) {
                withdrawFromManager(moved->window);
                if (moveInto(moved->window, home, width, height)) {
                    xcb_flush(m_connection);
                    break;
                }
            }
            forgetLocked(moved->window);
            break;
        }
        default:
            break;
        }
    }

    xcb_connection_t* m_connection = nullptr;
    xcb_window_t m_root = 0;
    xcb_atom_t m_wmState = XCB_ATOM_NONE;
    std::mutex m_mutex; // guards m_children and m_pages, and orders the requests that change them
    std::map<xcb_window_t, std::set<xcb_window_t>> m_children; // page -> its embedded windows
    std::map<xcb_window_t, xcb_window_t> m_pages;              // embedded window -> its page
};

xcb_window_t toXcb(WindowEmbedder::Window window)
{
    return static_cast<xcb_window_t>(window);
}

} // namespace

bool WindowEmbedder::isWindow(Window window)
{
    Embedder* embedder = Embedder::instance();
    return embedder && window && embedder->exists(toXcb(window));
}

WindowEmbedder::Window WindowEmbedder::parentOf(Window window)
{
    Embedder* embedder = Embedder::instance();
    return embedder && window ? embedder->parentOf(toXcb(window)) : 0;
}

bool WindowEmbedder::getClientSize(Window window, int& width, int& height)
{
    Embedder* embedder = Embedder::instance();
    return embedder && window && embedder->geometry(toXcb(window), &width, &height);
}

bool WindowEmbedder::embed(Window window, Window page)
{
    Embedder* embedder = Embedder::instance();
    return embedder && embedder->embed(toXcb(window), toXcb(page));
}

bool WindowEmbedder::embedProcessWindow(unsigned processId, Window page, int timeoutMs)
{
    if (!Embedder::instance() || processId == 0)
        return false;
    // Only an application window will do: a toolkit makes helper windows of the
    // process first, which a search without that test would find.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (const Window window = Utilities::findProcessWindow(processId, 0, false))
            return embed(window, page);
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

bool WindowEmbedder::release(Window page, bool show)
{
    Embedder* embedder = Embedder::instance();
    return embedder && page && embedder->release(toXcb(page), show);
}

WindowEmbedder::Window WindowEmbedder::firstChild(Window window)
{
    Embedder* embedder = Embedder::instance();
    return embedder && window ? embedder->firstChild(toXcb(window)) : 0;
}

bool WindowEmbedder::markToolWindow(Window window)
{
    Embedder* embedder = Embedder::instance();
    return embedder && window && embedder->markToolWindow(toXcb(window));
}

bool WindowEmbedder::focus(Window window)
{
    Embedder* embedder = Embedder::instance();
    return embedder && window && embedder->focus(toXcb(window));
}
