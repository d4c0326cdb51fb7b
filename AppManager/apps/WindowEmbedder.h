#pragma once

// Puts another program's top-level window into a page window of ours, as a child that
// fills the page: the started program's window is found by its process and moved into
// the page's native window, follows the page's size from then on, and is given back to
// the desktop before the page goes away. Windows are X11 window ids; 0 is none.
//
// Any thread may call; without a display every answer is false or 0.
class WindowEmbedder {
public:
    using Window = unsigned long;

    // The window exists.
    static bool isWindow(Window window);
    // Its parent window; 0 when it does not exist.
    static Window parentOf(Window window);
    // The size of its inside; false when it does not exist.
    static bool getClientSize(Window window, int& width, int& height);

    // Makes the window a child of the page at 0, 1, as wide as the page and one pixel
    // less high, shown, and keeps it so as the page changes size, until release or
    // until either window goes. False when either does not exist.
    static bool embed(Window window, Window page);
    // Waits up to the time for the process's top-level window, then embeds it.
    static bool embedProcessWindow(unsigned processId, Window page, int timeoutMs);
    // Gives every window embedded in the page back to the desktop, shown or hidden as
    // asked, so that it does not go with the page; its program decides when to end. A
    // page without windows of ours gives back the first window another program put
    // into it itself. False when the page held none.
    static bool release(Window page, bool show);
    // The child on top of the window's children; 0 when it has none.
    static Window firstChild(Window window);
    // Gives the window the keyboard focus and raises it among its siblings; false
    // when it does not exist or cannot take the focus (it is not shown).
    static bool focus(Window window);
    // A utility window kept out of the task bar, as its window manager reads it when
    // the window is next shown. False when it does not exist.
    static bool markToolWindow(Window window);
};
